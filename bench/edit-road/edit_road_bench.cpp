// The edit road as the window runs it, on generated projects, beside simdjson's parse of the same
// text in the same run:
//   warm: the request sends back the text of the last answer (the page keeps it verbatim);
//   cold: every request carries a document never seen (generated projects of other seeds);
//   undo and redo as the page calls them;
//   the pieces of the cold road: parse, Doc -> Project (freeing apart), write, freeing;
//   held memory: the history's chunks after a hundred edits, and the kept typed project.
// After the run, the ratios the edit road is judged by are printed.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <simdjson.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "editor-commands/apply.h"
#include "editor-commands/commands.h"
#include "json/json.h"
#include "project-model/fixtures.h"

namespace {
// Heap bytes in use (the benchmark runs on one thread, so in the main arena or mapped apart):
// memory held, without resident-set noise.
long long heap_in_use() {
  struct mallinfo2 m = mallinfo2();
  return static_cast<long long>(m.uordblks + m.hblkhd);
}

// Page faults of the process so far: fresh memory that a request touches costs one a page.
long page_faults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt + u.ru_majflt;
}
}  // namespace

namespace {

using editor_commands::EditorState;

struct Doc {
  std::string text;     // the generated document
  std::string mute[2];  // commands turning one element's mute off and on
};

// The generated project of `elements` elements and this seed, with commands on its first
// visual element of the active scene.
const Doc& generated(std::size_t elements, std::uint64_t seed) {
  static std::map<std::pair<std::size_t, std::uint64_t>, Doc> cache;
  auto key = std::make_pair(elements, seed);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  Doc d;
  project_model::Project p = project_model::generate_project(elements, seed);
  d.text = project_model::project_to_text(p);
  std::string track, element;
  for (const auto& s : p.scenes) {
    if (s.id != p.currentSceneId) continue;
    for (const auto& e : s.tracks.main.elements()) {
      if (element.empty() && e.visual()) track = s.tracks.main.id(), element = e.id();
    }
  }
  if (element.empty()) throw std::runtime_error("no visual element on the main track");
  for (int on = 0; on < 2; ++on) {
    d.mute[on] = "{\"type\":\"setElementMuted\",\"payload\":{\"trackId\":\"" + track +
                 "\",\"elementId\":\"" + element + "\",\"muted\":" + (on ? "true" : "false") + "}}";
  }
  return cache.emplace(key, std::move(d)).first->second;
}

std::size_t elements_of(const benchmark::State& st) { return static_cast<std::size_t>(st.range(0)); }

// The request as the page builds it around the document text it keeps.
std::string request(std::string_view doc, const std::string& command) {
  std::string r;
  r.reserve(doc.size() + command.size() + 40);
  r.append("{\"args\":{\"project\":").append(doc).append(",\"command\":").append(command);
  return r.append("}}");
}

// The "project" text of an answer, exactly as it came (it is the answer's first member).
std::string_view answer_project(const std::string& answer) {
  const std::size_t begin = sizeof("{\"project\":") - 1;
  std::size_t end = answer.rfind(",\"selection\":");
  if (end == std::string::npos) end = answer.rfind(",\"canUndo\":");
  return std::string_view(answer).substr(begin, end - begin);
}

std::string call(EditorState& state, std::string_view name, const std::string& text) {
  auto r = editor_commands::invoke_text(state, name, text);
  if (!r) throw std::runtime_error(r.error());
  return std::move(*r);
}

void set_bytes(benchmark::State& st, std::size_t bytes) {
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * bytes));
  st.counters["project_MB"] = static_cast<double>(bytes) / 1e6;
}

// The page's loop: each request sends back the document text of the last answer.
void BM_WarmEdit(benchmark::State& st) {
  const Doc& d = generated(elements_of(st), 42);
  EditorState state;
  std::string answer = call(state, "editor_apply_command", request(d.text, d.mute[1]));
  int on = 0;
  for (int i = 0; i < 4; ++i, on ^= 1)  // to the steady state, as in BM_ColdEdit
    answer = call(state, "editor_apply_command", request(answer_project(answer), d.mute[on]));
  long faults = 0;
  for (auto _ : st) {
    st.PauseTiming();
    std::string text = request(answer_project(answer), d.mute[on]);
    on ^= 1;
    const long before = page_faults();
    st.ResumeTiming();
    answer = call(state, "editor_apply_command", text);
    st.PauseTiming();
    faults += page_faults() - before;
    st.ResumeTiming();
  }
  st.counters["faults_per_edit"] = static_cast<double>(faults) / static_cast<double>(st.iterations());
  set_bytes(st, d.text.size());
}

// Documents never seen before: generated projects of other seeds, one after the other.
void BM_ColdEdit(benchmark::State& st) {
  constexpr int kDocs = 4;
  std::vector<std::string> texts;
  for (int i = 0; i < kDocs; ++i) {
    const Doc& d = generated(elements_of(st), 100 + i);
    texts.push_back(request(d.text, d.mute[1]));
  }
  EditorState state;
  std::size_t i = 0;
  // The heap grows to its steady size over the first rounds (history, kept projects); those
  // first requests are not what an editing session pays.
  for (; i < 2 * kDocs; ++i) call(state, "editor_apply_command", texts[i % kDocs]);
  const long faults = page_faults();
  for (auto _ : st) benchmark::DoNotOptimize(call(state, "editor_apply_command", texts[i++ % kDocs]));
  st.counters["faults_per_edit"] = static_cast<double>(page_faults() - faults) / static_cast<double>(st.iterations());
  set_bytes(st, generated(elements_of(st), 100).text.size());
}

// Undo and redo as the page calls them, after a hundred edits on the page's loop.
void undo_redo(benchmark::State& st, bool undo) {
  const Doc& d = generated(elements_of(st), 42);
  EditorState state;
  std::string answer = call(state, "editor_apply_command", request(d.text, d.mute[1]));
  for (int i = 0; i < 100; ++i) {
    answer = call(state, "editor_apply_command", request(answer_project(answer), d.mute[i & 1]));
  }
  auto project_id = [&] {
    auto doc = json::Doc::parse(d.text);
    return std::string(doc->root().find("metadata")->find("id")->s());
  }();
  const std::string args = "{\"args\":{\"projectId\":\"" + project_id + "\"}}";
  const char* forward = undo ? "editor_undo" : "editor_redo";
  const char* back = undo ? "editor_redo" : "editor_undo";
  if (!undo) {
    for (int i = 0; i < 100; ++i) call(state, "editor_undo", args);
  }
  int left = 100;
  for (auto _ : st) {
    if (left == 0) {
      st.PauseTiming();
      for (int i = 0; i < 100; ++i) call(state, back, args);
      left = 100;
      st.ResumeTiming();
    }
    benchmark::DoNotOptimize(call(state, forward, args));
    --left;
  }
  set_bytes(st, d.text.size());
}
void BM_Undo(benchmark::State& st) { undo_redo(st, true); }
void BM_Redo(benchmark::State& st) { undo_redo(st, false); }

// The pieces of the cold road.
void BM_Parse(benchmark::State& st) {
  const Doc& d = generated(elements_of(st), 42);
  for (auto _ : st) {
    auto doc = json::Doc::parse(std::string_view(d.text));
    benchmark::DoNotOptimize(doc);
  }
  set_bytes(st, d.text.size());
}

void BM_DocToProject(benchmark::State& st) {
  const Doc& d = generated(elements_of(st), 42);
  auto doc = json::Doc::parse(std::string_view(d.text));
  for (auto _ : st) {
    auto p = std::make_unique<json::Result<project_model::Project>>(
        project_model::read_project(doc->root()));
    if (!*p) st.SkipWithError("read failed");
    st.PauseTiming();
    p.reset();  // freeing is measured apart
    st.ResumeTiming();
  }
  set_bytes(st, d.text.size());
}

void BM_ProjectFree(benchmark::State& st) {
  const Doc& d = generated(elements_of(st), 42);
  auto doc = json::Doc::parse(std::string_view(d.text));
  for (auto _ : st) {
    st.PauseTiming();
    auto p = std::make_unique<json::Result<project_model::Project>>(
        project_model::read_project(doc->root()));
    st.ResumeTiming();
    p.reset();
  }
  set_bytes(st, d.text.size());
}

void BM_Write(benchmark::State& st) {
  const Doc& d = generated(elements_of(st), 42);
  auto doc = json::Doc::parse(std::string_view(d.text));
  auto p = project_model::read_project(doc->root());
  for (auto _ : st) benchmark::DoNotOptimize(project_model::project_to_text(*p));
  set_bytes(st, d.text.size());
}

// Visits every value; returns a figure that depends on all of them.
std::size_t walk(simdjson::dom::element e) {
  switch (e.type()) {
    case simdjson::dom::element_type::ARRAY: {
      std::size_t n = 1;
      for (auto item : simdjson::dom::array(e)) n += walk(item);
      return n;
    }
    case simdjson::dom::element_type::OBJECT: {
      std::size_t n = 1;
      for (auto field : simdjson::dom::object(e)) n += field.key.size() + walk(field.value);
      return n;
    }
    case simdjson::dom::element_type::STRING:
      return std::string_view(e).size();
    case simdjson::dom::element_type::DOUBLE:
      return static_cast<std::size_t>(double(e) != 0);
    case simdjson::dom::element_type::INT64:
      return static_cast<std::size_t>(int64_t(e) & 1);
    case simdjson::dom::element_type::UINT64:
      return static_cast<std::size_t>(uint64_t(e) & 1);
    default:
      return 1;
  }
}

// The reference: simdjson's DOM parse of the same text (parser reused, as it is meant to be),
// bare or with a walk that touches every value.
void simdjson_parse(benchmark::State& st, bool walk_all) {
  const Doc& d = generated(elements_of(st), 42);
  simdjson::padded_string text(d.text);
  simdjson::dom::parser parser;
  for (auto _ : st) {
    simdjson::dom::element root;
    if (parser.parse(text).get(root)) st.SkipWithError("simdjson parse failed");
    if (walk_all) {
      benchmark::DoNotOptimize(walk(root));
    } else {
      benchmark::DoNotOptimize(root);
    }
  }
  set_bytes(st, d.text.size());
}
void BM_SimdjsonParse(benchmark::State& st) { simdjson_parse(st, false); }
void BM_SimdjsonParseWalk(benchmark::State& st) { simdjson_parse(st, true); }

// Bytes a history holds after the first edit and a hundred more on the page's loop (each chunk
// counted once), and the heap the kept typed project holds, both as multiples of the text.
void BM_HeldMemory(benchmark::State& st) {
  const Doc& d = generated(elements_of(st), 42);
  for (auto _ : st) {
    EditorState state;
    std::string answer = call(state, "editor_apply_command", request(d.text, d.mute[1]));
    for (int i = 0; i < 100; ++i) {
      answer = call(state, "editor_apply_command", request(answer_project(answer), d.mute[i & 1]));
    }
    std::size_t held = 0, entries = 0;
    state.histories.with([&](editor_commands::HistoryMap& map) {
      std::set<const void*> seen;
      for (const auto& [key, h] : map) {
        auto count = [&](const editor_commands::Snapshot& s) {
          if (!s) return;
          for (const auto& c : s->chunks()) {
            if (seen.insert(c.get()).second) held += c->size();
          }
          held += s->chunks().size() * sizeof(void*) * 2;
        };
        for (const auto& e : h.undo) {
          count(e.before);
          count(e.after);
          ++entries;
        }
      }
    });
    // The kept project: the heap a read of the same document holds.
    auto doc = json::Doc::parse(std::string(answer_project(answer)));
    const long long before = heap_in_use();
    auto p = std::make_unique<json::Result<project_model::Project>>(
        project_model::read_project(doc->root()));
    const long long kept = heap_in_use() - before;
    p.reset();
    const double text = static_cast<double>(d.text.size());
    st.counters["entries"] = static_cast<double>(entries);
    st.counters["project_MB"] = text / 1e6;
    st.counters["history_MB"] = static_cast<double>(held) / 1e6;
    st.counters["history_beyond_first_x"] = (static_cast<double>(held) - text) / text;
    st.counters["kept_project_MB"] = static_cast<double>(kept) / 1e6;
    st.counters["kept_project_x"] = static_cast<double>(kept) / text;
  }
}

// Collects each run's time per iteration for the ratios printed at the end: wall time, and the
// process's CPU time, which a machine shared with other work inflates less.
class Collect : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ms, cpu_ms;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      std::string name = r.benchmark_name();
      name = name.substr(0, name.find("/min_time:"));
      const double unit = r.time_unit == benchmark::kMillisecond ? 1.0 : 1e6;
      ms[name] = r.GetAdjustedRealTime() / unit;
      cpu_ms[name] = r.GetAdjustedCPUTime() / unit;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

#define ROAD_SIZES ->Arg(1000)->Arg(10000)->Arg(50000)->MinTime(1)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_WarmEdit) ROAD_SIZES;
BENCHMARK(BM_ColdEdit) ROAD_SIZES;
BENCHMARK(BM_Undo)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Redo)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse) ROAD_SIZES;
BENCHMARK(BM_DocToProject) ROAD_SIZES;
BENCHMARK(BM_ProjectFree) ROAD_SIZES;
BENCHMARK(BM_Write) ROAD_SIZES;
BENCHMARK(BM_SimdjsonParse) ROAD_SIZES;
BENCHMARK(BM_SimdjsonParseWalk) ROAD_SIZES;
BENCHMARK(BM_HeldMemory)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Collect collect;
  benchmark::RunSpecifiedBenchmarks(&collect);
  auto at = [&](const std::map<std::string, double>& m, const std::string& name) {
    auto it = m.find(name);
    return it == m.end() ? 0.0 : it->second;
  };
  auto ratio = [&](const char* what, const std::string& a, const std::string& b) {
    const double wa = at(collect.ms, a), wb = at(collect.ms, b);
    const double ca = at(collect.cpu_ms, a), cb = at(collect.cpu_ms, b);
    if (wa > 0 && wb > 0 && ca > 0 && cb > 0)
      std::printf("%-40s %7.2fx wall %7.2fx cpu  (%s / %s)\n", what, wa / wb, ca / cb, a.c_str(), b.c_str());
  };
  std::printf("\nRatios (time per iteration of this run)\n");
  for (const char* n : {"1000", "10000", "50000"}) {
    const std::string s = n;
    ratio(("warm edit / simdjson parse, " + s).c_str(), "BM_WarmEdit/" + s, "BM_SimdjsonParse/" + s);
    ratio(("cold edit / simdjson parse, " + s).c_str(), "BM_ColdEdit/" + s, "BM_SimdjsonParse/" + s);
  }
  ratio("warm edit 50,000 / 10,000", "BM_WarmEdit/50000", "BM_WarmEdit/10000");
  ratio("cold edit 50,000 / 10,000", "BM_ColdEdit/50000", "BM_ColdEdit/10000");
  ratio("simdjson parse 50,000 / 10,000", "BM_SimdjsonParse/50000", "BM_SimdjsonParse/10000");
  ratio("our parse / simdjson parse, 10000", "BM_Parse/10000", "BM_SimdjsonParse/10000");
  benchmark::Shutdown();
  return 0;
}
