// Requests of several steps: cut at "then", "and" or commas, plan each part, chain the steps.
#include "agent-planner/intent.h"
#include "agent-planner/pattern.h"
#include "agent-planner/unicode.h"
#include "base/text.h"

namespace agent_planner {
namespace {

// Consulted only when a message is to be cut at "and". Entries are looked for as substrings of the
// lower-cased message, so they must be lower case, and "trim" also answers for "trimming".
constexpr std::string_view kMultiStepActionWords[] = {
    "trim",     "split",  "fade",      "export",     "fetch",          "insert", "caption",
    "delete",   "duplicate", "reverse", "filter",    "stabilize",      "brightness", "script",
    "tts",      "narration", "generate video", "import", "timeline",   "thumbnail", "crossfade",
    "detect scene", "analyze", "tag",  "reframe",
};
// Adding or dropping a word means changing this number too.
static_assert(std::size(kMultiStepActionWords) == 25);

// Drains the pieces through next_split_part, which moves the index on, so blank pieces vanish. The
// views still point into the caller's message.
std::vector<std::string_view> parts_of(const std::vector<std::string_view>& pieces) {
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  while (auto p = next_split_part(pieces, at)) parts.push_back(*p);
  return parts;
}

// Tests run on the lower-cased copy but the cuts are made in the message itself, so parts keep
// their capitals. The first separator kind that applies decides alone: "then" before "and" before
// commas. "Trim it and fade, then export" gives "Trim it and fade" and "export", with no further
// cut here.
std::vector<std::string_view> find_parts(std::string_view message, std::string_view low) {
  static const Pattern then_word("then word regex", R"((?i)\bthen\b)");
  static const Pattern then_sep("then separator regex", R"((?i)\s+then\s+|\s*,\s*then\s+|\s+and then\s+)");
  static const Pattern and_sep("and separator regex", R"((?i)\s+and\s+)");
  static const Pattern comma_verb(
      "comma verb regex",
      R"((?i),\s*(?:trim|split|fade|add|auto|export|fetch|insert|delete|duplicate|reverse|apply|seek|remove|generate))");
  if (then_word.matches(low)) return parts_of(then_sep.split(message));
  if (contains(low, " and ")) {
    int words = 0;
    for (std::string_view w : kMultiStepActionWords) words += contains(low, w) ? 1 : 0;
    // One action word means the "and" joins objects, not steps: "trim the red and blue clips"
    // stays whole, and commas are not tried either.
    if (words < 2) return {};
    return parts_of(and_sep.split(message));
  }
  if (comma_verb.matches(low)) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= message.size(); ++i) {
      // A verb after one comma opens the cut at every comma; the end of the text closes the last
      // piece.
      if (i == message.size() || message[i] == ',') {
        pieces.push_back(message.substr(start, i - start));
        start = i + 1;
      }
    }
    return parts_of(pieces);
  }
  return {};
}

}  // namespace

std::optional<std::string_view> next_split_part(const std::vector<std::string_view>& pieces, std::size_t& at) {
  while (at < pieces.size()) {
    std::string_view piece = base::trim_white_space(pieces[at++]);
    if (!piece.empty()) return piece;
  }
  return std::nullopt;
}

// The chain is all or nothing: a single part that plans to no steps discards it, and the message
// is then planned as a whole.
std::vector<WorkflowStep> split_multi_step_request(std::string_view message, Context context) {
  const std::string low = lower(message);
  const std::vector<std::string_view> parts = find_parts(message, low);
  std::vector<WorkflowStep> chain;
  if (parts.size() >= 2) {
    for (std::string_view part : parts) {
      std::vector<WorkflowStep> planned = plan_request_intent(part, context);
      if (planned.empty()) {
        chain.clear();
        break;
      }
      for (WorkflowStep& step : planned) {
        // Ids are renumbered across the parts, and each step after the first waits for the one
        // before it. Parts planning one and two steps become step-1, step-2 after step-1, and
        // step-3 after step-2.
        step.id = "step-" + std::to_string(chain.size() + 1);
        if (!chain.empty()) step.dependsOn = std::vector<std::string>{chain.back().id};
        chain.push_back(std::move(step));
      }
    }
    if (chain.size() < 2) chain.clear();
  }
  // A chain of three or more steps stands even if the message also reads as a script-to-video
  // request; a shorter or empty one gives way to that plan.
  if (chain.size() <= 2 && is_script_to_video_request(message, context)) return plan_script_to_video(message, context);
  if (chain.empty()) return plan_request_intent(message, context);
  return chain;
}

}  // namespace agent_planner
