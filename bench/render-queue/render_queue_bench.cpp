// The render queue against its peers in the same run: three 1280 x 720 exports of 60 frames on
// the GPU renderer through the queue (enqueue to the last final record) against the same three
// run directly one after another; one persist of a queue of 100 jobs that each hold a 1 MB
// project against a bare pretty dump of the same value; and the cost of one progress report
// (lock, snapshot, compact text, a recording sink), which runs once per frame.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "commands/export_commands.h"
#include "export-pipeline/queue_dispatcher.h"
#include "export-pipeline/queue_operations.h"
#include "export-pipeline/queued_export.h"
#include "export-pipeline/render_job.h"
#include "export-pipeline/render_queue.h"

namespace fs = std::filesystem;
namespace ep = export_pipeline;

namespace {
fs::path temp_dir() {
  static fs::path dir = [] {
    char tmpl[] = "/tmp/vornelo-render-queue-bench-XXXXXX";
    return fs::path(::mkdtemp(tmpl));
  }();
  return dir;
}

// A project document of about 1 MB: elements with text and numeric parameters.
json::Value big_project(int seed) {
  json::Value elements = json::Value::array();
  for (int i = 0; elements.dump().size() < 1'000'000 && i < 100000; i += 1) {
    for (int k = 0; k < 200; ++k, ++i) {
      json::Value e = json::Value::object();
      e["id"] = "element-" + std::to_string(seed) + "-" + std::to_string(i);
      e["type"] = "text";
      e["startTime"] = i * 40000;
      e["duration"] = 2000000;
      e["params"] = {{"content", "Title number " + std::to_string(i)}, {"x", 0.25 * i}, {"y", 0.5}};
      elements.push_back(std::move(e));
    }
  }
  json::Value p = json::Value::object();
  p["metadata"] = {{"id", "bench-" + std::to_string(seed)}, {"duration", 60000000}};
  p["scenes"] = json::Value::array({{{"id", "s1"}, {"elements", std::move(elements)}}});
  return p;
}

std::vector<ep::RenderJob> hundred_jobs() {
  std::vector<ep::RenderJob> jobs;
  for (int i = 0; i < 100; ++i) {
    ep::RenderJob j;
    j.id = "render-bench-" + std::to_string(i);
    j.project = big_project(i);
    j.config.width = 1280;
    j.config.height = 720;
    j.config.fps = {30, 1};
    j.outputPath = "/tmp/out-" + std::to_string(i) + ".mp4";
    j.enqueuedAt = 1700000000;
    jobs.push_back(std::move(j));
  }
  return jobs;
}

const std::vector<ep::RenderJob>& jobs() {
  static std::vector<ep::RenderJob> j = hundred_jobs();
  return j;
}

// A small composition: a colour background and a text over the whole two seconds.
json::Value composition() {
  return json::Value::parse(
      R"({"metadata":{"id":"bench","name":"B","duration":2000000},"scenes":[{"id":"s","name":"S","tracks":{)"
      R"("main":{"type":"video","id":"m","name":"M","elements":[]},"overlay":[{"type":"text","id":"t","name":"T",)"
      R"("elements":[{"type":"text","id":"e","name":"n","startTime":0,"duration":2000000,"params":{"content":)"
      R"("Render queue","fontSize":64,"color":"#ffffff","x":0,"y":0}}]}]}}],"currentSceneId":"s",)"
      R"("settings":{"canvasSize":{"width":1280,"height":720},"background":{"type":"color","color":"#3366cc"}}})");
}

ep::RenderJob export_job(int i) {
  ep::RenderJob j;
  j.id = "render-bench-" + std::to_string(i);
  j.project = composition();
  j.sceneId = "s";
  j.config.width = 1280;
  j.config.height = 720;
  j.config.fps = {30, 1};
  j.config.quality = ep::ExportQuality::Medium;
  j.outputPath = (temp_dir() / ("out-" + std::to_string(i) + ".mp4")).string();
  return j;
}

void BM_ThreeExportsDirect(benchmark::State& state) {
  auto factory = desktop::default_export_renderer_factory();
  for (auto _ : state) {
    for (int i = 0; i < 3; ++i) {
      auto r = ep::run_queued_export(export_job(i), factory, [] { return false; }, [](const ep::RenderProgress&) {});
      if (!r) state.SkipWithError(r.error().text().c_str());
    }
  }
}
BENCHMARK(BM_ThreeExportsDirect)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ThreeExportsThroughTheQueue(benchmark::State& state) {
  auto factory = desktop::default_export_renderer_factory();
  for (auto _ : state) {
    auto queue = std::make_shared<ep::RenderQueue>(std::vector<ep::RenderJob>{}, std::nullopt,
                                                   ep::queued_export_executor([factory] { return factory; }), 1);
    struct Done {
      std::mutex m;
      std::condition_variable cv;
      int finished = 0;
      std::string error;
    };
    auto done = std::make_shared<Done>();
    ep::RenderQueuePublisher on_update = [done](const ep::RenderJobSnapshot& s) {
      std::string text = ep::render_job_snapshot_text(s);  // what the interface would be sent
      benchmark::DoNotOptimize(text.data());
      if (!s.finishedAt) return;
      std::lock_guard<std::mutex> hold(done->m);
      ++done->finished;
      if (s.error) done->error = *s.error;
      done->cv.notify_all();
    };
    std::thread([queue, on_update] { ep::render_queue_dispatcher(queue, on_update); }).detach();
    for (int i = 0; i < 3; ++i) {
      auto j = export_job(i);
      j.enqueuedAt = ep::unix_seconds_now();
      ep::enqueue_render_job(*queue, std::move(j), false);
    }
    std::unique_lock<std::mutex> hold(done->m);
    done->cv.wait(hold, [&] { return done->finished == 3; });
    if (!done->error.empty()) state.SkipWithError(done->error.c_str());
  }
}
BENCHMARK(BM_ThreeExportsThroughTheQueue)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_PersistQueueOf100BigJobs(benchmark::State& state) {
  const auto& j = jobs();
  std::optional<fs::path> path = temp_dir() / "render-queue.json";
  for (auto _ : state) ep::persist_render_queue(j, path);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(*path)));
}
BENCHMARK(BM_PersistQueueOf100BigJobs)->Unit(benchmark::kMillisecond);

// The peer: the same value as one free JSON value, dumped pretty, not written.
void BM_PrettyDumpOfTheSameValue(benchmark::State& state) {
  auto text = ep::queue_store_text(jobs());
  json::Value v = json::Value::parse(text);
  for (auto _ : state) {
    std::string out = v.dump(2);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PrettyDumpOfTheSameValue)->Unit(benchmark::kMillisecond);

void BM_ProgressReport(benchmark::State& state) {
  // A queue of ten jobs, the last one running, with a big project it never copies.
  std::vector<ep::RenderJob> q(jobs().begin(), jobs().begin() + 10);
  auto queue = std::make_shared<ep::RenderQueue>(std::move(q), std::nullopt);
  const std::string id = "render-bench-9";
  std::vector<std::string> sink;
  sink.reserve(1 << 16);
  ep::RenderQueuePublisher record = [&sink](const ep::RenderJobSnapshot& s) {
    if (sink.size() == sink.capacity()) sink.clear();
    sink.push_back(ep::render_job_snapshot_text(s));
  };
  std::uint64_t i = 0;
  for (auto _ : state) {
    ep::update_render_job_status(*queue, id, record, ep::RenderProgress::frame(i % 60, 60, 0, double(i % 60 + 1) / 60));
    ++i;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ProgressReport);
}  // namespace

BENCHMARK_MAIN();
