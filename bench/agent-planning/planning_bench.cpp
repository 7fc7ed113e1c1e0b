// Planning from the user's words: an ordinary 100 KB message against the floor of reading it
// (one lower-casing and one search per pattern), the bad shapes of huge messages, and the
// examples planned in a loop against message triage on the same texts.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "agent-planner/intent.h"
#include "agent-planner/pattern.h"
#include "agent-planner/repair.h"
#include "agent-planner/scene_plan.h"
#include "agent-planner/unicode.h"
#include "agent-triage/triage.h"

using namespace agent_planner;

namespace {

// Adds whole units until the size is reached and then the tail on top, so the result may be longer
// than asked: "make " to 100,000 bytes is 20,000 copies, and the tail "videos" brings it to
// 100,006. The unit must not be empty, or the loop would not end.
std::string repeat_to(std::string_view unit, std::size_t size, std::string_view tail = "") {
  std::string s;
  while (s.size() < size) s += unit;
  s += tail;
  return s;
}

// Kept as one static string because several benchmarks measure the same text and compare their
// throughput. It is built on first use and handed out by reference.
const std::string& prose() {
  static const std::string text = repeat_to(
      "The morning light fell across the harbour while the crew checked their ropes and talked about the "
      "weather. Later we will trim the long pause near the start. ",
      100'000);
  return text;
}

// The shared body of the two prose benchmarks. Bytes are iterations times message length, the same
// count as in BM_PeerLowerAndSearches, so repair and its floor can be read as throughput on one
// scale.
void run_repair(benchmark::State& state, const std::string& message, const std::vector<json::Value>& workflow) {
  for (auto _ : state) benchmark::DoNotOptimize(repair_workflow(message, nullptr, workflow));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
}

void BM_RepairProseEmptyWorkflow(benchmark::State& state) { run_repair(state, prose(), {}); }
void BM_RepairProseOneStep(benchmark::State& state) {
  // One step with empty parameters, against the empty workflow above, shows what it costs when
  // repair is given a step to start from.
  run_repair(state, prose(), {json::Value::parse(R"({"id":"a","type":"trim_clip","parameters":{}})")});
}

// The floor: one full lower-casing and one search by each pattern the planners use.
void BM_PeerLowerAndSearches(benchmark::State& state) {
  static const char* sources[] = {
      R"((?i)\b(clip-[\w-]+)\b)", R"(\b(\d{1,2}:\d{2}(?::\d{2})?)\b)", R"(["']([^"']{8,})["'])",
      R"((?i)(?:about|for|on|explaining|covering|regarding|topic:)\s*:?\s*([^.?\n]+))",
      R"((?i)saying\s+(\S+(?:\s+\S+)*?)(?:\s+at|\s+from|$))", R"((?i)\bthen\b)", R"((?i)\s+and\s+)",
      R"((?i)from\s+(\d{1,2}:\d{2}(?::\d{2})?)\s+to\s+(\d{1,2}:\d{2}(?::\d{2})?))", R"((?i)\bcontrast up\b)",
      R"((?i)(?:search|find|fetch|get|download)\s+(?:\d+\s+)?(?:pexels|pixabay|unsplash\s+)?(?:videos?|photos?|clips?|media|footage|b-roll)\s+(?:of|about|for)\s+([^.?\n]+))",
      R"(```(?:markdown|text)?\s*([\s\S]+?)```)", R"((?i)^(what|which|how|why|when|should i)\b)",
  };
  // The library may call this function several times while it settles on an iteration count. The
  // static list and the empty check let the patterns be compiled once, before the timed loop, so
  // the figures hold searching and not compiling.
  static std::vector<std::unique_ptr<Pattern>> patterns;
  if (patterns.empty()) {
    for (const char* s : sources) patterns.push_back(std::make_unique<Pattern>("peer regex", s));
  }
  for (auto _ : state) {
    // The text is lowered once per iteration and that copy is searched by all the patterns. A
    // search stops at its first match, so a pattern that finds nothing reads to the end and costs
    // the most.
    std::string low = lower(prose());
    for (const auto& p : patterns) benchmark::DoNotOptimize(p->first_match(low));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * prose().size()));
}

// The rule planner itself: repair stops early on a message without an edit word.
void BM_BadShape(benchmark::State& state, std::string message) {
  // Calls the splitter directly, since going through repair could end before these shapes reach
  // it.
  for (auto _ : state) benchmark::DoNotOptimize(split_multi_step_request(message, nullptr));
}

// A message that repeats a lead of a lazy capture: planned whole, against the plain pattern's
// one search on the same text (the engine retries the rest of the line from every lead).
std::string lead_repeats(std::string_view unit, std::int64_t times) {
  // The opening words put an edit word in the message, so that repair does not stop early. With a
  // ten-byte unit, 2,000 repeats make 20,009 bytes and 10,000 make 100,009.
  std::string s = "add text ";
  for (std::int64_t i = 0; i < times; ++i) s += unit;
  return s;
}
// The benchmark argument is the number of repeats and not a size in bytes. If the planner's work
// grows in line with the text, the byte rate stays about level between 2,000 and 10,000 repeats.
void BM_RepeatedLeadPlanned(benchmark::State& state, std::string unit) {
  const std::string message = lead_repeats(unit, state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(repair_workflow(message, nullptr, {}));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
}
void BM_PeerRepeatedLeadPattern(benchmark::State& state, std::string unit, std::string source) {
  const std::string message = lead_repeats(unit, state.range(0));
  // Compiled before the loop, so the time is that of the search alone, on the same message that
  // the planned benchmark builds for the same unit and count.
  Pattern pattern("peer regex", source);
  for (auto _ : state) benchmark::DoNotOptimize(pattern.first_match(message));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
}

const std::vector<std::string>& examples() {
  static const std::vector<std::string> list = {
      "Give me 5 title options for my vlog", "trim clip-7 from 0:05 to 0:12", "split the clip where I trimmed it",
      "delete half of it", "crossfade to the next shot", "play it at 2x", "export for tiktok in 720",
      "add text saying Big sale at the top", "auto captions in English", "freeze frame for 3.5 seconds at 0:10",
      "find 12 stock clips of surfing", "fetch 7 pexels videos of dogs", "add background music from stock",
      "tts: Hello there", "generate image for a space cat", "write a 5 minute script about coffee",
      "Clip the best 5 hooks from this video", "Jump cut on speech pauses in the selected clip",
      "trim the intro then add music", "stabilize and reframe the clip", "add a title, fade out the end",
      "make me a video about coffee", "here is my script ```hello world```", "What's the best codec for the web?",
  };
  return list;
}

// No context and an empty workflow, so the steps must come from the words alone. An iteration
// covers the whole list, and the item rate gives the cost per example.
void BM_ExamplesPlanned(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& m : examples()) benchmark::DoNotOptimize(repair_workflow(m, nullptr, {}));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * examples().size()));
}
// Goes through the same list and counts items in the same way, so the two rates compare planning
// with triage message by message.
void BM_ExamplesTriaged(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& m : examples()) benchmark::DoNotOptimize(agent_triage::classify_mode(m, false));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * examples().size()));
}

// Planning one request against a project of 1,000 elements, as the panel asks it: the payload's
// text read and planned, against the floor of only reading it. 500 clips on the main track,
// 300 titles, 200 sounds.
std::string scene_payload(const std::string& message) {
  // The elements are built from their index alone, so the scene is identical for each message and
  // the message is the one thing that varies between the benchmarks.
  json::Value elements = json::Value::array();
  for (int i = 0; i < 1000; ++i) {
    const char* kind = i < 500 ? "video" : i < 800 ? "text" : "audio";
    const char* track = i < 500 ? "main" : i < 800 ? "tt" : "ta";
    // The start wraps after 500 elements, so the tracks overlap in time. The main clips lie end to
    // end from 0 to 1'000'000'000, the titles begin again at 0 with e500, and the sounds begin at
    // 600'000'000, as 800 % 500 is 300.
    const std::int64_t start = static_cast<std::int64_t>(i % 500) * 2'000'000;
    // The label joins kind and index, as in "video-250.mp4". The named_look message below refers
    // to that clip by this name, so the two must change together.
    json::Value e{{"id", "e" + std::to_string(i)}, {"kind", kind}, {"trackId", track},
                    {"trackKind", i < 500 ? "main" : i < 800 ? "overlay" : "audio"}, {"start", start},
                    {"end", start + 2'000'000}, {"label", std::string(kind) + "-" + std::to_string(i) + ".mp4"}};
    if (i >= 500 && i < 800) e["text"] = "Title number " + std::to_string(i);
    elements.push_back(std::move(e));
  }
  // The selection, e3, is a clip on the main track, while the playhead at 1'000'000 lies inside
  // e0, which runs from 0 to 2'000'000. The selected clip and the one under the playhead are thus
  // different.
  json::Value payload{{"message", message},
                        {"context", {{"mode", "execute"}, {"intent", "edit"},
                                     {"scene", {{"elements", elements}, {"selection", {"e3"}}, {"playhead", 1'000'000}}}}}};
  return payload.dump();
}

// The payload is written out before the loop, but reading it is timed, because the request arrives
// as text. Subtract BM_PeerReadThousandElements for the same message to get the planning alone.
void BM_PlanOnThousandElements(benchmark::State& state, std::string message) {
  const std::string payload = scene_payload(message);
  for (auto _ : state) {
    json::Value v = json::Value::parse(payload);
    benchmark::DoNotOptimize(agent_plan_request(v));
  }
}
void BM_PeerReadThousandElements(benchmark::State& state, std::string message) {
  const std::string payload = scene_payload(message);
  for (auto _ : state) benchmark::DoNotOptimize(json::Value::parse(payload));
}

}  // namespace

BENCHMARK_CAPTURE(BM_PlanOnThousandElements, delete_second, std::string("delete the second clip"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlanOnThousandElements, named_look, std::string("make video-250 black and white"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlanOnThousandElements, all_clips, std::string("make all the clips brighter"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlanOnThousandElements, chain, std::string("split the clip at 2 seconds then fade out the end"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlanOnThousandElements, video_length, std::string("trim the whole thing to 990 seconds"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlanOnThousandElements, loop_count, std::string("loop the clip 3 times"))->Unit(benchmark::kMillisecond);
// The misspelled word belongs to the input. Correcting it would change what this case measures.
BENCHMARK_CAPTURE(BM_PlanOnThousandElements, slips_synonyms_clauses,
                  std::string("nudge the logo a bit left, make the music quiter and then put a one and a half second dissolve between the two videos"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlanOnThousandElements, unplanned, std::string("make it more awesome"))->Unit(benchmark::kMillisecond);
// Combines the long message with the full scene. Its floor is the peer of the same capture name,
// since the payload is larger here than for the short requests.
BENCHMARK_CAPTURE(BM_PlanOnThousandElements, prose_100kb, prose())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PeerReadThousandElements, delete_second, std::string("delete the second clip"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PeerReadThousandElements, prose_100kb, prose())->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepairProseEmptyWorkflow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepairProseOneStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerLowerAndSearches)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BadShape, verb_repeated, repeat_to("make ", 100'000, "videos"))->Unit(benchmark::kMillisecond);
// The unit has seven bytes, so 14,286 copies make 100,002 bytes and the tail ends the text in a
// blank after the last word.
BENCHMARK_CAPTURE(BM_BadShape, saying_repeated, repeat_to("saying ", 100'000, "x "))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BadShape, where_repeated, repeat_to("where ", 100'000))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BadShape, remove_all_repeated, repeat_to("remove all ", 100'000))->Unit(benchmark::kMillisecond);
// A lead, then 100,000 blanks and one last letter: a pattern that allows any run of blanks has a
// long run to cross before it meets a word.
BENCHMARK_CAPTURE(BM_BadShape, blanks_after_script, "use my script: " + std::string(100'000, ' ') + "x")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RepeatedLeadPlanned, saying, "saying x  ")->Arg(2'000)->Arg(10'000)->Unit(benchmark::kMillisecond);
// The text holds no "at" or "from" and ends in blanks, so the pattern finds no match and the
// search has to try it from each lead. The iteration count is fixed at three because a single
// search can be slow.
BENCHMARK_CAPTURE(BM_PeerRepeatedLeadPattern, saying, "saying x  ",
                  R"((?i)saying\s+(\S+(?:\s+\S+)*?)(?:\s+at|\s+from|$))")
    ->Arg(2'000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_RepeatedLeadPlanned, cut_out, "cut out x ")->Arg(2'000)->Unit(benchmark::kMillisecond);
// The same shape for the other lead: no "from", "in" or "where" follows, so each of the 2,000
// leads reads on to the end of the text. That is about 10,000 bytes on average, or some 20 million
// in one search, hence the fixed count again.
BENCHMARK_CAPTURE(BM_PeerRepeatedLeadPattern, cut_out, "cut out x ", R"((?i)cut out(?: all)? (.+?) (?:from|in|where))")
    ->Arg(2'000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExamplesPlanned)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExamplesTriaged)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
