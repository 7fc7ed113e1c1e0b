// The apply road on generated projects: request text -> answer text with the history push, as
// the window runs it, next to nlohmann's parse + dump of the same text. The memory a history
// holds is measured by the edit-road benchmark.

#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "editor-commands/commands.h"
#include "json/json.h"
#include "project-model/fixtures.h"

namespace {

using editor_commands::EditorState;

struct Fixture {
  std::string project;   // the generated document text
  std::string mute_on;   // commands toggling one element's mute
  std::string mute_off;
};

const Fixture& fixture(std::size_t elements) {
  static std::map<std::size_t, Fixture> cache;
  auto it = cache.find(elements);
  if (it != cache.end()) return it->second;
  Fixture f;
  f.project = project_model::generate_project_json(elements, 42);
  project_model::Project p = project_model::generate_project(elements, 42);
  // The first video or image element of the active scene.
  std::string track, element;
  for (const auto& s : p.scenes) {
    if (s.id != p.currentSceneId) continue;
    auto visit = [&](const project_model::Track& t) {
      for (const auto& e : t.elements()) {
        if (element.empty() && e.visual()) {
          track = t.id();
          element = e.id();
        }
      }
    };
    visit(s.tracks.main);
    for (const auto& t : s.tracks.overlay) visit(t);
  }
  auto cmd = [&](bool on) {
    return "{\"type\":\"setElementMuted\",\"payload\":{\"trackId\":\"" + track +
           "\",\"elementId\":\"" + element + "\",\"muted\":" + (on ? "true" : "false") + "}}";
  };
  f.mute_on = cmd(true);
  f.mute_off = cmd(false);
  return cache.emplace(elements, std::move(f)).first->second;
}

std::string request(const std::string& project, const std::string& command) {
  std::string r;
  r.reserve(project.size() + command.size() + 64);
  r.append("{\"args\":{\"project\":").append(project).append(",\"command\":").append(command);
  return r.append("}}");
}

// The "project" text of an answer (it is written first, so it ends before ',"selection"').
std::string answer_project(const std::string& answer) {
  const std::size_t begin = sizeof("{\"project\":") - 1;
  const std::size_t end = answer.rfind(",\"selection\":");
  return answer.substr(begin, end - begin);
}

std::string apply_text(EditorState& state, const std::string& text) {
  auto doc = json::Doc::parse(text);
  if (!doc) throw std::runtime_error(doc.error());
  auto r = editor_commands::invoke(state, "editor_apply_command", doc->root(), doc->text());
  if (!r) throw std::runtime_error(r.error());
  return std::move(*r);
}

// The interface's loop: each request sends back the document the last answer carried.
void BM_ApplyRoad(benchmark::State& st) {
  const Fixture& f = fixture(static_cast<std::size_t>(st.range(0)));
  EditorState state;
  std::string doc = f.project;
  bool on = true;
  std::string text = request(doc, f.mute_on);
  for (auto _ : st) {
    std::string answer = apply_text(state, text);
    st.PauseTiming();
    on = !on;
    text = request(answer_project(answer), on ? f.mute_on : f.mute_off);
    st.ResumeTiming();
  }
  st.counters["project_MB"] = static_cast<double>(f.project.size()) / 1e6;
}

// A document the history has never answered (for example reformatted by the interface): the
// before-snapshot is written out from the request.
void BM_ApplyRoadForeignDocument(benchmark::State& st) {
  const Fixture& f = fixture(static_cast<std::size_t>(st.range(0)));
  EditorState state;
  const std::string texts[2] = {request(f.project, f.mute_on), request(f.project, f.mute_off)};
  int i = 0;
  for (auto _ : st) benchmark::DoNotOptimize(apply_text(state, texts[i++ & 1]));
}

// The same road without history (skipHistory).
void BM_ApplyRoadSkipHistory(benchmark::State& st) {
  const Fixture& f = fixture(static_cast<std::size_t>(st.range(0)));
  EditorState state;
  std::string text = request(f.project, f.mute_on);
  text.insert(text.size() - 2, ",\"skipHistory\":true");
  for (auto _ : st) benchmark::DoNotOptimize(apply_text(state, text));
}

void BM_NlohmannParseDump(benchmark::State& st) {
  const Fixture& f = fixture(static_cast<std::size_t>(st.range(0)));
  const std::string text = request(f.project, f.mute_on);
  for (auto _ : st) {
    auto v = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(v.dump());
  }
}

}  // namespace

BENCHMARK(BM_ApplyRoad)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyRoadForeignDocument)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyRoadSkipHistory)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParseDump)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
