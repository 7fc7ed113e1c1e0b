#pragma once
// The numbers, units and names of a request as a person writes them: times and spans, "by"
// against "to", speed factors, export formats and sizes, aspect ratios, colours, percentages and
// the names of looks. Every reader takes the lower-cased request and answers nothing when the
// words do not say.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace agent_planner {

// A time in the words: "5 seconds", "2s", "1.5 sec", "0:10", "1:02:03", "500ms", "2 minutes".
struct TimeWord {
  double seconds = 0;
  std::size_t begin = 0, end = 0;  // where it stands in the text
};
std::vector<TimeWord> read_times(std::string_view lower);

// "at 5 seconds", "at 0:10", "from 2s" ...: the first time of the words, with the word before it.
struct TimeSaid {
  double seconds = 0;
  std::string before;  // the word before the time ("at", "by", "to", "first", "last", ...)
};
std::vector<TimeSaid> read_times_with_words(std::string_view lower);

// A span of a clip in the words.
struct SpanSaid {
  enum class Kind { First, Last, Between, By, To, ByStart, ByEnd };
  Kind kind = Kind::First;
  double a = 0, b = 0;  // seconds; b only for Between
};
std::optional<SpanSaid> read_span(std::string_view lower);

// A speed factor: "2x", "x2", "1.5 times", "half speed", "slow mo", "double speed", "quarter".
std::optional<double> read_factor(std::string_view lower);
// "3 times", "twice": how many times ("loop it 3 times").
std::optional<int> read_count(std::string_view lower);
// "50%", "50 percent": the fraction (0.5).
std::optional<double> read_percent(std::string_view lower);
// A plain number after a word: "rotate 45", "by 30 degrees".
std::optional<double> read_number_after(std::string_view lower, std::string_view word);

// Export formats and sizes: "gif", "mov", "webm", "mp4", "mkv"; "2160p" for "4k"/"2160p", ...
std::optional<std::string> read_format(std::string_view lower);
std::optional<std::string> read_resolution(std::string_view lower);
// "9:16" for "vertical", "portrait", "9:16", "for tiktok"; "1:1" for "square"; "16:9" ...
std::optional<std::string> read_aspect(std::string_view lower);

// A colour as "#rrggbb": a name ("red", "light blue") or a hex code.
std::optional<std::string> read_colour(std::string_view lower);

// A picture look the effect table has, by the names people use: its tool name
// ("apply_grayscale_effect") and the name to show ("black and white").
struct LookSaid {
  std::string tool;
  std::string name;
};
std::optional<LookSaid> read_look(std::string_view lower);

// A sound effect of the mixer: "noise-reduction", "reverb", "echo", ...
std::optional<std::string> read_sound_effect(std::string_view lower);

// A transition name the transition table has: "cross-dissolve", "wipe-left", ...; none when the
// words name no particular one.
std::optional<std::string> read_transition(std::string_view lower);

// A number as the plan shows it: at most three decimals, no trailing zeros ("2", "0.5").
std::string number_text(double v);
std::string seconds_text(double seconds);

}  // namespace agent_planner
