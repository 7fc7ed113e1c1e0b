#pragma once
// The element parameters the system reads from an element's "params", in one table: each key
// with its type, range, default and the element kinds that carry it. The mixer, the renderer, the
// assistant's rows and the inspector's controls (through the list_element_params command) take
// their keys from here, so what the inspector sets is what the mixer and the renderer read.

#include <limits>
#include <span>
#include <string>
#include <string_view>

namespace element_params {

enum class ParamType { Number, Boolean, Text, List };

// The kinds of element, as bits of ElementParam::kinds.
namespace param_kind {
inline constexpr unsigned kVideo = 1, kAudio = 2, kImage = 4, kText = 8, kSticker = 16, kGraphic = 32,
                          kHtmlcss = 64, kEffect = 128;
inline constexpr unsigned kSounding = kVideo | kAudio;
inline constexpr unsigned kVisual = kVideo | kImage | kText | kSticker | kGraphic | kHtmlcss;
}  // namespace param_kind

// The bound of a number no reader and no writer limits on that side.
inline constexpr double kUnbounded = std::numeric_limits<double>::infinity();

struct ElementParam {
  std::string_view key;
  ParamType type = ParamType::Number;
  // Numbers: the range (±kUnbounded where nothing limits it) and the default. Booleans: def 1
  // for a default of true.
  double min = 0, max = 0, def = 0;
  unsigned kinds = 0;
  std::string_view label;            // as the inspector names it
  bool animated = false;             // keyframes under the same key change it over time
  std::string_view reader;           // who reads it: "mixer" or "renderer"
  std::string_view text_def = {};    // texts: what a missing value reads as (none: empty)
  std::span<const std::string_view> choices = {};  // texts: the words the readers tell apart
};

// Every row, in the order the inspector shows them.
std::span<const ElementParam> element_param_table();

// The row of a key. Asking for a key the table does not hold is a fault of the caller and
// throws std::logic_error, so a reader can never read a key the table does not list.
const ElementParam& element_param(std::string_view key);

// Whether a row has been asked for since the program started (the test that every row has a
// reader looks here after running the readers).
bool element_param_was_read(std::string_view key);

// The table as the list_element_params command answers it: [{key, type, min, max, default,
// kinds: [kind words], label, animated, reader, choices}]. A number's min or max is left out
// where it is unbounded, a default where the row has none; the list of sound effects has the
// mixer's effect names as its choices.
std::string element_param_table_json();

// A kind word ("video", "audio", ...) as its bit; 0 for an unknown word.
unsigned param_kind_of(std::string_view kind);

}  // namespace element_params
