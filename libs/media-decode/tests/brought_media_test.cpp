// Files as cameras, phones and the web make them, generated here, read frame by frame and held
// against ffmpeg's own decode of the same file: pixels that are not square, a frame rate that
// changes, alpha that VP9 keeps beside the picture, an animated GIF.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include <gtest/gtest.h>

#include "media-decode/frames.h"
#include "media-decode/proxy.h"
#include "media_test_support.h"
#include "process/process.h"

using namespace media_decode;
using namespace media_test;

namespace {

bool sh(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }
bool ffmpeg(const std::string& args) { return sh("ffmpeg -nostdin -hide_banner -loglevel error -y " + args); }

// Every frame ffmpeg decodes from the file, each with its presentation time: the reference.
struct Reference {
  std::uint32_t width = 0, height = 0;
  std::vector<double> times;
  std::vector<std::string> frames;  // RGBA
};

Reference decode_all(const ScratchDir& dir, const std::string& file, const std::string& decoder,
                     const std::string& filter) {
  Reference r;
  const fs::path raw = dir / "all.rgba", times = dir / "times.txt";
  const std::string vf = filter.empty() ? "" : " -vf '" + filter + "'";
  if (!ffmpeg(decoder + " -i '" + file + "'" + vf + " -fps_mode passthrough -f rawvideo -pix_fmt rgba '" +
              raw.string() + "'"))
    return r;
  if (!sh("ffprobe -v error -select_streams v:0 -show_entries frame=best_effort_timestamp_time -of csv=p=0 '" + file +
          "' > '" + times.string() + "'"))
    return r;
  for (const auto& line : lines_of(times))
    if (!line.empty()) r.times.push_back(std::strtod(line.c_str(), nullptr));
  const std::string bytes = read_file(raw);
  if (r.times.empty() || bytes.size() % r.times.size() != 0) return r;
  const std::size_t frame = bytes.size() / r.times.size();
  for (std::size_t i = 0; i < r.times.size(); ++i) r.frames.push_back(bytes.substr(i * frame, frame));
  return r;
}

double psnr(const std::uint8_t* a, const std::string& b) {
  double sum = 0;
  for (std::size_t i = 0; i < b.size(); ++i) {
    const double d = double(a[i]) - double(std::uint8_t(b[i]));
    sum += d * d;
  }
  const double mse = sum / double(b.size());
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The reference frame shown at a time: the last one whose display starts at or before it.
std::size_t shown_at(const Reference& r, double t) {
  std::size_t k = 0;
  for (std::size_t i = 0; i < r.times.size(); ++i)
    if (r.times[i] <= t + 1e-9) k = i;
  return k;
}

class BroughtMedia : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_media_caches();
    if (!sh("command -v ffmpeg > /dev/null && command -v ffprobe > /dev/null")) GTEST_SKIP() << "no ffmpeg";
  }
  void TearDown() override { reset_media_caches(); }
  ScratchDir dir_;
};

}  // namespace

TEST_F(BroughtMedia, EachFrameIsTheOneFfmpegShowsAtThatTime) {
  const std::string src = "-f lavfi -i testsrc2=s=96x64:r=30:d=2";
  // 30 frames a second for a second, then every third frame: 10 a second.
  const std::string slows = "select='lt(t\\,1)+gte(t\\,1)*not(mod(n\\,3))'";
  struct Row {
    const char* what;
    const char* name;
    std::string make;     // ffmpeg's arguments before the output's name
    std::string decoder;  // the reference's decoder choice
    std::string filter;   // the reference's shown size
    std::uint32_t width, height;
    std::vector<double> times;
  } rows[] = {
      {"DV: 4:5 stored, 16:9 shown", "dv.mp4",
       "-f lavfi -i testsrc2=s=360x288:r=25:d=1 -vf setsar=64/45 -c:v libx264 -pix_fmt yuv420p", "",
       "scale=iw*sar:ih", 512, 288, {0.0, 0.4, 0.96}},
      {"HDV: 4:3 stored, 16:9 shown", "hdv.mkv",
       "-f lavfi -i testsrc2=s=480x360:r=25:d=1 -vf setsar=4/3 -c:v libx264 -pix_fmt yuv420p", "",
       "scale=iw*sar:ih", 640, 360, {0.0, 0.52}},
      {"variable rate mp4", "vfr.mp4", src + " -vf " + slows + " -fps_mode vfr -c:v libx264 -pix_fmt yuv420p -g 12",
       "", "", 96, 64, {0.5, 0.9, 1.025, 1.05, 1.25, 1.55, 1.0, 1.2, 1.935}},
      {"variable rate mkv", "vfr.mkv", src + " -vf " + slows + " -fps_mode vfr -c:v libx264 -pix_fmt yuv420p -g 12",
       "", "", 96, 64, {1.025, 1.5, 0.3, 1.15}},
      {"VP9 with alpha", "alpha.webm",
       "-f lavfi -i \"testsrc2=s=64x48:r=10:d=1,format=yuva420p,geq=lum='lum(X,Y)':cb='cb(X,Y)':cr='cr(X,Y)':"
       "a='if(lt(X,32),255,0)'\" -c:v libvpx-vp9 -pix_fmt yuva420p -auto-alt-ref 0",
       "-c:v libvpx-vp9", "", 64, 48, {0.0, 0.5, 0.9}},
      // Its frames after the first hold only what changed: a seek must not start from one.
      {"animated GIF", "anim.gif", "-f lavfi -i testsrc2=s=64x48:r=10:d=4", "", "", 64, 48,
       {0.0, 0.32, 3.5, 1.3, 2.2, 0.8, 3.9}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const fs::path file = dir_ / row.name;
    ASSERT_TRUE(ffmpeg(row.make + " '" + file.string() + "'"));
    const Reference ref = decode_all(dir_, file.string(), row.decoder, row.filter);
    ASSERT_FALSE(ref.frames.empty());
    ASSERT_EQ(ref.frames[0].size(), std::size_t{row.width} * row.height * 4);
    auto info = open_video_source(file.string());
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->width, row.width);
    EXPECT_EQ(info->height, row.height);
    for (double t : row.times) {
      auto got = read_video_frame_at(file.string(), t);
      ASSERT_TRUE(got) << t << ": " << got.error();
      ASSERT_EQ(got->width, row.width);
      ASSERT_EQ(got->height, row.height);
      const std::size_t want = shown_at(ref, t);
      const double match = psnr(got->rgba.data(), ref.frames[want]);
      EXPECT_GE(match, 30.0) << "at " << t << " s, the frame of " << ref.times[want] << " s";
      // And no other frame of the file is nearer: the right frame, not merely a close one.
      for (std::size_t i = 0; i < ref.frames.size(); ++i) {
        if (i == want || ref.frames[i] == ref.frames[want]) continue;
        EXPECT_LT(psnr(got->rgba.data(), ref.frames[i]), match)
            << "at " << t << " s the frame of " << ref.times[i] << " s is nearer than that of " << ref.times[want];
      }
    }
  }
}

TEST_F(BroughtMedia, VP9AlphaIsTransparentWhereTheFileIs) {
  const fs::path file = dir_ / "sticker.webm";
  ASSERT_TRUE(ffmpeg("-f lavfi -i \"color=c=red:s=32x16:r=10:d=0.5,format=yuva420p,geq=lum='lum(X,Y)':cb='cb(X,Y)':"
                     "cr='cr(X,Y)':a='if(lt(X,16),255,0)'\" -c:v libvpx-vp9 -pix_fmt yuva420p '" +
                     file.string() + "'"));
  auto f = read_video_frame_at(file.string(), 0.2);
  ASSERT_TRUE(f) << f.error();
  for (std::uint32_t x : {0u, 8u, 12u}) EXPECT_EQ(f->rgba[(8 * 32 + x) * 4 + 3], 255) << x;
  for (std::uint32_t x : {20u, 24u, 31u}) EXPECT_EQ(f->rgba[(8 * 32 + x) * 4 + 3], 0) << x;
  // A VP9 file without alpha stays opaque.
  const fs::path plain = dir_ / "plain.webm";
  ASSERT_TRUE(ffmpeg("-f lavfi -i color=c=red:s=32x16:r=10:d=0.5 -c:v libvpx-vp9 '" + plain.string() + "'"));
  auto p = read_video_frame_at(plain.string(), 0.2);
  ASSERT_TRUE(p) << p.error();
  for (std::size_t i = 3; i < p->rgba.size(); i += 4) ASSERT_EQ(p->rgba[i], 255) << i / 4;
}

namespace {
bool make_proxy(const fs::path& src, const fs::path& out, std::uint32_t long_edge) {
  ProxySpec spec;
  spec.longEdge = long_edge;
  auto args = build_proxy_ffmpeg_args(src, out, spec);
  process::SpawnOptions o;
  o.program = args.front();
  o.args.assign(args.begin() + 1, args.end());
  o.out = process::Stdio::Null;
  int err = 0;
  auto run = process::run_captured(std::move(o), err);
  return run && run->status.success();
}
}  // namespace

// A proxy is shown as its source is: at the source's display aspect, and with the source's
// frame at each time of a variable-rate recording.
TEST_F(BroughtMedia, AProxyKeepsTheDisplayAspectAndTheTiming) {
  const fs::path hdv = dir_ / "hdv.mp4", hdv_proxy = dir_ / "hdv-proxy.mp4";
  ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc2=s=480x360:r=25:d=0.4 -vf setsar=4/3 -c:v libx264 '" + hdv.string() + "'"));
  ASSERT_TRUE(make_proxy(hdv, hdv_proxy, 240));
  auto info = open_video_source(hdv_proxy.string());
  ASSERT_TRUE(info) << info.error();
  EXPECT_NEAR(double(info->width) / info->height, 16.0 / 9.0, 0.02) << info->width << "x" << info->height;

  const fs::path vfr = dir_ / "vfr.mp4", vfr_proxy = dir_ / "vfr-proxy.mp4";
  ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc2=s=96x64:r=30:d=2 -vf \"select='lt(t\\,1)+gte(t\\,1)*not(mod(n\\,3))'\" "
                     "-fps_mode vfr -c:v libx264 -qp 0 '" + vfr.string() + "'"));
  ASSERT_TRUE(make_proxy(vfr, vfr_proxy, 96));
  for (double t : {0.5, 1.025, 1.25, 1.55}) {
    auto from_source = read_video_frame_at(vfr.string(), t);
    auto from_proxy = read_video_frame_at(vfr_proxy.string(), t);
    ASSERT_TRUE(from_source && from_proxy) << t;
    ASSERT_EQ(from_source->rgba.size(), from_proxy->rgba.size());
    const std::string want(from_source->rgba.begin(), from_source->rgba.end());
    EXPECT_GE(psnr(from_proxy->rgba.data(), want), 30.0) << t;
  }
}
