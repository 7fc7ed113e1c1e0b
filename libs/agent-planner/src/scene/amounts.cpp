/*
 * Picks amounts and names out of the text of a request: times, spans, factors, counts,
 * percentages, formats, sizes, colours, looks, sounds and transitions. The text must already be
 * lower case, because the word tables and most letter patterns here compare exactly. Numbers come
 * from regexes or a small hand scan and end in one converter; names come from tables searched from
 * the top, where the first row found wins, so row order matters. Times are built up in layers:
 * positions and seconds first, then the word that tells their role, then the span they describe.
 * Readers of a single value return nullopt when nothing fits, and two writers turn numbers back
 * into text.
 */
#include "agent-planner/amounts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "agent-planner/helpers.h"
#include "agent-planner/pattern.h"
#include "agent-planner/scene.h"

namespace agent_planner {
namespace {

// Takes a decimal comma as a point, so "2,5" gives 2.5. An exponent too large for a double gives
// infinity, which number_text writes as "?".
double to_number(std::string_view digits) {
  // The digits are ASCII and at most a few dozen long: strtod on a copy reads them exactly.
  std::string s(digits);
  for (char& c : s) {
    if (c == ',') c = '.';
  }
  return std::strtod(s.c_str(), nullptr);
}

// read_times relies on the group numbers: 1 to 3 are hours, minutes and seconds, 4 and 5 minutes
// and seconds, 6 and 7 a number and its unit. Another capturing group would shift them. The
// lookbehinds keep a match from starting inside a longer number or word.
const Pattern& time_pattern() {
  // Clock forms first (1:02:03, 0:10, 0:10.5), then a number with a unit. "s" alone must not
  // be the start of a word ("2 shots"), so the short units end at a word boundary.
  static const Pattern p("time regex",
                         R"((?<![\w.:])(?:(\d{1,2}):(\d{2}):(\d{2}(?:\.\d+)?)|(\d{1,3}):(\d{2}(?:\.\d+)?))(?![\w:])|)"
                         R"((?<![\w.])(\d+(?:[.,]\d+)?)\s*(milliseconds?|ms|seconds?|secs?|s|minutes?|mins?|m)\b)");
  return p;
}

// The word just before byte offset at, lower-case ASCII letters only.
std::string previous_word(std::string_view lower, std::size_t at) {
  // Only spaces are skipped, so a comma or digit right before them gives an empty word: for "trim,
  // 5s" the result is empty, not "trim". The apostrophe keeps "don't" in one piece.
  std::size_t e = at;
  while (e > 0 && lower[e - 1] == ' ') --e;
  std::size_t b = e;
  while (b > 0 && ((lower[b - 1] >= 'a' && lower[b - 1] <= 'z') || lower[b - 1] == '\'')) --b;
  return std::string(lower.substr(b, e - b));
}

// The word before at, past articles and hedges ("the first 3 seconds", "by about 2s").
std::string telling_word_before(std::string_view lower, std::size_t at) {
  for (;;) {
    std::string w = previous_word(lower, at);
    if (w != "the" && w != "a" && w != "about" && w != "around" && w != "roughly" && w != "like") return w;
    std::size_t e = at;
    while (e > 0 && lower[e - 1] == ' ') --e;
    // Moves to the start of the skipped word and looks again. For "trim by about 2s" the first
    // round finds "about", the second returns "by". The loop ends because each round moves left
    // and an empty word is returned at once.
    at = e - w.size();
  }
}

}  // namespace

// Results come in text order, with begin and end as byte offsets into the given text; read_span
// cuts the text at them.
std::vector<TimeWord> read_times(std::string_view lower) {
  std::vector<TimeWord> out;
  for (const Match& m : time_pattern().all_matches(lower)) {
    TimeWord t;
    t.begin = m.begin;
    t.end = m.end;
    if (m.group(1)) {
      // "1:02:03" gives 3600 + 120 + 3 = 3723 seconds.
      t.seconds = to_number(*m.group(1)) * 3600 + to_number(*m.group(2)) * 60 + to_number(*m.group(3));
    } else if (m.group(4)) {
      // "1:30" gives 90. The fields are not held below 60, so "1:75" is accepted as 135.
      t.seconds = to_number(*m.group(4)) * 60 + to_number(*m.group(5));
    } else {
      const double n = to_number(*m.group(6));
      const std::string_view unit = *m.group(7);
      // Minutes and milliseconds both begin with "mi", so the two long millisecond spellings are
      // ruled out by name before multiplying. "2 mins" gives 120 and "250ms" gives 0.25; what is
      // left are the spellings of seconds.
      if (unit.starts_with("mi") && unit != "milliseconds" && unit != "millisecond") t.seconds = n * 60;
      else if (unit == "m") t.seconds = n * 60;
      else if (unit.starts_with("ms") || unit.starts_with("milli")) t.seconds = n / 1000;
      else t.seconds = n;
    }
    out.push_back(t);
  }
  return out;
}

// The word is empty when a time opens the text or follows punctuation or a digit.
std::vector<TimeSaid> read_times_with_words(std::string_view lower) {
  std::vector<TimeSaid> out;
  for (const TimeWord& t : read_times(lower)) {
    out.push_back({t.seconds, telling_word_before(lower, t.begin)});
  }
  return out;
}

// Tries the readings from the most to the least specific: two times as a range, then the word
// before the first time, then the words after it. A bare "trim 5s" tells no role and gives
// nullopt.
std::optional<SpanSaid> read_span(std::string_view lower) {
  const auto times = read_times(lower);
  if (times.empty()) return std::nullopt;
  auto before = [&](std::size_t i) { return telling_word_before(lower, times[i].begin); };
  if (times.size() >= 2) {
    // The word before the second time can settle it alone, so "2s to 5s" works without "from";
    // "till" counts only after "from". The bounds keep the order in which they were said and are
    // not sorted.
    const std::string w0 = before(0), w1 = before(1);
    if ((w0 == "between" && w1 == "and") || (w0 == "from" && (w1 == "to" || w1 == "until" || w1 == "till")) ||
        w1 == "to" || w1 == "and" || w1 == "until")
      return SpanSaid{SpanSaid::Kind::Between, times[0].seconds, times[1].seconds};
  }
  // From here on only the first time counts, even if the text holds more.
  const std::string w = before(0);
  const double n = times[0].seconds;
  const std::string_view rest = lower.substr(times[0].end);
  const std::string_view head = lower.substr(0, times[0].begin);
  if (w == "first" || w == "opening" || w == "initial") return SpanSaid{SpanSaid::Kind::First, n, 0};
  if (w == "last" || w == "final" || w == "closing") return SpanSaid{SpanSaid::Kind::Last, n, 0};
  if (w == "by") {
    // "trim the start by 2s" / "trim 2s off the beginning" shorten the front; the rest the end.
    const bool front = contains_any(head, {"start", "beginning", "front", "head", "intro"}) ||
                       contains_any(rest, {"start", "beginning", "front", "head", "intro"});
    // "trim the start by 2s" finds "start" ahead of the time and gives ByStart with 2, while
    // "shorten by 2s" gives plain By.
    return SpanSaid{front ? SpanSaid::Kind::ByStart : SpanSaid::Kind::By, n, 0};
  }
  // These words announce the length to end up with, not an amount to take away: "cut to 10s" is To
  // with 10.
  if (w == "to" || w == "only" || w == "just" || w == "keep" || w == "is" || w == "be" || w == "lasts") return SpanSaid{SpanSaid::Kind::To, n, 0};
  // Reached when the word before the time says nothing, as in "trim 2s off the end", where "end"
  // makes it Last with 2. A front word is looked for before a back word, and "trim 2s off" with
  // neither gives ByEnd.
  if (has_word(rest, "off") || has_word(rest, "from")) {
    const bool front = contains_any(rest, {"start", "beginning", "front", "head", "intro"});
    const bool back = contains_any(rest, {"end", "ending", "back", "tail", "outro"});
    if (front) return SpanSaid{SpanSaid::Kind::First, n, 0};
    if (back) return SpanSaid{SpanSaid::Kind::Last, n, 0};
    return SpanSaid{SpanSaid::Kind::ByEnd, n, 0};
  }
  // Catches the length said afterwards: "make it 10s long" gives To with 10.
  if (has_word(rest, "long") || has_word(rest, "total") || has_word(rest, "in length")) return SpanSaid{SpanSaid::Kind::To, n, 0};
  return std::nullopt;
}

// A written number goes before any phrase, so "slow motion at 0.3x" gives 0.3 rather than 0.5.
std::optional<double> read_factor(std::string_view lower) {
  static const Pattern x("factor regex", R"((?<![\w.])(\d+(?:[.,]\d+)?(?:e[+-]?\d+)?)\s*(?:x|×|times)(?!\w)|(?<!\w)x\s*(\d+(?:[.,]\d+)?)(?![\w.]))");
  // Group 1 holds the number of "2x" or "2 times", group 2 that of "x2"; exactly one of them is
  // set. "9x16" matches neither form, because the x touches a digit on both sides.
  if (auto m = x.first_match(lower)) return to_number(m->group(1) ? *m->group(1) : *m->group(2));
  if (contains_any(lower, {"half speed", "half the speed", "slow mo", "slowmo", "slow-mo", "slow motion", "slo mo",
                           "slo-mo", "half-speed"}))
    return 0.5;
  if (contains_any(lower, {"quarter speed", "quarter the speed"})) return 0.25;
  if (contains_any(lower, {"double speed", "double the speed", "twice as fast", "twice the speed", "double-speed"}))
    return 2.0;
  if (contains_any(lower, {"triple speed", "three times as fast"})) return 3.0;
  if (contains_any(lower, {"normal speed", "real time", "regular speed"})) return 1.0;
  return std::nullopt;
}

// Digits are tried before words. Zero is returned like any other count, so the caller has to judge
// the range.
std::optional<int> read_count(std::string_view lower) {
  // Up to nine digits, so a count too large to take is read and refused rather than missed.
  static const Pattern n("count regex", R"((?<![\w.])(\d{1,9})\s*(?:times|x)(?!\w))");
  // The cast cannot overflow: nine digits reach at most 999,999,999, which fits a 32-bit int.
  if (auto m = n.first_match(lower)) return static_cast<int>(to_number(*m->group(1)));
  static constexpr std::pair<std::string_view, int> kWords[] = {
      {"twice", 2}, {"two times", 2}, {"three times", 3}, {"four times", 4}, {"five times", 5}, {"once", 1}};
  for (const auto& [w, c] : kWords) {
    if (contains(lower, w)) return c;
  }
  return std::nullopt;
}

// Returns a fraction and keeps the sign: "50%" gives 0.5 and "-20 percent" gives -0.2. Nothing is
// clamped, so "150%" gives 1.5.
std::optional<double> read_percent(std::string_view lower) {
  static const Pattern p("percent regex", R"((?<![\w.])(-?\d+(?:[.,]\d+)?(?:e[+-]?\d+)?)\s*(?:%|percent|per cent)(?!\w))");
  if (auto m = p.first_match(lower)) return to_number(*m->group(1)) / 100.0;
  return std::nullopt;
}

// Reads the number that follows the word, past spaces, colons and one "by" or "to": for "volume"
// in "set volume to 80" it skips the space and "to " and returns 80. If no number follows one
// occurrence, the next one is tried.
std::optional<double> read_number_after(std::string_view lower, std::string_view word) {
  std::size_t at = find_word(lower, word);
  while (at != std::string_view::npos) {
    std::size_t i = at + word.size();
    while (i < lower.size() && (lower[i] == ' ' || lower[i] == ':')) ++i;
    if (i < lower.size() && (lower.substr(i).starts_with("by ") || lower.substr(i).starts_with("to "))) i += 3;
    const std::size_t b = i;
    if (i < lower.size() && lower[i] == '-') ++i;
    while (i < lower.size() && ((lower[i] >= '0' && lower[i] <= '9') || lower[i] == '.')) ++i;
    // "1e308": an exponent after the digits belongs to the number.
    if (i > b && i + 1 < lower.size() && lower[i] == 'e') {
      // The exponent is taken only if a digit follows the "e" and its optional sign, so "2em"
      // still reads as 2.
      std::size_t j = i + 1;
      if (lower[j] == '+' || lower[j] == '-') ++j;
      const std::size_t digits = j;
      while (j < lower.size() && lower[j] >= '0' && lower[j] <= '9') ++j;
      if (j > digits) i = j;
    }
    // A lone minus sign is not a number; the search then goes on.
    if (i > b && !(i == b + 1 && lower[b] == '-')) return to_number(lower.substr(b, i - b));
    // Starting past the word just tried is what lets the loop end.
    at = find_word(lower, word, at + word.size());
  }
  return std::nullopt;
}

// Several words share one answer: "quicktime" and "prores" give "mov", and "matroska" gives "mkv".
std::optional<std::string> read_format(std::string_view lower) {
  static constexpr std::pair<std::string_view, std::string_view> kFormats[] = {
      {"gif", "gif"}, {"mov", "mov"}, {"quicktime", "mov"}, {"webm", "webm"}, {"mp4", "mp4"}, {"mkv", "mkv"},
      {"matroska", "mkv"}, {"mp3", "mp3"}, {"wav", "wav"}, {"prores", "mov"}};
  for (const auto& [w, f] : kFormats) {
    if (has_word(lower, w)) return std::string(f);
  }
  return std::nullopt;
}

// Every spelling comes out as a height with "p": "720" becomes "720p", "2k" becomes "1440p". A
// size outside the table, such as "360p", gives nullopt.
std::optional<std::string> read_resolution(std::string_view lower) {
  static constexpr std::pair<std::string_view, std::string_view> kSizes[] = {
      {"4k", "2160p"}, {"2160p", "2160p"}, {"uhd", "2160p"}, {"1440p", "1440p"}, {"2k", "1440p"}, {"1080p", "1080p"},
      {"1080", "1080p"}, {"full hd", "1080p"}, {"fhd", "1080p"}, {"720p", "720p"}, {"720", "720p"},
      {"480p", "480p"}, {"480", "480p"}};
  for (const auto& [w, r] : kSizes) {
    if (has_word(lower, w)) return std::string(r);
  }
  return std::nullopt;
}

// A ratio in digits goes before the words for a shape, and "9x16", "9/16" and "9 : 16" all come
// out as "9:16".
std::optional<std::string> read_aspect(std::string_view lower) {
  static const Pattern ratio("ratio regex", R"((?<![\w.])(\d{1,2})\s*[:x/]\s*(\d{1,2})(?![\w.]))");
  if (auto m = ratio.first_match(lower)) {
    const std::string r = std::string(*m->group(1)) + ":" + std::string(*m->group(2));
    // The list also keeps clock times out: "0:10" fits the pattern but is no listed ratio, so the
    // words below decide.
    if (r == "9:16" || r == "16:9" || r == "1:1" || r == "4:5" || r == "4:3" || r == "21:9" || r == "3:4" || r == "2:3")
      return r;
  }
  if (contains_any(lower, {"vertical", "portrait", "tiktok", "tik tok", "reels", "shorts", "stories", "story format"}))
    return "9:16";
  if (has_word(lower, "square") || contains(lower, "instagram post")) return "1:1";
  if (contains_any(lower, {"widescreen", "landscape", "youtube format"})) return "16:9";
  // "flip horizontal" asks for mirroring, not for a wide frame.
  if (has_word(lower, "horizontal") && !contains(lower, "flip")) return "16:9";
  return std::nullopt;
}

// A hex code goes before a colour name. One with the wrong number of digits, such as "#12345", is
// refused by the lookahead instead of being cut to three.
std::optional<std::string> read_colour(std::string_view lower) {
  static const Pattern hex("hex colour regex", R"(#([0-9a-f]{6}|[0-9a-f]{3})(?![0-9a-z]))");
  if (auto m = hex.first_match(lower)) {
    std::string h(*m->group(1));
    // The short form doubles each digit: "f80" becomes "ff8800".
    if (h.size() == 3) h = {h[0], h[0], h[1], h[1], h[2], h[2]};
    return "#" + h;
  }
  // Longer names first, so "light blue" wins over "blue".
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"light blue", "#87ceeb"}, {"dark blue", "#00008b"}, {"navy", "#000080"}, {"sky blue", "#87ceeb"},
      {"light green", "#90ee90"}, {"dark green", "#006400"}, {"dark red", "#8b0000"}, {"light grey", "#d3d3d3"},
      {"light gray", "#d3d3d3"}, {"dark grey", "#404040"}, {"dark gray", "#404040"}, {"hot pink", "#ff69b4"},
      {"red", "#ff0000"}, {"green", "#00ff00"}, {"blue", "#0000ff"}, {"yellow", "#ffff00"}, {"orange", "#ff8800"},
      {"purple", "#800080"}, {"violet", "#8a2be2"}, {"pink", "#ffc0cb"}, {"white", "#ffffff"}, {"black", "#000000"},
      {"grey", "#808080"}, {"gray", "#808080"}, {"cyan", "#00ffff"}, {"magenta", "#ff00ff"}, {"gold", "#ffd700"},
      {"brown", "#8b4513"}, {"teal", "#008080"}, {"lime", "#00ff00"}, {"silver", "#c0c0c0"}};
  for (const auto& [w, h] : kNames) {
    if (has_word(lower, w)) return std::string(h);
  }
  return std::nullopt;
}

// Gives the tool to run together with the name of the look. Several spellings share a row's
// answer: "monochrome" gives apply_grayscale_effect with "black and white".
std::optional<LookSaid> read_look(std::string_view lower) {
  struct Row {
    std::string_view word, tool, name;
  };
  static constexpr Row kLooks[] = {
      {"black and white", "apply_grayscale_effect", "black and white"},
      {"black & white", "apply_grayscale_effect", "black and white"},
      {"b&w", "apply_grayscale_effect", "black and white"},
      {"b/w", "apply_grayscale_effect", "black and white"},
      {"grayscale", "apply_grayscale_effect", "grayscale"},
      {"greyscale", "apply_grayscale_effect", "grayscale"},
      {"gray scale", "apply_grayscale_effect", "grayscale"},
      {"grey scale", "apply_grayscale_effect", "grayscale"},
      {"monochrome", "apply_grayscale_effect", "black and white"},
      {"sepia", "apply_sepia_effect", "sepia"},
      {"vignette", "apply_vignette_effect", "vignette"},
      {"sharpen", "apply_sharpen_effect", "sharpen"},
      {"sharper", "apply_sharpen_effect", "sharpen"},
      {"invert", "apply_invert_effect", "invert"},
      {"negative", "apply_invert_effect", "invert"},
      {"blur", "apply_gaussian_blur_effect", "blur"},
      {"blurry", "apply_gaussian_blur_effect", "blur"},
      {"vintage", "apply_vintage_filter", "vintage"},
      {"retro", "apply_vintage_filter", "vintage"},
      {"noir", "apply_noir_filter", "noir"},
      {"cinematic", "apply_filter", "cinematic"},
  };
  for (const Row& r : kLooks) {
    // A substring test, so "inverted" and "sharpened" are found through "invert" and "sharpen".
    if (contains(lower, r.word)) return LookSaid{std::string(r.tool), std::string(r.name)};
  }
  return std::nullopt;
}

// Substrings let one stem serve its forms: "compression" finds "compress" and gives "compressor".
std::optional<std::string> read_sound_effect(std::string_view lower) {
  static constexpr std::pair<std::string_view, std::string_view> kEffects[] = {
      {"background noise", "noise-reduction"}, {"noise reduction", "noise-reduction"}, {"reduce noise", "noise-reduction"},
      {"reduce the noise", "noise-reduction"}, {"denoise", "noise-reduction"}, {"de-noise", "noise-reduction"},
      {"noise", "noise-reduction"}, {"hiss", "noise-reduction"}, {"hum", "dehum"}, {"reverb", "reverb"},
      {"echo", "echo"}, {"delay", "delay"}, {"compress", "compressor"}, {"limiter", "limiter"},
      {"de-ess", "deesser"}, {"deess", "deesser"}, {"sibilance", "deesser"}, {"chorus", "chorus"},
      {"flanger", "flanger"}, {"phaser", "phaser"}, {"tremolo", "tremolo"}, {"distortion", "distortion"},
      {"bitcrush", "bitcrusher"}, {"lofi", "lofi"}, {"lo-fi", "lofi"}, {"telephone", "lofi"},
      {"normalize", "normalize"}, {"normalise", "normalize"}, {"noise gate", "gate"}};
  for (const auto& [w, e] : kEffects) {
    if (contains(lower, w)) return std::string(e);
  }
  return std::nullopt;
}

std::optional<std::string> read_transition(std::string_view said) {
  // "fade-through-black" and "fade through black" are one name.
  std::string lower(said);
  // The table therefore needs only the spaced spellings; the text is copied first because the view
  // cannot be changed.
  std::replace(lower.begin(), lower.end(), '-', ' ');
  // A row must stand above any row whose words it contains: "wipe up" comes before "wipe", which
  // alone means wipe-left. "blur" likewise precedes "dissolve", so "blur dissolve" gives
  // blur-dissolve, not cross-dissolve.
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"dip to black", "fade-to-black"}, {"fade to black", "fade-to-black"}, {"through black", "fade-to-black"},
      {"via black", "fade-to-black"}, {"dip to white", "fade-to-white"}, {"fade to white", "fade-to-white"},
      {"through white", "fade-to-white"}, {"flash", "fade-to-white"},
      {"wipe left", "wipe-left"}, {"wipe right", "wipe-right"}, {"wipe up", "wipe-up"}, {"wipe down", "wipe-down"},
      {"wipe", "wipe-left"}, {"slide left", "slide-left"}, {"slide right", "slide-right"}, {"slide up", "slide-up"},
      {"slide down", "slide-down"}, {"slide", "slide-left"}, {"push", "push-left"}, {"zoom", "zoom-in"},
      {"spin", "spin"}, {"checker", "checker"}, {"blur", "blur-dissolve"}, {"dissolve", "cross-dissolve"},
      {"crossfade", "cross-dissolve"}, {"cross fade", "cross-dissolve"}};
  for (const auto& [w, id] : kNames) {
    if (contains(lower, w)) return std::string(id);
  }
  return std::nullopt;
}

// Writes at most three decimals and no trailing zeros: 2.5 goes from "2.500" to "2.5". For 10 the
// zeros are stripped from "10.000" only as far as the point, which is then removed, so "10" keeps
// its own zero.
std::string number_text(double v) {
  if (!std::isfinite(v)) return "?";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", std::round(v * 1000) / 1000);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  // A tiny negative such as -0.0001 rounds to minus zero and would otherwise show its sign.
  if (s == "-0") s = "0";
  return s;
}

std::string seconds_text(double seconds) { return number_text(seconds) + " s"; }

}  // namespace agent_planner
