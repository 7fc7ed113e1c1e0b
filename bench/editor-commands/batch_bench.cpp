// One editor_apply_command holding a batch of n commands of one kind, on a small project: what
// a script or the assistant sends when it edits in bulk. The cost should grow about linearly
// with n (the window waits for it).

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "editor-commands/commands.h"
#include "json/json.h"

namespace {

constexpr long long kLong = 1'000'000'000'000;  // the element the edits work on: 11.6 days

// The text track t1 holds x1 (the element the keyframes go to) and, for the splits, the n
// elements c0..c(n-1) of a second each, two seconds apart, after it. (Cutting one element n
// times would not do: each cut lengthens its name, so the answer itself grows with n^2.)
std::string project(long long pieces = 0) {
  std::string cut;
  for (long long i = 0; i < pieces; ++i) {
    cut += R"(,{"type":"text","id":"c)" + std::to_string(i) + R"(","name":"C","startTime":)" +
           std::to_string(kLong + i * 2'000'000) + R"(,"duration":1000000,"params":{"content":"c"}})";
  }
  return R"({"metadata":{"id":"p1","name":"P","duration":0,"createdAt":"c","updatedAt":"u"},"currentSceneId":"s1",)"
         R"("version":1,"settings":{"fps":{"numerator":30,"denominator":1},"canvasSize":{"width":1920,"height":1080},)"
         R"("background":{"type":"color","color":"#000000"}},"scenes":[{"id":"s1","name":"One","isMain":true,)"
         R"("createdAt":"c","updatedAt":"u","bookmarks":[],"tracks":{"overlay":[{"type":"text","id":"t1","name":"T",)"
         R"("elements":[{"type":"text","id":"x1","name":"Title","startTime":0,"duration":)" +
         std::to_string(kLong) + R"(,"params":{"content":"Hi"}})" + cut + R"(]}],)"
         R"("main":{"type":"video","id":"main","name":"Main","elements":[]},"audio":[]}}]})";
}

std::string item(int kind, long long i, long long n) {
  switch (kind) {
    case 0:
      return R"({"type":"addBookmark","payload":{"time":)" + std::to_string((i * 7919) % n * 1'000'000) + "}}";
    case 1:
      return R"({"type":"addText","payload":{"startTime":)" + std::to_string(i * 2'000'000) +
             R"(,"duration":1000000,"content":"t)" + std::to_string(i) + "\"}}";
    case 2:  // each c element cut in its middle, in a shuffled order
    {
      const long long c = (i * 7919) % n;
      return R"({"type":"splitElements","payload":{"elements":[{"trackId":"t1","elementId":"c)" +
             std::to_string(c) + R"("}],"splitTime":)" + std::to_string(kLong + c * 2'000'000 + 500'000) +
             R"(,"retainSide":"both"}})";
    }
    default:
      return R"({"type":"addKeyframe","payload":{"trackId":"t1","elementId":"x1","propertyPath":"opacity","time":)" +
             std::to_string(((i * 7919) % n) * 1000) + R"(,"value":0.5}})";
  }
}

std::string batch_request(int kind, long long n) {
  std::string r = R"({"args":{"project":)" + project(kind == 2 ? n : 0) + R"(,"command":{"type":"batch","payload":{"commands":[)";
  for (long long i = 0; i < n; ++i) {
    if (i) r += ',';
    r += item(kind, i, n);
  }
  return r + "]}}}}";
}

void BM_Batch(benchmark::State& state, int kind) {
  const std::string request = batch_request(kind, state.range(0));
  auto once = [&] {
    editor_commands::EditorState editor;
    auto doc = json::Doc::parse(request);
    if (!doc) throw std::runtime_error(doc.error());
    auto r = editor_commands::invoke(editor, "editor_apply_command", doc->root(), doc->text());
    if (!r) throw std::runtime_error(r.error());
    benchmark::DoNotOptimize(r->size());
  };
  once();  // the largest sizes run once or twice: not timed on memory the process never used
  for (auto _ : state) once();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

#define BATCH(name, kind)                                                                  \
  void BM_Batch##name(benchmark::State& s) { BM_Batch(s, kind); }                          \
  BENCHMARK(BM_Batch##name)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond) \
      ->MinTime(0.2)

BATCH(AddBookmark, 0);
BATCH(AddText, 1);
BATCH(SplitElements, 2);
BATCH(AddKeyframe, 3);

}  // namespace
