// Reading and writing one batch of 10,000 mixed editor commands, in commands per second.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "editor-protocol/io.h"
#include "json/json.h"

namespace {

// Measures the command protocol on one large generated batch in three ways: JSON text to typed
// command, already parsed document to typed command, and typed command back to text. The batch
// cycles through the samples below and is built once, so the benchmarks share the same input. The
// gap between the first two figures is roughly the cost of the JSON parse, since both make the
// same deserialize call. Rates count the 10,000 outer commands; the two commands inside the sample
// that is itself a batch are not added.
constexpr int kCommands = 10000;

// One command of every kind, in both forms, with the payload shapes the interface sends.
const char* const kSamples[] = {
    R"({"type":"insertElement","payload":{"element":{"type":"video","startTime":1000000,"duration":5000000,"mediaId":"media-42"},"placement":{"mode":"preferIndex","track_index":2,"hover_direction":"above","vertical_drag_direction":"up","create_new_track_only":false,"track_type":"video"}}})",
    R"({"type":"addText","payload":{"trackId":"track-text-1","startTime":0,"duration":240000,"content":"Hello world","style":{"fontSize":48,"color":"#ffffff","shadow":{"x":2.5,"y":2.5}}}})",
    R"({"type":"splitElements","payload":{"elements":[{"trackId":"t1","elementId":"e1"},{"trackId":"t2","elementId":"e2"}],"splitTime":2400000,"retainSide":"both"}})",
    R"({"type":"deleteElements","payload":{"elements":[{"trackId":"t1","elementId":"e7"}]}})",
    R"(["duplicateElements",{"elements":[["t1","e3"]]}])",
    R"({"type":"moveElements","payload":{"moves":[{"sourceTrackId":"t1","targetTrackId":"new-1","elementId":"e1","newStartTime":3000000}],"createTracks":[{"id":"new-1","type":"video","index":0}]}})",
    R"({"type":"trimElement","payload":{"trackId":"t1","elementId":"e1","trimStart":100000,"trimEnd":200000,"startTime":50000}})",
    R"({"type":"fadeElement","payload":{"trackId":"t1","elementId":"e1","duration":500000,"direction":"out"}})",
    R"({"type":"changeSpeed","payload":{"trackId":"t1","elementId":"e1","speed":1.5}})",
    R"(["reverseClip",["t1","e1"]])",
    R"({"type":"slipClip","payload":{"trackId":"t1","elementId":"e1","offsetTicks":-250000}})",
    R"({"type":"rollEdit","payload":{"trackId":"t1","elementId":"e1","secondElementId":"e2","offsetTicks":120000}})",
    R"({"type":"setSpeedCurve","payload":{"trackId":"t1","elementId":"e1","rate":1.0,"speedRamp":[{"time":0.0,"speed":1.0},{"time":0.5,"speed":3.0,"ease":[0.42,0.0,0.58,1.0]},{"time":1.0,"speed":1.0}],"maintainPitch":true}})",
    R"({"type":"updateElements","payload":{"updates":[{"trackId":"t1","elementId":"e1","startTime":0},{"trackId":"t1","elementId":"e2","duration":900000}]}})",
    R"({"type":"batch","payload":{"commands":[{"type":"addBookmark","payload":{"time":90000}},["closeGap",["t1"]]]}})",
    R"({"type":"addBookmark","payload":{"time":90000}})",
    R"({"type":"removeBookmark","payload":{"time":90000}})",
    R"({"type":"renameBookmark","payload":{"time":90000,"note":"chorus starts"}})",
    R"({"type":"moveBookmark","payload":{"fromTime":90000,"toTime":180000}})",
    R"({"type":"applyEffect","payload":{"trackId":"t1","elementId":"e1","effectType":"gaussianBlur","params":{"radius":12,"quality":"high"}}})",
    R"({"type":"removeEffect","payload":{"trackId":"t1","elementId":"e1","effectId":"fx-1"}})",
    R"({"type":"addKeyframe","payload":{"trackId":"t1","elementId":"e1","propertyPath":"transform.positionX","time":500000,"value":-120.5,"keyframeId":"k1"}})",
    R"({"type":"removeKeyframe","payload":{"trackId":"t1","elementId":"e1","propertyPath":"opacity","keyframeId":"k2"}})",
    R"({"type":"setElementMuted","payload":{"trackId":"t1","elementId":"e1","muted":true}})",
    R"({"type":"setElementLoop","payload":{"trackId":"t1","elementId":"e1","enabled":false}})",
    R"({"type":"freezeFrame","payload":{"trackId":"t1","elementId":"e1","sourceTimeSeconds":3.25,"holdDurationSeconds":2.0}})",
    R"({"type":"detachAudio","payload":{"trackId":"t1","elementId":"e1"}})",
    R"({"type":"closeGap","payload":{"trackId":"t1"}})",
    R"({"type":"soloTrack","payload":{"trackId":"t2"}})",
    R"({"type":"lockTrack","payload":{"trackId":"t2","locked":true}})",
    R"({"type":"groupElements","payload":{"elements":[{"trackId":"t1","elementId":"e1"},{"trackId":"t2","elementId":"e2"}]}})",
    R"({"type":"ungroupElements","payload":{"elementId":"e1","trackId":"t1"}})",
    R"({"type":"alignElements","payload":{"elements":[{"trackId":"t1","elementId":"e1"}],"alignment":"start"}})",
    R"({"type":"addScene","payload":{"name":"Intro","afterSceneId":"scene-1"}})",
    R"({"type":"deleteScene","payload":{"sceneId":"scene-2"}})",
    R"({"type":"renameScene","payload":{"sceneId":"scene-1","name":"Opening"}})",
    R"({"type":"setActiveScene","payload":{"sceneId":"scene-1"}})",
    R"({"type":"updateProjectSettings","payload":{"fps":{"numerator":30000,"denominator":1001},"canvasSize":{"width":1920,"height":1080},"canvasSizeMode":"preset","background":{"type":"blur","blurIntensity":8.0}}})",
};

// Builds one outer batch by joining samples with commas, in a fixed order, so each run of the
// program measures the same text.
std::string batch_text() {
  std::string text = R"({"type":"batch","payload":{"commands":[)";
  // Taken from the array itself, so a sample added or removed changes the mix without another edit
  // here.
  constexpr int n = sizeof kSamples / sizeof kSamples[0];
  for (int i = 0; i < kCommands; ++i) {
    if (i) text += ',';
    // With 38 samples, 10,000 commands make 263 full rounds (9,994) and 6 more, so the first six
    // samples occur 264 times and the others 263. Reordering the list therefore shifts the mix
    // slightly.
    text += kSamples[i % n];
  }
  text += "]}}";
  return text;
}

// The function-local static is built on the first call and lives until the program exits, so the
// returned reference stays valid for each benchmark that uses it.
const std::string& text() {
  static const std::string t = batch_text();
  return t;
}

// The document and the command are both locals of the loop body, so their destruction is timed
// along with parsing and reading.
void BM_ParseAndReadBatch(benchmark::State& state) {
  for (auto _ : state) {
    auto doc = json::Doc::parse(text());
    auto cmd = editor_protocol::deserialize_editor_command(doc->root());
    // A sample the reader rejects ends the run with the reader's own message, instead of reporting
    // a time for a failed read.
    if (!cmd) state.SkipWithError(cmd.error().c_str());
    benchmark::DoNotOptimize(cmd);
  }
  state.SetItemsProcessed(state.iterations() * kCommands);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text().size()));
}
BENCHMARK(BM_ParseAndReadBatch)->Unit(benchmark::kMillisecond);

// The parse stays outside the loop, and the document outlives it because every iteration reads
// from the same root. Freeing the command is still part of the timed work.
void BM_ReadParsedBatch(benchmark::State& state) {
  auto doc = json::Doc::parse(text());
  for (auto _ : state) {
    auto cmd = editor_protocol::deserialize_editor_command(doc->root());
    benchmark::DoNotOptimize(cmd);
  }
  state.SetItemsProcessed(state.iterations() * kCommands);
}
BENCHMARK(BM_ReadParsedBatch)->Unit(benchmark::kMillisecond);

// Parse and read are done once as setup; only serialization of the same command is timed.
void BM_WriteBatch(benchmark::State& state) {
  auto doc = json::Doc::parse(text());
  auto cmd = editor_protocol::deserialize_editor_command(doc->root());
  std::string out;
  for (auto _ : state) {
    // Clearing drops the last text but in practice keeps the string's capacity, so iterations
    // after the first hardly pay for growing the buffer.
    out.clear();
    editor_protocol::serialize_editor_command(out, *cmd);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kCommands);
  // Bytes are those of the text last written, not of the input, whose length can differ: the
  // samples mix the object and array forms.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(out.size()));
}
BENCHMARK(BM_WriteBatch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
