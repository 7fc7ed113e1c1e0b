// The edit road's JSON cost on a generated project of 10,000 elements: text → Doc → Project →
// text, with nlohmann's own parse and dump of the same text as the reference.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "json/json.h"
#include "project-model/fixtures.h"
#include "project-model/project.h"

namespace {

// Built on the first call and kept for the whole run. The arguments are fixed, so the benchmarks
// here, nlohmann's included, work from one and the same text.
const std::string& text() {
  static const std::string t = project_model::generate_project_json(10000, 42);
  return t;
}

// Called after the timed loop, when iterations() holds the final count. The rate counts bytes of
// the generated text even where a benchmark writes JSON instead of reading it, so all rates share
// one base: 3 rounds count as 3 times text().size().
void set_bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
  state.counters["bytes"] = static_cast<double>(text().size());
}

// The Doc lives inside the loop body, so freeing it is timed along with the parse.
void TextToDoc(benchmark::State& state) {
  for (auto _ : state) {
    auto doc = json::Doc::parse(text());
    benchmark::DoNotOptimize(doc);
  }
  set_bytes(state);
}
BENCHMARK(TextToDoc)->Unit(benchmark::kMillisecond);

void DocToProject(benchmark::State& state) {
  auto doc = json::Doc::parse(text());
  // An error reported before the loop makes the loop run no rounds, so an empty doc is never
  // dereferenced below.
  if (!doc) state.SkipWithError("parse failed");
  for (auto _ : state) {
    auto p = project_model::read_project(doc->root());
    if (!p) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(p);
  }
  set_bytes(state);
}
BENCHMARK(DocToProject)->Unit(benchmark::kMillisecond);

// Both reading steps come before the loop, so the time covers only the writing, with the
// allocation and release of the output string.
void ProjectToText(benchmark::State& state) {
  auto doc = json::Doc::parse(text());
  auto p = project_model::read_project(doc->root());
  if (!p) state.SkipWithError("read failed");
  for (auto _ : state) {
    std::string out = project_model::project_to_text(*p);
    benchmark::DoNotOptimize(out);
  }
  set_bytes(state);
}
BENCHMARK(ProjectToText)->Unit(benchmark::kMillisecond);

// The whole road of one edit's document: text → Doc → Project → text.
void TextToProjectToText(benchmark::State& state) {
  for (auto _ : state) {
    auto doc = json::Doc::parse(text());
    auto p = project_model::read_project(doc->root());
    if (!p) state.SkipWithError("read failed");
    std::string out = project_model::project_to_text(*p);
    benchmark::DoNotOptimize(out);
  }
  set_bytes(state);
}
BENCHMARK(TextToProjectToText)->Unit(benchmark::kMillisecond);

// The Value road (deserialize_project_from_ref on a Value copy of the Doc).
void ValueToProject(benchmark::State& state) {
  auto doc = json::Doc::parse(text());
  // The copy is made once, outside the timed loop, so its cost stays out of the result.
  json::Value v = doc->root().copy();
  for (auto _ : state) {
    auto p = project_model::deserialize_project_from_ref(v);
    benchmark::DoNotOptimize(p);
  }
  set_bytes(state);
}
BENCHMARK(ValueToProject)->Unit(benchmark::kMillisecond);

void ReferenceNlohmannParse(benchmark::State& state) {
  for (auto _ : state) {
    auto j = nlohmann::json::parse(text());
    benchmark::DoNotOptimize(j);
  }
  set_bytes(state);
}
BENCHMARK(ReferenceNlohmannParse)->Unit(benchmark::kMillisecond);

void ReferenceNlohmannDump(benchmark::State& state) {
  // nlohmann's parse throws on bad text instead of returning an empty result, so there is nothing
  // to check here.
  auto j = nlohmann::json::parse(text());
  for (auto _ : state) {
    std::string out = j.dump();
    benchmark::DoNotOptimize(out);
  }
  set_bytes(state);
}
BENCHMARK(ReferenceNlohmannDump)->Unit(benchmark::kMillisecond);

void ReferenceNlohmannParseDump(benchmark::State& state) {
  for (auto _ : state) {
    // The parsed tree is a temporary that is destroyed at the end of this statement, so its
    // teardown is timed too, as in TextToProjectToText.
    std::string out = nlohmann::json::parse(text()).dump();
    benchmark::DoNotOptimize(out);
  }
  set_bytes(state);
}
BENCHMARK(ReferenceNlohmannParseDump)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
