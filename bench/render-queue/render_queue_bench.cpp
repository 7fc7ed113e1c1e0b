// The render queue against its peers in the same run: one persist of a queue of 100 jobs that
// each hold a 1 MB project against a bare pretty dump of the same value, and the cost of one
// progress report (lock, snapshot, compact text, a recording sink), which runs once per frame.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "export-pipeline/queue_dispatcher.h"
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
jsonio::Value big_project(int seed) {
  jsonio::Value elements = jsonio::Value::array();
  for (int i = 0; elements.dump().size() < 1'000'000 && i < 100000; i += 1) {
    for (int k = 0; k < 200; ++k, ++i) {
      jsonio::Value e = jsonio::Value::object();
      e["id"] = "element-" + std::to_string(seed) + "-" + std::to_string(i);
      e["type"] = "text";
      e["startTime"] = i * 40000;
      e["duration"] = 2000000;
      e["params"] = {{"content", "Title number " + std::to_string(i)}, {"x", 0.25 * i}, {"y", 0.5}};
      elements.push_back(std::move(e));
    }
  }
  jsonio::Value p = jsonio::Value::object();
  p["metadata"] = {{"id", "bench-" + std::to_string(seed)}, {"duration", 60000000}};
  p["scenes"] = jsonio::Value::array({{{"id", "s1"}, {"elements", std::move(elements)}}});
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
  jsonio::Value v = jsonio::Value::parse(text);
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
