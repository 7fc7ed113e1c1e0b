// The assistant's commands against the JSON layer alone: 10,000 mixed tool calls through the
// command body (argument text in, reply text out), validation of a 10,000-step workflow, and
// triage of 10,000 chat messages and of one 100 KB message against ICU lower-casing alone.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "agent-dispatch/dispatch.h"
#include "agent-dispatch/validation.h"
#include "agent-repair/unicode.h"
#include "agent-triage/triage.h"
#include "jsonio/jsonio.h"

namespace {

// Every name the router plans today, aliases, registered names nobody claims yet, unknown names
// and names that differ only by case or blanks, with parameters of several shapes.
const std::vector<std::string>& call_texts() {
  static const std::vector<std::string> texts = [] {
    const char* names[] = {"undo", "redo", "fade_in", "fade_out", "trim_clip", "loop_clip", "split_clip",
                           "set_volume", "change_speed", "reverse_clip", "move_element", "delete_element",
                           "select_element", "duplicate_element", "razor_tool", "razor_at_playhead", "seek_to",
                           "play_pause", "mute_clip", "zoom_to_fit", "Split_Clip", " undo", "apply_glow", ""};
    const char* params[] = {
        R"({"elementId":"clip-7f3a","duration":"1.5","trackId":"track-main"})",
        R"({"elementId":"clip-7f3a","inPoint":"0:02","outPoint":12.5,"time":"1:30"})",
        R"({"elementIds":["clip-1","clip-2"],"volume":"0.8","position":3})",
        R"({"speed":2,"note":"make it snappy","extra":{"a":[1,2,3]}})",
        "null",
        "{}",
    };
    std::mt19937 rng(11);
    std::vector<std::string> out;
    out.reserve(10000);
    for (int i = 0; i < 10000; ++i) {
      std::string t = R"({"args":{"actionType":")";
      t += names[rng() % std::size(names)];
      t += R"(","parameters":)";
      t += params[rng() % std::size(params)];
      t += R"(,"context":{"selectedElementId":)";
      t += (rng() % 3) ? R"("clip-sel")" : "null";
      t += R"(,"selectedTrackId":"track-main","playheadTimeTicks":)" + std::to_string(rng() % 100000000) + "}}}";
      out.push_back(std::move(t));
    }
    return out;
  }();
  return texts;
}

std::string dispatch_call(const std::string& text) {
  auto doc = jsonio::Doc::parse(text);
  auto args = jsonio::read(*doc->root().find("args"), jsonio::Ctx{jsonio::Profile::Args, jsonio::Mode::Direct},
                           agent_dispatch::read_agent_dispatch_args);
  return agent_dispatch::agent_dispatch_action(std::move(*args));
}

void BM_DispatchCalls(benchmark::State& state) {
  const auto& texts = call_texts();
  for (auto _ : state) {
    for (const auto& t : texts) {
      std::string reply = dispatch_call(t);
      benchmark::DoNotOptimize(reply);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}
BENCHMARK(BM_DispatchCalls)->Unit(benchmark::kMillisecond);

// Peer: parse the same argument texts and write the same replies (held as free values).
void BM_DispatchPeerJsonOnly(benchmark::State& state) {
  const auto& texts = call_texts();
  std::vector<jsonio::Value> replies;
  for (const auto& t : texts) replies.push_back(*jsonio::parse_value(dispatch_call(t)));
  for (auto _ : state) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
      auto doc = jsonio::Doc::parse(texts[i]);
      benchmark::DoNotOptimize(doc);
      std::string reply = jsonio::to_text(replies[i]);
      benchmark::DoNotOptimize(reply);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}
BENCHMARK(BM_DispatchPeerJsonOnly)->Unit(benchmark::kMillisecond);

const std::string& workflow_text() {
  static const std::string text = [] {
    const char* types[] = {"trim_clip", "split_clip", "fade_in", "export_video", "undo", "set_speed_curve", "move_element"};
    std::string t = R"({"workflow":[)";
    for (int i = 0; i < 10000; ++i) {
      if (i) t += ',';
      t += R"({"id":"step-)" + std::to_string(i % 9000) + R"(","type":")" + types[i % std::size(types)] +
           R"(","label":"Step )" + std::to_string(i) + R"(","parameters":{"elementId":"clip-)" + std::to_string(i) +
           R"(","time":)" + std::to_string(i * 0.5) + R"(,"trackId":"track-main"},"dependsOn":["step-)" +
           std::to_string(i ? i - 1 : 0) + R"(","step-x"]})";
    }
    t += "]}";
    return t;
  }();
  return text;
}

void BM_ValidateWorkflow(benchmark::State& state) {
  const std::string& text = workflow_text();
  for (auto _ : state) {
    auto doc = jsonio::Doc::parse(text);
    auto reply = agent_dispatch::agent_validate_workflow(*doc->root().find("workflow"));
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_ValidateWorkflow)->Unit(benchmark::kMillisecond);

void BM_ValidateWorkflowPeerJsonOnly(benchmark::State& state) {
  const std::string& text = workflow_text();
  auto doc0 = jsonio::Doc::parse(text);
  jsonio::Value reply_value = *jsonio::parse_value(*agent_dispatch::agent_validate_workflow(*doc0->root().find("workflow")));
  for (auto _ : state) {
    auto doc = jsonio::Doc::parse(text);
    benchmark::DoNotOptimize(doc);
    std::string reply = jsonio::to_text(reply_value);
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_ValidateWorkflowPeerJsonOnly)->Unit(benchmark::kMillisecond);

const std::vector<std::string>& chat_messages() {
  static const std::vector<std::string> texts = [] {
    const char* kinds[] = {"hey!!", "Thanks!", "How do I trim a clip?", "what is a LUT?",
                           "Hello there, can you trim this?", "please add music under the intro",
                           "Create me a stock video about cats", "tell me something nice about my day today",
                           "Clip the best 5 hooks from this video", "Good Morning", "huh?",
                           "Ünïcödé Grüße aus München, wie geht es dir heute?"};
    std::mt19937 rng(5);
    std::vector<std::string> out;
    for (int i = 0; i < 10000; ++i) out.emplace_back(kinds[rng() % std::size(kinds)]);
    return out;
  }();
  return texts;
}

const std::string& long_message() {
  static const std::string text = [] {
    std::string t;
    while (t.size() < 100 * 1024) t += "So I was thinking about the weekend, the weather and Grüße from everyone. ";
    return t;
  }();
  return text;
}

void BM_ClassifyMessages(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& m : chat_messages()) benchmark::DoNotOptimize(agent_triage::classify_mode(m, false));
  }
}
BENCHMARK(BM_ClassifyMessages)->Unit(benchmark::kMillisecond);

void BM_ClassifyMessagesPeerLower(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& m : chat_messages()) benchmark::DoNotOptimize(agent_repair::lower(m));
  }
}
BENCHMARK(BM_ClassifyMessagesPeerLower)->Unit(benchmark::kMillisecond);

void BM_ClassifyLongMessage(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(agent_triage::classify_mode(long_message(), false));
}
BENCHMARK(BM_ClassifyLongMessage)->Unit(benchmark::kMicrosecond);

void BM_ClassifyLongMessagePeerLower(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(agent_repair::lower(long_message()));
}
BENCHMARK(BM_ClassifyLongMessagePeerLower)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
