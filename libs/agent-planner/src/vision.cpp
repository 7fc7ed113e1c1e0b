/*
 * Maps a message about the content of a clip to one or two workflow steps by looking for key
 * phrases in its lower-cased text. The phrase groups are tried in order and the first that matches
 * returns its plan; if none does, the result is empty. Operations that need to know what the clip
 * shows get an analyze_clip step first, and the second step depends on it. Steps that act on one
 * clip share a single element id, resolved once at the start.
 */
#include "agent-planner/vision.h"

#include <charconv>

#include "agent-planner/pattern.h"
#include "agent-planner/unicode.h"

namespace agent_planner {
namespace {

constexpr std::size_t kSegmentQueryLabelBytes = 40;

// Overwrites the id and dependencies of the second step, which is why callers may pass an empty
// id. The analysis step is left without parameters, so callers set steps[0].parameters afterwards.
std::vector<WorkflowStep> analyse_then(std::string analyse_label, WorkflowStep second) {
  std::vector<WorkflowStep> steps;
  steps.push_back(make_step("step-1", "analyze_clip", std::move(analyse_label), {}));
  second.id = "step-2";
  second.dependsOn = {"step-1"};
  steps.push_back(std::move(second));
  return steps;
}

// Expects lower-cased text, and the first group that matches wins: "jump cut the boring bits"
// gives "speech_pauses", not "vision". A plain "autocut" names no reason to cut and gives
// "combined".
std::string smart_cut_mode(std::string_view low) {
  if (contains_any(low, {"speech", "pause", "jump"})) return "speech_pauses";
  if (contains_any(low, {"boring", "dead moment", "weak section", "on camera", "nothing happening"})) return "vision";
  if (contains_any(low, {"silence", "dead air"})) return "silence";
  return "combined";
}

}  // namespace

std::optional<std::int64_t> read_i64(std::string_view digits) {
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // The whole text must be one number. Empty text, trailing characters as in "12a" and values
  // beyond 64 bits all give nullopt instead of a partial or clamped result.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

// The order of the groups is part of the behaviour, because phrases overlap. "Remove all dead air"
// is taken by the silence group before the broader "remove all" of the segment group can see it,
// so moving a block changes plans.
std::vector<WorkflowStep> plan_vision_request(std::string_view message, Context context) {
  const std::string low = lower(message);
  const std::string element = target_clip_id(message, context);
  // Takes the parameters by value and sets elementId last, so each call yields an independent map
  // that targets the resolved clip.
  auto on_element = [&](StepParams p = {}) {
    p["elementId"] = element;
    return p;
  };
  std::vector<WorkflowStep> steps;

  if (contains_any(low, {"clip highlights", "best moments", "short clips from", "ai clipper", "make reels from",
                         "extract hooks", "highlight reel", "best hooks", "clip the best", "extract highlight",
                         "highlight moments", "separate clips"})) {
    static const Pattern count_pattern("highlight count regex", R"(\b(\d+)\s+(?:clips?|hooks|highlights|moments|reels))");
    std::int64_t count = 5;
    // The number must stand directly before the noun: "3 clips" gives 3, but "3 best moments" does
    // not match and keeps 5. A number too large for read_i64 also becomes 5.
    if (auto m = count_pattern.first_match(low)) count = read_i64(*m->group(1)).value_or(5);
    steps.push_back(make_step("step-1", "analyze_clip", "Analyze for highlights",
                              on_element({{"topic", "Find the most engaging highlight moments"}})));
    WorkflowStep clipper =
        make_step("step-2", "ai_clipper", "Extract top " + std::to_string(count) + " highlight clips",
                  on_element({{"count", count}, {"mode", "highlights"}}));
    clipper.dependsOn = {"step-1"};
    steps.push_back(std::move(clipper));
    return steps;
  }
  if (contains_any(low, {"remove silence", "strip silence", "silence removal", "dead air", "remove dead air"})) {
    steps.push_back(make_step("step-1", "remove_silence", "Remove silence", on_element({{"mode", "silence"}})));
    return steps;
  }
  if (contains_any(low, {"autocut", "auto cut", "smart cut", "smart autocut", "jump cut", "remove pauses",
                         "remove boring", "dead moments", "cut dead"})) {
    const std::string mode = smart_cut_mode(low);
    WorkflowStep cut = make_step("step-1", "smart_autocut", "Smart autocut (" + mode + ")", on_element({{"mode", mode}}));
    // These two modes go out as a single step. "vision" and "combined" get a clip analysis in
    // front, and the cut then becomes step-2.
    if (mode == "speech_pauses" || mode == "silence") {
      steps.push_back(std::move(cut));
      return steps;
    }
    steps = analyse_then("Analyze clip for weak sections", std::move(cut));
    steps[0].parameters = on_element();
    return steps;
  }
  if (contains_any(low, {"remove all", "remove every", "cut out all", "cut out every", "delete all segments",
                         "where a car", "where the car", "where person", "looks like", "white places",
                         "segments with", "parts where"})) {
    // The query is taken from the original message, so its letter case survives. The label holds a
    // shortened copy, while the parameter keeps the full query.
    const std::string query = extract_visual_query(message);
    steps = analyse_then("Analyze clip with vision",
                         make_step("", "remove_content_segments", "Remove segments matching: " + cut_label(query, kSegmentQueryLabelBytes),
                                   on_element({{"query", query}})));
    steps[0].parameters = on_element();
    return steps;
  }
  if (contains_any(low, {"auto tag", "tag this clip", "generate tags", "visual keywords"})) {
    steps.push_back(make_step("step-1", "auto_tag_clips", "Auto tag clip", on_element()));
    return steps;
  }
  if (contains_any(low, {"find clip", "which clip", "clip where", "clip with", "find that clip", "find the clip"})) {
    // No elementId here: the search is meant to find a clip, so it is not tied to the selected
    // one.
    steps.push_back(make_step("step-1", "find_clip_by_content", "Find clips by visual content",
                              {{"query", extract_visual_query(message)}}));
    return steps;
  }
  // A message that opens with "describe " matches whatever follows; elsewhere in the text the word
  // counts only together with "clip".
  if (contains_any(low, {"describe this clip", "describe the clip", "what happens in", "what's in this clip",
                         "analyze this clip"}) ||
      low.starts_with("describe ") || (contains(low, "describe") && contains(low, "clip"))) {
    steps.push_back(make_step("step-1", "analyze_clip", "Analyze clip with vision", on_element()));
    return steps;
  }
  if (contains_any(low, {"scene change", "detect scene", "scene detection", "scene cut", "each scene", "every scene"})) {
    // Asked to cut there, the clip is split at each change; otherwise each is marked.
    if (contains_any(low, {"split", "cut at", "cut on", "cut it", "cut the", "cut this", "cut into", "cut up"})) {
      steps.push_back(make_step("step-1", "detect_scene_changes", "Split at scene changes",
                                on_element({{"apply", "split"}})));
      return steps;
    }
    steps.push_back(make_step("step-1", "detect_scene_changes", "Detect scene changes", on_element()));
    return steps;
  }
  if (contains_any(low, {"best thumbnail", "thumbnail from content", "pick a thumbnail", "most engaging frame",
                         "thumbnail frame"})) {
    steps.push_back(make_step("step-1", "generate_thumbnail_from_content", "Pick best thumbnail frame", on_element()));
    return steps;
  }
  if (contains(low, "auto reframe") || (contains(low, "reframe") && contains_any(low, {"subject", "instagram", "reels"}))) {
    // Landscape is the default when no vertical format is named: "auto reframe for tiktok" gives
    // 9:16, "auto reframe this" gives 16:9.
    const std::string aspect = contains_any(low, {"9:16", "tiktok", "vertical"}) ? "9:16" : "16:9";
    steps = analyse_then("Analyze subject position", make_step("", "auto_reframe", "Auto reframe to " + aspect,
                                                                on_element({{"aspectRatio", aspect}})));
    steps[0].parameters = on_element();
    return steps;
  }
  return steps;
}

}  // namespace agent_planner
