// The assistant's commands against the JSON layer alone: 10,000 mixed tool calls through the
// command body (argument text in, reply text out), validation of a 10,000-step workflow, and
// triage of 10,000 chat messages and of one 100 KB message against ICU lower-casing alone.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "agent-dispatch/dispatch.h"
#include "agent-dispatch/handlers/effect.h"
#include "agent-dispatch/validation.h"
#include "agent-planner/unicode.h"
#include "agent-triage/triage.h"
#include "json/json.h"

namespace {

// Every kind of name the router plans today (table names, names that only a prefix or suffix rule
// claims, aliases, refusals), unknown names and names that differ only by case or blanks, with
// parameters of several shapes.
const std::vector<std::string>& call_texts() {
  // Built once, on the first call, and shared by the benchmark and its peer, so both work through
  // the same 10,000 texts. The callers fetch the reference before their timed loops, which keeps
  // the building out of the figures.
  static const std::vector<std::string> texts = [] {
    // The names are pasted between quotes without escaping, so a new entry must not hold a quote
    // or a backslash. A longer or shorter list also shifts the modulo below and with it the whole
    // mix, so results from before and after such a change do not compare.
    const char* names[] = {"undo", "redo", "fade_in", "fade_out", "trim_clip", "loop_clip", "split_clip",
                           "set_volume", "change_speed", "reverse_clip", "move_element", "delete_element",
                           "select_element", "duplicate_element", "razor_tool", "razor_at_playhead", "seek_to",
                           "play_pause", "mute_clip", "zoom_to_fit", "Split_Clip", " undo", "apply_glow", "",
                           // Jobs, stock, music, voice, generative names and their prefix rules.
                           "isolate_vocals", "separate_stems", "set_stem_mix", "apply_voice_changer", "search_music",
                           "clone_voice", "generate_video", "detect_silence_sections", "multimodal_search_7",
                           "search_stock_photo", "insert_stock_media", "replace_stock_media", "fetch_media",
                           "add_todo_marker", "add_comment_marker", "sync_by_audio", "sync_x_9", "share_link",
                           "export_review_cut", "merge_multi_cam", "lock_for_review",
                           // Project, playback, merge, keyframe, advanced and pass-through names.
                           "save_project", "auto_save", "skip_backward", "prev_marker", "next_cut", "add_chapter",
                           "set_playback_speed", "set_master_volume", "merge_clips", "apply_keyframe", "roll_edit",
                           "slide_clip", "ripple_trim", "set_speed_curve", "group_elements", "align_elements",
                           "ungroup_elements", "lock_track", "color_match", "insert_media", "link_clips",
                           "arm_track_for_record", "set_clip_color_label", "close_gap",
                           // Text, preferences and their prefix rules.
                           "add_text", "insert_text", "auto_reframe", "auto_white_balance", "generate_intro_3",
                           "add_glow", "add_custom_thing", "add_background_music", "copy_text", "import_srt",
                           // Compositing, exports, video repair, colour, audio, transitions and effects.
                           "set_scale", "set_position", "set_frame_rate", "composite_green_screen", "face_blur",
                           "export_video", "export_webm", "export_gif", "export_for_youtube", "export_subtitles",
                           "extract_still_frame", "denoise_video", "deflicker_video", "enhance_quality",
                           "adjust_brightness", "adjust_curves_rgb", "adjust_hsl_master", "adjust_lift_gamma_gain",
                           "apply_audio_reverb", "equalize_audio", "apply_crossfade", "apply_transition",
                           "apply_slide_transition", "apply_zigzag_blocks_transition", "apply_vintage_filter",
                           "apply_negative_graffiti_iii_effect", "add_pop_in", "apply_filter", "apply_blur",
                           "set_pan", "solo_track", "normalize_audio"};
    // Each entry is a complete JSON value that goes into the text as it stands. The plain "null"
    // therefore arrives as a JSON null and not as a string, a different case from the empty object
    // after it.
    const char* params[] = {
        R"({"elementId":"clip-7f3a","duration":"1.5","trackId":"track-main"})",
        R"({"elementId":"clip-7f3a","inPoint":"0:02","outPoint":12.5,"time":"1:30"})",
        R"({"elementIds":["clip-1","clip-2"],"volume":"0.8","position":3})",
        R"({"speed":2,"note":"make it snappy","extra":{"a":[1,2,3]}})",
        "null",
        "{}",
        R"({"content":"Big sale","position":"top","time":"0:02","fontSize":48,"fontFamily":"Inter","color":"#fff",)"
        R"("textColor":"#fff","fontWeight":700,"textAlign":"center","lineHeight":1.2,"letterSpacing":0.5,)"
        R"("strokeColor":"#000","strokeWidth":2,"backgroundColor":"#0008","opacity":0.9,"style":{"fontSize":60,"shadow":true}})",
        R"({"comment":"tighten","commentId":"c1","reply":"ok","editId":"e","reason":"r","reviewers":["a"],)"
        R"("recipients":["b"],"permission":"view","time":3,"points":[[0,1],[1,2]],"trackId":"track-main","mediaId":"m1"})",
    };
    // A fixed seed, and the standard fixes the sequence of mt19937, so each run sees the same
    // calls. Four draws are taken per call, in the order name, parameters, selection, playhead;
    // adding or moving a draw changes all the calls after it.
    std::mt19937 rng(11);
    std::vector<std::string> out;
    out.reserve(10000);
    for (int i = 0; i < 10000; ++i) {
      // The text grows to the shape
      // {"args":{"actionType":"undo","parameters":{},"context":{...}}}. The parts must stay in
      // step with their braces, since nothing here checks the result before it is parsed.
      std::string t = R"({"args":{"actionType":")";
      t += names[rng() % std::size(names)];
      t += R"(","parameters":)";
      t += params[rng() % std::size(params)];
      t += R"(,"context":{"selectedElementId":)";
      // Two of the three remainders give a selected element and the third gives null. The quotes
      // sit inside the raw string, so the null stays a JSON literal.
      t += (rng() % 3) ? R"("clip-sel")" : "null";
      // The three closing braces end the context, the args and the outer object. The playhead is
      // drawn from 0 to 99,999,999.
      t += R"(,"selectedTrackId":"track-main","playheadTimeTicks":)" + std::to_string(rng() % 100000000) + "}}}";
      out.push_back(std::move(t));
    }
    return out;
  }();
  return texts;
}

// The road of one call: parse the text, find "args", read it into the typed arguments, hand these
// to the action and return its reply as text. The results of parse, find and read are used without
// a check, so a caller must pass well-formed JSON with an "args" object that the reader accepts.
std::string dispatch_call(const std::string& text) {
  auto doc = json::Doc::parse(text);
  // The document is a local that lives until the reply is made, so the arguments are read and used
  // while it still stands.
  auto args = json::read(*doc->root().find("args"), json::Ctx{json::Profile::Args, json::Mode::Direct},
                           agent_dispatch::read_agent_dispatch_args);
  return agent_dispatch::agent_dispatch_action(std::move(*args));
}

// One iteration is the whole list, so the time shown is for 10,000 calls, while the item rate
// below is per call.
void BM_DispatchCalls(benchmark::State& state) {
  const auto& texts = call_texts();
  for (auto _ : state) {
    for (const auto& t : texts) {
      std::string reply = dispatch_call(t);
      benchmark::DoNotOptimize(reply);
    }
  }
  // Three iterations, for example, count as 30,000 items. The peer counts in the same way, so the
  // two rates can be set side by side.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}
BENCHMARK(BM_DispatchCalls)->Unit(benchmark::kMillisecond);

// Peer: parse the same argument texts and write the same replies (held as free values).
void BM_DispatchPeerJsonOnly(benchmark::State& state) {
  const auto& texts = call_texts();
  std::vector<json::Value> replies;
  // The replies are made by the real dispatcher before the timed loop and parsed into values. The
  // loop can then write replies of the same content without paying for the dispatch itself. Their
  // order follows the texts, which the shared index below relies on.
  for (const auto& t : texts) replies.push_back(*json::parse_value(dispatch_call(t)));
  for (auto _ : state) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
      // Parsing and writing are the work that the dispatcher cannot avoid either. What
      // BM_DispatchCalls takes beyond this loop is the cost of reading the arguments, routing the
      // name and building the reply.
      auto doc = json::Doc::parse(texts[i]);
      benchmark::DoNotOptimize(doc);
      std::string reply = json::to_text(replies[i]);
      benchmark::DoNotOptimize(reply);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}
// Kept in the same unit as BM_DispatchCalls, so the two lines of the report can be compared
// directly.
BENCHMARK(BM_DispatchPeerJsonOnly)->Unit(benchmark::kMillisecond);

// The heaviest single calls of the mix: add_text with every style key and a style object, and
// a review stub copying its whole key list.
void BM_HeaviestSingleCalls(benchmark::State& state) {
  // The shared tail of both texts. It closes the context, the args and the outer object; the
  // closing brace of the parameters belongs to the text in front of it.
  const std::string ctx = R"(,"context":{"selectedElementId":"clip-sel","selectedTrackId":"track-main","playheadTimeTicks":0}}})";
  const std::string text = R"({"args":{"actionType":"add_text","parameters":{"content":"Big sale","position":"top",)"
                           R"("fontSize":48,"fontFamily":"Inter","color":"#fff","textColor":"#fff","fontWeight":700,)"
                           R"("textAlign":"center","lineHeight":1.2,"letterSpacing":0.5,"strokeColor":"#000",)"
                           R"("strokeWidth":2,"backgroundColor":"#0008","opacity":0.9,"style":{"fontSize":60,"shadow":true}})" + ctx;
  const std::string stub = R"({"args":{"actionType":"export_review_cut","parameters":{"comment":"tighten","commentId":"c1",)"
                           R"("reply":"ok","editId":"e","reason":"r","reviewers":["a"],"recipients":["b"],"permission":"view","time":3})" + ctx;
  // The benchmark argument picks the text: 0 for add_text, any other value for the review stub.
  // The choice is made before the loop, so it is not timed.
  const std::string& t = state.range(0) == 0 ? text : stub;
  for (auto _ : state) {
    std::string reply = dispatch_call(t);
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_HeaviestSingleCalls)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The heaviest call of each of the last families, one by one, to find the slowest.
const char* const kFamilyCalls[] = {
    R"("set_position","parameters":{"position":"01:30","trackId":"t2","a":1,"b":[1,2]})",
    R"("export_gif","parameters":{"startTime":"0:05","endTime":7.5,"width":640.9,"fps":"12","elementId":"e"})",
    R"("deflicker_video","parameters":{"size":9,"mode":"  MEDIAN ","a":1,"b":[1,2]})",
    R"("adjust_curves_rgb","parameters":{"redPoints":[0,0,1,1],"green":"0,0,1,1","intensity":80})",
    R"("apply_audio_effect","parameters":{"effect":"echo","intensity":"0.8"})",
    R"("apply_zigzag_blocks_transition","parameters":{"duration":"1.25"})",
    R"("apply_overlay_paper_texture_effect","parameters":{})",
    R"("apply_retro_filter_pack","parameters":{"filter":"sepia"})",
    R"("normalize_audio","parameters":{"elementId":"e","trackId":"t","target":-14})",
};

// Each table entry runs from the quoted action name to the closing brace of its parameters. The
// head put before it opens two objects and the actionType key, and the tail adds the context and
// closes them, so an entry that breaks this cut yields text that does not parse.
void BM_FamilyHeaviestCall(benchmark::State& state) {
  const std::string t = std::string(R"({"args":{"actionType":)") + kFamilyCalls[state.range(0)] +
                        R"(,"context":{"selectedElementId":"clip-sel","selectedTrackId":"track-main","playheadTimeTicks":0}}})";
  for (auto _ : state) {
    std::string reply = dispatch_call(t);
    benchmark::DoNotOptimize(reply);
  }
  // The report would otherwise show the bare index. The first 28 characters are enough to tell the
  // entries apart: entry 0 gives "set_position","parameters": in full, while a long name such as
  // the paper texture effect is cut within the name.
  state.SetLabel(std::string(kFamilyCalls[state.range(0)]).substr(0, 28));
}
// DenseRange includes both of its ends, hence the minus one: nine entries give the indexes 0 to 8.
// The size comes from the table, so a new entry is measured without a change here.
BENCHMARK(BM_FamilyHeaviestCall)->DenseRange(0, std::size(kFamilyCalls) - 1)->Unit(benchmark::kMicrosecond);

// The preset catalogue: its 391 names and 391 near-misses, against a hash set of the same names.
const std::vector<std::string>& preset_probes() {
  // Each name is followed by the same name with one blank added, so the list is twice as long as
  // the table and alternates between the two. The pair differs in its last character alone, which
  // keeps a lookup from telling them apart by how they begin.
  static const std::vector<std::string> probes = [] {
    std::vector<std::string> out;
    for (const auto& r : agent_dispatch::EFFECT_PRESETS) {
      out.emplace_back(r.name);
      out.push_back(std::string(r.name) + " ");
    }
    return out;
  }();
  return probes;
}

// One iteration looks up the entire probe list, 782 lookups for 391 names. Divide the time by
// that, or read the item rate, for the cost of one lookup.
void BM_ResolveEffectPreset(benchmark::State& state) {
  const auto& probes = preset_probes();
  for (auto _ : state) {
    for (const auto& p : probes) benchmark::DoNotOptimize(agent_dispatch::resolve_effect_preset(p));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(probes.size()));
}
BENCHMARK(BM_ResolveEffectPreset);

void BM_ResolveEffectPresetPeerHashSet(benchmark::State& state) {
  // The set holds views into the preset table and copies no text. The table must therefore outlive
  // the set, which is local to this function. Filling it happens before the timed loop.
  std::unordered_set<std::string_view> names;
  for (const auto& r : agent_dispatch::EFFECT_PRESETS) names.insert(r.name);
  const auto& probes = preset_probes();
  for (auto _ : state) {
    // The peer answers only whether the name is there, and the probe turns into a view without an
    // allocation. That makes it a floor for a lookup by hashing and not a replacement for the
    // resolver.
    for (const auto& p : probes) benchmark::DoNotOptimize(names.find(p) != names.end());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(probes.size()));
}
BENCHMARK(BM_ResolveEffectPresetPeerHashSet);

// A workflow with faults built in, so that validation has something to report. Ids repeat after
// 9,000 steps: step 9,000 is again "step-0" and step 9,999 is "step-999". Each step also depends
// on "step-x", an id that no step has.
const std::string& workflow_text() {
  static const std::string text = [] {
    const char* types[] = {"trim_clip", "split_clip", "fade_in", "export_video", "undo", "set_speed_curve", "move_element"};
    std::string t = R"({"workflow":[)";
    for (int i = 0; i < 10000; ++i) {
      if (i) t += ',';
      // The first step depends on itself, since i ? i - 1 : 0 gives 0 for it. From step 9,001 on,
      // the step before is named by its plain number, such as "step-9000", which is no id in the
      // list because ids stop at "step-8999".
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
    // The parse is part of the measured work, as the peer below parses the same text in its loop
    // too. The difference between the two is then the validation and the building of its reply.
    auto doc = json::Doc::parse(text);
    auto reply = agent_dispatch::agent_validate_workflow(*doc->root().find("workflow"));
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_ValidateWorkflow)->Unit(benchmark::kMillisecond);

void BM_ValidateWorkflowPeerJsonOnly(benchmark::State& state) {
  const std::string& text = workflow_text();
  auto doc0 = json::Doc::parse(text);
  // Validation runs once here, outside the timed loop, to get a real reply of the right size. The
  // loop then writes that value again and again.
  json::Value reply_value = *json::parse_value(*agent_dispatch::agent_validate_workflow(*doc0->root().find("workflow")));
  for (auto _ : state) {
    auto doc = json::Doc::parse(text);
    benchmark::DoNotOptimize(doc);
    std::string reply = json::to_text(reply_value);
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
    // A fixed seed of its own, so the mix of the twelve kinds is the same in each run and does not
    // depend on the tool call texts.
    std::mt19937 rng(5);
    std::vector<std::string> out;
    for (int i = 0; i < 10000; ++i) out.emplace_back(kinds[rng() % std::size(kinds)]);
    return out;
  }();
  return texts;
}

// Whole sentences are added until the text reaches 102,400 bytes, so it ends slightly above that
// and never in the middle of a character. The non-ASCII word in each sentence keeps the text from
// being plain ASCII.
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

// Lower-casing the same messages is the floor here: what triage takes beyond it is the matching
// and deciding.
void BM_ClassifyMessagesPeerLower(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& m : chat_messages()) benchmark::DoNotOptimize(agent_planner::lower(m));
  }
}
BENCHMARK(BM_ClassifyMessagesPeerLower)->Unit(benchmark::kMillisecond);

// One iteration is a single message, so this time shows how triage grows with length, where
// BM_ClassifyMessages shows its cost on many short texts.
void BM_ClassifyLongMessage(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(agent_triage::classify_mode(long_message(), false));
}
BENCHMARK(BM_ClassifyLongMessage)->Unit(benchmark::kMicrosecond);

void BM_ClassifyLongMessagePeerLower(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(agent_planner::lower(long_message()));
}
BENCHMARK(BM_ClassifyLongMessagePeerLower)->Unit(benchmark::kMicrosecond);

}  // namespace

// This defines main, so it has to stay outside the unnamed namespace. The benchmarks above have
// registered themselves by the time it runs.
BENCHMARK_MAIN();
