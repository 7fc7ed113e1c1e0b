/*
 * Checks how export settings and the queue's store file are read and written, mostly by feeding in
 * literal JSON and comparing exact text on the way out. The helpers supply a valid config and a
 * valid job, and the tests append or alter keys to make one fault at a time. Loading answers
 * nothing for a faulty file and leaves statuses as stored; requeueing interrupted jobs is a
 * separate step that has to follow it. The last tests cover a store that cannot be written and a
 * queue whose lock holder threw.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "export-pipeline/render_job.h"
#include "export-pipeline/render_queue.h"
#include "road_support.h"
#include "test-support/unprivileged.h"

namespace fs = std::filesystem;
using namespace export_pipeline;
using namespace export_test;

namespace {
// Holds just the keys without a default. The closing brace comes last, so a test can drop it and
// append more keys.
const char* kConfig =
    R"({"width":1920,"height":1080,"fps":{"numerator":30,"denominator":1},"format":"mp4","quality":"high"})";
// The extra text goes in before the closing brace and must begin with a comma. It can add a key or
// repeat one that is already there, such as status.
std::string job(std::string_view extra) {
  return std::string(R"({"id":"render-p-1-0","project":{"a":1},"config":)") + kConfig +
         R"(,"outputPath":"/o.mp4","status":"running","enqueuedAt":5)" + std::string(extra) + "}";
}
json::Result<ExportConfig> config_of(std::string_view text) {
  return json::read_text(text, read_export_config);
}
}  // namespace

TEST(ExportConfig, ReadsDefaultsAndWritesEveryKey) {
  auto c = config_of(kConfig);
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->hdr, HdrMode::None);
  EXPECT_EQ(c->rateControl, RateControl::Quality);
  EXPECT_FALSE(c->exportWithAudio);
  std::string out;
  json::Writer w(out);
  write_export_config(w, *c);
  // Comparing the whole text fixes the key order and shows that unset optional values are written
  // as null, not left out.
  EXPECT_EQ(out,
            R"({"width":1920,"height":1080,"fps":{"numerator":30,"denominator":1},"format":"mp4",)"
            R"("quality":"high","videoCodec":null,"exportWithAudio":false,"audioWavPath":null,)"
            R"("hdr":"none","masterDisplay":null,"maxCll":null,"maxFall":null,"alpha":false,)"
            R"("rateControl":"quality","bitrateKbps":null,"crf":null,"maxrateKbps":null,"bufsizeKbps":null})");
  // The written nulls and defaults must be readable again and give an equal config.
  auto again = config_of(out);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *c);
}

TEST(ExportConfig, RefusesWhatTheTableRefuses) {
  std::string base = std::string(kConfig);
  base.pop_back();
  struct Case {
    std::string extra;
    bool ok;
  } cases[] = {
      {R"(,"maxCll":null)", true},
      {R"(,"crf":70)", true},
      {R"(,"future":[1,2])", true},
      {R"(,"hdr":null)", false},
      {R"(,"alpha":null)", false},
      {R"(,"crf":-1)", false},
      {R"(,"hdr":"HLG")", false},
      {R"(,"crf":1,"crf":2)", false},
  };
  for (const auto& k : cases) {
    auto c = config_of(base + k.extra + "}");
    EXPECT_EQ(c.ok(), k.ok) << k.extra << (c.ok() ? "" : c.error());
  }
  EXPECT_FALSE(config_of(R"({"width":1920.5,"height":1,"fps":{"numerator":1,"denominator":1},"format":"mp4","quality":"low"})"));
  auto q = config_of(R"({"width":1,"height":1,"fps":{"numerator":30},"format":"mp4","quality":"veryHigh"})");
  ASSERT_FALSE(q);
  // Keys are visited in text order: fps comes first.
  EXPECT_NE(q.error().find("missing field `denominator`"), std::string::npos) << q.error();
}

TEST(QueueStore, LoadDiscardsAnyFaultAndRequeuesRunningJobs) {
  TempDir t;
  fs::path p = t.path / "render-queue.json";
  EXPECT_FALSE(load_queue_store(p));  // missing
  write_file(p, "");
  EXPECT_FALSE(load_queue_store(p));
  write_file(p, "[]");
  EXPECT_FALSE(load_queue_store(p));
  // A complete document followed by more text is refused as a whole.
  write_file(p, R"({"version":1,"jobs":[]} x)");
  EXPECT_FALSE(load_queue_store(p));
  write_file(p, R"({"jobs":[]})");
  EXPECT_FALSE(load_queue_store(p));
  // Cuts the job off before enqueuedAt; the brace at the start of the appended text closes it
  // again.
  write_file(p, std::string(R"({"version":1,"jobs":[)") + job("").substr(0, job("").find(",\"enqueuedAt")) + "}]}");
  EXPECT_FALSE(load_queue_store(p));  // no enqueuedAt
  write_file(p, std::string(R"({"version":1,"jobs":[)") + job(R"(,"status":"done")") + "]}");
  EXPECT_FALSE(load_queue_store(p));  // repeated key

  std::string failed = job(R"(,"frameTotal":9,"priority":3)");
  // Replaces the 7 characters of "running", so this job differs from the other in its status.
  failed.replace(failed.find("running"), 7, "failed");
  // Version 7 is still loaded, though saving always puts version 1 in the file.
  write_file(p, std::string(R"({"version":7,"jobs":[)") +
               job(R"(,"progress":0.5,"frameIndex":4,"frameTotal":10,"startedAt":6)") + "," +
               failed + "]}");
  auto s = load_queue_store(p);
  ASSERT_TRUE(s);
  ASSERT_EQ(s->jobs.size(), 2u);
  requeue_interrupted(s->jobs);
  const RenderJob& a = s->jobs[0];
  EXPECT_EQ(a.status, RenderJobStatus::Queued);
  EXPECT_EQ(a.progress, 0);
  EXPECT_EQ(a.frameIndex, 0u);
  // Only what belongs to the interrupted run is reset; the total of 10 frames stays.
  EXPECT_EQ(a.frameTotal, 10u);
  EXPECT_FALSE(a.startedAt);
  EXPECT_EQ(s->jobs[1].status, RenderJobStatus::Failed);
  EXPECT_EQ(s->jobs[1].frameTotal, 9u);

  // Written back: version 1, sixteen keys, no unknown key, no temporary file left.
  persist_render_queue(s->jobs, p);
  std::string text = read_file(p);
  EXPECT_EQ(text.rfind("{\n  \"version\": 1,\n  \"jobs\": [\n    {\n      \"id\": \"render-p-1-0\",\n      \"label\": null,", 0), 0u) << text;
  EXPECT_EQ(text.find("priority"), std::string::npos);
  EXPECT_NE(text.find("\"mediaPaths\": {}"), std::string::npos);
  EXPECT_NE(text.back(), '\n');
  int files = 0;
  // Counts what is in the directory; more than one entry would mean that a temporary file was left
  // behind.
  for (auto& e : fs::directory_iterator(t.path)) (void)e, ++files;
  EXPECT_EQ(files, 1);
  auto back = load_queue_store(p);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->jobs.size(), 2u);
}

TEST(QueueStore, ArrayFormAndSnapshot) {
  TempDir t;
  fs::path p = t.path / "q.json";
  // Objects may also be given as arrays with their values in key order. The numbers after "done"
  // are progress 1, frameIndex 2, frameTotal 3 and bytesWritten 4, then error, enqueuedAt 5,
  // startedAt and finishedAt 6.
  write_file(p, std::string(R"([1,[["j","L",{},null,)") + kConfig + R"(,"/o",{},"done",1,2,3,4,null,5,null,6]]])");
  auto s = load_queue_store(p);
  ASSERT_TRUE(s);
  ASSERT_EQ(s->jobs.size(), 1u);
  EXPECT_EQ(*s->jobs[0].label, "L");
  EXPECT_EQ(*s->jobs[0].bytesWritten, 4u);
  std::string snap = render_job_snapshot_text(render_job_snapshot(s->jobs[0]));
  EXPECT_EQ(snap.find("project"), std::string::npos);
  EXPECT_EQ(snap.find("mediaPaths"), std::string::npos);
  EXPECT_EQ(snap.rfind(R"({"id":"j","label":"L","sceneId":null,"config":{"width":1920,)", 0), 0u) << snap;
  // Progress is written as a floating-point number, so the stored 1 comes out as 1.0.
  EXPECT_NE(snap.find(R"("outputPath":"/o","status":"done","progress":1.0,"frameIndex":2,"frameTotal":3,"bytesWritten":4,"error":null,"enqueuedAt":5,"startedAt":null,"finishedAt":6})"),
            std::string::npos)
      << snap;
}

TEST(QueueStore, NoStorePathTouchesNothingAndFailuresAreReported) {
  persist_render_queue({}, std::nullopt);  // nothing to check but that it returns
  TempDir t;
  fs::create_directories(t.path / "ro");
  // Mode 0500 lets the owner list and enter the directory but create nothing in it, so the save
  // must fail.
  chmod((t.path / "ro").c_str(), 0500);
  // As an ordinary user: root writes through permissions.
  auto err = test_support::as_unprivileged(t.path, [&] {
    testing::internal::CaptureStderr();
    persist_render_queue({}, t.path / "ro" / "q.json");
    return testing::internal::GetCapturedStderr();
  });
  // Write access comes back before the assertions, because a failing ASSERT_TRUE would leave the
  // test at once.
  chmod((t.path / "ro").c_str(), 0700);
  ASSERT_TRUE(err) << "the check could not run as an ordinary user";
  // A failed save does not throw; it is only reported on stderr.
  EXPECT_NE(err->find("[render-queue] failed to persist queue: "), std::string::npos) << *err;
}

TEST(RenderQueue, AHolderThatFailsPoisonsTheQueue) {
  RenderQueue q({}, std::nullopt);
  try {
    auto l = q.lock();
    ASSERT_FALSE(l.poisoned());
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  // Locking still works after the failure. The new lock carries the mark, and each caller has to
  // ask for it.
  EXPECT_TRUE(q.lock().poisoned());
}
