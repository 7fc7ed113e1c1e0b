// Timing edits against ffmpeg's own filters on a lossless clip whose every frame has its own
// colour: the frame shown at each time, in preview frames and in an exported file.
#include <cmath>

#include "frame-render/scene_builder.h"
#include "export-pipeline/export_road.h"
#include "media_test_support.h"
#include "render_support.h"
#include "retime/clip_time_of.h"

namespace {

using namespace render_test;
using Ticks = std::int64_t;

constexpr int kFps = 25;
constexpr Ticks kFrame = 1000000 / kFps;
constexpr int kClipFrames = 40;
constexpr std::uint32_t kW = 64, kH = 36;

// Frame n of the clip is the flat colour (6n, 255 - 6n, 128).
int frame_index(int r, int g) { return static_cast<int>(std::lround((r + 255 - g) / 12.0)); }

// The clip's frame index at the middle of each RGB / RGBA frame of a raw buffer.
std::vector<int> indexes_of(const std::string& raw, int channels) {
  std::vector<int> out;
  const std::size_t size = std::size_t(kW) * kH * channels;
  for (std::size_t at = 0; at + size <= raw.size(); at += size) {
    const std::size_t p = at + (std::size_t(kH / 2) * kW + kW / 2) * channels;
    out.push_back(frame_index(static_cast<std::uint8_t>(raw[p]), static_cast<std::uint8_t>(raw[p + 1])));
  }
  return out;
}

struct Segment {
  const char* what;
  std::string members;  // the element's members as the edit records them
  Ticks duration;
  std::string reference_filter;  // ffmpeg's rendering of the same edit, empty: the time model's
  bool compare_pixels = false;   // fades: the colours themselves, not the frame index
};

class TimingEdits : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fs::path(scratch_dir("timing-edits"));
    clip_ = new std::string((*dir_ / "numbered.mkv").string());
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i",
                        "color=c=black:s=64x36:r=25:d=1.6,format=rgb24,geq=r='6*N':g='255-6*N':b=128", "-c:v",
                        "ffv1", "-pix_fmt", "bgr0", *clip_}));
  }
  static void TearDownTestSuite() {
    fs::remove_all(*dir_);
    delete dir_;
    delete clip_;
  }

  // ffmpeg's frames (RGB) of the clip through a filter chain.
  static std::string reference(const std::string& filter, int frames) {
    const std::string out = (*dir_ / "reference.rgb").string();
    EXPECT_TRUE(ffmpeg({"-i", *clip_, "-vf", filter + ",fps=25,format=rgb24", "-frames:v", std::to_string(frames),
                        "-f", "rawvideo", out}));
    return read_file(out);
  }

  static fs::path* dir_;
  static std::string* clip_;
};
fs::path* TimingEdits::dir_ = nullptr;
std::string* TimingEdits::clip_ = nullptr;

// The duration the retime model gives the whole clip, to whole frames so that the segments
// after it stay on frame times.
Ticks duration_for(const retime::Retime& r) {
  const double d = retime::source_to_timeline_duration(r, static_cast<double>(kClipFrames * kFrame));
  return static_cast<Ticks>(std::ceil(d / kFrame)) * kFrame;
}

std::vector<Segment> segments() {
  const retime::Retime hero{1.0, std::nullopt, std::string("hero"), std::nullopt};
  const retime::Retime ramp{1.0, std::nullopt, std::nullopt,
                            std::vector<retime::RampPoint>{{0, 0.5, std::nullopt}, {1, 3, std::nullopt}}};
  return {
      // changeSpeed 2: the tag and half the duration.
      {"speed 2", R"("name":"Clip [speed=2.000]")", 20 * kFrame, "setpts=PTS/2"},
      // reverseClip of a clip trimmed by 5 frames at the start and 25 at the end: trims swapped.
      // (Kept short: every step back is a new seek of the decoder.)
      {"reversed", R"("name":"Clip [reversed]","trimStart":1000000,"trimEnd":200000)", 10 * kFrame,
       "trim=start_frame=5:end_frame=15,setpts=PTS-STARTPTS,reverse"},
      {"looped", R"("name":"Clip","loop":true)", 50 * kFrame, "loop=loop=-1:size=40,trim=end_frame=50"},
      {"frozen", R"("name":"Clip","freezeAtTicks":400000)", 25 * kFrame,
       "trim=start_frame=10:end_frame=11,setpts=PTS-STARTPTS,tpad=stop_mode=clone:stop=24"},
      {"faded", R"("name":"Clip [fade_in=0.400] [fade_out=0.400]")", 25 * kFrame,
       "trim=end_frame=25,format=rgb24,fade=t=in:st=0:d=0.4,fade=t=out:st=0.6:d=0.4", true},
      // Longer than the file: the last frame is held, not asked beyond the end.
      {"held", R"("name":"Clip")", 45 * kFrame, "tpad=stop_mode=clone:stop=5"},
      {"hero curve", R"("name":"Clip","retime":{"rate":1,"speedCurve":"hero"})", duration_for(hero), ""},
      {"ramp", R"("name":"Clip","retime":{"rate":1,"speedRamp":[{"time":0,"speed":0.5},{"time":1,"speed":3}]})",
       duration_for(ramp), ""},
  };
}

// One scene holding every segment in a row; the total duration.
std::pair<std::string, Ticks> timeline(const std::vector<Segment>& segs) {
  std::vector<std::string> elements;
  Ticks at = 0;
  int n = 0;
  for (const Segment& s : segs) {
    std::string e = el("video", "v" + std::to_string(n++), at, s.duration, std::string(R"("mediaId":"clip",)") + s.members);
    e.replace(e.find(R"("name":"n",)"), 11, "");
    elements.push_back(e);
    at += s.duration;
  }
  std::string text = doc(track("video", elements), {}, R"({"type":"color","color":"#000000"})", kW, kH);
  text.replace(text.find(R"("duration":0})"), 13, "\"duration\":" + std::to_string(at) + "}");
  return {text, at};
}

TEST_F(TimingEdits, PreviewAndExportShowWhatFfmpegShows) {
  const std::vector<Segment> segs = segments();
  auto [text, total] = timeline(segs);
  Parsed p = parse(text);
  const frame_render::MediaPaths paths{{"clip", *clip_}};

  // Per segment the frames ffmpeg shows, or those the model gives (curves and ramps).
  std::vector<std::vector<int>> want;
  std::vector<std::string> want_rgb;
  const auto& elements = p.project.scenes[0].tracks.main.elements();
  for (std::size_t i = 0; i < segs.size(); ++i) {
    const int frames = static_cast<int>(segs[i].duration / kFrame);
    if (!segs[i].reference_filter.empty()) {
      const std::string raw = reference(segs[i].reference_filter, frames);
      want.push_back(indexes_of(raw, 3));
      want_rgb.push_back(raw);
    } else {
      const retime::ClipTime c = retime::clip_time_of(*elements[i].visual(), kClipFrames * kFrame, kFrame);
      std::vector<int> model;
      for (Ticks l = 0; l < segs[i].duration; l += kFrame)
        model.push_back(static_cast<int>(std::lround(static_cast<double>(*retime::source_time_at(c, l)) / kFrame)));
      want.push_back(model);
      want_rgb.emplace_back();
      // A curve and a ramp each start on the first frame and end on the last.
      EXPECT_EQ(model.front(), 0) << segs[i].what;
      EXPECT_GE(model.back(), kClipFrames - 2) << segs[i].what;
    }
    ASSERT_EQ(static_cast<int>(want.back().size()), frames) << segs[i].what;
  }

  // Preview frames at each frame time.
  std::vector<std::string> preview;
  {
    std::string all;
    for (Ticks t = 0; t < total; t += kFrame) {
      auto f = render(text, t, paths);
      ASSERT_TRUE(f.ok()) << "t=" << t << ": " << f.error();
      all.append(reinterpret_cast<const char*>(f->pixels.data()), f->pixels.size());
    }
    preview.push_back(std::move(all));
  }

  // The export of the same project, decoded back.
  export_pipeline::ExportRoadInput input;
  input.job_id = "timing";
  input.scene_id = "s";
  input.output_path = (*dir_ / "export.mp4").string();
  input.config.width = kW;
  input.config.height = kH;
  input.config.fps = {kFps, 1};
  input.config.quality = export_pipeline::ExportQuality::VeryHigh;
  input.project = p.json;
  input.media_paths = {{"clip", *clip_}};
  struct Renderer : export_pipeline::ExportRenderer {
    frame_render::MediaPaths paths;
    compositor::FrameResult<export_pipeline::ExportFrame> render_frame(
        const export_pipeline::ExportFrameRequest& q) override {
      const bool planar = q.input == export_pipeline::EncoderInput::Yuv420p;
      auto f = frame_render::render_project_frame(
          shared_renderer(), q.project, q.scene_id, q.time, paths, frame_render::OutputSize{q.width, q.height}, {},
          nullptr, planar ? frame_render::FrameLayout::Yuv420p : frame_render::FrameLayout::Rgba);
      if (!f) return compositor::Err{f.error()};
      return export_pipeline::ExportFrame{f->width, f->height, std::move(f->pixels), q.input};
    }
    // As the program's export renderer: the frames leave the GPU as the encoder's planes.
    bool renders_yuv420p() const override { return true; }
  };
  std::vector<std::string> failures;
  auto done = export_pipeline::run_export_road(
      input,
      [&]() -> compositor::Expected<std::unique_ptr<export_pipeline::ExportRenderer>, std::string> {
        auto r = std::make_unique<Renderer>();
        r->paths = paths;
        return std::unique_ptr<export_pipeline::ExportRenderer>(std::move(r));
      },
      [] { return false; },
      [&](const export_pipeline::RenderProgress& r) {
        if (r.kind == export_pipeline::RenderProgressKind::Failed) failures.push_back(r.message);
      });
  ASSERT_TRUE(done.ok()) << (failures.empty() ? "" : failures.front());
  const std::string decoded_path = (*dir_ / "export.rgb").string();
  ASSERT_TRUE(ffmpeg({"-i", input.output_path, "-f", "rawvideo", "-pix_fmt", "rgb24", decoded_path}));
  const std::string exported = read_file(decoded_path);

  const std::vector<int> shown_preview = indexes_of(preview[0], 4);
  const std::vector<int> shown_export = indexes_of(exported, 3);
  ASSERT_EQ(shown_preview.size(), static_cast<std::size_t>(total / kFrame));
  ASSERT_EQ(shown_export.size(), shown_preview.size());
  std::size_t frame = 0;
  for (std::size_t i = 0; i < segs.size(); ++i) {
    SCOPED_TRACE(segs[i].what);
    for (std::size_t j = 0; j < want[i].size(); ++j, ++frame) {
      if (segs[i].compare_pixels) {
        const std::size_t mid = (std::size_t(kH / 2) * kW + kW / 2);
        for (int c = 0; c < 3; ++c) {
          const int w = static_cast<std::uint8_t>(want_rgb[i][j * kW * kH * 3 + mid * 3 + c]);
          const int pv = static_cast<std::uint8_t>(preview[0][frame * kW * kH * 4 + mid * 4 + c]);
          const int ex = static_cast<std::uint8_t>(exported[frame * kW * kH * 3 + mid * 3 + c]);
          EXPECT_NEAR(pv, w, 3) << "preview frame " << j << " channel " << c;
          EXPECT_NEAR(ex, w, 6) << "export frame " << j << " channel " << c;
        }
        continue;
      }
      EXPECT_EQ(shown_preview[frame], want[i][j]) << "preview frame " << j;
      EXPECT_EQ(shown_export[frame], want[i][j]) << "export frame " << j;
    }
  }
}

// A file is probed once for both what the time model asks of it (its length, for the loop and the
// held last frame) and what its decoder asks: each probe is a whole ffprobe process, and the
// first frame of an export waits for them.
TEST_F(TimingEdits, EachFileIsProbedOnceForItsTimingAndItsFrames) {
  const media_test::ScratchDir tools;
  const fs::path copy = tools / "probed-once.mkv";
  fs::copy_file(*clip_, copy);
  const media_test::EnvVar probe("FFPROBE_PATH", media_test::logging_tool(tools, "ffprobe", "ffprobe").string());
  const std::string looped = el("video", "a", 0, 50 * kFrame, R"("mediaId":"clip","loop":true)");
  const std::string held = el("video", "b", 0, 50 * kFrame, R"("mediaId":"clip")");
  const std::string text =
      doc(track("video", {looped}), {track("video", {held})}, R"({"type":"color","color":"#000000"})", kW, kH);
  const frame_render::MediaPaths paths{{"clip", copy.string()}};
  for (Ticks t : {Ticks{0}, 45 * kFrame}) {
    auto f = render(text, t, paths);
    EXPECT_TRUE(f.ok()) << f.error();
  }
  EXPECT_EQ(media_test::lines_of(tools / "ffprobe.log").size(), 1u);
}

// The files a frame meets for the first time are probed side by side: each probe here waits (up
// to 20 s) for the other to have started, and says when it waited in vain.
TEST_F(TimingEdits, TheFilesOfAFrameAreProbedSideBySide) {
  const media_test::ScratchDir tools;
  const fs::path one = tools / "one.mkv", two = tools / "two.mkv";
  fs::copy_file(*clip_, one);
  fs::copy_file(*clip_, two);
  const std::string started = (tools / "started").string();
  const media_test::EnvVar probe(
      "FFPROBE_PATH",
      media_test::fake_tool(tools, "ffprobe",
                            "echo $$ >> '" + started + "'\n"
                            "n=0; while [ $(wc -l < '" + started + "') -lt 2 ]; do\n"
                            "  n=$((n+1)); if [ $n -gt 200 ]; then echo alone >> '" + (tools / "alone").string() +
                                "'; break; fi; sleep 0.1\n"
                            "done\nexec ffprobe \"$@\"")
          .string());
  const std::string a = el("video", "a", 0, 20 * kFrame, R"("mediaId":"one")");
  const std::string b = el("video", "b", 0, 20 * kFrame, R"("mediaId":"two")");
  const std::string text = doc(track("video", {a}), {track("video", {b})}, R"({"type":"color","color":"#000000"})", kW, kH);
  auto f = render(text, 0, {{"one", one.string()}, {"two", two.string()}});
  EXPECT_TRUE(f.ok()) << f.error();
  EXPECT_EQ(media_test::lines_of(tools / "ffprobe.log").size(), 2u);
  EXPECT_FALSE(fs::exists(tools / "alone"));
}

}  // namespace
