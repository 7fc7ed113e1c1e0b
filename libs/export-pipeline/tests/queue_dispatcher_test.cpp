// The render queue's dispatcher, job runner, progress callback and queue operations, run with
// fake executors over a real store file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

#include "export-pipeline/queue_dispatcher.h"
#include "export-pipeline/queue_operations.h"
#include "export-pipeline/render_job.h"
#include "road_support.h"

namespace fs = std::filesystem;
using namespace export_pipeline;
using namespace export_test;
using namespace std::chrono_literals;
using S = RenderJobStatus;

namespace {

// Every published snapshot, as the interface would receive it.
struct Recorder : std::enable_shared_from_this<Recorder> {
  // Held by the publisher while it appends and by wait and of while they read. A test that looks
  // at events or texts while job threads may be publishing has to take it too.
  std::mutex m;
  std::condition_variable cv;
  // events and texts grow together under the lock, so one index names the same snapshot in both.
  std::vector<RenderJobSnapshot> events;
  std::vector<std::string> texts;

  // Needs a Recorder owned by a shared_ptr, since shared_from_this throws on any other.
  RenderQueuePublisher publisher() {
    // Shared with the job threads, which may still be returning from it when a test ends.
    return [self = shared_from_this()](const RenderJobSnapshot& s) {
      std::lock_guard<std::mutex> hold(self->m);
      self->events.push_back(s);
      self->texts.push_back(render_job_snapshot_text(s));
      self->cv.notify_all();
    };
  }
  // Waits for an event of the job in that status; answers its index.
  std::size_t wait(const std::string& id, S status, std::chrono::milliseconds timeout = 10s) {
    std::unique_lock<std::mutex> hold(m);
    // SIZE_MAX stands for "not found". After a timeout it is returned along with a non-fatal
    // failure, so the calling test runs on.
    std::size_t found = SIZE_MAX;
    cv.wait_for(hold, timeout, [&] {
      // The scan begins at the first event each time, so an event published before the wait began
      // counts as well. Done and Canceled can arrive twice: first from the executor's report
      // without finishedAt, then from the runner's record with it. Asking for finishedAt makes the
      // wait end at the second one, when the job is really over.
      for (std::size_t i = 0; i < events.size(); ++i)
        if (events[i].id == id && events[i].status == status &&
            (status == S::Running || events[i].finishedAt)) {
          found = i;
          return true;
        }
      return false;
    });
    if (found == SIZE_MAX) ADD_FAILURE() << "no " << to_text(status) << " event for " << id;
    return found;
  }
  // Returns copies made under the lock, so a test can examine them while other jobs go on
  // publishing.
  std::vector<RenderJobSnapshot> of(const std::string& id) {
    std::lock_guard<std::mutex> hold(m);
    std::vector<RenderJobSnapshot> out;
    for (const auto& e : events)
      if (e.id == id) out.push_back(e);
    return out;
  }
};

// A gate a fake executor can wait at until the test opens it.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  // Stays true once set: jobs that reach the gate after its release walk straight through.
  bool open = false;
  void release() {
    std::lock_guard<std::mutex> hold(m);
    open = true;
    cv.notify_all();
  }
  void pass() {
    std::unique_lock<std::mutex> hold(m);
    // The predicate is tested before sleeping, so a release that came earlier is not missed.
    cv.wait(hold, [&] { return open; });
  }
};

// The road's reporting, without a renderer or an encoder: Started, one Frame per frame with a
// cancel check before each and one after the last, then Done with the byte count.
struct FakeRoad : std::enable_shared_from_this<FakeRoad> {
  std::uint64_t frames = 3;
  std::chrono::milliseconds per_frame{0};
  std::optional<std::string> fail;  // returned without a report
  // Not owned. The gate lives on the test's stack, so the test must see its jobs finish before it
  // returns.
  Gate* gate = nullptr;             // waited at before the first report
  std::mutex m;
  std::vector<std::string> log;  // "start id" / "end id", in order

  // The returned function holds a share of the road, which keeps it alive for a detached job
  // thread that outlasts the fixture.
  RenderJobExecutor executor() {
    return [self = shared_from_this()](const RenderJob& job, const CancelProbe& canceled,
                                       const ProgressReport& report) { return self->run(job, canceled, report); };
  }
  RenderJobOutcome run(const RenderJob& job, const CancelProbe& canceled, const ProgressReport& report) {
    {
      // The lock covers only the log entry. If it were held on to the gate, entries() would block
      // for as long as the job waits there.
      std::lock_guard<std::mutex> hold(m);
      log.push_back("start " + job.id);
    }
    {
      // Each way out goes through end, so the "end" entry is logged before the runner receives the
      // outcome. Two jobs that overlapped would show as "start a", "start b" in the log.
      auto end = [&](RenderJobOutcome o) {
        std::lock_guard<std::mutex> hold(m);
        log.push_back("end " + job.id);
        return o;
      };
      if (gate) gate->pass();
      // Comes before Started, so a failing job reports no progress at all.
      if (fail) return end(RenderJobOutcome::failed(*fail));
      report(RenderProgress::started(frames));
      for (std::uint64_t i = 0; i < frames; ++i) {
        if (canceled()) {
          report(RenderProgress::canceled());
          return end(RenderJobOutcome::canceled());
        }
        // A cancel that arrives during this sleep is seen only at the next check, so the current
        // frame is still reported.
        std::this_thread::sleep_for(per_frame);
        // The index is zero-based and the fraction counts this frame as finished: with 3 frames, i
        // = 1 reports 2/3 and the last one reports 1.0.
        report(RenderProgress::frame(i, frames, 0, double(i + 1) / double(frames)));
      }
      // Catches a cancel that came during the last frame, after the loop's final check. With zero
      // frames it is the only check.
      if (canceled()) {
        report(RenderProgress::canceled());
        return end(RenderJobOutcome::canceled());
      }
      // The report and the outcome carry the same byte count, 1003 for the default 3 frames, so
      // the tests can predict it.
      report(RenderProgress::done(1000 + frames));
      return end(RenderJobOutcome::done(1000 + frames));
    }
  }
  std::vector<std::string> entries() {
    std::lock_guard<std::mutex> hold(m);
    return log;
  }
};

// The output path is built from the id, so jobs with different ids never target the same file and
// are not refused for that reason.
RenderJob queued_job(const std::string& id) {
  RenderJob j;
  j.id = id;
  j.project = json::Value::object();
  j.config.width = 16;
  j.config.height = 16;
  j.config.fps = {30, 1};
  j.outputPath = "/out/" + id + ".mp4";
  j.enqueuedAt = 7;
  return j;
}

struct Fixture {
  TempDir dir;
  fs::path store = dir.path / "data" / "render-queue.json";
  // The dispatcher and job threads are detached and can outlive the fixture, so the road and the
  // recorder are shared. The references below are shorthand and must be declared after the
  // pointers they are initialised from.
  std::shared_ptr<FakeRoad> road_ = std::make_shared<FakeRoad>();
  std::shared_ptr<Recorder> rec_ = std::make_shared<Recorder>();
  FakeRoad& road = *road_;
  Recorder& rec = *rec_;
  std::shared_ptr<RenderQueue> queue;

  // Separate from start, so a test can seed jobs and call the queue operations with no dispatcher
  // running. It has to come before start, which passes the queue on.
  void build(std::vector<RenderJob> jobs = {}) {
    queue = std::make_shared<RenderQueue>(std::move(jobs), store, road.executor(), 1);
  }
  void start(JobThreadStarter starter = start_detached_thread) {
    // Never joined. The thread gets its own copy of the queue pointer and a publisher that shares
    // the recorder, so both stay valid after the test returns.
    std::thread(render_queue_dispatcher, queue, rec.publisher(), std::move(starter)).detach();
  }
  // Takes the queue's lock itself and returns a copy. An unknown id gives a non-fatal failure and
  // a default job, so the checks that follow still run.
  RenderJob job(const std::string& id) {
    auto lock = queue->lock();
    for (const auto& j : lock->jobs)
      if (j.id == id) return j;
    ADD_FAILURE() << "no job " << id;
    return {};
  }
  // Reads the file anew on each call and ignores the queue in memory, so it shows only what has
  // been persisted.
  RenderJob stored(const std::string& id) {
    auto s = load_queue_store(store);
    if (s)
      for (const auto& j : s->jobs)
        if (j.id == id) return j;
    ADD_FAILURE() << "no stored job " << id;
    return {};
  }
};
}  // namespace

TEST(RenderQueueDispatcher, RunsJobsOneAfterTheOtherAndPublishesEveryChange) {
  Fixture f;
  f.road.frames = 3;
  f.road.per_frame = 20ms;
  f.build({queued_job("a"), queued_job("b")});
  f.start();
  // b is the last job, so once its final record is out both jobs have run and the log is complete.
  f.rec.wait("b", S::Done);
  EXPECT_EQ(f.road.entries(), (std::vector<std::string>{"start a", "end a", "start b", "end b"}));

  for (const std::string id : {"a", "b"}) {
    // start, Started, 3 x Frame, Done, the runner's record: n + 4 events, each of this job alone.
    auto ev = f.rec.of(id);
    ASSERT_EQ(ev.size(), 7u) << id;
    EXPECT_EQ(ev[0].status, S::Running);
    EXPECT_TRUE(ev[0].startedAt);
    EXPECT_FALSE(ev[0].finishedAt);
    // Events 0 and 1 are the start and the Started report. Frame i is published as a count of
    // finished frames: ev[2] has frameIndex 1 and ev[4] has 3.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(ev[2 + i].frameIndex, i + 1);
    // This Done is the executor's own report. finishedAt is still unset, because only the runner's
    // record that follows closes the job.
    EXPECT_EQ(ev[5].status, S::Done);
    EXPECT_FALSE(ev[5].finishedAt);
    const auto& last = ev[6];
    EXPECT_EQ(last.status, S::Done);
    EXPECT_TRUE(last.finishedAt);
    EXPECT_EQ(last.progress, 1.0);
    EXPECT_EQ(last.frameIndex, last.frameTotal);
    EXPECT_EQ(last.bytesWritten, 1003u);
    EXPECT_FALSE(last.error);
    // The file holds the final record.
    RenderJob s = f.stored(id);
    EXPECT_EQ(s.status, S::Done);
    // Equal times show that the file and the last event describe the same ending, not two
    // separately stamped ones.
    EXPECT_EQ(s.finishedAt, last.finishedAt);
  }
  std::lock_guard<std::mutex> hold(f.rec.m);
  // The compact snapshot: fourteen keys in order, no project, no media paths.
  const std::string& t = f.rec.texts.front();
  EXPECT_EQ(t.find("\"project\""), std::string::npos);
  EXPECT_EQ(t.find("\"mediaPaths\""), std::string::npos);
  EXPECT_EQ(t.find(' '), std::string::npos);
  // Each search starts where the previous key was found, so a key that is present but out of order
  // fails too.
  std::size_t at = 0;
  for (const char* k : {"id", "label", "sceneId", "config", "outputPath", "status", "progress", "frameIndex",
                        "frameTotal", "bytesWritten", "error", "enqueuedAt", "startedAt", "finishedAt"}) {
    auto pos = t.find(std::string("\"") + k + "\":", at);
    ASSERT_NE(pos, std::string::npos) << k << " in " << t;
    at = pos;
  }
}

TEST(RenderQueueDispatcher, StoreHoldsEveryStateChange) {
  Fixture f;
  Gate gate;
  f.road.gate = &gate;
  // The queue starts empty, so the job comes in through enqueue and the dispatcher has to notice
  // it by itself.
  f.build();
  f.start();
  auto id = enqueue_render_job(*f.queue, queued_job("a"), false);
  ASSERT_TRUE(id);
  // The store is read right after this event while the gate holds the executor. The Running record
  // must therefore reach the file before the event is published.
  f.rec.wait("a", S::Running);
  // Started and written before the executor has reported anything.
  EXPECT_EQ(f.stored("a").status, S::Running);
  EXPECT_TRUE(f.stored("a").startedAt);
  gate.release();
  f.rec.wait("a", S::Done);
  EXPECT_EQ(f.stored("a").status, S::Done);
}

TEST(RenderQueueDispatcher, CancelledWhileQueuedIsSkipped) {
  Fixture f;
  Gate gate;
  f.road.gate = &gate;
  // The gate holds a inside its executor, so b is certainly still queued when it is cancelled.
  f.build({queued_job("a"), queued_job("b"), queued_job("c")});
  f.start();
  f.rec.wait("a", S::Running);
  auto r = cancel_render_job(*f.queue, "b");
  ASSERT_TRUE(r);
  // Two layers of answer: the result says whether the queue accepted the request, the bool inside
  // it whether a job was actually cancelled.
  EXPECT_TRUE(*r);
  // a is still blocked at this point, so the cancel call itself must have written the final
  // record, without help from the dispatcher.
  EXPECT_EQ(f.stored("b").status, S::Canceled);
  EXPECT_TRUE(f.stored("b").finishedAt);
  gate.release();
  f.rec.wait("c", S::Done);
  EXPECT_EQ(f.road.entries(), (std::vector<std::string>{"start a", "end a", "start c", "end c"}));
  EXPECT_TRUE(f.rec.of("b").empty());
  // Finished or unknown jobs cannot be cancelled.
  for (const char* id : {"a", "b", "nope"}) {
    auto again = cancel_render_job(*f.queue, id);
    ASSERT_TRUE(again);
    EXPECT_FALSE(*again) << id;
  }
}

TEST(RenderQueueDispatcher, CancellingARunningJobStopsItAtTheNextFrame) {
  Fixture f;
  // 200 frames of 10 ms take at least two seconds, which leaves ample time to cancel in the middle
  // of the run.
  f.road.frames = 200;
  f.road.per_frame = 10ms;
  f.build({queued_job("a"), queued_job("b")});
  f.start();
  {
    std::unique_lock<std::mutex> hold(f.rec.m);
    // Waits on the recorder's condition directly, because it needs a frame count and wait only
    // knows statuses. frameIndex 2 means two frames have been reported.
    f.rec.cv.wait_for(hold, 10s, [&] { return !f.rec.events.empty() && f.rec.events.back().frameIndex >= 2; });
  }
  auto r = cancel_render_job(*f.queue, "a");
  ASSERT_TRUE(r);
  EXPECT_TRUE(*r);
  // Jobs run one at a time, so b running means that a's final record has already been made.
  f.rec.wait("b", S::Running);
  RenderJob a = f.job("a");
  EXPECT_EQ(a.status, S::Canceled);
  EXPECT_TRUE(a.finishedAt);
  EXPECT_FALSE(a.error);
  EXPECT_LT(a.frameIndex, 200u);
  auto ev = f.rec.of("a");
  // The last three events are the last frame, the executor's Canceled report and the runner's
  // record.
  ASSERT_GE(ev.size(), 3u);
  EXPECT_EQ(ev.back().status, S::Canceled);
  EXPECT_TRUE(ev.back().finishedAt);
  // frameIndex is the last frame handed over: the one before the Canceled report.
  EXPECT_EQ(a.frameIndex, ev[ev.size() - 3].frameIndex);
  // Ends b early; left alone it would go on for another two seconds or so.
  cancel_render_job(*f.queue, "b");
  f.rec.wait("b", S::Canceled);
}

TEST(RenderQueueDispatcher, StoppingAtExitLeavesTheRunningJobToRunAgainAndStartsNothing) {
  Fixture f;
  // At 5 ms a frame the job would need at least five seconds, so it is still in progress when the
  // stop is requested.
  f.road.frames = 1000;
  f.road.per_frame = 5ms;
  f.build({queued_job("a"), queued_job("b")});
  f.start();
  {
    std::unique_lock<std::mutex> hold(f.rec.m);
    f.rec.cv.wait_for(hold, 10s, [&] { return !f.rec.events.empty() && f.rec.events.back().frameIndex >= 2; });
  }
  ASSERT_TRUE(stop_render_queue(*f.queue, 10s));
  // Counted after the stop has returned. The pause that follows gives a late event time to appear,
  // and the count is compared again below.
  std::size_t published = f.rec.of("a").size();
  std::this_thread::sleep_for(50ms);
  // The job thread has ended, with no canceled or failed record anywhere.
  EXPECT_EQ(f.road.entries(), (std::vector<std::string>{"start a", "end a"}));
  // The job keeps its Running status in memory and in the file. That is the mark
  // requeue_interrupted looks for at the next start.
  EXPECT_EQ(f.job("a").status, S::Running);
  EXPECT_FALSE(f.job("a").finishedAt);
  EXPECT_EQ(f.stored("a").status, S::Running);
  EXPECT_EQ(f.stored("b").status, S::Queued);
  EXPECT_EQ(f.rec.of("a").size(), published);
  EXPECT_TRUE(f.rec.of("b").empty());
  {
    // The inner scope gives the lock back before the test goes on.
    auto lock = f.queue->lock();
    EXPECT_EQ(lock->running, 0u);
  }
  // The next start queues it again, as after a crash.
  auto restored = load_queue_store(f.store);
  ASSERT_TRUE(restored);
  requeue_interrupted(restored->jobs);
  EXPECT_EQ(restored->jobs[0].status, S::Queued);
}

TEST(RenderQueueDispatcher, FailedJobsEndWithTheirTextAndTheQueueGoesOn) {
  Fixture f;
  f.road.fail = "unsupported export configuration: invalid project: expected an object";
  f.build({queued_job("a")});
  f.start();
  f.rec.wait("a", S::Failed);
  auto ev = f.rec.of("a");
  // Nothing between its start and its end.
  ASSERT_EQ(ev.size(), 2u);
  // The runner passes the executor's text on unchanged, to the event as well as to the file.
  EXPECT_EQ(ev[1].error, *f.road.fail);
  EXPECT_TRUE(ev[1].startedAt);
  EXPECT_TRUE(ev[1].finishedAt);
  // The total arrives with the Started report, which this job never sent.
  EXPECT_EQ(ev[1].frameTotal, 0u);
  EXPECT_EQ(f.stored("a").error, *f.road.fail);
  // Safe to change between jobs: a has finished and b is not queued yet, so no run is reading the
  // field.
  f.road.fail.reset();
  ASSERT_TRUE(enqueue_render_job(*f.queue, queued_job("b"), false));
  f.rec.wait("b", S::Done);
}

TEST(RenderQueueDispatcher, AJobThreadThatCannotStartFailsTheJobAndTheNextRuns) {
  Fixture f;
  f.build({queued_job("a"), queued_job("b")});
  // Captured by reference from the test's stack. Both starts have happened by the time b is Done,
  // so nothing uses it after the test.
  int calls = 0;
  f.start([&calls](std::function<void()> body) {
    // Throws what std::thread throws when the system has no thread to give, and before the body
    // has run. Only the first call does, so a fails and b starts normally.
    if (calls++ == 0) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    start_detached_thread(std::move(body));
  });
  f.rec.wait("b", S::Done);
  RenderJob a = f.job("a");
  EXPECT_EQ(a.status, S::Failed);
  ASSERT_TRUE(a.error);
  // rfind with position 0 tests for a prefix. The rest of the text comes from the system and
  // varies by platform.
  EXPECT_EQ(a.error->rfind("failed to start render job thread: ", 0), 0u) << *a.error;
  EXPECT_TRUE(a.finishedAt);
  EXPECT_EQ(f.stored("a").status, S::Failed);
  // Checked directly after b's final event, so the count and the cancel flag have to be cleared
  // before that event goes out. For a they must be undone although its thread never ran.
  auto lock = f.queue->lock();
  EXPECT_EQ(lock->running, 0u);
  EXPECT_TRUE(lock->cancel_flags.empty());
}

TEST(RenderQueueDispatcher, ProgressReportsMoveTheJobWithoutWritingTheFile) {
  Fixture f;
  RenderJob j = queued_job("a");
  // No dispatcher runs here. The job is made Running by hand and the reports are applied directly
  // on the test's thread.
  j.status = S::Running;
  j.error = "earlier";
  f.build({j});
  // build writes no file, so one is stored first to have something to compare with at the end.
  persist_render_queue({j}, f.store);
  const std::string before = read_file(f.store);
  auto pub = f.rec.publisher();
  struct Row {
    RenderProgress report;
    S status;
    double progress;
    std::uint64_t index, total;
  };
  // The rows build on each other, since they all act on the same job. Frame 1 of 4 sets the index
  // to 2; Failed and Canceled then change the status and leave progress at 0.5 and the index at 2;
  // Done lifts progress to 1.0 but does not touch the index.
  const Row rows[] = {
      {RenderProgress::started(4), S::Running, 0.0, 0, 4},
      {RenderProgress::frame(1, 4, 0, 0.5), S::Running, 0.5, 2, 4},
      {RenderProgress::failed("boom"), S::Failed, 0.5, 2, 4},
      {RenderProgress::canceled(), S::Canceled, 0.5, 2, 4},
      {RenderProgress::done(77), S::Done, 1.0, 2, 4},
  };
  for (const auto& row : rows) {
    update_render_job_status(*f.queue, "a", pub, row.report);
    RenderJob now = f.job("a");
    EXPECT_EQ(now.status, row.status);
    EXPECT_EQ(now.progress, row.progress);
    EXPECT_EQ(now.frameIndex, row.index);
    EXPECT_EQ(now.frameTotal, row.total);
    // A report never closes a job, not even Failed or Done; finishedAt is left to the runner.
    EXPECT_FALSE(now.finishedAt);
  }
  // The Failed report replaced "earlier", and the Canceled and Done reports after it did not clear
  // the text.
  EXPECT_EQ(f.job("a").error, "boom");
  EXPECT_EQ(f.job("a").bytesWritten, 77u);
  EXPECT_EQ(f.rec.of("a").size(), 5u);
  // A report for an id that is not in the queue changes nothing and publishes nothing.
  update_render_job_status(*f.queue, "unknown", pub, RenderProgress::started(1));
  EXPECT_EQ(f.rec.events.size(), 5u);
  EXPECT_EQ(read_file(f.store), before);
}

TEST(RenderQueueOperations, IdsStayUniqueAndTheDefaultOutputFollowsThem) {
  Fixture f;
  f.build();
  // The default output goes to the temporary directory, which TMPDIR selects, so the expected path
  // lies inside the fixture's own directory.
  setenv("TMPDIR", f.dir.path.c_str(), 1);
  RenderJob j = queued_job(render_job_id(json::Value::object(), 12, 0));
  j.config.format = ExportFormat::Webm;
  EXPECT_EQ(j.id, "render-project-12-0");
  std::vector<std::string> ids;
  // The same job is queued three times. The first keeps its id, the next two get -2 and -3
  // appended.
  for (int i = 0; i < 3; ++i) ids.push_back(*enqueue_render_job(*f.queue, j, true));
  EXPECT_EQ(ids, (std::vector<std::string>{"render-project-12-0", "render-project-12-0-2", "render-project-12-0-3"}));
  // The file name is built from the id after it was made unique, not from the one passed in, and
  // the extension follows the format.
  EXPECT_EQ(f.job(ids[1]).outputPath, (f.dir.path / "vornelo-render-render-project-12-0-2.webm").string());
  // A given output path is kept as given, even when empty.
  j.outputPath = "";
  EXPECT_EQ(f.job(*enqueue_render_job(*f.queue, j, false)).outputPath, "");
  unsetenv("TMPDIR");
  auto stored = load_queue_store(f.store);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->jobs.size(), 4u);

  // Only a string in metadata.id enters the id. A number, a metadata that is no object and a
  // project that is an array all fall back to "project".
  struct Case {
    const char* project;
    const char* id;
  } cases[] = {
      {R"({"metadata":{"id":"p1"}})", "render-p1-5-2"},
      {R"({"metadata":{"id":3}})", "render-project-5-2"},
      {R"({"metadata":"x"})", "render-project-5-2"},
      {R"([1])", "render-project-5-2"},
  };
  for (const auto& c : cases) EXPECT_EQ(render_job_id(json::Value::parse(c.project), 5, 2), c.id) << c.project;
}

TEST(RenderQueueOperations, AnOutputThatAnUnfinishedJobTargetsIsRefused) {
  Fixture f;
  f.build();
  fs::create_directories(f.dir.path / "out");
  RenderJob j = queued_job("render-p-1-0");
  j.outputPath = (f.dir.path / "out" / "a.mp4").string();
  ASSERT_TRUE(enqueue_render_job(*f.queue, j, false));
  // The same file under another spelling is the same target.
  for (std::string other : {j.outputPath, (f.dir.path / "out" / "." / ".." / "out" / "a.mp4").string()}) {
    RenderJob k = queued_job("render-p-2-0");
    k.outputPath = other;
    auto r = enqueue_render_job(*f.queue, k, false);
    ASSERT_FALSE(r) << other;
    // The text names the job that holds the file, and only the file's name without its directory.
    EXPECT_EQ(r.error(), "render-p-1-0 is already writing to a.mp4; wait for it to end or choose another file");
  }
  auto writer = render_job_writing_to(*f.queue, j.outputPath);
  ASSERT_TRUE(writer);
  EXPECT_EQ(*writer, std::optional<std::string>("render-p-1-0"));
  // Once that job has ended the file is free again; default outputs never collide.
  f.queue->lock()->jobs.front().status = S::Done;
  EXPECT_TRUE(enqueue_render_job(*f.queue, j, false));
  EXPECT_EQ(*render_job_writing_to(*f.queue, (f.dir.path / "out" / "b.mp4").string()), std::nullopt);
}

// A batch is one change: one job refused refuses them all, and the text names no job of it.
TEST(RenderQueueOperations, ARefusedBatchQueuesNoneOfItsJobs) {
  Fixture f;
  RenderJob running = queued_job("render-p-1-0");
  running.outputPath = (f.dir.path / "busy.mp4").string();
  running.status = S::Running;
  f.build({running});
  // An empty string asks for the default output; any other name is placed under the fixture's
  // directory.
  auto batch_of = [&](std::vector<std::string> outputs) {
    std::vector<NewRenderJob> batch;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      RenderJob j = queued_job("render-q-5-" + std::to_string(i));
      j.outputPath = outputs[i].empty() ? "" : (f.dir.path / outputs[i]).string();
      batch.push_back({j, outputs[i].empty()});
    }
    return batch;
  };
  // In the second case ./a.mp4 and a.mp4 are one file, and the default output between them clashes
  // with neither. In the third, free.mp4 would be fine alone but is refused together with
  // busy.mp4.
  struct Case {
    std::vector<std::string> outputs;
    std::string error;
  } cases[] = {
      {{"x.mp4", "x.mp4"}, "two jobs of this batch write to x.mp4; choose another file for one of them"},
      {{"a.mp4", "", "./a.mp4"}, "two jobs of this batch write to a.mp4; choose another file for one of them"},
      {{"free.mp4", "busy.mp4"}, "render-p-1-0 is already writing to busy.mp4; wait for it to end or choose another file"},
  };
  for (const auto& c : cases) {
    auto r = enqueue_render_jobs(*f.queue, batch_of(c.outputs));
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error(), c.error);
    // Only the running job from build is left, so not even the acceptable jobs of the batch were
    // added.
    EXPECT_EQ(f.queue->lock()->jobs.size(), 1u) << c.error;
    EXPECT_EQ(load_queue_store(f.store), std::nullopt) << c.error;  // nothing was stored either
  }
  // A batch that holds is queued whole, in its order, ids kept apart from each other.
  auto ok = enqueue_render_jobs(*f.queue, batch_of({"a.mp4", "", "b.mp4"}));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(*ok, (std::vector<std::string>{"render-q-5-0", "render-q-5-1", "render-q-5-2"}));
  // The running job plus the three of the batch.
  EXPECT_EQ(f.queue->lock()->jobs.size(), 4u);
  EXPECT_EQ(load_queue_store(f.store)->jobs.size(), 4u);
}

// Another process runs the queue: this one holds the stored jobs and changes none of them.
TEST(RenderQueueOperations, AQueueRunElsewhereRefusesEveryChange) {
  Fixture f;
  f.build({queued_job("a")});
  f.queue->lock()->run_elsewhere = "run elsewhere";
  EXPECT_EQ(enqueue_render_job(*f.queue, queued_job("b"), false).error(), "run elsewhere");
  EXPECT_EQ(cancel_render_job(*f.queue, "a").error(), "run elsewhere");
  EXPECT_EQ(clear_completed_jobs(*f.queue).error(), "run elsewhere");
  // Reading stays allowed; only changes are refused.
  ASSERT_TRUE(list_render_jobs(*f.queue));
  EXPECT_EQ(list_render_jobs(*f.queue)->size(), 1u);
  EXPECT_EQ(f.job("a").status, S::Queued);
}

TEST(RenderQueueOperations, ClearCompletedKeepsUnfinishedJobsInOrder) {
  Fixture f;
  std::vector<RenderJob> jobs;
  for (auto [id, st] : std::initializer_list<std::pair<const char*, S>>{
           {"q", S::Queued}, {"d", S::Done}, {"r", S::Running}, {"f", S::Failed}}) {
    jobs.push_back(queued_job(id));
    jobs.back().status = st;
  }
  f.build(jobs);
  auto list = list_render_jobs(*f.queue);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 4u);
  auto n = clear_completed_jobs(*f.queue);
  ASSERT_TRUE(n);
  // The Done and the Failed job are removed; Queued and Running both count as unfinished.
  EXPECT_EQ(*n, 2u);
  auto left = load_queue_store(f.store);
  ASSERT_TRUE(left);
  ASSERT_EQ(left->jobs.size(), 2u);
  EXPECT_EQ(left->jobs[0].id, "q");
  EXPECT_EQ(left->jobs[1].id, "r");
  // Nothing finished: nothing written.
  fs::remove(f.store);
  // With the file deleted first, any write would bring it back, so its absence proves that nothing
  // was saved.
  EXPECT_EQ(*clear_completed_jobs(*f.queue), 0u);
  EXPECT_FALSE(fs::exists(f.store));
  // A running job without its flag cannot be asked to stop.
  EXPECT_FALSE(*cancel_render_job(*f.queue, "r"));

  Fixture empty;
  empty.build();
  EXPECT_TRUE(list_render_jobs(*empty.queue)->empty());
}

TEST(RenderQueueOperations, APoisonedLockIsRefused) {
  Fixture f;
  f.build({queued_job("a")});
  try {
    // The exception destroys the lock while the stack unwinds, and that is what poisons the queue.
    auto lock = f.queue->lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(list_render_jobs(*f.queue).error(), kRenderQueuePoisoned);
  EXPECT_EQ(cancel_render_job(*f.queue, "a").error(), kRenderQueuePoisoned);
  EXPECT_EQ(clear_completed_jobs(*f.queue).error(), kRenderQueuePoisoned);
  EXPECT_EQ(enqueue_render_job(*f.queue, queued_job("b"), false).error(), kRenderQueuePoisoned);
  // The dispatcher stops instead of running anything.
  render_queue_dispatcher(f.queue, f.rec.publisher());
  EXPECT_TRUE(f.road.entries().empty());
}
