// Queued jobs through the real export road: real ffmpeg, fake renderers, the dispatcher and the
// job runner publishing every report.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "export-pipeline/queue_dispatcher.h"
#include "export-pipeline/queue_operations.h"
#include "export-pipeline/queued_export.h"
#include "road_support.h"

using namespace export_pipeline;
using namespace export_test;
using S = RenderJobStatus;

namespace {

struct Events : std::enable_shared_from_this<Events> {
  std::mutex m;
  std::condition_variable cv;
  std::vector<RenderJobSnapshot> all;
  std::function<void(const RenderJobSnapshot&)> on_each;  // runs on the publishing thread

  RenderQueuePublisher publisher() {
    return [self = shared_from_this()](const RenderJobSnapshot& s) {
      if (self->on_each) self->on_each(s);
      std::lock_guard<std::mutex> hold(self->m);
      self->all.push_back(s);
      self->cv.notify_all();
    };
  }
  // Every event of the job once its final record (with finishedAt) has come.
  std::vector<RenderJobSnapshot> until_finished(const std::string& id, std::chrono::seconds timeout = std::chrono::seconds(60)) {
    std::unique_lock<std::mutex> hold(m);
    auto mine = [&] {
      std::vector<RenderJobSnapshot> v;
      for (const auto& e : all)
        if (e.id == id) v.push_back(e);
      return v;
    };
    cv.wait_for(hold, timeout, [&] {
      auto v = mine();
      return !v.empty() && v.back().finishedAt.has_value();
    });
    return mine();
  }
};

class QueuedExport : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(have_ffmpeg()) << test_support::not_installed("ffmpeg") << " (and ffprobe)";
    fs::create_directories(dir.path / "tmp");
    fs::create_directories(dir.path / "out");
    tmp.emplace("TMPDIR", (dir.path / "tmp").string());
  }
  void start(ExportRendererFactory factory) {
    queue = std::make_shared<RenderQueue>(std::vector<RenderJob>{}, dir.path / "render-queue.json",
                                          queued_export_executor([factory] { return factory; }), 1);
    std::thread(render_queue_dispatcher, queue, events->publisher(), start_detached_thread).detach();
  }
  std::string add(json::Value project, const std::string& name) {
    RenderJob j;
    j.id = render_job_id(project, unix_seconds_now(), 0);
    j.project = std::move(project);
    j.config.width = 64, j.config.height = 36, j.config.fps = {30, 1};
    j.config.quality = ExportQuality::Low;
    j.outputPath = (dir.path / "out" / name).string();
    j.enqueuedAt = unix_seconds_now();
    return *enqueue_render_job(*queue, std::move(j), false);
  }
  TempDir dir;
  std::optional<ScopedEnv> tmp;
  std::shared_ptr<RenderQueue> queue;
  std::shared_ptr<Events> events = std::make_shared<Events>();
};
}  // namespace

TEST_F(QueuedExport, AJobRunsTheRoadAndPublishesEachReport) {
  // A logging encoder: Started must come before the encoder's process starts.
  fs::path marker = dir.path / "spawned";
  fs::path fake = dir.path / "ffmpeg";
  write_file(fake, "#!/bin/sh\ntouch '" + marker.string() + "'\nexec ffmpeg \"$@\"\n");
  fs::permissions(fake, fs::perms::owner_all);
  ScopedEnv ff("FFMPEG_PATH", fake.string());
  std::vector<bool> spawned_at_event;
  events->on_each = [&](const RenderJobSnapshot&) { spawned_at_event.push_back(fs::exists(marker)); };
  start(fake_factory());
  const std::string id = add(project_value(200000), "a.mp4");  // 6 frames at 30 fps
  auto ev = events->until_finished(id);
  ASSERT_EQ(ev.size(), 6u + 4u);
  // The dispatcher's start, then Started with the frame count, both before the encoder runs.
  EXPECT_EQ(ev[0].frameTotal, 0u);
  EXPECT_EQ(ev[1].frameTotal, 6u);
  EXPECT_FALSE(spawned_at_event[0]);
  EXPECT_FALSE(spawned_at_event[1]);
  EXPECT_TRUE(fs::exists(marker));
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(ev[2 + i].frameIndex, i + 1);
  const auto& last = ev.back();
  EXPECT_EQ(last.status, S::Done);
  EXPECT_FALSE(last.error) << *last.error;
  EXPECT_EQ(last.progress, 1.0);
  EXPECT_EQ(last.frameIndex, 6u);
  EXPECT_EQ(last.frameTotal, 6u);
  ASSERT_TRUE(last.bytesWritten);
  EXPECT_EQ(*last.bytesWritten, fs::file_size(dir.path / "out/a.mp4"));
  // Nothing but the output is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path / "out"), fs::directory_iterator()), 1);
}

TEST_F(QueuedExport, FailuresEndTheJobWithTheRoadsText) {
  start(fake_factory([](FakeRenderer& r) { r.fail_at = 2; }));
  struct Case {
    json::Value project;
    std::string prefix;
    std::size_t events;  // none between start and end for errors found before the frames
  } cases[] = {
      {*json::parse_value(R"({"metadata":{"id":"broken"},"scenes":7})"),
       "unsupported export configuration: invalid project: ", 2},
      {project_value(200000), "render failed for 1 of 6 frames: decoder broke at 2", 9},
  };
  for (auto& c : cases) {
    const std::string id = add(c.project, "f.mp4");
    auto ev = events->until_finished(id);
    ASSERT_FALSE(ev.empty());
    const auto& last = ev.back();
    EXPECT_EQ(ev.size(), c.events) << id;
    EXPECT_EQ(last.status, S::Failed);
    ASSERT_TRUE(last.error);
    EXPECT_EQ(last.error->rfind(c.prefix, 0), 0u) << *last.error;
    EXPECT_TRUE(last.startedAt);
    EXPECT_FALSE(fs::exists(dir.path / "out/f.mp4")) << id;
    if (c.events == 2) {
      EXPECT_EQ(last.frameTotal, 0u);
    }
  }
}

TEST_F(QueuedExport, CancellingARunningJobLeavesNoFileAtItsOutput) {
  start(fake_factory([](FakeRenderer& r) { r.delay_ms = 30; }));
  write_file(dir.path / "out/c.mp4", "an earlier file");
  std::string id;
  events->on_each = [&](const RenderJobSnapshot& s) {
    // Asked from the job thread itself, after the third frame: stops at the next check.
    if (s.frameIndex == 3 && s.status == S::Running) cancel_render_job(*queue, s.id);
  };
  id = add(project_value(2000000), "c.mp4");
  auto ev = events->until_finished(id);
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ(ev.back().status, S::Canceled);
  EXPECT_FALSE(ev.back().error);
  EXPECT_EQ(ev.back().frameIndex, 3u);
  // The earlier file is untouched and no partial file is left.
  EXPECT_EQ(read_file(dir.path / "out/c.mp4"), "an earlier file");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path / "out"), fs::directory_iterator()), 1);
}
