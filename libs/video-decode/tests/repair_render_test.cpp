// The repairs without a shader: the graph a repair's settings give, and real renders of a small
// shaky clip through ffmpeg.
#include "video-decode/repair_render.h"

#include <gtest/gtest.h>

#include <thread>

#include "json/write.h"
#include "video-decode/probe.h"
#include "media_test_support.h"
#include "process/process.h"

namespace {
namespace md = video_decode;
using json::Value;
using media_test::ScratchDir;

TEST(RepairGraph, SettingsBecomeClampedNumbersAndListedWords) {
  // Numbers outside a range are clamped: a deflicker size of 500 becomes 129 and 1 becomes 2.
  // Values of the wrong kind fall back to the default instead: -3 and 7.0 both give 5. With a
  // margin of 0.5, 64x36 is cropped to 32x18, trunc(64*0.5/2)*2 by trunc(36*0.5/2)*2, and scaled
  // back. Without a frame size there is no crop, as there would be nothing to scale back to.
  struct Case {
    const char* kind;
    Value params;
    std::optional<md::RepairFrameSize> size;
    const char* graph;
  } cases[] = {
      {"denoise", Value::object(), std::nullopt,
       "hqdn3d=luma_spatial=4.000:chroma_spatial=3.000:luma_tmp=6.000:chroma_tmp=4.500"},
      {"denoise", Value{{"strength", 7}, {"method", " NLMeans "}}, std::nullopt, "nlmeans=s=10.000"},
      {"denoise", Value{{"strength", 0}, {"method", "temporal"}}, std::nullopt,
       "hqdn3d=luma_spatial=1.000:chroma_spatial=0.750:luma_tmp=4.000:chroma_tmp=3.000"},
      // A text number is not a number, and a word of the settings never reaches the graph.
      {"denoise", Value{{"strength", "0.9"}, {"method", "spatial,drawtext=text=x"}}, std::nullopt,
       "hqdn3d=luma_spatial=4.000:chroma_spatial=3.000:luma_tmp=6.000:chroma_tmp=4.500"},
      {"stabilize", Value::object(), std::nullopt, "deshake=rx=48:ry=48:edge=mirror"},
      {"stabilise", Value{{"strength", 1}, {"cropMargin", 0.5}}, md::RepairFrameSize{64, 36},
       "deshake=rx=64:ry=64:edge=mirror,crop=trunc(iw*0.500/2)*2:trunc(ih*0.500/2)*2,scale=64:36,setsar=1"},
      {"stabilize", Value{{"cropMargin", 0}}, md::RepairFrameSize{64, 36}, "deshake=rx=48:ry=48:edge=mirror"},
      {"deflicker", Value::object(), std::nullopt, "deflicker=size=5:mode=am"},
      {"deflicker", Value{{"size", 500}, {"mode", "Median"}}, std::nullopt, "deflicker=size=129:mode=median"},
      {"deflicker", Value{{"size", 7.0}, {"mode", "x:y"}}, std::nullopt, "deflicker=size=5:mode=am"},
      {"deflicker", Value{{"size", -3}}, std::nullopt, "deflicker=size=5:mode=am"},
      {"deflicker", Value{{"size", 1}}, std::nullopt, "deflicker=size=2:mode=am"},
  };
  for (const auto& c : cases) {
    auto g = md::repair_filter_graph(c.kind, c.params, c.size);
    ASSERT_TRUE(g) << c.kind << ": " << g.error();
    EXPECT_EQ(*g, c.graph) << c.kind << " " << json::to_text(c.params);
  }
  auto none = md::repair_filter_graph("sharpen", Value::object());
  // An unknown kind is an error and not an empty graph, which could pass for a repair that changes
  // nothing.
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "no ffmpeg filter repairs sharpen");
}

// Whether ffmpeg decodes the whole file without an error.
bool plays(const std::string& path) {
  int err = 0;
  process::SpawnOptions o;
  o.program = "ffmpeg";
  // The null output decodes every frame and stores nothing; "-v error" keeps stderr empty unless
  // something goes wrong.
  o.args = {"-v", "error", "-nostdin", "-i", path, "-f", "null", "-"};
  o.err = process::Stdio::Pipe;
  auto r = process::run_captured(o, err);
  // The exit status is not enough: ffmpeg can report damaged frames on stderr, carry on and still
  // exit with success.
  return r && r->status.success() && r->err.empty();
}

TEST(RepairRender, StabiliseAndDenoiseKeepTheDurationAndPlay) {
  REQUIRE_MEDIA(src, "shaky.mp4");
  ScratchDir dir;
  auto info = md::probe_media(src);
  ASSERT_TRUE(info) << info.error();
  for (const char* kind : {"stabilize", "denoise"}) {
    // The size is passed so that a graph that crops also scales back, which the width and height
    // checks below rely on.
    auto graph = md::repair_filter_graph(kind, Value::object(), md::RepairFrameSize{info->width, info->height});
    ASSERT_TRUE(graph);
    const auto out = dir / (std::string(kind) + ".mp4");
    std::vector<double> seen;
    std::atomic<bool> cancel{false};
    auto failed = md::render_repair({src, out, *graph, info->duration}, cancel, [&](double p) { seen.push_back(p); });
    ASSERT_FALSE(failed) << kind << ": " << *failed;
    auto made = md::probe_media(out.string());
    ASSERT_TRUE(made) << made.error();
    EXPECT_NEAR(made->duration, info->duration, 0.05) << kind;
    EXPECT_EQ(made->width, info->width);
    EXPECT_EQ(made->height, info->height);
    EXPECT_TRUE(plays(out.string())) << kind;
    // Must come before front() and back(), which are undefined on an empty vector. Two values are
    // the least that can show both a start at 0 and an end at 1.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front(), 0.0);
    EXPECT_EQ(seen.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  }
  // Only the two finished files: no temporary name is left beside them.
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    ++files;
    EXPECT_EQ(e.path().extension(), ".mp4") << e.path();
  }
  EXPECT_EQ(files, 2u);
}

TEST(RepairRender, CancelAndFailureLeaveNothingBehind) {
  REQUIRE_MEDIA(src, "shaky.mp4");
  ScratchDir dir;
  const auto out = dir / "cancelled.mp4";
  std::atomic<bool> cancel{false};
  // nlmeans is slow enough on any machine that the cancel lands while ffmpeg runs.
  std::thread stop([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    cancel = true;
  });
  // The loop filter repeats up to 30 denoised frames 200 times, some 6000 more frames to encode,
  // so the render is far from done when the flag is set after 150 ms.
  auto failed = md::render_repair({src, out, "nlmeans=s=10:p=7:r=15,loop=loop=200:size=30", 1.0}, cancel, nullptr);
  // Joined before the first ASSERT: a failed one returns from the test, and destroying a thread
  // that is still joinable ends the whole program.
  stop.join();
  ASSERT_TRUE(failed);
  EXPECT_EQ(*failed, "cancelled");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  // A fresh flag, because the first one is still set and would have this render cancelled instead
  // of failing.
  std::atomic<bool> keep{false};
  // Here ffmpeg does start and then fails on the absent input, so the error carries its exit
  // status. The directory must stay empty, with neither an output nor a temporary file.
  auto bad = md::render_repair({dir / "missing.mp4", dir / "never.mp4", "hqdn3d", 1.0}, keep, nullptr);
  ASSERT_TRUE(bad);
  EXPECT_TRUE(media_test::starts_with(*bad, "ffmpeg exited with exit status: ")) << *bad;
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
