// The user's own script, the stock topic, the search query and the wish for a reference image.
#include <initializer_list>

#include "agent-planner/helpers.h"
#include "agent-planner/pattern.h"
#include "agent-planner/unicode.h"
#include "base/text.h"

namespace agent_planner {
namespace {

// Returns a view into s, so the result lives only as long as the text behind it. Text made up only
// of c comes back empty.
std::string_view strip_all(std::string_view s, char c) {
  while (!s.empty() && s.front() == c) s.remove_prefix(1);
  while (!s.empty() && s.back() == c) s.remove_suffix(1);
  return s;
}

// The trimmed capture with double, then single quotes stripped from both ends.
std::string unquoted(std::string_view capture) {
  // The stripping order shows with nested quotes: double quotes around single ones both go, while
  // single quotes around double ones lose only the single pair. Blanks inside the quotes stay.
  return std::string(strip_all(strip_all(base::trim_white_space(capture), '"'), '\''));
}

// A missing key, a value that is not a string and a string of blanks all give none, so a caller
// can simply move on to its next key.
std::optional<std::string> nonblank_context_text(Context context, std::string_view key) {
  auto s = context_text(context, key);
  if (!s) return std::nullopt;
  std::string t = trimmed(*s);
  if (t.empty()) return std::nullopt;
  return t;
}

// Tests presence only: a key holding null counts as there. A null or non-object context has no
// keys.
bool has_key(Context context, std::string_view key) {
  return context && context->is_object() && context->find(key) != context->end();
}

// A context string under key, "" for another type, none when the key is missing.
std::optional<std::string> style_at(Context context, std::string_view key) {
  if (!has_key(context, key)) return std::nullopt;
  const auto& v = *context->find(key);
  return v.is_string() ? v.get<std::string>() : std::string();
}

}  // namespace

// Takes the script from the message before the context: a code fence first, then quoted text after
// "script:", then the plain words after it. Without any of the listed phrases the message's own
// text is never taken as a script.
std::optional<std::string> extract_provided_script(std::string_view message, Context context) {
  static const Pattern fence("script fence regex", "```(?:markdown|text)?\\s*([\\s\\S]+?)```");
  static const Pattern quoted("script quoted regex", R"re((?i)script\s*:\s*"([^"]+)")re");
  // The lazy capture ends at " then " or at the end of the text, and the s flag lets it cross line
  // breaks: "script: Hello world then add music" gives "Hello world".
  static const Pattern tail("script tail regex", R"((?is)script\s*:\s*(.+?)(?:\s+then\s+|\s*$))");
  const std::string low = lower(message);
  const bool phrase =
      contains_any(low, {"here's my script", "here is my script", "use my script", "use this script", "my script:",
                         "my script is", "i wrote this script", "script i wrote", "provided script",
                         "attached script", "script:", "from my script", "with my script"});
  if (phrase) {
    if (auto m = fence.first_match(message)) return trimmed(*m->group(1));
    if (auto m = quoted.first_match(message)) return trimmed(*m->group(1));
    if (auto m = tail.first_match(message)) {
      std::string s = unquoted(*m->group(1));
      // Measured in bytes after unquoting, so at least 8 are needed. "script: ok" leaves 2 and
      // goes on to the context keys below.
      if (s.size() > 7) return s;
    }
    for (std::string_view key : {"script", "providedScript", "userScript", "scriptText"}) {
      if (auto s = nonblank_context_text(context, key)) return s;
    }
    return std::nullopt;
  }
  // Reached by a bare "my script" with no wording from the list above; it points to the context's
  // script, and only that one key is read.
  if (contains_any(low, {"use my script", "my script", "provided script", "from my script"})) {
    return nonblank_context_text(context, "script");
  }
  return std::nullopt;
}

// Quoted text of eight or more characters wins over the patterns, and an empty string means no
// topic was found. "make a stock video about the history of tea." gives "the history of tea",
// since a capture stops at a period, question mark or line break.
std::string extract_stock_topic(std::string_view message) {
  static const Pattern quoted("stock quoted topic regex", R"(["']([^"']{8,})["'])");
  // Tried in order. The last one needs only a word such as "about" or "for", so it has to stay
  // behind those that ask for video or stock wording.
  static const Pattern patterns[] = {
      {"stock topic regex 1",
       R"((?i)(?:create|make|generate|build)\s+(?:me\s+)?(?:a\s+)?(?:stock\s+)?video\s+(?:on|about|for)\s*:?\s*([^.?\n]+))"},
      {"stock topic regex 2", R"((?i)make\s+me\s+(?:a\s+)?video\s+(?:on|about|for)\s+([^.?\n]+))"},
      {"stock topic regex 3", R"((?i)(?:stock\s+(?:footage|media|clips?|video))\s+(?:of|about)\s+([^.?\n]+))"},
      {"stock topic regex 4", R"((?i)(?:about|for|on|regarding)\s*:?\s*([^.?\n]+))"},
  };
  if (auto m = quoted.first_match(message)) {
    std::string t = trimmed(*m->group(1));
    // A quoted run of blanks also fits the pattern and trims to nothing; the search then goes on.
    if (!t.empty()) return t;
  }
  for (const Pattern& p : patterns) {
    auto m = p.first_match(message);
    if (!m) continue;
    std::string t = unquoted(*m->group(1));
    // A vague capture does not end the search; the next pattern may still find a usable topic.
    if (!t.empty() && !is_vague_topic(t)) return t;
  }
  return {};
}

// The first matching pattern decides, with no check for vagueness: "find 3 clips of a sunset over
// water" gives "a sunset over water". With no match, the general topic rules and the caller's
// fallback take over.
std::string extract_search_query(std::string_view message, std::string_view fallback) {
  static const Pattern patterns[] = {
      {"search query regex 1",
       R"((?i)(?:search|find|fetch|get|download)\s+(?:\d+\s+)?(?:pexels|pixabay|unsplash\s+)?(?:videos?|photos?|clips?|media|footage|b-roll)\s+(?:of|about|for)\s+([^.?\n]+))"},
      {"search query regex 2", R"((?i)(?:stock\s+(?:footage|media|clips?|video|photos?))\s+(?:of|about)\s+([^.?\n]+))"},
      {"search query regex 3", R"((?i)(?:b-roll)\s+(?:of|about)\s+([^.?\n]+))"},
  };
  for (const Pattern& p : patterns) {
    if (auto m = p.first_match(message)) return trimmed(*m->group(1));
  }
  return extract_topic(message, fallback);
}

// The order of the checks sets their priority: refusals first, then an image already given, then
// words asking for a character, and the style last. So "generic" beats "same character", and "my
// mascot" still gives true when the style is "stock".
bool wants_reference_image(std::string_view message, Context context) {
  const std::string low = lower(message);
  if (contains_any(low, {"generic", "no character", "abstract", "text only", "skip reference"})) return false;
  if (has_key(context, "referenceSkipped")) {
    const auto& v = *context->find("referenceSkipped");
    if (v.is_boolean() && v.get<bool>()) return false;
  }
  // The key's presence is enough, whatever its value.
  if (has_key(context, "referenceImageId") || has_key(context, "character_image")) return false;
  if (contains_any(low, {"same character", "use this photo", "reference image", "my mascot", "keep character"}))
    return true;
  std::string style;
  // A "style" that is not a string reads as "" and still keeps "videoStyle" from being looked at;
  // only a missing key lets the second one in.
  if (auto s = style_at(context, "style")) {
    style = *s;
  } else if (auto v = style_at(context, "videoStyle")) {
    style = *v;
  }
  style = lower(style);
  if (style == "stock") return false;
  // The text test still matters when the profile is another type: "animated explainer tutorial" is
  // profiled as a tutorial, yet gives true here.
  return infer_video_profile(message, context).video_type == "explainer" || style == "animated_explainer" ||
         contains(low, "animated explainer");
}

}  // namespace agent_planner
