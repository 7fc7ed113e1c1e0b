// Large batches through the render queue: the work of checking their outputs, a listing while
// one is checked, and how often a large queue writes its whole store while it runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "export-pipeline/queue_dispatcher.h"
#include "export-pipeline/queue_operations.h"
#include "export-pipeline/queue_store_writes.h"
#include "export-pipeline/render_job.h"
#include "road_support.h"

namespace fs = std::filesystem;
using namespace export_pipeline;
using namespace export_test;
using namespace std::chrono_literals;
using S = RenderJobStatus;

namespace {

RenderJob job_to(const std::string& id, const fs::path& output, S status = S::Queued) {
  RenderJob j;
  j.id = id;
  j.project = json::Value::object();
  j.config.width = 16;
  j.config.height = 16;
  j.config.fps = {30, 1};
  j.outputPath = output.string();
  j.status = status;
  j.enqueuedAt = 7;
  return j;
}

std::vector<NewRenderJob> batch_into(const fs::path& dir, const std::string& prefix, std::size_t n) {
  std::vector<NewRenderJob> batch;
  for (std::size_t i = 0; i < n; ++i)
    batch.push_back({job_to(prefix + std::to_string(i), dir / (prefix + std::to_string(i) + ".mp4")), false});
  return batch;
}

// The real resolver, counting its calls.
struct CountingResolver {
  std::shared_ptr<std::atomic<std::size_t>> calls = std::make_shared<std::atomic<std::size_t>>(0);
  OutputPathResolver fn() const {
    return [c = calls](const std::string& p) {
      ++*c;
      return output_path_key(p);
    };
  }
  std::size_t take() { return calls->exchange(0); }
};

std::size_t count_status(const std::vector<RenderJob>& jobs, S s) {
  std::size_t n = 0;
  for (const auto& j : jobs) n += j.status == s;
  return n;
}
}  // namespace

// Each output is resolved against the file system once: a batch of n onto a queue of m
// unfinished jobs costs n + m resolutions the first time and n after, refused or not.
TEST(RenderQueueBatch, EachOutputPathIsResolvedOnce) {
  TempDir dir;
  fs::create_directories(dir.path / "out");
  const fs::path out = dir.path / "out";
  std::vector<RenderJob> restored;
  for (int i = 0; i < 300; ++i) restored.push_back(job_to("old-" + std::to_string(i), out / ("old-" + std::to_string(i) + ".mp4")));
  for (int i = 0; i < 50; ++i)
    restored.push_back(job_to("done-" + std::to_string(i), out / ("done-" + std::to_string(i) + ".mp4"), S::Done));
  RenderQueue queue(std::move(restored), dir.path / "data" / "render-queue.json");
  CountingResolver count;

  auto first = enqueue_render_jobs(queue, batch_into(out, "a", 1000), count.fn());
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(count.take(), 1300u);  // the batch and the unfinished jobs it came onto, once each

  auto second = enqueue_render_jobs(queue, batch_into(out, "b", 1000), count.fn());
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(count.take(), 1000u);

  // Refused batches: the last job names a queued job's file under another spelling; two of the
  // batch name one file. The texts are those of the pairwise check.
  auto late = batch_into(out, "c", 1000);
  late.back().job.outputPath = (out / "." / ".." / "out" / "a17.mp4").string();
  auto taken = enqueue_render_jobs(queue, std::move(late), count.fn());
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), "a17 is already writing to a17.mp4; wait for it to end or choose another file");
  EXPECT_EQ(count.take(), 1000u);
  auto twice = batch_into(out, "d", 1000);
  twice[900].job.outputPath = (out / "d3.mp4").string();
  twice[950].job.outputPath = (out / "old-3.mp4").string();  // later in the batch: not the one named
  auto clash = enqueue_render_jobs(queue, std::move(twice), count.fn());
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error(), "two jobs of this batch write to d3.mp4; choose another file for one of them");
  EXPECT_EQ(count.take(), 1000u);
  EXPECT_EQ(queue.lock()->jobs.size(), 2350u);

  // A direct export asking who writes to a file resolves that file alone.
  auto writer = render_job_writing_to(queue, (out / "b999.mp4").string(), count.fn());
  ASSERT_TRUE(writer);
  EXPECT_EQ(*writer, std::optional<std::string>("b999"));
  EXPECT_EQ(count.take(), 1u);
  EXPECT_EQ(*render_job_writing_to(queue, (out / "done-1.mp4").string(), count.fn()), std::nullopt);
}

// The outputs are resolved with the queue lock let go: a listing in the middle of a large batch's
// check is answered, and shows none of the batch yet.
TEST(RenderQueueBatch, AListingIsAnsweredWhileABatchIsChecked) {
  TempDir dir;
  fs::create_directories(dir.path / "out");
  RenderQueue queue({job_to("before", dir.path / "out" / "before.mp4")}, dir.path / "data" / "render-queue.json");
  struct Meeting {
    std::mutex m;
    std::condition_variable cv;
    bool inside = false;
    bool listed = false;
    bool gave_up = false;
  } meet;
  std::atomic<std::size_t> calls{0};
  OutputPathResolver waits_midway = [&](const std::string& p) {
    if (++calls == 500) {
      std::unique_lock<std::mutex> hold(meet.m);
      meet.inside = true;
      meet.cv.notify_all();
      // A listing stuck behind the lock would never come: give up so the test ends and fails.
      meet.gave_up = !meet.cv.wait_for(hold, 60s, [&] { return meet.listed; });
    }
    return output_path_key(p);
  };
  json::Result<std::vector<std::string>> ids = json::Error{"not run"};
  std::thread batch([&] { ids = enqueue_render_jobs(queue, batch_into(dir.path / "out", "j", 1000), waits_midway); });
  {
    std::unique_lock<std::mutex> hold(meet.m);
    meet.cv.wait(hold, [&] { return meet.inside; });
  }
  auto listing = list_render_jobs(queue);
  {
    std::lock_guard<std::mutex> hold(meet.m);
    meet.listed = true;
    meet.cv.notify_all();
  }
  batch.join();
  EXPECT_FALSE(meet.gave_up) << "the listing waited for the batch";
  ASSERT_TRUE(listing);
  ASSERT_EQ(listing->size(), 1u);
  EXPECT_EQ(listing->front().id, "before");
  ASSERT_TRUE(ids) << ids.error();
  EXPECT_EQ(ids->size(), 1000u);
  EXPECT_EQ(list_render_jobs(queue)->size(), 1001u);
}

// A large queue run to its end writes its whole store far less often than once a job, and the
// store still ends with every outcome; a small one keeps writing at each start and end.
TEST(RenderQueueBatch, ALargeQueueWritesItsStoreTogetherAndEndsWithEveryOutcome) {
  TempDir dir;
  fs::create_directories(dir.path / "out");
  const fs::path store = dir.path / "data" / "render-queue.json";
  std::atomic<std::size_t> ran{0};
  RenderJobExecutor instant = [&](const RenderJob&, const CancelProbe&, const ProgressReport&) {
    ++ran;
    return RenderJobOutcome::done(1);
  };
  auto queue = std::make_shared<RenderQueue>(std::vector<RenderJob>{}, store, instant, 1);
  std::thread(render_queue_dispatcher, queue, RenderQueuePublisher{}, start_detached_thread).detach();
  const std::size_t n = 400;
  ASSERT_TRUE(enqueue_render_jobs(*queue, batch_into(dir.path / "out", "j", n)));
  // The store is written once nothing is left to run; waited for by what it holds.
  std::optional<QueueStore> stored;
  for (int i = 0; i < 3000; ++i) {
    stored = load_queue_store(store);
    if (stored && count_status(stored->jobs, S::Done) == n) break;
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(stored);
  EXPECT_EQ(count_status(stored->jobs, S::Done), n);
  EXPECT_EQ(ran.load(), n);
  {
    std::lock_guard<std::mutex> hold(queue->store_file().writing);
    // One write for the batch and one a second of running at most, against two a job.
    EXPECT_LT(queue->store_file().written_generation, n / 2);
  }
  EXPECT_TRUE(stop_render_queue(*queue, 10s));
}

// At the end of the process the held-back starts and ends are written: the finished job is done
// in the file, the one stopped keeps its running record, the rest stay queued.
TEST(RenderQueueBatch, StoppingWritesWhatALargeQueueHeldBack) {
  TempDir dir;
  fs::create_directories(dir.path / "out");
  const fs::path store = dir.path / "data" / "render-queue.json";
  std::mutex m;
  std::condition_variable cv;
  bool second_started = false;
  RenderJobExecutor exec = [&](const RenderJob& job, const CancelProbe& canceled, const ProgressReport&) {
    if (job.id == "j0") return RenderJobOutcome::done(5);
    {
      std::lock_guard<std::mutex> hold(m);
      second_started = true;
      cv.notify_all();
    }
    while (!canceled()) std::this_thread::sleep_for(1ms);
    return RenderJobOutcome::canceled();
  };
  auto queue = std::make_shared<RenderQueue>(std::vector<RenderJob>{}, store, exec, 1);
  std::thread(render_queue_dispatcher, queue, RenderQueuePublisher{}, start_detached_thread).detach();
  const std::size_t n = kCoalesceFromJobs + 10;
  ASSERT_TRUE(enqueue_render_jobs(*queue, batch_into(dir.path / "out", "j", n)));
  {
    std::unique_lock<std::mutex> hold(m);
    cv.wait(hold, [&] { return second_started; });
  }
  ASSERT_TRUE(stop_render_queue(*queue, 10s));
  auto stored = load_queue_store(store);
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->jobs.size(), n);
  EXPECT_EQ(stored->jobs[0].status, S::Done);
  EXPECT_EQ(stored->jobs[0].bytesWritten, std::optional<std::uint64_t>(5));
  EXPECT_EQ(stored->jobs[1].status, S::Running);
  EXPECT_EQ(count_status(stored->jobs, S::Queued), n - 2);
}

// A store text made by another thread and not yet in the file when the process ends (the
// dispatcher between making it and writing it) is written by the stop all the same.
TEST(RenderQueueBatch, StoppingWritesATextNotYetInTheFile) {
  TempDir dir;
  fs::create_directories(dir.path / "out");
  const fs::path store = dir.path / "data" / "render-queue.json";
  RenderQueue queue({}, store);
  ASSERT_TRUE(enqueue_render_jobs(queue, batch_into(dir.path / "out", "j", kCoalesceFromJobs + 1)));
  {
    auto lock = queue.lock();
    lock->jobs[0].status = S::Done;
    (void)prepare_store_write(*lock);  // made, and never written
  }
  EXPECT_TRUE(stop_render_queue(queue, 1s));
  auto stored = load_queue_store(store);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->jobs[0].status, S::Done);
}

// When the dispatcher's starts and ends go to the file: at once in a small queue; in a large one
// once the first unwritten change is a delay old, the delay growing with a slow whole write.
TEST(RenderQueueBatch, WhenStartsAndEndsAreWritten) {
  using namespace std::chrono;
  const steady_clock::time_point t0{};
  struct Case {
    std::size_t jobs;
    milliseconds last_write;
    milliseconds first, now;  // the first unwritten change and this one, after t0
    bool write_now;
  } cases[] = {
      {kCoalesceFromJobs - 1, 0ms, 0ms, 0ms, true},
      {kCoalesceFromJobs - 1, 5000ms, 0ms, 1ms, true},
      {kCoalesceFromJobs, 0ms, 0ms, 0ms, false},
      {kCoalesceFromJobs, 0ms, 0ms, 999ms, false},
      {kCoalesceFromJobs, 0ms, 0ms, 1000ms, true},
      {10000, 40ms, 0ms, 1000ms, true},      // 20 x 40 ms is under the floor of a second
      {10000, 300ms, 0ms, 5999ms, false},    // 20 x 300 ms
      {10000, 300ms, 0ms, 6000ms, true},
  };
  for (const auto& c : cases) {
    RenderQueueData d;
    d.jobs.resize(c.jobs);
    const auto delay = store_delay(duration_cast<nanoseconds>(c.last_write));
    bool now = note_job_change(d, t0 + c.first, delay);
    if (c.now != c.first) now = note_job_change(d, t0 + c.now, delay);
    EXPECT_EQ(now, c.write_now) << c.jobs << " jobs, last write " << c.last_write.count() << " ms, at " << c.now.count();
    EXPECT_EQ(unstored_due(d, delay), t0 + c.first + duration_cast<steady_clock::duration>(delay));
    (void)prepare_store_write(d);  // no store path: nothing made, every change counts as written
    EXPECT_EQ(unstored_due(d, delay), std::nullopt);
  }
}
