/*
 * Reads facts out of a request with fixed patterns and word lists, and falls back to a default or
 * a caller's value where most readers find nothing. Clip ids come from the message before the
 * context's selection, while a video type in the context outranks the message's words. Topics pass
 * through a vagueness test before a pattern's capture is accepted, and topics or queries can then
 * be turned into media ids or a generation step. The patterns are static and built on first use;
 * nothing else is kept between calls, so the functions need no set order.
 */
#include "agent-planner/helpers.h"

#include <initializer_list>

#include "agent-planner/pattern.h"
#include "agent-planner/scans.h"
#include "agent-planner/unicode.h"
#include "base/text.h"

namespace agent_planner {
namespace {

// The closing word boundary leaves out an ending hyphen or period: "clip-3-" gives "clip-3".
// Matching ignores case, but the id keeps the case it was written in.
const Pattern& clip_id_pattern() {
  static const Pattern p("clip id regex", R"((?i)\b(clip-[\w-]+)\b)");
  return p;
}

const Pattern& quoted_topic_pattern() {
  static const Pattern p("quoted topic regex", R"(["']([^"']{8,})["'])");
  return p;
}

std::string strip_char(std::string_view s, char c) {
  while (!s.empty() && s.front() == c) s.remove_prefix(1);
  while (!s.empty() && s.back() == c) s.remove_suffix(1);
  return std::string(s);
}

// Moves by the byte width of each blank, since a Unicode blank can take several bytes.
std::size_t count_words(std::string_view s) {
  std::size_t words = 0, i = 0;
  while (i < s.size()) {
    if (std::size_t w = base::white_space_at(s, i)) {
      i += w;
      continue;
    }
    ++words;
    while (i < s.size() && base::white_space_at(s, i) == 0) ++i;
  }
  return words;
}

// Each run of non-word characters becomes one hyphen, and hyphens at the ends are dropped: "Deep
// Sea: Life!" gives "deep-sea-life". The limit of 24 counts characters, not bytes, so no
// multi-byte character is split.
std::string media_slug(std::string_view text) {
  static const Pattern non_word("non-word regex", R"(\W+)");
  const std::string low = lower(text);
  std::string slug;
  std::size_t at = 0;
  for (const Match& m : non_word.all_matches(low)) {
    slug.append(low, at, m.begin - at);
    slug += '-';
    at = m.end;
  }
  // Copies what follows the last run, or the whole text when there was none.
  slug.append(low, at, std::string::npos);
  std::string_view s = slug;
  while (!s.empty() && s.front() == '-') s.remove_prefix(1);
  while (!s.empty() && s.back() == '-') s.remove_suffix(1);
  return std::string(first_scalars(s, 24));
}

}  // namespace

std::string trimmed(std::string_view text) { return std::string(base::trim_white_space(text)); }

bool contains_any(std::string_view lower, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words) {
    if (contains(lower, w)) return true;
  }
  return false;
}

std::string cut_label(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  // Steps back over UTF-8 continuation bytes so the cut never falls inside a character: "abcé" is
  // 5 bytes, and a limit of 4 gives "abc". Reading text[n] is in range because the text is longer
  // than the limit.
  std::size_t n = max_bytes;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return std::string(text.substr(0, n));
}

// An empty string counts as present; a missing key, another type or a null context gives none.
std::optional<std::string> context_text(Context context, std::string_view key) {
  if (!context || !context->is_object()) return std::nullopt;
  auto it = context->find(key);
  if (it == context->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Tries the selected element, given as an id or as an object with one, then the first asset, then
// "clip-1". A selection without a string id falls through to the assets.
std::string selected_element_id(Context context) {
  if (context && context->is_object()) {
    if (auto it = context->find("selectedElement"); it != context->end()) {
      if (it->is_string()) return it->get<std::string>();
      if (it->is_object()) {
        auto id = it->find("id");
        if (id != it->end() && id->is_string()) return id->get<std::string>();
      }
    }
    // Only the first asset is looked at; when it has no string id, later ones are not tried.
    if (auto it = context->find("assets"); it != context->end() && it->is_array() && !it->empty()) {
      const auto& first = (*it)[0];
      if (first.is_object()) {
        auto id = first.find("id");
        if (id != first.end() && id->is_string()) return id->get<std::string>();
      }
    }
  }
  return "clip-1";
}

std::string target_clip_id(std::string_view message, Context context) {
  if (auto m = clip_id_pattern().first_match(message)) return std::string(*m->group(1));
  return selected_element_id(context);
}

// Never returns an empty list, which callers rely on when they take the first id. Ids keep the
// message's order, repeats included.
std::vector<std::string> extract_clip_ids(std::string_view message, Context context) {
  std::vector<std::string> out;
  for (const Match& m : clip_id_pattern().all_matches(message)) out.emplace_back(*m.group(1));
  if (out.empty()) out.push_back(selected_element_id(context));
  return out;
}

// Gives the first time only, as written: "from 0:10 to 1:02:30" gives "0:10".
std::string extract_timestamp(std::string_view message) {
  static const Pattern p("timestamp regex", R"(\b(\d{1,2}:\d{2}(?::\d{2})?)\b)");
  if (auto m = p.first_match(message)) return std::string(*m->group(1));
  return "0:05";
}

// Quoted text wins, then the patterns in order, from full phrasings to single words such as
// "about". "make me a video about the topic bees and honey" gives "bees and honey". The fallback
// is returned as it is, with no vagueness test.
std::string extract_topic(std::string_view message, std::string_view fallback) {
  static const Pattern patterns[] = {
      {"topic regex 1",
       R"((?i)i\s+want\s+to\s+make\s+(?:a\s+)?(?:stock\s+)?video\s+(?:about|on|for)\s+(?:the\s+topic\s+)?([^.?\n]+))"},
      {"topic regex 2",
       R"((?i)(?:can you\s+)?(?:create|make|generate|build)\s+(?:me\s+)?(?:a\s+)?(?:stock\s+)?video\s+(?:on|about|for)\s*:?\s*(?:the\s+topic\s+)?([^.?\n]+))"},
      {"topic regex 3", R"((?i)make\s+me\s+(?:a\s+)?video\s+(?:on|about|for)\s+(?:the\s+topic\s+)?([^.?\n]+))"},
      {"topic regex 4", R"((?i)(?:about|for|on|explaining|covering|regarding|topic:)\s*:?\s*([^.?\n]+))"},
      {"topic regex 5", R"((?i)(?:b-roll search keywords|auto-derived from topic):\s*([^.?\n]+))"},
  };
  if (auto m = quoted_topic_pattern().first_match(message)) {
    std::string t = trimmed(*m->group(1));
    if (!t.empty()) return t;
  }
  for (const Pattern& p : patterns) {
    auto m = p.first_match(message);
    if (!m) continue;
    std::string t = strip_char(strip_char(base::trim_white_space(*m->group(1)), '"'), '\'');
    // A capture that only repeats the request, such as "make a video", is passed over for the next
    // pattern.
    if (!t.empty() && !is_vague_topic(t)) return t;
  }
  return std::string(fallback);
}

bool is_vague_topic(std::string_view candidate) {
  // Built once; a pattern that does not compile stops the program with its name.
  static const Pattern vague(
      "vague topic regex",
      R"((?i)^(?:i\s+)?(?:want\s+to\s+)?(?:make|create|generate|build)\s+(?:a\s+)?(?:stock\s+)?(?:video|footage)?\.?$)");
  static const Pattern want_a("want to make a regex", R"((?i)^i\s+want\s+to\s+make\s+a\b)");
  std::string_view t = base::trim_white_space(candidate);
  // Counted in bytes after trimming, so a three-letter topic such as "tea" is vague.
  if (t.size() < 4) return true;
  if (vague.matches(t)) return true;
  return want_a.matches(t) && count_words(t) < 7;
}

namespace {
// The first seven rows must stand in the same order as the word groups in infer_video_profile,
// which uses a group's index here. Row 7 is the default, also by index.
const VideoProfile kProfiles[] = {
    {"short_form", "9:16", "fast-paced", 30}, {"promo", "9:16", "punchy", 30},
    {"tutorial", "16:9", "instructional", 120}, {"vlog", "16:9", "casual", 90},
    {"explainer", "16:9", "animated", 60},     {"documentary", "16:9", "cinematic", 180},
    {"interview", "16:9", "talking-head", 90}, {"general", "16:9", "standard", 60},
};
struct ProfileWords {
  std::string_view type;
  std::initializer_list<std::string_view> words;
};
}  // namespace

// A "videoType" string in the context settles the matter without reading the message. It must
// equal a row's name exactly; an unknown one gives the general profile.
VideoProfile infer_video_profile(std::string_view message, Context context) {
  if (auto named = context_text(context, "videoType")) {
    for (const VideoProfile& p : kProfiles) {
      if (p.video_type == *named) return p;
    }
    return kProfiles[7];
  }
  static const ProfileWords groups[] = {
      {"short_form",
       {"tiktok", "reels", "youtube shorts", "short-form", "short form", "vertical video", "9:16", "instagram video",
        "instagram reel"}},
      {"promo", {"promo", "commercial", "ad video", "advertisement", "product launch video"}},
      {"tutorial", {"tutorial", "how to", "how-to", "step by step", "step-by-step"}},
      {"vlog", {"vlog", "travel vlog", "day in the life"}},
      {"explainer", {"explainer", "explain", "breakdown", "animated explainer"}},
      {"documentary", {"documentary", "docu-style", "docu style"}},
      {"interview", {"interview", "talking head", "podcast clip"}},
  };
  const std::string low = lower(message);
  // The first group with a hit wins, so "tiktok tutorial" is short_form, not tutorial. Words are
  // found as substrings, inside longer words too.
  for (std::size_t g = 0; g < std::size(groups); ++g) {
    if (contains_any(low, groups[g].words)) return kProfiles[g];
  }
  return kProfiles[7];
}

// A topic with no word characters leaves an empty slug and gives "generated-video-1".
std::string generated_media_id(std::string_view topic) {
  std::string slug = media_slug(topic);
  return "generated-" + (slug.empty() ? std::string("video") : slug) + "-1";
}

std::string stock_media_id(std::string_view query) {
  std::string slug = media_slug(query);
  return "pexels-" + (slug.empty() ? std::string("stock") : slug) + "-1";
}

// Pixabay wins when both it and Unsplash are named; Pexels is the default.
std::string detect_stock_source(std::string_view message) {
  const std::string low = lower(message);
  if (contains(low, "pixabay")) return "pixabay";
  if (contains(low, "unsplash")) return "unsplash";
  return "pexels";
}

// Quoted words win over unquoted ones wherever they stand. Unquoted words run up to " at", " from"
// or the end: "saying hello there at 0:05" gives "hello there".
std::optional<std::string> extract_saying_text(std::string_view message) {
  static const Pattern quoted("saying quoted regex", R"re((?i)saying\s+"([^"]+)")re");
  if (auto m = quoted.first_match(message)) return std::string(*m->group(1));
  // (?i)saying\s+(\S+(?:\s+\S+)*?)(?:\s+at|\s+from|$), by a linear scan: the pattern retries
  // the rest of the text from every "saying".
  if (!base::valid_utf8(message)) return std::nullopt;
  if (auto words = saying_words_capture(message)) return trimmed(*words);
  return std::nullopt;
}

// The first phrasing that matches decides, so the order of the attempts below is part of the
// result. "remove all the red cars from the clip" gives "red cars". When none fits, the whole
// trimmed message is the query.
std::string extract_visual_query(std::string_view message) {
  static const Pattern delete_segments("visual query regex 3",
                                       R"((?i)delete(?: all)? segments?(?: with| where| containing)? (.+))");
  static const Pattern looks_like("visual query regex 5", R"((?i)(?:person|people|man|woman) who looks like (.+))");
  auto clean = [](std::string_view capture) {
    std::string_view q = base::trim_white_space(capture);
    while (!q.empty() && q.back() == '.') q.remove_suffix(1);
    return std::string(q);
  };
  // The lazy captures up to an ending word are linear scans (see scans.h); the engine would
  // retry the rest of the line from every lead.
  if (!base::valid_utf8(message)) return trimmed(message);
  if (auto c = remove_all_capture(message)) return clean(*c);
  if (auto c = cut_out_capture(message)) return clean(*c);
  if (auto m = delete_segments.first_match(message)) return clean(*m->group(1));
  if (auto c = where_capture(message)) return clean(*c);
  if (auto m = looks_like.first_match(message)) return clean(*m->group(1));
  if (auto saying = extract_saying_text(message)) return *saying;
  return trimmed(message);
}

WorkflowStep make_generate_video_step(std::string id, std::string_view topic,
                                      const std::optional<std::string>& script, const VideoProfile& profile,
                                      std::optional<std::vector<std::string>> depends_on) {
  StepParams params;
  params["prompt"] = std::string(topic);
  params["videoType"] = profile.video_type;
  params["aspectRatio"] = profile.aspect_ratio;
  params["duration"] = profile.duration_seconds;
  params["style"] = profile.style;
  // Without a script the key is left out rather than written empty.
  if (script) params["script"] = *script;
  WorkflowStep step =
      make_step(std::move(id), "generate_video", "Generate " + profile.video_type + " video", std::move(params));
  // Set afterwards because make_step gives a step no dependencies. None and an empty list stay
  // distinct.
  step.dependsOn = std::move(depends_on);
  return step;
}

}  // namespace agent_planner
