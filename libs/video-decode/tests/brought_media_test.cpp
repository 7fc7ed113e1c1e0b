// Files as cameras, phones and the web make them, generated here, read frame by frame and held
// against ffmpeg's own decode of the same file: pixels that are not square, a frame rate that
// changes, alpha that VP9 keeps beside the picture, an animated GIF, and the files that were
// always shown right and must stay so (rotation, start times, odd sizes, 10 bits, interlacing,
// alpha planes).
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include <gtest/gtest.h>

#include "video-decode/frames.h"
#include "video-decode/proxy.h"
#include "video-decode/proxy_job.h"
#include "media_test_support.h"
#include "process/process.h"
#include "test-support/tools.h"

using namespace video_decode;
using namespace media_test;

namespace {

// Every frame ffmpeg decodes from the file, each with its presentation time from the file's
// start (an MPEG-TS file starts where its clock stood): the reference.
struct Reference {
  std::uint32_t width = 0, height = 0;
  std::vector<double> times;
  std::vector<std::string> frames;  // RGBA
};

Reference decode_all(const ScratchDir& dir, const std::string& file, const std::string& decoder,
                     const std::string& filter) {
  Reference r;
  const fs::path raw = dir / "all.rgba", times = dir / "times.txt";
  auto args = test_support::split_words(decoder);
  args.insert(args.end(), {"-i", file});
  if (!filter.empty()) args.insert(args.end(), {"-vf", filter});
  args.insert(args.end(), {"-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgba", raw.string()});
  if (!ffmpeg_made(std::move(args))) return r;
  const auto frame_times = test_support::ffprobe_output(
      {"-select_streams", "v:0", "-show_entries", "frame=best_effort_timestamp_time", "-of", "csv=p=0", file});
  const auto start = test_support::ffprobe_output({"-show_entries", "format=start_time", "-of", "csv=p=0", file});
  if (!frame_times || !start) return r;
  std::ofstream(times) << frame_times.out;
  std::ofstream(dir / "start.txt") << start.out;
  const auto start_lines = lines_of(dir / "start.txt");
  const double from = start_lines.empty() ? 0.0 : std::strtod(start_lines[0].c_str(), nullptr);
  for (const auto& line : lines_of(times))
    if (!line.empty()) r.times.push_back(std::strtod(line.c_str(), nullptr) - from);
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
    ASSERT_TRUE(test_support::have_ffmpeg()) << test_support::not_installed("ffmpeg") << " (and ffprobe)";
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
    std::string then;     // a second pass's arguments, the first file standing as {} (copied streams)
    std::string decoder;  // the reference's decoder choice
    std::string filter;   // the reference's shown size
    std::uint32_t width, height;
    std::vector<double> times;
  } rows[] = {
      {"DV: 4:5 stored, 16:9 shown", "dv.mp4",
       "-f lavfi -i testsrc2=s=360x288:r=25:d=1 -vf setsar=64/45 -c:v libx264 -pix_fmt yuv420p", "", "",
       "scale=iw*sar:ih", 512, 288, {0.0, 0.4, 0.96}},
      {"HDV: 4:3 stored, 16:9 shown", "hdv.mkv",
       "-f lavfi -i testsrc2=s=480x360:r=25:d=1 -vf setsar=4/3 -c:v libx264 -pix_fmt yuv420p", "", "",
       "scale=iw*sar:ih", 640, 360, {0.0, 0.52}},
      {"variable rate mp4", "vfr.mp4", src + " -vf " + slows + " -fps_mode vfr -c:v libx264 -pix_fmt yuv420p -g 12",
       "", "", "", 96, 64, {0.5, 0.9, 1.025, 1.05, 1.25, 1.55, 1.0, 1.2, 1.935}},
      {"variable rate mkv", "vfr.mkv", src + " -vf " + slows + " -fps_mode vfr -c:v libx264 -pix_fmt yuv420p -g 12",
       "", "", "", 96, 64, {1.025, 1.5, 0.3, 1.15}},
      {"VP9 with alpha", "alpha.webm",
       "-f lavfi -i \"testsrc2=s=64x48:r=10:d=1,format=yuva420p,geq=lum='lum(X,Y)':cb='cb(X,Y)':cr='cr(X,Y)':"
       "a='if(lt(X,32),255,0)'\" -c:v libvpx-vp9 -pix_fmt yuva420p -auto-alt-ref 0",
       "", "-c:v libvpx-vp9", "", 64, 48, {0.0, 0.5, 0.9}},
      // Its frames after the first hold only what changed: a seek must not start from one.
      {"animated GIF", "anim.gif", "-f lavfi -i testsrc2=s=64x48:r=10:d=4", "", "", "", 64, 48,
       {0.0, 0.32, 3.5, 1.3, 2.2, 0.8, 3.9}},
      // Animations are timed by their frames' own times: at 0.75 s the frame of 0.5 s, the last
      // frame held past the end.
      {"animated GIF, frames at 0, 0.5 and 1.0 s", "half.gif", "-f lavfi -i testsrc2=s=64x36:r=2:d=1.5", "", "", "",
       64, 36, {0.0, 0.25, 0.75, 0.99, 1.0, 1.25, 1.49, 1.6, 3.0}},
      {"animated GIF, frames of their own delays (0.3, 0.7 and 0.1 s)", "delays.gif",
       "-f lavfi -i testsrc2=s=64x36:r=10:d=1.1 -vf \"select='eq(n\\,0)+eq(n\\,3)+eq(n\\,10)'\" -fps_mode vfr", "", "",
       "", 64, 36, {0.1, 0.29, 0.3, 0.64, 0.99, 1.0, 1.05, 1.2}},
      {"APNG, 3 frames at 2 a second", "three.apng", "-f lavfi -i testsrc2=s=64x36:r=2:d=1.5 -plays 0 -f apng", "", "",
       "", 64, 36, {0.0, 0.75, 1.0, 1.25, 1.45, 1.5, 2.75}},
      {"APNG of 2 frames, its rate read as 100000/1", "two.apng",
       "-f lavfi -i testsrc2=s=64x36:r=2:d=1 -plays 0 -f apng", "", "", "", 64, 36, {0.0, 0.25, 0.5, 0.75, 0.99, 2.0}},
      // Shown right before these changes, and so after them.
      {"portrait phone video: rotation 90 in its display matrix", "rotated.mp4",
       "-f lavfi -i testsrc2=s=96x64:r=30:d=1 -c:v libx264 -pix_fmt yuv420p", "-i {} -c copy -metadata:s:v:0 rotate=90",
       "", "", 64, 96, {0.0, 0.5, 0.2, 0.97}},
      {"MPEG-TS starting at 1.48 s, with B-frames", "camera.ts",
       "-f lavfi -i testsrc2=s=96x64:r=25:d=2 -c:v libx264 -pix_fmt yuv420p -bf 2 -g 25", "", "", "", 96, 64,
       {0.0, 0.61, 1.33, 0.09, 1.96}},
      {"MPEG-2 program stream (a DVD's), read back to its start", "dvd.mpg",
       "-f lavfi -i testsrc2=s=96x64:r=25:d=2 -c:v mpeg2video -q:v 2 -bf 2 -g 12", "", "", "", 96, 64,
       {0.0, 0.61, 1.33, 0.09, 1.96}},
      {"mp4 cut without re-encoding: its edit list starts past a keyframe", "cut.mp4",
       "-f lavfi -i testsrc2=s=96x64:r=25:d=2 -c:v libx264 -pix_fmt yuv420p -g 25", "-ss 0.5 -i {} -c copy", "", "",
       96, 64, {0.0, 0.29, 1.0, 0.09}},
      {"odd size, lossless", "odd.mkv", "-f lavfi -i testsrc2=s=100x64:r=25:d=1,format=rgb24,crop=99:63:1:1 -c:v ffv1", "", "", "",
       99, 63, {0.0, 0.45}},
      {"10-bit HEVC", "ten.mp4", "-f lavfi -i testsrc2=s=96x64:r=25:d=1 -c:v libx265 -pix_fmt yuv420p10le -x265-params log-level=none",
       "", "", "", 96, 64, {0.0, 0.37, 0.81}},
      {"interlaced, 59.94 fields a second, top first", "interlaced.ts",
       "-f lavfi -i testsrc2=s=96x64:r=30000/1001:d=1 -c:v libx264 -pix_fmt yuv420p -flags +ildct+ilme -x264opts tff=1",
       "", "", "", 96, 64, {0.0, 0.51, 0.21, 0.95}},
      {"59.94 frames a second", "ntsc60.mp4", "-f lavfi -i testsrc2=s=96x64:r=60000/1001:d=1 -c:v libx264 -pix_fmt yuv420p",
       "", "", "", 96, 64, {0.0, 0.5005, 0.255, 0.905}},
      {"PNG with alpha in mov", "png.mov",
       "-f lavfi -i \"testsrc2=s=64x48:r=10:d=1,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='4*X'\" -c:v png", "",
       "", "", 64, 48, {0.0, 0.5}},
      {"QuickTime Animation with alpha", "qtrle.mov",
       "-f lavfi -i \"testsrc2=s=64x48:r=10:d=1,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='4*Y'\" -c:v qtrle", "",
       "", "", 64, 48, {0.0, 0.5}},
      {"ProRes 4444 with alpha", "prores.mov",
       "-f lavfi -i \"testsrc2=s=64x48:r=10:d=1,format=yuva444p10le,geq=lum='lum(X,Y)':cb='cb(X,Y)':cr='cr(X,Y)':"
       "a='16*X'\" -c:v prores_ks -profile:v 4444 -pix_fmt yuva444p10le",
       "", "", "", 64, 48, {0.0, 0.5}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const fs::path file = dir_ / row.name;
    if (row.then.empty()) {
      ASSERT_TRUE(ffmpeg_made(row.make, file));
    } else {
      const fs::path first = dir_ / (std::string("first-") + row.name);
      ASSERT_TRUE(ffmpeg_made(row.make, first));
      auto then = test_support::split_words(row.then);
      for (auto& w : then)
        if (w == "{}") w = first.string();
      then.push_back(file.string());
      ASSERT_TRUE(ffmpeg_made(std::move(then)));
    }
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
  ASSERT_TRUE(ffmpeg_made("-f lavfi -i \"color=c=red:s=32x16:r=10:d=0.5,format=yuva420p,geq=lum='lum(X,Y)':cb='cb(X,Y)':"
                     "cr='cr(X,Y)':a='if(lt(X,16),255,0)'\" -c:v libvpx-vp9 -pix_fmt yuva420p",
                     file));
  auto f = read_video_frame_at(file.string(), 0.2);
  ASSERT_TRUE(f) << f.error();
  for (std::uint32_t x : {0u, 8u, 12u}) EXPECT_EQ(f->rgba[(8 * 32 + x) * 4 + 3], 255) << x;
  for (std::uint32_t x : {20u, 24u, 31u}) EXPECT_EQ(f->rgba[(8 * 32 + x) * 4 + 3], 0) << x;
  EXPECT_FALSE(f->opaque);
  // A VP9 file without alpha stays opaque, and says so.
  const fs::path plain = dir_ / "plain.webm";
  ASSERT_TRUE(ffmpeg_made("-f lavfi -i color=c=red:s=32x16:r=10:d=0.5 -c:v libvpx-vp9", plain));
  auto p = read_video_frame_at(plain.string(), 0.2);
  ASSERT_TRUE(p) << p.error();
  for (std::size_t i = 3; i < p->rgba.size(); i += 4) ASSERT_EQ(p->rgba[i], 255) << i / 4;
  EXPECT_TRUE(p->opaque);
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
  ASSERT_TRUE(ffmpeg_made("-f lavfi -i testsrc2=s=480x360:r=25:d=0.4 -vf setsar=4/3 -c:v libx264", hdv));
  ASSERT_TRUE(make_proxy(hdv, hdv_proxy, 240));
  auto info = open_video_source(hdv_proxy.string());
  ASSERT_TRUE(info) << info.error();
  EXPECT_NEAR(double(info->width) / info->height, 16.0 / 9.0, 0.02) << info->width << "x" << info->height;

  const fs::path vfr = dir_ / "vfr.mp4", vfr_proxy = dir_ / "vfr-proxy.mp4";
  ASSERT_TRUE(ffmpeg_made("-f lavfi -i testsrc2=s=96x64:r=30:d=2 -vf \"select='lt(t\\,1)+gte(t\\,1)*not(mod(n\\,3))'\" "
                     "-fps_mode vfr -c:v libx264 -qp 0", vfr));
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

// A proxy of a source with alpha is transparent where its source is, whichever codec the proxy
// was asked for: VP9 whose alpha is side data, and an alpha plane (QuickTime Animation). The
// proxy job itself makes them, as the program does.
TEST_F(BroughtMedia, AProxyKeepsItsSourcesAlpha) {
  const std::string half = "geq=lum='lum(X,Y)':cb='cb(X,Y)':cr='cr(X,Y)':a='if(lt(X,32),255,0)'";
  const fs::path vp9 = dir_ / "sticker.webm", rle = dir_ / "title.mov";
  // Flat colour: a 4:2:0 picture made 4:4:4 differs at sharp colour edges by how its chroma is
  // resampled, which is not what is checked here.
  ASSERT_TRUE(ffmpeg_made("-f lavfi -i \"color=c=0xff8020:s=64x32:r=10:d=0.5,format=yuva420p," + half +
                     "\" -c:v libvpx-vp9 -pix_fmt yuva420p", vp9));
  ASSERT_TRUE(ffmpeg_made("-f lavfi -i \"color=c=0x2080ff:s=64x32:r=10:d=0.5,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':"
                     "a='if(lt(X,32),255,0)'\" -c:v qtrle", rle));
  ProxySpec prores;
  prores.codec = ProxyCodec::Prores;
  struct Case {
    const char* what;
    fs::path source;
    ProxySpec spec;
  } cases[] = {{"VP9, H.264 asked", vp9, {}}, {"VP9, ProRes asked", vp9, prores}, {"qtrle, H.264 asked", rle, {}}};
  ProxyCache cache(dir_ / "proxies");
  std::atomic<bool> cancel{false};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto made = cache.make(c.source, c.spec, cancel, {});
    ASSERT_TRUE(std::holds_alternative<ProxyMade>(made)) << std::get<ProxyError>(made).display();
    const fs::path proxy = std::get<ProxyMade>(made).proxy;
    EXPECT_EQ(proxy.extension(), c.spec.codec == ProxyCodec::H264 ? ".mp4" : ".mov");
    auto source = read_video_frame_at(c.source.string(), 0.2);
    auto shown = read_video_frame_at(proxy.string(), 0.2);
    ASSERT_TRUE(source && shown) << (source ? shown.error() : source.error());
    ASSERT_EQ(shown->rgba.size(), source->rgba.size());
    for (std::uint32_t x : {0u, 16u, 31u, 32u, 48u, 63u})
      EXPECT_NEAR(shown->rgba[(16 * 64 + x) * 4 + 3], source->rgba[(16 * 64 + x) * 4 + 3], 2) << x;
    // The colour where the picture shows (under full transparency it is anything).
    std::string seen, want;
    for (std::size_t i = 0; i + 3 < source->rgba.size(); i += 4)
      if (source->rgba[i + 3] == 255)
        for (int k = 0; k < 3; ++k) seen += char(shown->rgba[i + k]), want += char(source->rgba[i + k]);
    ASSERT_FALSE(want.empty());
    EXPECT_GE(psnr(reinterpret_cast<const std::uint8_t*>(seen.data()), want), 30.0);
  }
}

namespace {
// Writes a display matrix into the first track header of an mp4 (as a phone's front camera or an
// editor writes one); false when the file has no track header.
bool write_track_matrix(const fs::path& file, const std::array<std::int32_t, 9>& m) {
  std::string bytes = read_file(file);
  const std::size_t p = bytes.find("tkhd");
  if (p == std::string::npos || p + 60 + 36 > bytes.size()) return false;
  const std::size_t at = p + (bytes[p + 4] == 1 ? 56 : 44);
  for (std::size_t i = 0; i < 9; ++i)
    for (int k = 0; k < 4; ++k) bytes[at + i * 4 + k] = char((std::uint32_t(m[i]) >> (24 - 8 * k)) & 0xff);
  write_file(file, bytes);
  return true;
}
}  // namespace

// A display matrix that mirrors the picture is shown as a mirror (not as half a turn, the angle
// alone), in frames and in proxies, held against ffmpeg's decode of the unmirrored source
// mirrored by its own filter.
TEST_F(BroughtMedia, AMirrorInTheDisplayMatrixIsShownMirrored) {
  const fs::path source = dir_ / "source.mp4";
  ASSERT_TRUE(ffmpeg_made("-f lavfi -i testsrc2=s=96x64:r=10:d=1 -vf gblur=sigma=1.5 -c:v libx264 -pix_fmt yuv420p -qp 0", source))
      << "ffmpeg could not make the source";
  constexpr std::int32_t one = 65536, w = 1 << 30;
  struct Case {
    const char* what;
    std::array<std::int32_t, 9> matrix;
    const char* reference;  // ffmpeg's filter showing the source as the matrix says
    std::uint32_t width, height;
  } cases[] = {
      {"mirrored left to right (a front camera)", {-one, 0, 0, 0, one, 0, 96 * one, 0, w}, "hflip", 96, 64},
      {"mirrored top to bottom", {one, 0, 0, 0, -one, 0, 0, 64 * one, w}, "vflip", 96, 64},
      {"transposed: a quarter turn and a mirror", {0, one, 0, one, 0, 0, 0, 0, w}, "transpose=cclock_flip", 64, 96},
      {"a quarter turn, no mirror", {0, one, 0, -one, 0, 0, 64 * one, 0, w}, "transpose=clock", 64, 96},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reset_media_caches();
    const fs::path file = dir_ / "mirrored.mp4";
    fs::copy_file(source, file, fs::copy_options::overwrite_existing);
    ASSERT_TRUE(write_track_matrix(file, c.matrix));
    const Reference ref = decode_all(dir_, source.string(), "", c.reference);
    ASSERT_FALSE(ref.frames.empty());
    ASSERT_EQ(ref.frames[0].size(), std::size_t{c.width} * c.height * 4);
    auto info = open_video_source(file.string());
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->width, c.width);
    EXPECT_EQ(info->height, c.height);
    // The proxy of the mirrored file (ffmpeg turns and mirrors it upright), nearly lossless: what
    // is compared is how it is shown.
    const fs::path proxy = dir_ / "mirrored-proxy.mp4";
    ProxySpec spec;
    spec.crf = 0;
    auto args = build_proxy_ffmpeg_args(file, proxy, spec, info->alpha);
    process::SpawnOptions o;
    o.program = args.front();
    o.args.assign(args.begin() + 1, args.end());
    o.out = process::Stdio::Null;
    int err = 0;
    auto run = process::run_captured(std::move(o), err);
    ASSERT_TRUE(run && run->status.success()) << "ffmpeg could not make the proxy";
    for (const fs::path& shown : {file, proxy}) {
      for (double t : {0.0, 0.5, 0.9}) {
        auto got = read_video_frame_at(shown.string(), t);
        ASSERT_TRUE(got) << shown << " at " << t << ": " << got.error();
        ASSERT_EQ(got->width, c.width);
        ASSERT_EQ(got->height, c.height);
        const std::size_t want = shown_at(ref, t);
        EXPECT_GE(psnr(got->rgba.data(), ref.frames[want]), 30.0) << shown.filename() << " at " << t;
      }
    }
  }
}

// An animated WebP is a picture that ffmpeg cannot decode: placed as a clip, it says so.
TEST_F(BroughtMedia, AnAnimatedWebPAsAClipSaysItPlaysAsAPicture) {
  const fs::path file = dir_ / "moving.webp";
  ASSERT_TRUE(ffmpeg_made("-f lavfi -i testsrc2=s=64x36:r=2:d=1.5 -c:v libwebp_anim -loop 0", file))
      << "ffmpeg could not make an animated WebP";
  auto f = read_video_frame_at(file.string(), 0.5);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error(), "an animated WebP plays as a picture, not as a video clip");
}
