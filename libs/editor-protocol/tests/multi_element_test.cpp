// Split, delete, duplicate, group, ungroup and align payloads.

#include <gtest/gtest.h>

#include "helpers.h"

namespace editor_protocol {
namespace {

using testing::Form;
using testing::run_cases;

// Commands that act on lists of elements are read from object and array payloads, written back and
// compared as exact text, with failures compared by message. Delete, duplicate and group share one
// shape, so item faults are tried mainly through deleteElements and the record names separately.
// Split, ungroup and align add fields of their own and have their own tables. Cases run in both
// command forms unless a Form limits them, as it must where the two word an error differently or
// only one accepts the input.
TEST(ElementList, ItemsAndErrors) {
  // The list keeps its order and its duplicates: the reference t/e is given twice and written
  // twice. Objects and arrays may be mixed in one list. Type faults follow the byte order of keys,
  // so two wrong ids report elementId, but missing fields follow declaration order, so {} reports
  // trackId.
  run_cases({
      {"deleteElements", R"({"elements":[]})", R"({"elements":[]})"},
      {"deleteElements", R"({"elements":[{"trackId":"t","elementId":"e","name":"x"},["t2","e2"],["t","e"]]})",
       R"({"elements":[{"trackId":"t","elementId":"e"},{"trackId":"t2","elementId":"e2"},{"trackId":"t","elementId":"e"}]})"},
      {"deleteElements", R"({"elements":[{}]})", "!missing field `trackId`"},
      {"deleteElements", R"({"elements":[{"trackId":"t"}]})", "!missing field `elementId`"},
      // "elementId" sorts before "trackId".
      {"deleteElements", R"({"elements":[{"trackId":5,"elementId":6}]})",
       "!invalid type: integer `6`, expected a string"},
      {"deleteElements", R"({"elements":[{"trackId":null,"elementId":"e"}]})",
       "!invalid type: null, expected a string"},
      {"deleteElements", R"({"elements":[["t"]]})",
       "!invalid length 1, expected struct ElementRef with 2 elements"},
      {"deleteElements", R"({"elements":[["t","e","x"]]})",
       "!invalid length 3, expected fewer elements in array", Form::Array},
      {"deleteElements", R"({"elements":[["t","e","x"]]})",
       "!invalid length 3, expected 2 elements in sequence", Form::Object},
      {"deleteElements", R"({"elements":["t"]})",
       "!invalid type: string \"t\", expected struct ElementRef"},
      // The first faulty item ends the read, with no position.
      {"deleteElements", R"({"elements":[["a","b"],5,{}]})",
       "!invalid type: integer `5`, expected struct ElementRef"},
      {"deleteElements", R"({"elements":null})", "!invalid type: null, expected a sequence"},
      {"deleteElements", R"({})", "!missing field `elements`"},
      {"duplicateElements", R"({"elements":null})", "!invalid type: null, expected a sequence"},
      {"duplicateElements", R"({})", "!missing field `elements`"},
      {"groupElements", R"({"elements":{}})", "!invalid type: map, expected a sequence"},
      {"groupElements", R"({})", "!missing field `elements`"},
  });
}

// The three single-list records read and write alike but keep their own names.
TEST(ElementList, SameShapeRecordsKeepTheirNames) {
  for (std::string_view kind : {"deleteElements", "duplicateElements", "groupElements"}) {
    // The three opening brackets are the payload, its single list and one element reference.
    run_cases({{kind, R"([[["t","e"]]])", R"({"elements":[{"trackId":"t","elementId":"e"}]})"}});
  }
  // The records differ only in the struct name inside the message, so these cases would catch one
  // record being read under another's name.
  run_cases({
      {"deleteElements", "[]", "!invalid length 0, expected struct DeleteElementsParams with 1 element"},
      {"duplicateElements", "[]",
       "!invalid length 0, expected struct DuplicateElementsParams with 1 element"},
      {"groupElements", "[]", "!invalid length 0, expected struct GroupElementsParams with 1 element"},
      {"groupElements", "[[],1]", "!invalid length 2, expected fewer elements in array", Form::Array},
      {"groupElements", "[[],1]", "!invalid length 2, expected 1 element in sequence", Form::Object},
      {"duplicateElements", "1", "!invalid type: integer `1`, expected struct DuplicateElementsParams"},
  });
}

// The side to retain is optional on input but is written out in each successful case here.
TEST(SplitElements, Payload) {
  constexpr std::string_view kOne = R"({"trackId":"t1","elementId":"e1"})";
  // The text stops right after the retainSide key, so each case that uses it must add the quoted
  // side and the closing brace.
  std::string written = R"({"elements":[)" + std::string(kOne) + R"(],"splitTime":240000,"retainSide":)";
  // An absent retainSide becomes "both", but null is an error. In the map form the name is checked
  // before its content, so {"Left":1} complains of the variant and {"right":1} of the content, and
  // a map with two keys is refused. splitTime is a signed 64-bit integer: -5 passes,
  // 9223372036854775808 is one too large, and 1e3 counts as floating point and is reported as
  // 1000.0.
  run_cases({
      {"splitElements", R"({"elements":[["t1","e1"]],"splitTime":240000})", written + R"("both"})"},
      {"splitElements", R"({"elements":[["t1","e1"]],"splitTime":240000,"retainSide":"left"})",
       written + R"("left"})"},
      {"splitElements", R"({"elements":[["t1","e1"]],"splitTime":240000,"retainSide":{"right":null}})",
       written + R"("right"})"},
      {"splitElements", R"({"elements":[],"splitTime":0,"retainSide":"Left"})",
       "!unknown variant `Left`, expected one of `both`, `left`, `right`"},
      {"splitElements", R"({"elements":[],"splitTime":0,"retainSide":{"Left":1}})",
       "!unknown variant `Left`, expected one of `both`, `left`, `right`"},
      {"splitElements", R"({"elements":[],"splitTime":0,"retainSide":{"right":1}})",
       "!invalid type: integer `1`, expected unit"},
      {"splitElements", R"({"elements":[],"splitTime":0,"retainSide":{"left":null,"right":null}})",
       "!invalid value: map, expected map with a single key"},
      {"splitElements", R"({"elements":[],"splitTime":0,"retainSide":null})",
       "!invalid type: null, expected string or map"},
      {"splitElements", R"({"elements":[],"splitTime":0,"retainSide":1})",
       "!invalid type: integer `1`, expected string or map"},
      // A one-key map holding {} is taken only when kept.
      {"splitElements", R"({"elements":[],"splitTime":0,"retainSide":{"left":{}}})",
       R"({"elements":[],"splitTime":0,"retainSide":"left"})", Form::Object},
      {"splitElements", R"({"elements":[],"splitTime":0,"retainSide":{"left":{}}})",
       "!invalid type: map, expected unit", Form::Array},
      {"splitElements", R"({"elements":[],"splitTime":1.0})",
       "!invalid type: floating point `1.0`, expected i64"},
      {"splitElements", R"({"elements":[],"splitTime":1e3})",
       "!invalid type: floating point `1000.0`, expected i64"},
      {"splitElements", R"({"elements":[],"splitTime":-5})",
       R"({"elements":[],"splitTime":-5,"retainSide":"both"})"},
      {"splitElements", R"({"elements":[],"splitTime":9223372036854775808})",
       "!invalid value: integer `9223372036854775808`, expected i64"},
      {"splitElements", R"({"elements":[]})", "!missing field `splitTime`"},
      {"splitElements", R"({})", "!missing field `elements`"},
      {"splitElements", R"([[["t1","e1"]],240000])", written + R"("both"})"},
      {"splitElements", R"([[["t1","e1"]],240000,"right"])", written + R"("right"})"},
      {"splitElements", R"([[["t1","e1"]]])",
       "!invalid length 1, expected struct SplitElementsParams with 3 elements"},
      {"splitElements", R"([[],0,"both",1])", "!invalid length 4, expected fewer elements in array",
       Form::Array},
      {"splitElements", R"([[],0,"both",1])", "!invalid length 4, expected 3 elements in sequence",
       Form::Object},
      {"splitElements", R"("x")", "!invalid type: string \"x\", expected struct SplitElementsParams"},
  });
}

// Here elementId comes first, the reverse of an element reference, because trackId is the optional
// one.
TEST(UngroupElements, Payload) {
  // The order counts in array form: ["e1","t1"] sets the element and then the track, and ["e1"]
  // alone is complete. A null trackId is the same as none and is not written, but a number is
  // refused. Without an elementId the object form names the field, while the empty array reports
  // length 0.
  run_cases({
      {"ungroupElements", R"({"elementId":"e1"})", R"({"elementId":"e1"})"},
      {"ungroupElements", R"({"elementId":"e1","trackId":null})", R"({"elementId":"e1"})"},
      {"ungroupElements", R"(["e1"])", R"({"elementId":"e1"})"},
      {"ungroupElements", R"(["e1","t1"])", R"({"elementId":"e1","trackId":"t1"})"},
      {"ungroupElements", R"({"trackId":"t1","elementId":"e1"})",
       R"({"elementId":"e1","trackId":"t1"})"},
      {"ungroupElements", R"({"trackId":"t1"})", "!missing field `elementId`"},
      {"ungroupElements", R"({"elementId":"e","trackId":1})",
       "!invalid type: integer `1`, expected a string"},
      {"ungroupElements", R"([])",
       "!invalid length 0, expected struct UngroupElementsParams with 2 elements"},
      {"ungroupElements", R"(["e","t",1])", "!invalid length 3, expected 2 elements in sequence",
       Form::Object},
  });
}

// The alignment is read as free text and is not matched against a list of names.
TEST(AlignElements, Payload) {
  // Both fields are required, but either may be empty: an empty list with an empty alignment is
  // written back as it came. Null is not a string and fails. The array form needs both items, so
  // [[]] stops at length 1.
  run_cases({
      {"alignElements", R"({"elements":[],"alignment":""})", R"({"elements":[],"alignment":""})"},
      {"alignElements", R"({"alignment":"any text","elements":[["t","e"]]})",
       R"({"elements":[{"trackId":"t","elementId":"e"}],"alignment":"any text"})"},
      {"alignElements", R"({"elements":[],"alignment":null})", "!invalid type: null, expected a string"},
      {"alignElements", R"({"elements":[]})", "!missing field `alignment`"},
      {"alignElements", R"({"alignment":"x"})", "!missing field `elements`"},
      {"alignElements", R"([[]])", "!invalid length 1, expected struct AlignElementsParams with 2 elements"},
      {"alignElements", R"([[],"x"])", R"({"elements":[],"alignment":"x"})"},
  });
}

}  // namespace
}  // namespace editor_protocol
