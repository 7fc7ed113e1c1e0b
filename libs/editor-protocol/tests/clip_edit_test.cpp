// Trim, fade, speed change, reverse, slip and roll payloads.

#include <gtest/gtest.h>

#include "helpers.h"

namespace editor_protocol {
namespace {

using testing::Form;
using testing::run_cases;

// Checks the payloads that edit a single clip: trim, fade, speed, reverse, slip and roll. Each row
// sends a payload through reading and writing and compares the result with the expected JSON, or
// with an error message after a leading "!". Together the rows pin down three things: members come
// out in a fixed order whatever the input order, array items are matched to members by position,
// and one particular error is reported when several apply. A trailing Form marks rows whose
// outcome depends on the form used.
TEST(TrimElement, Payload) {
  // Serves as input and as expected output, so its members must stand in the order the writer
  // uses, with neither optional time present.
  constexpr std::string_view kFour = R"({"trackId":"t","elementId":"e","trimStart":1,"trimEnd":2})";
  // The integer rows walk across the limits. -9223372036854775808 is the lowest i64 and passes.
  // 9223372036854775808 is 2^63, an integer that does not fit, so the value is at fault.
  // 18446744073709551616 is 2^64, too large even for an unsigned 64-bit integer, so it is treated
  // as floating point and the type is at fault. For arrays, four items leave both optional times
  // unset and a fifth sets startTime. With three, trimEnd at index 3 is missing, hence length 3.
  run_cases({
      {"trimElement", kFour, kFour},
      {"trimElement", R"({"trimEnd":2,"trimStart":1,"elementId":"e","trackId":"t","startTime":null,"note":"x"})",
       kFour},
      {"trimElement", R"({"trackId":"t","elementId":"e","trimStart":1,"trimEnd":2,"startTime":0,"duration":9})",
       R"({"trackId":"t","elementId":"e","trimStart":1,"trimEnd":2,"startTime":0,"duration":9})"},
      {"trimElement", R"({"trackId":"t","elementId":"e","trimStart":-9223372036854775808,"trimEnd":-1})",
       R"({"trackId":"t","elementId":"e","trimStart":-9223372036854775808,"trimEnd":-1})"},
      {"trimElement", R"({"trackId":"t","elementId":"e","trimStart":1.5,"trimEnd":2})",
       "!invalid type: floating point `1.5`, expected i64"},
      {"trimElement", R"({"trackId":"t","elementId":"e","trimStart":2.0,"trimEnd":2})",
       "!invalid type: floating point `2.0`, expected i64"},
      {"trimElement", R"({"trackId":"t","elementId":"e","trimStart":9223372036854775808,"trimEnd":2})",
       "!invalid value: integer `9223372036854775808`, expected i64"},
      {"trimElement", R"({"trackId":"t","elementId":"e","trimStart":18446744073709551616,"trimEnd":2})",
       "!invalid type: floating point `1.8446744073709552e+19`, expected i64"},
      {"trimElement", R"({"trackId":"t","elementId":"e","trimStart":"1","trimEnd":2})",
       "!invalid type: string \"1\", expected i64"},
      {"trimElement", R"({})", "!missing field `trackId`"},
      {"trimElement", R"({"trackId":"t","elementId":"e","trimEnd":2})", "!missing field `trimStart`"},
      // A faulty value beats a missing field: "trimEnd" is read, "trimStart" never seen.
      {"trimElement", R"({"trackId":"t","elementId":"e","trimEnd":1.5})",
       "!invalid type: floating point `1.5`, expected i64"},
      // Of two faulty values the lower key is named ("elementId" < "trackId").
      {"trimElement", R"({"trackId":5,"elementId":6})", "!invalid type: integer `6`, expected a string"},
      {"trimElement", R"(["t","e",1,2])", kFour},
      {"trimElement", R"(["t","e",1,2,3])",
       R"({"trackId":"t","elementId":"e","trimStart":1,"trimEnd":2,"startTime":3})"},
      {"trimElement", R"(["t","e",1])", "!invalid length 3, expected struct TrimElementParams with 6 elements"},
      {"trimElement", R"([])", "!invalid length 0, expected struct TrimElementParams with 6 elements"},
      {"trimElement", R"(["t","e",1,2,3,4,5])", "!invalid length 7, expected fewer elements in array",
       Form::Array},
      {"trimElement", R"(["t","e",1,2,3,4,5])", "!invalid length 7, expected 6 elements in sequence",
       Form::Object},
      // A faulty item beats the surplus.
      {"trimElement", R"(["t","e",1,2,3,"x",5])", "!invalid type: string \"x\", expected i64"},
  });
}

TEST(FadeElement, Payload) {
  // A direction is a word or an object with the word as its only key, and both are written as the
  // plain word. Words are case-sensitive, so "In" fails. The object's value should be null: an
  // empty object there passes in the object form but not in the array form, and a filled one fails
  // in both. When duration and direction are both missing, duration is the one named.
  run_cases({
      {"fadeElement", R"({"trackId":"t","elementId":"e","duration":5,"direction":"in"})",
       R"({"trackId":"t","elementId":"e","duration":5,"direction":"in"})"},
      {"fadeElement", R"({"trackId":"t","elementId":"e","duration":5,"direction":{"out":null}})",
       R"({"trackId":"t","elementId":"e","duration":5,"direction":"out"})"},
      {"fadeElement", R"(["t","e",5,"out"])",
       R"({"trackId":"t","elementId":"e","duration":5,"direction":"out"})"},
      {"fadeElement", R"({"trackId":"t","elementId":"e","duration":5,"direction":"In"})",
       "!unknown variant `In`, expected `in` or `out`"},
      {"fadeElement", R"({"trackId":"t","elementId":"e","duration":5,"direction":"OUT"})",
       "!unknown variant `OUT`, expected `in` or `out`"},
      {"fadeElement", R"({"trackId":"t","elementId":"e","duration":5,"direction":0})",
       "!invalid type: integer `0`, expected string or map"},
      {"fadeElement", R"({"trackId":"t","elementId":"e","duration":5,"direction":null})",
       "!invalid type: null, expected string or map"},
      {"fadeElement", R"({"trackId":"t","elementId":"e","duration":5,"direction":{"out":{}}})",
       R"({"trackId":"t","elementId":"e","duration":5,"direction":"out"})", Form::Object},
      {"fadeElement", R"({"trackId":"t","elementId":"e","duration":5,"direction":{"out":{}}})",
       "!invalid type: map, expected unit", Form::Array},
      {"fadeElement", R"({"trackId":"t","elementId":"e","duration":5,"direction":{"out":{"a":1}}})",
       "!invalid type: map, expected unit"},
      {"fadeElement", R"({"trackId":"t","elementId":"e","duration":5})", "!missing field `direction`"},
      {"fadeElement", R"({"trackId":"t","elementId":"e"})", "!missing field `duration`"},
      {"fadeElement", R"(["t","e",5])", "!invalid length 3, expected struct FadeElementParams with 4 elements"},
  });
}

TEST(ChangeSpeed, Payload) {
  // Whole numbers are accepted for the speed and written with a decimal point, so 2 becomes 2.0.
  // Zero and negative speeds pass as well: reading checks the type and not the range, so code that
  // uses the speed cannot count on it being positive.
  run_cases({
      {"changeSpeed", R"({"trackId":"t","elementId":"e","speed":2})",
       R"({"trackId":"t","elementId":"e","speed":2.0})"},
      {"changeSpeed", R"({"trackId":"t","elementId":"e","speed":1.5})",
       R"({"trackId":"t","elementId":"e","speed":1.5})"},
      {"changeSpeed", R"({"trackId":"t","elementId":"e","speed":0})",
       R"({"trackId":"t","elementId":"e","speed":0.0})"},
      {"changeSpeed", R"({"trackId":"t","elementId":"e","speed":-1})",
       R"({"trackId":"t","elementId":"e","speed":-1.0})"},
      {"changeSpeed", R"({"trackId":"t","elementId":"e","speed":"2"})",
       "!invalid type: string \"2\", expected f64"},
      {"changeSpeed", R"({"trackId":"t","elementId":"e","speed":null})",
       "!invalid type: null, expected f64"},
      {"changeSpeed", R"({"trackId":"t","elementId":"e"})", "!missing field `speed`"},
      {"changeSpeed", R"(["t","e"])", "!invalid length 2, expected struct ChangeSpeedParams with 3 elements"},
  });
}

TEST(ReverseClip, Payload) {
  // Input order does not matter and the unknown "note" is dropped. Both ids are required, so a
  // one-item array fails at the second member.
  run_cases({
      {"reverseClip", R"({"elementId":"e","trackId":"t","note":1})", R"({"trackId":"t","elementId":"e"})"},
      {"reverseClip", R"(["t","e"])", R"({"trackId":"t","elementId":"e"})"},
      {"reverseClip", R"(["t"])", "!invalid length 1, expected struct ReverseClipParams with 2 elements"},
      {"reverseClip", R"(["t","e",1])", "!invalid length 3, expected 2 elements in sequence",
       Form::Object},
      {"reverseClip", R"({"trackId":"t"})", "!missing field `elementId`"},
  });
}

TEST(SlipClip, Payload) {
  // Offsets may be negative. A bare string is neither an object nor an array, so the error names
  // the whole struct instead of a field.
  run_cases({
      {"slipClip", R"({"trackId":"t","elementId":"e","offsetTicks":-500})",
       R"({"trackId":"t","elementId":"e","offsetTicks":-500})"},
      {"slipClip", R"("t")", "!invalid type: string \"t\", expected struct SlipClipParams"},
      {"slipClip", R"({"trackId":"t","elementId":"e"})", "!missing field `offsetTicks`"},
      {"slipClip", R"(["t","e"])", "!invalid length 2, expected struct SlipClipParams with 3 elements"},
  });
}

TEST(RollEdit, Payload) {
  // The optional secondElementId sits before the required offsetTicks, so an array cannot skip it:
  // null holds its place, as in ["t","e",null,500]. In ["t","e","x"] the "x" is taken as the
  // second id and the offset at index 3 is missing. The two-item array reports length 3 as well,
  // because the absent optional id is passed over and the failure again comes at index 3. The
  // number is thus the position of the missing member, not the count of items sent.
  run_cases({
      {"rollEdit", R"({"trackId":"t","elementId":"e","offsetTicks":5})",
       R"({"trackId":"t","elementId":"e","offsetTicks":5})"},
      {"rollEdit", R"({"trackId":"t","elementId":"e","secondElementId":null,"offsetTicks":5})",
       R"({"trackId":"t","elementId":"e","offsetTicks":5})"},
      {"rollEdit", R"({"offsetTicks":5,"secondElementId":"f","elementId":"e","trackId":"t"})",
       R"({"trackId":"t","elementId":"e","secondElementId":"f","offsetTicks":5})"},
      {"rollEdit", R"(["t","e","x"])", "!invalid length 3, expected struct RollEditParams with 4 elements"},
      {"rollEdit", R"(["t","e"])", "!invalid length 3, expected struct RollEditParams with 4 elements"},
      {"rollEdit", R"(["t","e",null,500])", R"({"trackId":"t","elementId":"e","offsetTicks":500})"},
      {"rollEdit", R"(["t","e","f",500])",
       R"({"trackId":"t","elementId":"e","secondElementId":"f","offsetTicks":500})"},
      {"rollEdit", R"({"trackId":"t","elementId":"e","secondElementId":1,"offsetTicks":5})",
       "!invalid type: integer `1`, expected a string"},
      {"rollEdit", R"({"trackId":"t","elementId":"e"})", "!missing field `offsetTicks`"},
  });
}

}  // namespace
}  // namespace editor_protocol
