// Bookmark, effect and keyframe payloads.

#include <gtest/gtest.h>

#include "helpers.h"

namespace editor_protocol {
namespace {

using testing::Form;
using testing::run_cases;

// Checks how bookmark, effect and keyframe payloads are read and written back. Each row gives a
// command kind, the payload text and the expected outcome: normalized JSON, or an error message
// marked by a leading "!". Payloads come as objects or as arrays whose items fill the members in
// order, and both must lead to the same output. Rows that end in a Form expect a message that
// differs between the two forms, as with the wording for surplus array items.
TEST(Bookmarks, Payloads) {
  for (std::string_view kind : {"addBookmark", "removeBookmark"}) {
    // The unknown "color" is dropped from the output. 1.0 and 1e3 are whole numbers but count as
    // floating point, so they fail on type. 9223372036854775808 is 2^63, one above the i64
    // maximum: it is still an integer, so it fails on value instead.
    run_cases({
        {kind, R"({"time":90000})", R"({"time":90000})"},
        {kind, R"({"time":-5,"color":"red"})", R"({"time":-5})"},
        {kind, R"([90000])", R"({"time":90000})"},
        {kind, R"({"time":1.0})", "!invalid type: floating point `1.0`, expected i64"},
        {kind, R"({"time":1e3})", "!invalid type: floating point `1000.0`, expected i64"},
        {kind, R"({"time":"1"})", "!invalid type: string \"1\", expected i64"},
        {kind, R"({"time":9223372036854775808})",
         "!invalid value: integer `9223372036854775808`, expected i64"},
        {kind, R"({})", "!missing field `time`"},
        {kind, R"([1,2])", "!invalid length 2, expected fewer elements in array", Form::Array},
        {kind, R"([1,2])", "!invalid length 2, expected 1 element in sequence", Form::Object},
    });
  }
  // An empty note is a valid string, while null is not. A move whose two times are equal passes,
  // so reading does not compare them. The messages also switch between "1 element" and "2
  // elements".
  run_cases({
      {"addBookmark", "[]", "!invalid length 0, expected struct AddBookmarkParams with 1 element"},
      {"removeBookmark", "[]", "!invalid length 0, expected struct RemoveBookmarkParams with 1 element"},
      {"addBookmark", "5", "!invalid type: integer `5`, expected struct AddBookmarkParams"},
      {"renameBookmark", R"({"time":1,"note":""})", R"({"time":1,"note":""})"},
      {"renameBookmark", R"({"time":1})", "!missing field `note`"},
      {"renameBookmark", R"({"time":1,"note":null})", "!invalid type: null, expected a string"},
      {"renameBookmark", R"([1])", "!invalid length 1, expected struct RenameBookmarkParams with 2 elements"},
      {"moveBookmark", R"({"fromTime":3,"toTime":3})", R"({"fromTime":3,"toTime":3})"},
      {"moveBookmark", R"({})", "!missing field `fromTime`"},
      {"moveBookmark", R"([1])", "!invalid length 1, expected struct MoveBookmarkParams with 2 elements"},
  });
}

TEST(Effects, Payloads) {
  constexpr std::string_view kHead = R"("trackId":"t","elementId":"e","effectType":"blur")";
  auto obj = [&](std::string_view rest) {
    // The rest must bring its own leading comma, so obj("") gives the head alone in braces.
    return "{" + std::string(kHead) + std::string(rest) + "}";
  };
  // An empty params map disappears from the output, but null or an array in its place is an error.
  // Map keys come back sorted at every depth ("a" before "b" inside "deep"), and a null inside the
  // map survives. Three array items are enough since params can be left out, yet the length
  // message counts all 4 members.
  run_cases({
      {"applyEffect", obj(""), obj("")},
      {"applyEffect", obj(R"(,"params":{})"), obj("")},
      {"applyEffect", obj(R"(,"params":null)"), "!invalid type: null, expected a map"},
      {"applyEffect", obj(R"(,"params":[])"), "!invalid type: sequence, expected a map"},
      {"applyEffect", obj(R"(,"params":{"radius":3,"list":[1,2.5],"off":null,"deep":{"b":1,"a":{}}})"),
       obj(R"(,"params":{"deep":{"a":{},"b":1},"list":[1,2.5],"off":null,"radius":3})")},
      {"applyEffect", R"(["t","e","blur"])", obj("")},
      {"applyEffect", R"(["t","e","blur",{"k":true}])", obj(R"(,"params":{"k":true})")},
      {"applyEffect", R"(["t","e"])", "!invalid length 2, expected struct ApplyEffectParams with 4 elements"},
      {"applyEffect", R"({"trackId":"t","elementId":"e"})", "!missing field `effectType`"},
      {"removeEffect", R"({"trackId":"t","elementId":"e","effectId":"fx1"})",
       R"({"trackId":"t","elementId":"e","effectId":"fx1"})"},
      {"removeEffect", R"({"trackId":"t","elementId":"e"})", "!missing field `effectId`"},
      {"removeEffect", R"({})", "!missing field `trackId`"},
      {"removeEffect", R"(["t","e"])", "!invalid length 2, expected struct RemoveEffectParams with 3 elements"},
  });
}

TEST(Keyframes, Payloads) {
  constexpr std::string_view kHead = R"("trackId":"t","elementId":"e","propertyPath":"transform.positionX")";
  auto obj = [&](std::string_view rest) {
    return "{" + std::string(kHead) + std::string(rest) + "}";
  };
  // The value is a double, so 3 is written as 3.0, while the time stays an integer. A null
  // keyframeId means none when adding but is an error when removing, where the id is required.
  // Five array items are enough to add a keyframe; with four, the value at index 4 is missing and
  // the message reports length 4.
  run_cases({
      {"addKeyframe", obj(R"(,"time":0,"value":3)"), obj(R"(,"time":0,"value":3.0)")},
      {"addKeyframe", obj(R"(,"time":0,"value":3,"keyframeId":null)"), obj(R"(,"time":0,"value":3.0)")},
      {"addKeyframe", obj(R"(,"keyframeId":"k1","value":-0.5,"time":10)"),
       obj(R"(,"time":10,"value":-0.5,"keyframeId":"k1")")},
      {"addKeyframe", obj(R"(,"time":0,"value":"3")"), "!invalid type: string \"3\", expected f64"},
      {"addKeyframe", obj(R"(,"time":0,"value":true)"), "!invalid type: boolean `true`, expected f64"},
      {"addKeyframe", obj(R"(,"time":0,"value":1,"keyframeId":7)"),
       "!invalid type: integer `7`, expected a string"},
      {"addKeyframe", obj(R"(,"time":0)"), "!missing field `value`"},
      {"addKeyframe", R"(["t","e","opacity",5,0.25])",
       R"({"trackId":"t","elementId":"e","propertyPath":"opacity","time":5,"value":0.25})"},
      {"addKeyframe", R"(["t","e","opacity",5,0.25,null])",
       R"({"trackId":"t","elementId":"e","propertyPath":"opacity","time":5,"value":0.25})"},
      {"addKeyframe", R"(["t","e","opacity",5])",
       "!invalid length 4, expected struct AddKeyframeParams with 6 elements"},
      {"addKeyframe", R"(["t","e","opacity",5,0.25,null,1])",
       "!invalid length 7, expected fewer elements in array", Form::Array},
      {"addKeyframe", R"(["t","e","opacity",5,0.25,null,1])",
       "!invalid length 7, expected 6 elements in sequence", Form::Object},
      {"removeKeyframe", obj(R"(,"keyframeId":"k")"), obj(R"(,"keyframeId":"k")")},
      {"removeKeyframe", obj(""), "!missing field `keyframeId`"},
      {"removeKeyframe", obj(R"(,"keyframeId":null)"), "!invalid type: null, expected a string"},
      {"removeKeyframe", R"(["t","e","p"])",
       "!invalid length 3, expected struct RemoveKeyframeParams with 4 elements"},
  });
}

}  // namespace
}  // namespace editor_protocol
