#include "agent-triage/triage.h"

#include <algorithm>

#include "agent-planner/pattern.h"
#include "agent-planner/unicode.h"
#include "base/text.h"
#include "json/json.h"

namespace agent_triage {

const std::array<std::string_view, 5> HINT_CHIP_PROMPTS = {
    "Clip the best 5 hooks from this video",
    "Autocut this clip and remove silence and dead air",
    "Turn podcast into 15 shorts and schedule top 5",
    "Jump cut on speech pauses in the selected clip",
    "Remove silence and dead air from my talking head clip",
};

const std::array<std::string_view, 39> TRIAGE_KEYWORDS = {
    "trim", "split", "cut", "autocut", "auto cut", "caption",
    "transcribe", "subtitle", "export", "fade", "transition", "filter",
    "speed", "duplicate", "delete", "remove", "silence", "dead air",
    "beat", "sync", "highlight", "clipper", "vision", "analyze",
    "generate", "insert", "fetch", "reverse", "freeze", "keyframe",
    "chroma", "green screen", "apply", "add ", "jump cut", "make me a video",
    "make a video", "create a video", "stock video",
};

namespace {
using agent_planner::Pattern;

// A short question: at most this many bytes and a final "?".
constexpr std::size_t kShortQuestionBytes = 64;
// A long message with no other sign is taken as an edit from this many bytes on.
constexpr std::size_t kLongMessageBytes = 121;

const Pattern& help_regex() {
  static const Pattern p("help regex",
                         R"((?i)\b(what can you do|how do i|how to|help me|capabilities|what do you support)\b)");
  return p;
}
const Pattern& compound_greeting_regex() {
  static const Pattern p("compound greeting regex",
                         R"((?i)^(?:hi|hello|hey)[,.]?\s+(?:good\s+(?:morning|afternoon|evening)|there)\b)");
  return p;
}
const Pattern& greeting_regex() {
  static const Pattern p("greeting regex",
                         R"((?i)^(hi|hello|hey|yo|sup|howdy|good\s+(morning|afternoon|evening)|what'?s\s+up)[\s!.,?]*$)");
  return p;
}
const Pattern& thanks_regex() {
  static const Pattern p("thanks regex", R"((?i)^(thanks|thank you|thx|ty)[\s!.,?]*$)");
  return p;
}
const Pattern& clarify_regex() {
  static const Pattern p(
      "clarify regex",
      R"((?i)\b(what do you mean|what are you saying|explain what|explain that|say that again|repeat that|i'?m lost|i am lost|so confused|confused|don'?t understand|didn'?t get that|huh\??|what\??)\b)");
  return p;
}
const Pattern& create_regex() {
  static const Pattern p("create regex",
                         R"((?i)\b(create|make|generate|build)\s+(?:me\s+)?(?:a\s+)?(?:stock\s+)?video\b)");
  return p;
}

bool has_keyword(std::string_view lower) {
  return std::any_of(TRIAGE_KEYWORDS.begin(), TRIAGE_KEYWORDS.end(),
                     [&](std::string_view k) { return lower.find(k) != std::string_view::npos; });
}

}  // namespace

TriageClass classify_mode(std::string_view text, bool from_hint_chip) {
  if (from_hint_chip) return TriageClass::Execute;
  const std::string_view trimmed = base::trim_white_space(text);
  if (std::find(HINT_CHIP_PROMPTS.begin(), HINT_CHIP_PROMPTS.end(), trimmed) != HINT_CHIP_PROMPTS.end())
    return TriageClass::Execute;
  if (trimmed.empty()) return TriageClass::Chat;
  const std::string lower = agent_planner::lower(trimmed);
  if (help_regex().matches(lower)) return TriageClass::LocalHelp;
  if (compound_greeting_regex().matches(trimmed)) return TriageClass::LocalSocial;
  if (greeting_regex().matches(trimmed)) return TriageClass::LocalSocial;
  if (thanks_regex().matches(trimmed)) return TriageClass::LocalSocial;
  const bool keyword = has_keyword(lower);
  if (clarify_regex().matches(lower) || (trimmed.size() <= kShortQuestionBytes && trimmed.back() == '?'))
    return keyword ? TriageClass::Execute : TriageClass::Chat;
  if (keyword) return TriageClass::Execute;
  if (create_regex().matches(lower)) return TriageClass::Execute;
  if (trimmed.size() >= kLongMessageBytes) return TriageClass::Execute;
  return TriageClass::Chat;
}

std::string serialize_triage_reply(TriageClass c) {
  std::string_view mode = "chat", context = "chat", intent = "chat";
  switch (c) {
    case TriageClass::LocalSocial:
      mode = "local_social";
      break;
    case TriageClass::LocalHelp:
      mode = "local_help";
      break;
    case TriageClass::Chat:
      break;
    case TriageClass::Execute:
      mode = context = "execute";
      intent = "edit";
      break;
  }
  std::string out;
  json::Writer w(out);
  w.open_object().key("mode").str(mode).key("contextMode").str(context).key("intent").str(intent).close_object();
  return out;
}

}  // namespace agent_triage
