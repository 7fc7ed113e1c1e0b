// The assistant's picture repairs and automatic grades through the command table, on a small
// generated clip in a private home: tool call, translation, the back-end job, the edits, and
// the document pointing at the new media.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "assistant_job_fixture.h"
#include "video-decode/probe.h"

namespace fs = std::filesystem;
using namespace desktop;
using assistant_jobs_test::parse;
using json::Value;

namespace {
const std::string kAsset = "3f2a9c1b-0000-4000-8000-00000000000a";

// A shaky, noisy second of 64x36 picture with sound, as the project's asset.
struct RepairFixture : assistant_jobs_test::Fixture {
  RepairFixture() : assistant_jobs_test::Fixture(assistant_jobs_test::project_with_clip(kAsset, 1'000'000)) {}
  bool store_clip(int seconds = 1) {
    const std::string d = std::to_string(seconds);
    return store(kAsset, "shaky.mp4", "video/mp4",
                 assistant_jobs_test::make_media(
                     home.root / "src", "shaky.mp4",
                     {"-f", "lavfi", "-i",
                      "testsrc2=s=96x54:r=30:d=" + d + ",crop=64:36:'16+8*sin(n*2)':'9+4*cos(n*3)',noise=alls=30:allf=t",
                      "-f", "lavfi", "-i", "sine=frequency=440:duration=" + d, "-c:v", "libx264", "-pix_fmt", "yuv420p",
                      "-c:a", "aac", "-shortest"}));
  }
};

TEST(RepairCommands, StabiliseAndDenoiseReplaceTheClipsMediaWithAPlayableRender) {
  RepairFixture f;
  if (!f.store_clip()) FAIL() << "ffmpeg could not make the clip";
  for (const char* tool : {"stabilize_video", "denoise_video"}) {
    const Value planned = f.planned(tool, Value::object());
    const Value first = f.carried(planned);
    ASSERT_EQ(first["run"].size(), 1u) << first.dump();
    const Value job = first["run"][0];
    ASSERT_EQ(job["cmd"], "render_repaired_media");
    const std::string before = f.clip()["mediaId"].get<std::string>();
    const Value answer = f.ok("render_repaired_media", job["args"]);
    const std::string made = answer["assetId"].get<std::string>();
    EXPECT_NE(made, before);
    auto info = video_decode::probe_media(answer["path"].get<std::string>());
    ASSERT_TRUE(info) << info.error();
    EXPECT_NEAR(info->duration, 1.0, 0.05) << tool;
    EXPECT_EQ(info->width, 64u);
    // The new asset is in the project's media list, named for what was done to it.
    bool listed = false;
    for (const auto& e : f.ok("load_project_media_index", Value{{"projectId", "p1"}}))
      if (e["id"] == made) listed = e["name"].get<std::string>().find("shaky (") == 0;
    EXPECT_TRUE(listed) << tool;

    f.apply(f.carried(planned, Value{{"results", {answer}}})["edits"]);
    EXPECT_EQ(f.clip()["mediaId"], made) << tool;
    EXPECT_EQ(f.clip()["duration"], 1'000'000);
  }
  // One undo points the clip back at the media it showed before the last repair.
  Value undone = f.ok("editor_undo", Value{{"args", {{"projectId", "p1"}}}});
  EXPECT_NE(undone["project"]["scenes"][0]["tracks"]["main"]["elements"][0]["mediaId"], f.clip()["mediaId"]);
}

TEST(RepairCommands, CancelLeavesNothingBehindAndUnknownMediaIsNamed) {
  RepairFixture f;
  // Long enough that the denoise is still running when the cancel arrives.
  if (!f.store_clip(10)) FAIL() << "ffmpeg could not make the clip";
  const auto files = [&] {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(f.media())) ++n;
    return n;
  };
  const std::size_t before = files();
  Answer answer;
  std::thread render([&] {
    answer = f.call("render_repaired_media",
                    R"({"args":{"projectId":"p1","mediaId":")" + kAsset +
                        R"(","filterKind":"denoise","params":{"method":"nlmeans","strength":1},"jobId":"j1"}})");
  });
  bool cancelled = false;
  for (int i = 0; i < 400 && !cancelled; ++i) {
    cancelled = f.call("cancel_repaired_media", R"({"jobId":"j1"})").body == "true";
    if (!cancelled) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  render.join();
  // Ten seconds of denoise run far longer than the cancel takes to arrive: a cancel that is not
  // taken is a fault, not a race to excuse.
  EXPECT_TRUE(cancelled) << "the render ended before the cancel reached it: " << answer.body;
  if (cancelled) {
    EXPECT_EQ(answer.kind, Answer::Kind::Error);
    EXPECT_EQ(answer.body, "cancelled");
  }
  EXPECT_EQ(files(), before);
  EXPECT_EQ(f.call("cancel_repaired_media", R"({"jobId":"j1"})").body, "false");

  Answer missing = f.call("render_repaired_media", R"({"args":{"projectId":"p1","mediaId":"nope","filterKind":"denoise"}})");
  EXPECT_EQ(missing.body, "no media nope in the project");
}

// Automatic white balance measures the clip's frame first and sets the row from it.
TEST(RepairCommands, AutomaticWhiteBalanceMeasuresTheFrame) {
  RepairFixture f;
  if (!f.store_clip()) FAIL() << "ffmpeg could not make the clip";
  const Value planned = f.planned("auto_white_balance", Value::object());
  const Value job = f.carried(planned)["run"][0];
  ASSERT_EQ(job["cmd"], "measure_frame_color");
  const Value measured = f.ok("measure_frame_color", job["args"]);
  ASSERT_TRUE(measured.contains("meanLinear")) << measured.dump();
  f.apply(f.carried(planned, Value{{"results", {measured}}})["edits"]);
  ASSERT_EQ(f.clip()["effects"].size(), 1u);
  EXPECT_EQ(f.clip()["effects"][0]["type"], "color-temperature");
}

}  // namespace
