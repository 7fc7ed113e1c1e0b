// The JSON layer on a document shaped like a large project: many small objects with short keys,
// ids, tick integers, floats and nested parameter maps.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "json/json.h"

namespace {

// Builds one synthetic project text, keeps it for the life of the process, and times reading it,
// copying it out of the parsed document and writing it back. Parse, copy and write are timed apart
// for json::Doc and json::Value, while the nlohmann benchmark does parse and dump in one pass, so
// its figure stands against a parse plus a write. The benchmarks fetch the text through document()
// before their loops, so they can run alone or in a different order and the building is not timed.
std::string make_document(int elements) {
  std::mt19937_64 rng(7);
  std::string s = "{\"elements\":[";
  for (int i = 0; i < elements; ++i) {
    if (i) s += ',';
    s += "{\"type\":\"video\",\"id\":\"4f0c2a1e-7b3d-4c9a-9e21-";
    // The large base keeps the last group at twelve digits, as in a UUID: element 42 ends in
    // 100000000042.
    s += std::to_string(100000000000 + i);
    s += "\",\"name\":\"Clip ";
    s += std::to_string(i);
    // The LL suffix makes the product 64-bit; in int it would overflow from element 2,148 on.
    s += "\",\"startTime\":" + std::to_string(i * 1000000LL) + ",\"duration\":" +
         std::to_string(1000000 + rng() % 5000000) + ",\"trimStart\":0,\"trimEnd\":0,";
    s += "\"mediaId\":\"media-" + std::to_string(rng() % 1000) + "\",\"muted\":false,\"hidden\":false,";
    s += "\"params\":{\"opacity\":" + std::to_string((rng() % 100) / 100.0) +
         ",\"transform.positionX\":" + std::to_string(static_cast<int>(rng() % 1920) - 960) +
         ",\"blendMode\":\"normal\",\"editor.groupId\":\"g\"},";
    s += "\"effects\":[{\"id\":\"e" + std::to_string(i) +
         "\",\"type\":\"blur\",\"params\":{\"radius\":4.5},\"enabled\":true}],";
    s += "\"animations\":{\"channels\":{\"opacity\":{\"keys\":[{\"id\":\"k1\",\"time\":0,\"value\":0.0},"
         "{\"id\":\"k2\",\"time\":500000,\"value\":1.0}]}}}}";
  }
  s += "]}";
  return s;
}

const std::string& document() {
  static const std::string doc = make_document(10000);
  return doc;
}

void BM_DocParse(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto doc = json::Doc::parse(text);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DocParse)->Unit(benchmark::kMillisecond);

void BM_DocCopyToValue(benchmark::State& state) {
  auto doc = json::Doc::parse(document());
  for (auto _ : state) {
    json::Value v = doc->root().copy();
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_DocCopyToValue)->Unit(benchmark::kMillisecond);

void BM_WriteDocNode(benchmark::State& state) {
  auto doc = json::Doc::parse(document());
  for (auto _ : state) {
    std::string out = json::to_text(doc->root());
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_WriteDocNode)->Unit(benchmark::kMillisecond);

void BM_WriteValue(benchmark::State& state) {
  // The parsed document is a temporary that dies at the end of this statement, so the copied value
  // has to stand on its own.
  json::Value v = json::Doc::parse(document())->root().copy();
  for (auto _ : state) {
    std::string out = json::to_text(v);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_WriteValue)->Unit(benchmark::kMillisecond);

void BM_NlohmannParseDump(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto v = nlohmann::json::parse(text);
    std::string out = v.dump();
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_NlohmannParseDump)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
