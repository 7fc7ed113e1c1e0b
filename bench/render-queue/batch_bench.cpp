// Large batches through the render queue: one enqueue of N small jobs to distinct files in one
// folder, over a real store file (the check of every output and the store write the answer
// waits for); and the same batch run to its end by the dispatcher with an executor that finishes
// each job at once, so that what is left is the queue's own bookkeeping of every start and end.
// Wall time and the process's CPU seconds, for N of 200, 1,000, 2,000 and 10,000. Last, the
// longest a listing waits while a batch is taken: the store text of the whole queue, made under
// the queue lock (its file is written after the lock is let go).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "export-pipeline/queue_dispatcher.h"
#include "export-pipeline/queue_operations.h"
#include "export-pipeline/queue_store_writes.h"
#include "export-pipeline/render_job.h"
#include "export-pipeline/render_queue.h"

namespace fs = std::filesystem;
namespace ep = export_pipeline;

namespace {
fs::path temp_dir() {
  static fs::path dir = [] {
    char tmpl[] = "/tmp/vornelo-render-batch-bench-XXXXXX";
    return fs::path(::mkdtemp(tmpl));
  }();
  return dir;
}

// The document of a two-second title over a colour, as the interface would send it.
const json::Value& composition() {
  static const json::Value v = json::Value::parse(
      R"({"metadata":{"id":"bench","name":"B","duration":2000000},"scenes":[{"id":"s","name":"S","tracks":{)"
      R"("main":{"type":"video","id":"m","name":"M","elements":[]},"overlay":[{"type":"text","id":"t","name":"T",)"
      R"("elements":[{"type":"text","id":"e","name":"n","startTime":0,"duration":2000000,"params":{"content":)"
      R"("Render queue","fontSize":64,"color":"#ffffff","x":0,"y":0}}]}]}}],"currentSceneId":"s",)"
      R"("settings":{"canvasSize":{"width":160,"height":90},"background":{"type":"color","color":"#3366cc"}}})");
  return v;
}

std::vector<ep::NewRenderJob> batch_of(std::size_t n, const fs::path& out_dir) {
  std::vector<ep::NewRenderJob> batch;
  batch.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    ep::RenderJob j;
    j.id = ep::render_job_id(composition(), 1700000000, i);
    j.project = composition();
    j.sceneId = "s";
    j.config.width = 160;
    j.config.height = 90;
    j.config.fps = {30, 1};
    j.outputPath = (out_dir / ("out-" + std::to_string(i) + ".mp4")).string();
    j.enqueuedAt = 1700000000;
    batch.push_back({std::move(j), false});
  }
  return batch;
}

// A fresh store and output folder for each round.
struct Round {
  fs::path dir;
  explicit Round(int round) : dir(temp_dir() / ("round-" + std::to_string(round))) {
    fs::remove_all(dir);
    fs::create_directories(dir / "out");
  }
  ~Round() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path store() const { return dir / "data" / "render-queue.json"; }
};

void BM_EnqueueBatch(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Round r(round++);
    auto queue = std::make_shared<ep::RenderQueue>(std::vector<ep::RenderJob>{}, r.store());
    auto batch = batch_of(n, r.dir / "out");
    state.ResumeTiming();
    auto ids = ep::enqueue_render_jobs(*queue, std::move(batch));
    if (!ids) state.SkipWithError(ids.error().c_str());
    state.PauseTiming();
    queue.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_EnqueueBatch)
    ->Arg(200)->Arg(1000)->Arg(2000)->Arg(10000)
    ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime()->MeasureProcessCPUTime();

// Enqueue to the last final record: the dispatcher starts each job, the executor ends it at once.
void BM_RunBatchOfInstantJobs(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Round r(round++);
    struct Done {
      std::mutex m;
      std::condition_variable cv;
      std::size_t finished = 0;
    };
    auto done = std::make_shared<Done>();
    ep::RenderJobExecutor instant = [](const ep::RenderJob&, const ep::CancelProbe&, const ep::ProgressReport&) {
      return ep::RenderJobOutcome::done(1);
    };
    auto queue = std::make_shared<ep::RenderQueue>(std::vector<ep::RenderJob>{}, r.store(), instant, 1);
    ep::RenderQueuePublisher on_update = [done](const ep::RenderJobSnapshot& s) {
      if (!s.finishedAt) return;
      std::lock_guard<std::mutex> hold(done->m);
      ++done->finished;
      done->cv.notify_all();
    };
    std::thread([queue, on_update] { ep::render_queue_dispatcher(queue, on_update); }).detach();
    auto batch = batch_of(n, r.dir / "out");
    state.ResumeTiming();
    auto ids = ep::enqueue_render_jobs(*queue, std::move(batch));
    if (!ids) {
      state.SkipWithError(ids.error().c_str());
      break;
    }
    {
      std::unique_lock<std::mutex> hold(done->m);
      done->cv.wait(hold, [&] { return done->finished == n; });
    }
    // The end of the process: whatever the store has not taken yet is written.
    ep::stop_render_queue(*queue, std::chrono::seconds(10));
    state.PauseTiming();
    auto stored = ep::load_queue_store(r.store());
    std::size_t recorded = 0;
    if (stored)
      for (const auto& j : stored->jobs) recorded += j.status == ep::RenderJobStatus::Done;
    if (recorded != n) {
      state.SkipWithError("the store does not hold every job as done");
      break;
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_RunBatchOfInstantJobs)
    ->Arg(200)->Arg(1000)->Arg(2000)->Arg(10000)
    ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime()->MeasureProcessCPUTime();
void BM_StoreTextUnderTheLock(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<ep::RenderJob> jobs;
  for (auto& b : batch_of(n, temp_dir() / "out")) jobs.push_back(std::move(b.job));
  ep::RenderQueueData d;
  d.jobs = std::move(jobs);
  d.store_path = temp_dir() / "unused.json";
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto w = ep::prepare_store_write(d);
    bytes = w.text.size();
    benchmark::DoNotOptimize(w.text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_StoreTextUnderTheLock)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
}  // namespace

BENCHMARK_MAIN();
