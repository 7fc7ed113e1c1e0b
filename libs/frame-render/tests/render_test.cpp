// Frames through render_project_frame on llvmpipe: the readback road, its errors, the scene
// builder's items and uploads, and two compositing results against ffmpeg.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "frame-render/element_bitmaps.h"
#include "frame-render/scene_builder.h"
#include "frame-render/warm_up.h"
#include "render_support.h"

namespace frame_render {
namespace {

using namespace render_test;

const std::string kEmptyMain = track("video", {});
std::string colour_doc(const std::string& colour, std::uint32_t w, std::uint32_t h) {
  return doc(kEmptyMain, {}, R"({"type":"color","color":")" + colour + "\"}", w, h);
}

// Colours through ffmpeg's conversions land within a step or two.
void expect_near(std::array<int, 4> got, std::array<int, 4> want, const std::string& what = "") {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 3) << what << " channel " << i;
}

bool every_pixel(const RenderedFrame& f, std::array<int, 4> want) {
  for (std::uint32_t y = 0; y < f.height; ++y)
    for (std::uint32_t x = 0; x < f.width; ++x)
      if (pixel(f, x, y) != want) return false;
  return true;
}

TEST(RenderRoad, ColourFramesSizesAndTheReadbackTable) {
  auto f = render(colour_doc("#ff8000", 1920, 1080), 0);
  ASSERT_TRUE(f.ok()) << f.error();
  EXPECT_EQ(f->width, 1920u);
  EXPECT_EQ(f->height, 1080u);
  EXPECT_EQ(f->pixels.size(), 8294400u);
  EXPECT_TRUE(every_pixel(*f, {255, 128, 0, 255}));

  auto small = render(colour_doc("#ff8000", 1920, 1080), 0, {}, OutputSize{640, 360});
  ASSERT_TRUE(small.ok());
  EXPECT_EQ(small->width, 640u);
  EXPECT_EQ(small->height, 360u);

  // Rows of a width that is not a multiple of 64 come back tight.
  auto odd = render(colour_doc("#102030", 1366, 3), 0);
  ASSERT_TRUE(odd.ok());
  EXPECT_EQ(odd->pixels.size(), 1366u * 3 * 4);
  EXPECT_TRUE(every_pixel(*odd, {16, 32, 48, 255}));

  // A half-transparent background composes over its own clear colour.
  auto half = render(colour_doc("#ff800080", 8, 8), 0);
  ASSERT_TRUE(half.ok());
  EXPECT_EQ(pixel(*half, 0, 0), (std::array<int, 4>{255, 128, 0, 192}));

  // The buffer grows once and is then reused.
  ASSERT_TRUE(render(colour_doc("#000000", 1280, 720), 0).ok());
  const auto before = readback_table_state().buffers_created;
  ASSERT_TRUE(render(colour_doc("#000000", 1920, 1080), 0, {}, OutputSize{1920, 1088}).ok());
  ASSERT_TRUE(render(colour_doc("#000000", 1280, 720), 0).ok());
  EXPECT_EQ(readback_table_state().buffers_created, before + 1);
}

// The frames drawn ahead build the programs of a placed picture, a title, the blurs of the
// monitor's sizes and a cross-dissolve, and leave the renderer drawing as before.
TEST(RenderRoad, FramesDrawnAheadBuildTheCommonPrograms) {
  auto renderer = FrameRenderer::create();
  ASSERT_TRUE(renderer.ok()) << renderer.error();
  FrameRenderer& r = **renderer;
  const auto& comp = r.compositor;
  EXPECT_FALSE(comp.transition_renderer().pipelines.at("cross-dissolve")->program);
  for (const auto& frame : common_warm_up_frames()) {
    auto failure = draw_warm_up_frame(r, frame);
    EXPECT_FALSE(failure) << frame.width << " x " << frame.height << ": " << failure.value_or("");
  }
  EXPECT_TRUE(comp.transition_renderer().pipelines.at("cross-dissolve")->program);
  EXPECT_TRUE(comp.pipeline("transition-composite")->program);
  EXPECT_TRUE(comp.pipeline("upright-layer")->program);
  // The strongest blur's taps a side at 640 x 360 and at 320 x 180.
  EXPECT_TRUE(comp.effect_renderer().gaussian_whole_texels[13]->program);
  EXPECT_TRUE(comp.effect_renderer().gaussian_whole_texels[6]->program);
  auto f = render(colour_doc("#ff8000", 64, 36), 0, {}, std::nullopt, &r);
  ASSERT_TRUE(f.ok()) << f.error();
  EXPECT_TRUE(every_pixel(*f, {255, 128, 0, 255}));
}

TEST(RenderRoad, SceneNotFoundComesBeforeAnyGpuWork) {
  FrameRenderer& r = shared_renderer();
  Parsed p = parse(colour_doc("#ff0000", 8, 8));
  const auto submissions = r.gpu.device->stats().submissions;
  auto f = render_project_frame(r, p.project, "x", 0, {}, std::nullopt);
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.error().text, "scene not found: x");
  EXPECT_EQ(r.gpu.device->stats().submissions, submissions);
}

// A named pipe where a picture or a video should be: the frame fails at once with the reason
// (whichever look at a picture comes first: does it move? is it a drawing?), instead of waiting
// for a writer that never comes.
TEST(RenderRoad, APipeAsAPictureOrAVideoFailsTheFrameAtOnce) {
  const fs::path dir = scratch_dir("pipe-picture");
  const fs::path pipe = dir / "picture.gif", video = dir / "clip.mp4";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(video.c_str(), 0600), 0);
  std::atomic<bool> done{false}, waited{false};
  // Should the frame wait on a pipe, a writer that comes and goes lets each open return.
  std::thread release([&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    while (!done) {
      waited = true;
      for (const fs::path& p : {pipe, video}) {
        const int fd = ::open(p.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  auto f = render(doc(track("video", {el("image", "i", 0, 1000, R"("mediaId":"pic")")})), 0, {{"pic", pipe.string()}});
  auto v = render(doc(track("video", {el("video", "v", 0, 1000, R"("mediaId":"vid")")})), 0, {{"vid", video.string()}});
  done = true;
  release.join();
  EXPECT_FALSE(waited) << "the frame waited on a pipe";
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.error().text, "failed to load image " + pipe.string() + ": not a file");
  // A picture that does not decode will not in a later frame either; a video frame that did not
  // come may come with the next one.
  EXPECT_EQ(f.error().kind, compositor::FrameFailureKind::Lasting);
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.error().text, "failed to decode video frame " + video.string() + ": not a file: " + video.string());
  EXPECT_EQ(v.error().kind, compositor::FrameFailureKind::Passing);
  fs::remove_all(dir);
}

TEST(RenderRoad, GpuErrorsAndATimeoutFailTheFrameAndLeaveTheTableUsable) {
  const std::string d = colour_doc("#00ff00", 16, 16);
  inject_gpu_error_for_tests("compose", "GL_INVALID_OPERATION");
  auto a = render(d, 0);
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error().text, "compositor render failed: GL_INVALID_OPERATION");
  EXPECT_EQ(a.error().kind, compositor::FrameFailureKind::Passing);
  inject_gpu_error_for_tests("readback", "GL_OUT_OF_MEMORY");
  auto b = render(d, 0);
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error().text, "buffer map failed: GL_OUT_OF_MEMORY");
  EXPECT_EQ(b.error().kind, compositor::FrameFailureKind::Passing);
  shared_renderer().gpu.device->simulate_hung_gpu_for_tests(true);
  auto c = render(d, 0);
  shared_renderer().gpu.device->simulate_hung_gpu_for_tests(false);
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().text, "GPU poll failed during readback: timed out after 10 s");
  EXPECT_EQ(c.error().kind, compositor::FrameFailureKind::Passing);
  auto ok = render(d, 0);
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_TRUE(every_pixel(*ok, {0, 255, 0, 255}));
}

TEST(RenderRoad, BgraContextsReadBackRgbaAndDevicesShareAtMostTwoEntries) {
  auto bgra = FrameRenderer::create({.bgra_test_mode = true});
  ASSERT_TRUE(bgra.ok()) << bgra.error();
  auto red = render(colour_doc("#ff0000", 4, 4), 0, {}, std::nullopt, bgra->get());
  ASSERT_TRUE(red.ok()) << red.error();
  EXPECT_EQ(pixel(*red, 1, 1), (std::array<int, 4>{255, 0, 0, 255}));
  auto third = FrameRenderer::create();
  ASSERT_TRUE(third.ok());
  ASSERT_TRUE(render(colour_doc("#ff0000", 4, 4), 0).ok());
  ASSERT_TRUE(render(colour_doc("#ff0000", 4, 4), 0, {}, std::nullopt, third->get()).ok());
  auto s = readback_table_state();
  EXPECT_EQ(s.entries.size(), 2u);
  EXPECT_EQ(s.entries.back().first, (*third)->gpu.device_id());
}

// Pictures written by ffmpeg into one directory for the scene tests.
class SceneItems : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = scratch_dir("scene");
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=blue:s=16x16", "-frames:v", "1", (dir_ / "blue.png").string()}));
    // One colour per second, lossless so colours are exact.
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=32x16:r=10:d=1", "-f", "lavfi", "-i",
                        "color=c=lime:s=32x16:r=10:d=1", "-f", "lavfi", "-i", "color=c=blue:s=32x16:r=10:d=1",
                        "-filter_complex", "[0][1][2]concat=n=3:v=1:a=0,format=rgb24", "-c:v", "ffv1",
                        (dir_ / "steps.mkv").string()}));
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  void SetUp() override { set_scene_build_trace(&trace_); }
  void TearDown() override { set_scene_build_trace(nullptr); }
  MediaPaths paths() const {
    return {{"img", (dir_ / "blue.png").string()}, {"vid", (dir_ / "steps.mkv").string()}};
  }
  static inline fs::path dir_;
  SceneBuildTrace trace_;
};

TEST_F(SceneItems, SpansUploadsAndMovingPictures) {
  const std::string image = el("image", "i1", 1000, 1000, R"("mediaId":"img")");
  const std::string d = doc(track("video", {image}), {}, R"({"type":"color","color":"#000000"})", 16, 16);
  auto at_start = render(d, 1000, paths());
  ASSERT_TRUE(at_start.ok()) << at_start.error();
  expect_near(pixel(*at_start, 8, 8), {0, 0, 255, 255});
  auto at_end = render(d, 2000, paths());
  ASSERT_TRUE(at_end.ok());
  EXPECT_EQ(pixel(*at_end, 8, 8), (std::array<int, 4>{0, 0, 0, 255}));

  trace_.uploads.clear();
  ASSERT_TRUE(render(d, 1500, paths()).ok());
  EXPECT_TRUE(trace_.uploads.empty());
  // A moved image is only placed elsewhere; a moved text is drawn again.
  const std::string moved = el("image", "i1", 1000, 1000, R"("mediaId":"img","params":{"transform.positionX":4})");
  const std::string text = el("text", "t1", 0, 5000, R"("params":{"content":"A","color":"#ff0000"})");
  const std::string text_moved =
      el("text", "t1", 0, 5000, R"("params":{"content":"A","color":"#ff0000","transform.positionX":4})");
  ASSERT_TRUE(render(doc(track("video", {moved}), {track("text", {text})}, R"({"type":"color","color":"#000000"})",
                         16, 16),
                     1500, paths())
                  .ok());
  trace_.uploads.clear();
  ASSERT_TRUE(render(doc(track("video", {moved}), {track("text", {text_moved})},
                         R"({"type":"color","color":"#000000"})", 16, 16),
                     1500, paths())
                  .ok());
  EXPECT_EQ(trace_.uploads, (std::vector<std::string>{"text:t1"}));
  // The default family draws real glyphs (through its installed substitute), not a colour box.
  EXPECT_EQ(trace_.text_fallbacks, 0u);
}

TEST_F(SceneItems, EmptyPlansClearColoursAndTinyCanvases) {
  const std::string main = track("video", {});
  Parsed p = parse(doc(main, {}, R"({"type":"color","color":"transparent"})", 0, 0));
  auto plan = render_resolve::resolve_scene_frame(p.project, "s");
  ASSERT_TRUE(plan.ok());
  auto& r = shared_renderer();
  auto scene = build_render_scene(*plan, "s", 0, p.project, {}, r.compositor, r.gpu, std::nullopt);
  ASSERT_TRUE(scene.ok());
  EXPECT_TRUE(scene->layers.empty());
  EXPECT_EQ(scene->width, 1u);
  EXPECT_EQ(scene->height, 1u);
  EXPECT_EQ(scene->clear_color, (std::array<float, 4>{0, 0, 0, 0}));
  // A blur background with nothing visible is opaque black.
  auto blurred = render(doc(main, {}, R"({"type":"blur","blurIntensity":5})", 8, 8), 0);
  ASSERT_TRUE(blurred.ok());
  EXPECT_TRUE(every_pixel(*blurred, {0, 0, 0, 255}));
}

TEST_F(SceneItems, VideoSourceTimesAndTwoClipsOfOneFile) {
  // trimStart 0.5 s at local time 2 s reads 2.5 s: the third colour.
  const std::string late = el("video", "v1", 0, 3000000, R"("mediaId":"vid","trimStart":500000)");
  auto f = render(doc(track("video", {late}), {}, R"({"type":"color","color":"#000000"})", 32, 16), 2000000, paths());
  ASSERT_TRUE(f.ok()) << f.error();
  EXPECT_EQ(trace_.video_seconds.back(), 2.5);
  expect_near(pixel(*f, 16, 8), {0, 0, 255, 255});
  // Retimed at 8 x (clamped to 3 x): local 0.5 s reads 1.5 s.
  const std::string fast = el("video", "v1", 0, 3000000, R"("mediaId":"vid","retime":{"rate":8})");
  ASSERT_TRUE(render(doc(track("video", {fast}), {}, R"({"type":"color","color":"#000000"})", 32, 16), 500000, paths())
                  .ok());
  EXPECT_EQ(trace_.video_seconds.back(), 1.5);
  // Two elements of the one file at different source times each show their own frame: the
  // left half from second 0, the right half from second 2.
  const std::string left = el("video", "a", 0, 3000000,
                              R"("mediaId":"vid","params":{"transform.scaleX":0.5,"transform.positionX":-8})");
  const std::string right =
      el("video", "b", 0, 3000000,
         R"("mediaId":"vid","trimStart":2000000,"params":{"transform.scaleX":0.5,"transform.positionX":8})");
  const std::string two = doc(track("video", {left}), {track("video", {right})}, R"({"type":"color","color":"#000000"})",
                              32, 16);
  for (int round = 0; round < 2; ++round) {
    auto both = render(two, 100000, paths());
    ASSERT_TRUE(both.ok()) << both.error();
    expect_near(pixel(*both, 4, 8), {255, 0, 0, 255}, "left " + std::to_string(round));
    expect_near(pixel(*both, 28, 8), {0, 0, 255, 255}, "right " + std::to_string(round));
  }
  // A file the reader cannot decode fails the frame with the path.
  write_file(dir_ / "broken.mp4", "not a video");
  const std::string broken = el("video", "v9", 0, 3000000, R"("mediaId":"bad")");
  auto bad = render(doc(track("video", {broken}), {}, R"({"type":"color","color":"#000000"})", 8, 8), 0,
                    {{"bad", (dir_ / "broken.mp4").string()}});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text.rfind("failed to decode video frame " + (dir_ / "broken.mp4").string() + ": ", 0), 0u);
  EXPECT_EQ(bad.error().kind, compositor::FrameFailureKind::Passing);
}

// Element ids need only be unique within a scene: each frame draws its own scene's elements, and
// each blur backdrop follows the clip it stands behind, not the first clip of the same file.
// Animated GIFs and WebP files play through their frames and loop as the file says, whatever
// shows them: a picture clip, a sticker, a graphic, or the blur backdrop behind a picture clip
// (seen at the frame's edge past the clip, scaled down). The same steps of colour in both
// formats, 0.4 s each.
TEST_F(SceneItems, AnimatedPicturesPlayAndLoopAsTheFileSays) {
  const std::string steps = "color=c=red:s=16x16:r=5:d=0.4[a];color=c=lime:s=16x16:r=5:d=0.4[b];"
                            "color=c=blue:s=16x16:r=5:d=0.4[c];[a][b][c]concat=n=3:v=1:a=0,format=rgb24";
  struct Animation {
    const char* name;
    std::vector<std::string> codec;
    bool loops;
  } files[] = {
      {"forever.gif", {"-loop", "0"}, true},
      {"once.gif", {"-loop", "-1"}, false},
      {"forever.webp", {"-c:v", "libwebp_anim", "-lossless", "1", "-loop", "0"}, true},
      {"once.webp", {"-c:v", "libwebp_anim", "-lossless", "1", "-loop", "1"}, false},
      {"forever.apng", {"-plays", "0"}, true},
      {"once.apng", {"-plays", "1"}, false},
  };
  const std::string black = R"({"type":"color","color":"#000000"})";
  struct Shown {
    const char* what;
    std::string main, overlay, background;
    std::uint32_t x, y;  // where the animation shows
    bool clip = false;   // placed as a video clip: played once, its last frame held
  } shown[] = {
      {"picture clip", el("image", "p", 0, 3000000, R"("mediaId":"anim")"), "", black, 8, 8},
      {"sticker", "", el("sticker", "s", 0, 3000000, R"("stickerId":"anim")"), black, 8, 8},
      {"graphic", "", el("graphic", "g", 0, 3000000, R"("definitionId":"anim")"), black, 8, 8},
      {"blur backdrop",
       el("image", "p", 0, 3000000, R"("mediaId":"anim","params":{"transform.scaleX":0.25,"transform.scaleY":0.25})"),
       "", R"({"type":"blur","blurIntensity":2})", 1, 1},
      {"video clip", el("video", "v", 0, 3000000, R"("mediaId":"anim")"), "", black, 8, 8, true},
  };
  const std::array<int, 4> red{255, 0, 0, 255}, lime{0, 255, 0, 255}, blue{0, 0, 255, 255};
  for (const auto& a : files) {
    std::vector<std::string> args = {"-filter_complex", steps};
    args.insert(args.end(), a.codec.begin(), a.codec.end());
    args.push_back((dir_ / a.name).string());
    ASSERT_TRUE(ffmpeg(args)) << a.name;
    const MediaPaths files{{"anim", (dir_ / a.name).string()}};
    for (const auto& by : shown) {
      // FFmpeg reads no WebP animation: as a clip it says so (the media tests hold its words).
      if (by.clip && std::string_view(a.name).ends_with(".webp")) continue;
      SCOPED_TRACE(std::string(a.name) + " as a " + by.what);
      const std::string d = doc(track("video", by.main.empty() ? std::vector<std::string>{} : std::vector{by.main}),
                                by.overlay.empty() ? std::vector<std::string>{} : std::vector{track("graphic", {by.overlay})},
                                by.background, 16, 16);
      struct At {
        std::int64_t t;
        std::array<int, 4> want;
      } times[] = {{200000, red},  {600000, lime}, {1000000, blue}, {1400000, a.loops ? red : blue},
                   {2900000, a.loops ? lime : blue}, {2300000, blue}, {500000, lime},
                   // Just before a frame's time the frame before it still shows.
                   {390000, red}, {790000, lime}, {1190000, blue}};
      for (const auto& at : times) {
        auto f = render(d, at.t, files);
        ASSERT_TRUE(f.ok()) << f.error();
        const bool held = by.clip && at.t >= 1200000;
        expect_near(pixel(*f, by.x, by.y), held ? blue : at.want, "at " + std::to_string(at.t));
      }
    }
  }
  // The right half of a split picture goes on where the left half stopped: its trim start is
  // its place in the animation.
  ASSERT_TRUE(ffmpeg({"-filter_complex", steps, "-loop", "-1", (dir_ / "split.gif").string()}));
  const std::string right = el("image", "r", 500000, 2500000, R"("mediaId":"anim","trimStart":500000)");
  auto f = render(doc(track("video", {right}), {}, black, 16, 16), 500000, {{"anim", (dir_ / "split.gif").string()}});
  ASSERT_TRUE(f.ok()) << f.error();
  expect_near(pixel(*f, 8, 8), lime, "just after the cut");
}

// A video whose pixels are not square fills the canvas its display aspect fits: 24x18 stored
// at 4:3 is 32x18 shown, as wide as the 16:9 canvas, without bars.
TEST_F(SceneItems, AnamorphicVideoFillsItsDisplayAspect) {
  const fs::path wide = dir_ / "anamorphic.mkv";
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=white:s=24x18:r=10:d=1,setsar=4/3", "-c:v", "ffv1",
                      wide.string()}));
  const std::string clip = el("video", "w", 0, 1000000, R"("mediaId":"wide")");
  auto f = render(doc(track("video", {clip}), {}, R"({"type":"color","color":"#000000"})", 32, 18), 200000,
                  {{"wide", wide.string()}});
  ASSERT_TRUE(f.ok()) << f.error();
  for (std::uint32_t x : {0u, 2u, 16u, 29u, 31u}) expect_near(pixel(*f, x, 9), {255, 255, 255, 255}, std::to_string(x));
}

TEST_F(SceneItems, EachItemDrawsTheElementItWasPlannedFrom) {
  std::string text = doc(track("video", {el("video", "v", 0, 3000000, R"("mediaId":"vid","trimStart":2000000)")}),
                         {}, R"({"type":"color","color":"#000000"})", 32, 16);
  const std::string other =
      R"({"id":"first","name":"F","tracks":{"main":)" +
      track("video", {el("video", "v", 0, 3000000, R"("mediaId":"vid")")}) + R"(,"overlay":[]}},)";
  text.replace(text.find(R"("scenes":[)"), 10, R"("scenes":[)" + other);
  auto f = render(text, 0, paths());
  ASSERT_TRUE(f.ok()) << f.error();
  EXPECT_EQ(trace_.video_seconds.back(), 2.0);
  expect_near(pixel(*f, 16, 8), {0, 0, 255, 255});

  const std::string blur = R"({"type":"blur","blurIntensity":5})";
  const std::string two = doc(track("video", {el("video", "a", 0, 1000000, R"("mediaId":"vid")"),
                                              el("video", "b", 1000000, 1000000, R"("mediaId":"vid","trimStart":2000000)")}),
                              {}, blur, 32, 16);
  ASSERT_TRUE(render(two, 1500000, paths()).ok());
  // The backdrop of the second clip and the clip itself: both at 2.5 s.
  ASSERT_GE(trace_.video_seconds.size(), 2u);
  EXPECT_EQ(trace_.video_seconds[trace_.video_seconds.size() - 2], 2.5);
  EXPECT_EQ(trace_.video_seconds.back(), 2.5);
}

// Without a media path map the project's own asset list finds the files, and the timing an asset
// records is the one the time model uses: this 3 s file is listed as 1 s long, so a loop wraps
// after 1 s.
TEST_F(SceneItems, TheProjectsAssetListFindsAndTimesItsMedia) {
  const std::string assets = R"("mediaAssets":[{"id":"vid","localPath":")" + (dir_ / "steps.mkv").string() +
                             R"(","duration":1,"fps":10},{"id":"img","localPath":")" + (dir_ / "blue.png").string() +
                             R"("}])";
  const std::string looped = el("video", "v", 0, 3000000, R"("mediaId":"vid","loop":true)");
  auto f = render(doc(track("video", {looped}), {}, R"({"type":"color","color":"#000000"})", 32, 16, assets), 1500000);
  ASSERT_TRUE(f.ok()) << f.error();
  EXPECT_EQ(trace_.video_seconds.back(), 0.5);
  expect_near(pixel(*f, 16, 8), {255, 0, 0, 255});
  const std::string image = el("image", "i", 0, 1000, R"("mediaId":"img")");
  auto g = render(doc(track("video", {image}), {}, R"({"type":"color","color":"#000000"})", 16, 16, assets), 0);
  ASSERT_TRUE(g.ok()) << g.error();
  expect_near(pixel(*g, 8, 8), {0, 0, 255, 255});
}

// An animation's own frame times hold over the timing its asset records: projects written by
// importers that took a GIF's duration short of its last frame, or the rate ffmpeg guesses for
// it, still read, and the clip holds its last frame and wraps its loop where the frames say.
// The GIF's frames: red, lime and blue at 0, 0.5 and 1 s, the last ending at 1.5 s.
TEST_F(SceneItems, AnAnimationsFramesOutweighTheTimingItsAssetRecords) {
  const fs::path gif = dir_ / "recorded.gif";
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=16x16:d=0.5", "-f", "lavfi", "-i", "color=c=lime:s=16x16:d=0.5",
                      "-f", "lavfi", "-i", "color=c=blue:s=16x16:d=0.5", "-filter_complex",
                      "concat=n=3:v=1,fps=2,format=rgb24", "-loop", "-1", gif.string()}));
  const std::array<int, 4> red{255, 0, 0, 255}, lime{0, 255, 0, 255}, blue{0, 0, 255, 255};
  const char* const records[] = {R"("duration":1,"fps":2)", R"("duration":30,"fps":100000)", R"("duration":1.5,"fps":100)"};
  const struct {
    bool loop;
    std::int64_t t;
    std::array<int, 4> want;
  } times[] = {{false, 750000, lime}, {false, 1250000, blue}, {false, 2500000, blue},
               {true, 1250000, blue}, {true, 1750000, red},   {true, 2250000, lime}};
  for (const auto& r : records) {
    const std::string assets = R"("mediaAssets":[{"id":"anim","localPath":")" + gif.string() + R"(",)" + r + "}]";
    for (const auto& at : times) {
      const std::string clip = el("video", "v", 0, 3000000, at.loop ? R"("mediaId":"anim","loop":true)" : R"("mediaId":"anim")");
      auto f = render(doc(track("video", {clip}), {}, R"({"type":"color","color":"#000000"})", 16, 16, assets), at.t);
      ASSERT_TRUE(f.ok()) << f.error();
      expect_near(pixel(*f, 8, 8), at.want,
                  std::string(r) + (at.loop ? " looped" : "") + " at " + std::to_string(at.t));
    }
  }
}

TEST_F(SceneItems, BlurBackdropIsResampledToCoverTheFrame) {
  const std::string v = el("video", "v1", 0, 3000000, R"("mediaId":"vid","params":{"transform.scaleX":0.1})");
  auto f = render(doc(track("video", {v}), {}, R"({"type":"blur","blurIntensity":4})", 16, 32), 0, paths());
  ASSERT_TRUE(f.ok()) << f.error();
  ASSERT_FALSE(trace_.backdrop_resamples.empty());
  EXPECT_EQ(trace_.backdrop_resamples.back().resampled_width, 64u);
  EXPECT_EQ(trace_.backdrop_resamples.back().resampled_height, 32u);
  EXPECT_EQ(trace_.backdrop_resamples.back().x, 24u);
  // The backdrop is the red first second, blurred: red shows at the edge of the frame.
  auto edge = pixel(*f, 0, 16);
  EXPECT_GT(edge[0], 200);
  EXPECT_LT(edge[2], 40);
}

TEST_F(SceneItems, HtmlFallbackAndUnmatchedEffectElement) {
  // A page that draws nothing shows its background colour over its 512 x 512 box.
  const std::string page = el("htmlcss", "h1", 0, 1000, R"("htmlContent":"","cssContent":"")");
  auto f = render(doc(track("video", {}), {track("graphic", {page})}, R"({"type":"color","color":"#000000"})", 1024, 512),
                  0);
  ASSERT_TRUE(f.ok()) << f.error();
  auto inside = pixel(*f, 512, 256);
  EXPECT_NEAR(inside[0], std::lround(0.39 * 0.35 * 255), 2);
  EXPECT_NEAR(inside[2], std::lround(0.95 * 0.35 * 255), 2);
  EXPECT_EQ(pixel(*f, 100, 256), (std::array<int, 4>{0, 0, 0, 255}));
  // An effect item whose element is not found still applies with default parameters.
  Parsed p = parse(colour_doc("#ff0000", 8, 8));
  render_resolve::ScenePlan plan;
  plan.canvas_size = {8, 8};
  plan.background_color = "#ff0000";
  plan.items.push_back(render_resolve::plan_item::ColorBackground{"#ff0000"});
  plan.items.push_back(render_resolve::plan_item::Effect{"missing", "invert", 0, 1000});
  auto& r = shared_renderer();
  auto scene = build_render_scene(plan, "s", 0, p.project, {}, r.compositor, r.gpu, std::nullopt);
  ASSERT_TRUE(scene.ok());
  // The opaque background is the clear colour, not a layer of its own.
  ASSERT_EQ(scene->layers.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<compositor::AdjustmentLayer>(scene->layers[0]));
  EXPECT_EQ(scene->clear_color, (std::array<float, 4>{1, 0, 0, 1}));
}

// A still mask is drawn, uploaded and feathered once; moved with its layer or reshaped, again.
TEST_F(SceneItems, AStillMaskKeepsItsTextureAndItsFeather) {
  auto masked = [](const std::string& more) {
    return el("image", "i1", 0, 5000,
              R"("mediaId":"img","masks":[{"id":"m1","type":"ellipse","params":{"feather":6)" + more + "}}]");
  };
  auto frame_of = [&](const std::string& element, const std::string& params = "") {
    std::string e = element;
    if (!params.empty()) e.insert(e.size() - 1, R"(,"params":)" + params);
    return doc(track("video", {e}), {}, R"({"type":"color","color":"#000000"})", 32, 32);
  };
  const auto& cache = shared_renderer().compositor.feather_cache();
  auto first = render(frame_of(masked("")), 100, paths());
  ASSERT_TRUE(first.ok()) << first.error();
  const auto misses = cache.misses;
  trace_.uploads.clear();
  auto again = render(frame_of(masked("")), 200, paths());
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(trace_.uploads.empty());
  EXPECT_EQ(cache.misses, misses);
  EXPECT_EQ(again->pixels, first->pixels);
  // A feathered edge: the centre shows the picture, the corners are cut away.
  EXPECT_GE(pixel(*first, 16, 16)[2], 250);
  EXPECT_EQ(pixel(*first, 0, 0), (std::array<int, 4>{0, 0, 0, 255}));
  // The shape changed: drawn and feathered again.
  auto narrow = render(frame_of(masked(R"(,"width":0.3)")), 200, paths());
  ASSERT_TRUE(narrow.ok());
  EXPECT_EQ(trace_.uploads.size(), 1u);
  EXPECT_EQ(cache.misses, misses + 1);
  EXPECT_NE(narrow->pixels, first->pixels);
  // The layer moved: so did its mask.
  trace_.uploads.clear();
  auto moved = render(frame_of(masked(R"(,"width":0.3)"), R"({"transform.positionX":4})"), 200, paths());
  ASSERT_TRUE(moved.ok());
  EXPECT_EQ(trace_.uploads.size(), 1u);
  EXPECT_EQ(cache.misses, misses + 2);
}

// A frame drawn at half the canvas's size shows what the canvas-sized one does: a shift given
// in pixels of the canvas is half as many pixels there.
TEST_F(SceneItems, PixelSizedEffectsScaleWithTheSizeDrawn) {
  const std::string shifted = doc(track("video", {el("image", "i1", 0, 5000,
                                                     R"("mediaId":"img","effects":[{"id":"c","type":"chromatic-aberration","params":{"intensity":8}}])")}),
                                  {}, R"({"type":"color","color":"#000000"})", 64, 32);
  // The first column of the middle row whose blue is lit.
  auto first_blue = [](const RenderedFrame& f) {
    for (std::uint32_t x = 0; x < f.width; ++x)
      if (pixel(f, x, f.height / 2)[2] > 128) return int(x);
    return -1;
  };
  auto full = render(shifted, 100, paths());
  ASSERT_TRUE(full.ok()) << full.error();
  auto half = render(shifted, 100, paths(), OutputSize{32, 16, true});
  ASSERT_TRUE(half.ok()) << half.error();
  ASSERT_EQ(half->width, 32u);
  EXPECT_EQ(first_blue(*full), 24) << "the picture at 16 to 47, its blue 8 pixels to the right";
  EXPECT_NEAR(first_blue(*half) * 2, first_blue(*full), 1);
  // A mask's feather, a width on the canvas, is half as wide too: the pixels of the middle row
  // between the masked-off black and the picture's full blue.
  const std::string feathered = doc(track("video", {el("image", "i2", 0, 5000,
                                                       R"("mediaId":"img","masks":[{"id":"m","type":"ellipse","params":{"feather":12}}])")}),
                                    {}, R"({"type":"color","color":"#000000"})", 128, 64);
  auto soft = [](const RenderedFrame& f) {
    int n = 0;
    for (std::uint32_t x = 0; x < f.width; ++x) {
      const int b = pixel(f, x, f.height / 2)[2];
      n += b > 8 && b < 247;
    }
    return n;
  };
  auto whole = render(feathered, 100, paths());
  ASSERT_TRUE(whole.ok()) << whole.error();
  auto smaller = render(feathered, 100, paths(), OutputSize{64, 32, true});
  ASSERT_TRUE(smaller.ok()) << smaller.error();
  ASSERT_GT(soft(*whole), 8);
  EXPECT_NEAR(soft(*smaller) * 2, soft(*whole), 4) << soft(*smaller) << " of " << soft(*whole);
}

// Two elements showing one image share its texture, not their masks.
TEST_F(SceneItems, ElementsOfOneImageHaveMasksOfTheirOwn) {
  auto placed = [](const char* id, int x, const char* inverted) {
    return el("image", id, 0, 5000,
              std::string(R"("mediaId":"img","params":{"transform.positionX":)") + std::to_string(x) +
                  R"(},"masks":[{"id":"m","type":"ellipse","params":{"inverted":)" + inverted + "}}]");
  };
  const std::string d = doc(track("video", {placed("a", -16, "false")}), {track("video", {placed("b", 16, "true")})},
                            R"({"type":"color","color":"#000000"})", 64, 32);
  for (int pass = 0; pass < 2; ++pass) {
    auto f = render(d, 100 + pass * 100, paths());
    ASSERT_TRUE(f.ok()) << f.error();
    // a: its centre kept, its corner cut; b (inverted): the other way round.
    EXPECT_GE(pixel(*f, 16, 16)[2], 250) << pass;
    EXPECT_EQ(pixel(*f, 1, 1), (std::array<int, 4>{0, 0, 0, 255})) << pass;
    EXPECT_EQ(pixel(*f, 48, 16), (std::array<int, 4>{0, 0, 0, 255})) << pass;
    EXPECT_GE(pixel(*f, 33, 1)[2], 250) << pass;
  }
}

TEST_F(SceneItems, FingerprintTableEmptiesAtItsBound) {
  auto& r = shared_renderer();
  for (int i = 0; texture_fingerprint_count() < 4096; ++i) remember_texture(r.compositor, "k" + std::to_string(i), 1, 1, 1);
  remember_texture(r.compositor, "one-more", 1, 1, 1);
  EXPECT_EQ(texture_fingerprint_count(), 1u);
  // Everything is uploaded once more and then remembered again (a background that is not opaque
  // is a picture of its own; an opaque one is the clear colour).
  const std::string image = el("image", "i1", 0, 1000, R"("mediaId":"img")");
  const std::string d = doc(track("video", {image}), {}, R"({"type":"color","color":"#00000080"})", 16, 16);
  trace_.uploads.clear();
  ASSERT_TRUE(render(d, 0, paths()).ok());
  EXPECT_EQ(trace_.uploads.size(), 2u);
  trace_.uploads.clear();
  ASSERT_TRUE(render(d, 0, paths()).ok());
  EXPECT_TRUE(trace_.uploads.empty());
}

// A cross-dissolve at progress 0.5 and the multiply blend against ffmpeg's blend filter on
// 64 x 36 testsrc2 pictures.
TEST_F(SceneItems, MatchesFfmpegBlendAverageAndMultiply) {
  const auto a = dir_ / "a.png", b = dir_ / "b.png";
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x36:r=25", "-frames:v", "1", a.string()}));
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x36:r=25,trim=start_frame=37,hflip,hue=h=120", "-frames:v",
                      "1", b.string()}));
  auto reference = [&](const std::string& mode) {
    const auto out = dir_ / ("ref-" + mode + ".rgba");
    EXPECT_TRUE(ffmpeg({"-i", a.string(), "-i", b.string(), "-filter_complex",
                        "[0:v]format=gbrp[x];[1:v]format=gbrp[y];[x][y]blend=all_mode=" + mode + ",format=rgba",
                        "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgba", out.string()}));
    return read_file(out);
  };
  const MediaPaths media{{"a", a.string()}, {"b", b.string()}};
  const std::string lower = el("image", "lo", 0, 2000000, R"("mediaId":"a")");
  auto compare = [&](const std::string& upper, std::int64_t t, const std::string& mode) {
    auto f = render(doc(track("video", {lower}), {track("video", {upper})}, R"({"type":"color","color":"#000000"})",
                        64, 36),
                    t, media);
    ASSERT_TRUE(f.ok()) << f.error();
    const std::string ref = reference(mode);
    ASSERT_EQ(ref.size(), f->pixels.size());
    int worst = 0;
    for (std::size_t i = 0; i < ref.size(); ++i)
      worst = std::max(worst, std::abs(int(static_cast<unsigned char>(ref[i])) - int(f->pixels[i])));
    EXPECT_LE(worst, 2) << mode;
  };
  compare(el("image", "up", 0, 2000000, R"("mediaId":"b","transitions":[{"type":"crossfade","duration":1}])"), 500000,
          "average");
  compare(el("image", "up", 0, 2000000, R"("mediaId":"b","params":{"blendMode":"multiply"})"), 0, "multiply");
}

}  // namespace
}  // namespace frame_render

// An AVIF photo (what phones and the web now save) is drawn as ffmpeg decodes it; one that no
// reader can open says so in this program's words, naming the file.
TEST_F(SceneItems, AnAvifPhotoIsDrawnAndABrokenOneSaysSo) {
  const fs::path photo = dir_ / "photo.avif";
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x36:r=1:d=1,gblur=sigma=1", "-frames:v", "1", "-c:v",
                      "libaom-av1", "-crf", "8", "-still-picture", "1", "-f", "avif", photo.string()}))
      << "ffmpeg could not make an AVIF (libaom-av1 and the avif muxer)";
  const fs::path raw = dir_ / "photo.rgba";
  ASSERT_TRUE(ffmpeg({"-i", photo.string(), "-f", "rawvideo", "-pix_fmt", "rgba", raw.string()}))
      << "ffmpeg could not decode the AVIF";
  const std::string want = read_file(raw);
  ASSERT_EQ(want.size(), 64u * 36u * 4u);
  const std::string picture = el("image", "p", 0, 1000000, R"("mediaId":"photo")");
  auto f = render(doc(track("video", {picture})), 0, {{"photo", photo.string()}});
  ASSERT_TRUE(f.ok()) << f.error();
  ASSERT_EQ(f->pixels.size(), want.size());
  double sum = 0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    const double d = double(f->pixels[i]) - double(std::uint8_t(want[i]));
    sum += d * d;
  }
  const double mse = sum / double(want.size());
  EXPECT_GE(mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse), 30.0);

  const fs::path broken = dir_ / "broken.avif";
  write_file(broken, read_file(photo).substr(0, 300));
  auto b = render(doc(track("video", {picture})), 0, {{"photo", broken.string()}});
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error().text.rfind("failed to load image " + broken.string() + ": cannot read this picture: AVIF (", 0), 0u)
      << b.error();
  EXPECT_EQ(b.error().kind, compositor::FrameFailureKind::Lasting);
}
