// insertElement and addText payloads, the element to create and the insert placement.

#include <gtest/gtest.h>

#include "helpers.h"

namespace editor_protocol {
namespace {

using testing::Form;
using testing::run_cases;

// Payload texts for insertElement and addText are read and written back, and the result is
// compared byte for byte with the expected JSON or error message. insert builds the payload,
// run_insert hands it to run_cases, and that wraps it in a command of object form, array form or
// both. Where the two forms disagree, the case is split in two with a Form on each: the object
// form holds the payload before reading it, the array form reads it directly.
constexpr std::string_view kElementKinds =
    "one of `video`, `image`, `audio`, `text`, `sticker`, `graphic`, `htmlcss`, `effect`";
// The order matters twice: it is the order printed in the error message, and it is the numbering
// used when a mode is given as an index, from 0 for explicit to 3 for preferIndex.
constexpr std::string_view kModes = "one of `explicit`, `auto`, `firstAvailable`, `preferIndex`";
// Matching is by exact case, so `Video` is refused with this list.
constexpr std::string_view kTrackTypes = "one of `video`, `text`, `audio`, `graphic`, `effect`";

// The parts are joined as raw text with no check or escaping, which lets a case pass in malformed
// shapes such as 5 or null. The same function builds expected payloads, so it must keep the
// written form: element before placement and no spaces.
std::string insert(std::string_view element, std::string_view placement) {
  return R"({"element":)" + std::string(element) + R"(,"placement":)" + std::string(placement) +
         "}";
}
// A valid placement already in written form, so it can stand both in the input and in the expected
// output while a case varies the element.
constexpr std::string_view kExplicitT1 = R"({"mode":"explicit","track_id":"t1"})";
// The shortest valid element: duration, mediaId and effectType are optional and are left out of
// the output when unset.
constexpr std::string_view kTextAt0 = R"({"type":"text","startTime":0})";

// The texts are owned here because many are joined at run time, while PayloadCase holds only
// views. With form left at Both, a case runs twice and must give the same result each time.
struct InsertCase {
  std::string element;
  std::string placement;
  std::string want;  // written payload, or "!" + message
  Form form = Form::Both;
};

void run_insert(std::initializer_list<InsertCase> cases) {
  for (const InsertCase& c : cases) {
    // This must be a named string: the PayloadCase below keeps a view of it, and the view has to
    // stay valid until run_cases returns.
    std::string payload = insert(c.element, c.placement);
    run_cases({{"insertElement", payload, c.want, c.form}});
  }
}

// Elements come as an object or as an array in the order type, startTime, duration, mediaId,
// effectType. That is also the written order, whatever the order of the input keys, and unknown
// keys such as x are dropped.
TEST(InsertElement, Element) {
  std::string p(kExplicitT1);
  auto ok = [&](std::string_view e) { return insert(e, p); };
  // An array may stop after its last required item, so ["text",1000000] is enough while ["text"]
  // fails with length 1. An optional null reads as absent. A kind may also be a map with one key:
  // {"image":null} works in both forms, but {"image":{}} passes only when the payload is held
  // first. A sixth item is refused in both forms, with different wording.
  run_insert({
      {R"({"type":"video","startTime":0,"mediaId":"m1"})", p,
       ok(R"({"type":"video","startTime":0,"mediaId":"m1"})")},
      {R"({"effectType":"blur","mediaId":"m","duration":5,"startTime":-3,"type":"effect","x":1})",
       p, ok(R"({"type":"effect","startTime":-3,"duration":5,"mediaId":"m","effectType":"blur"})")},
      {R"({"type":"html-css","startTime":0})", p,
       "!unknown variant `html-css`, expected " + std::string(kElementKinds)},
      {R"({"type":"Video","startTime":0})", p,
       "!unknown variant `Video`, expected " + std::string(kElementKinds)},
      {R"({"type":"htmlcss","startTime":0})", p, ok(R"({"type":"htmlcss","startTime":0})")},
      {R"({"type":{"image":null},"startTime":0})", p, ok(R"({"type":"image","startTime":0})")},
      {R"({"type":{"image":{}},"startTime":0})", p, ok(R"({"type":"image","startTime":0})"),
       Form::Object},
      {R"({"type":{"image":{}},"startTime":0})", p, "!invalid type: map, expected unit", Form::Array},
      {R"({"type":2,"startTime":0})", p, "!invalid type: integer `2`, expected string or map"},
      {R"({"type":"video","startTime":0,"duration":null,"mediaId":null})", p,
       ok(R"({"type":"video","startTime":0})")},
      {R"({"type":"video"})", p, "!missing field `startTime`"},
      {R"({"mediaId":"m"})", p, "!missing field `type`"},
      {R"(["text",1000000])", p, ok(R"({"type":"text","startTime":1000000})")},
      {R"(["audio",1,2,"m",null])", p,
       ok(R"({"type":"audio","startTime":1,"duration":2,"mediaId":"m"})")},
      {R"(["text"])", p, "!invalid length 1, expected struct CreateTimelineElement with 5 elements"},
      {R"([])", p, "!invalid length 0, expected struct CreateTimelineElement with 5 elements"},
      {R"(["text",0,null,null,null,1])", p, "!invalid length 6, expected fewer elements in array",
       Form::Array},
      {R"(["text",0,null,null,null,1])", p, "!invalid length 6, expected 5 elements in sequence",
       Form::Object},
      {R"({"type":"text","startTime":1.5})", p, "!invalid type: floating point `1.5`, expected i64"},
      {R"({"type":"video","startTime":0,"mediaId":5})", p,
       "!invalid type: integer `5`, expected a string"},
      // "startTime" sorts before "type".
      {R"({"type":"bogus","startTime":1.5})", p,
       "!invalid type: floating point `1.5`, expected i64"},
      {"5", p, "!invalid type: integer `5`, expected struct CreateTimelineElement"},
      // The element is judged before the placement ("element" < "placement").
      {R"({"type":"text"})", R"({"mode":"bogus"})", "!missing field `startTime`"},
  });
}

// The mode selects which fields are required and which are looked at. A track_id is needed for
// explicit but is dropped for auto, and a missing mode is an error even when the other fields
// would suit explicit.
TEST(InsertElement, Placement) {
  std::string e(kTextAt0);
  auto ok = [&](std::string_view p) { return insert(e, p); };
  // Unset fields are not all written alike. An unset track_type or insert_index is left out, but
  // preferIndex writes vertical_drag_direction as null and create_new_track_only as false. That
  // flag may be absent but not null. Indexes must be unsigned integers: -1 is an invalid value,
  // while 1.0 is an invalid type although it is whole. hover_direction is free text, so "sideways"
  // is kept.
  run_insert({
      {e, R"({"mode":"explicit"})", "!missing field `track_id`"},
      {e, R"({"mode":"Explicit","track_id":"t1"})",
       "!unknown variant `Explicit`, expected " + std::string(kModes)},
      {e, R"({"track_id":"t1"})", "!missing field `mode`"},
      {e, R"("auto")", "!invalid type: string \"auto\", expected internally tagged enum InsertPlacement"},
      {e, "null", "!invalid type: null, expected internally tagged enum InsertPlacement"},
      {e, R"({"mode":{"auto":null}})", "!invalid type: map, expected variant identifier"},
      // The mode is read first, wherever its key stands.
      {e, R"({"hover_direction":5,"mode":"nope"})",
       "!unknown variant `nope`, expected " + std::string(kModes)},
      {e, R"({"track_id":"t1","mode":"explicit"})", ok(kExplicitT1)},
      {e, R"({"mode":"auto"})", ok(R"({"mode":"auto"})")},
      {e, R"({"mode":"auto","track_type":null,"insert_index":3})",
       ok(R"({"mode":"auto","insert_index":3})")},
      {e, R"({"insert_index":0,"track_type":"audio","mode":"auto","track_id":"x"})",
       ok(R"({"mode":"auto","track_type":"audio","insert_index":0})")},
      {e, R"({"mode":"auto","insert_index":-2})", "!invalid value: integer `-2`, expected usize"},
      {e, R"({"mode":"firstAvailable"})", ok(R"({"mode":"firstAvailable"})")},
      {e, R"({"mode":"firstAvailable","track_type":"graphic"})",
       ok(R"({"mode":"firstAvailable","track_type":"graphic"})")},
      {e, R"({"mode":"firstAvailable","track_type":"Video"})",
       "!unknown variant `Video`, expected " + std::string(kTrackTypes)},
      {e, R"({"mode":"firstAvailable","track_type":{"text":null}})",
       ok(R"({"mode":"firstAvailable","track_type":"text"})")},
      // The placement's fields are kept however the command came.
      {e, R"({"mode":"firstAvailable","track_type":{"video":{}}})",
       ok(R"({"mode":"firstAvailable","track_type":"video"})")},
      {e, R"({"mode":"firstAvailable","track_type":{"video":1}})",
       "!invalid type: integer `1`, expected unit"},
      {e, R"({"mode":"firstAvailable","track_type":{}})",
       "!invalid value: map, expected map with a single key"},
      {e, R"({"mode":"firstAvailable","track_type":0})",
       "!invalid type: integer `0`, expected string or map"},
      {e, R"({"mode":"preferIndex","track_index":2,"hover_direction":"above"})",
       ok(R"({"mode":"preferIndex","track_index":2,"hover_direction":"above","vertical_drag_direction":null,"create_new_track_only":false})")},
      {e, R"({"track_type":"effect","create_new_track_only":true,"vertical_drag_direction":"up","hover_direction":"sideways","track_index":0,"mode":"preferIndex"})",
       ok(R"({"mode":"preferIndex","track_index":0,"hover_direction":"sideways","vertical_drag_direction":"up","create_new_track_only":true,"track_type":"effect"})")},
      {e, R"({"mode":"preferIndex","track_index":2,"hover_direction":"above","vertical_drag_direction":null})",
       ok(R"({"mode":"preferIndex","track_index":2,"hover_direction":"above","vertical_drag_direction":null,"create_new_track_only":false})")},
      {e, R"({"mode":"preferIndex","track_index":2,"hover_direction":"above","create_new_track_only":null})",
       "!invalid type: null, expected a boolean"},
      {e, R"({"mode":"preferIndex","track_index":-1,"hover_direction":"above"})",
       "!invalid value: integer `-1`, expected usize"},
      {e, R"({"mode":"preferIndex","track_index":1.0,"hover_direction":"above"})",
       "!invalid type: floating point `1.0`, expected usize"},
      {e, R"({"mode":"preferIndex"})", "!missing field `track_index`"},
      {e, R"({"mode":"preferIndex","track_index":1})", "!missing field `hover_direction`"},
  });
}

// In array form the first item is the mode and the rest are the fields of that variant in order.
TEST(InsertElement, PlacementArrayForm) {
  std::string e(kTextAt0);
  auto ok = [&](std::string_view p) { return insert(e, p); };
  // The lengths in the messages leave the mode out: ["explicit"] has length 0 and
  // ["preferIndex",1] has length 1. preferIndex needs its first two fields, and the other three
  // fall back to null, false and unset, so ["preferIndex",1,"below"] is complete. An empty array
  // has no mode to choose a variant by, so it reports the missing field and not a length.
  run_insert({
      {e, R"(["explicit","t1"])", ok(kExplicitT1)},
      {e, R"(["explicit"])",
       "!invalid length 0, expected struct variant InsertPlacement::Explicit with 1 element"},
      {e, R"(["preferIndex",1,"below"])",
       ok(R"({"mode":"preferIndex","track_index":1,"hover_direction":"below","vertical_drag_direction":null,"create_new_track_only":false})")},
      {e, R"(["preferIndex",1])",
       "!invalid length 1, expected struct variant InsertPlacement::PreferIndex with 5 elements"},
      {e, R"(["preferIndex"])",
       "!invalid length 0, expected struct variant InsertPlacement::PreferIndex with 5 elements"},
      {e, R"(["preferIndex",1,"below",null,true,"text"])",
       ok(R"({"mode":"preferIndex","track_index":1,"hover_direction":"below","vertical_drag_direction":null,"create_new_track_only":true,"track_type":"text"})")},
      {e, R"(["auto","video",3])", ok(R"({"mode":"auto","track_type":"video","insert_index":3})")},
      {e, R"(["auto"])", ok(R"({"mode":"auto"})")},
      {e, R"(["firstAvailable",null])", ok(R"({"mode":"firstAvailable"})")},
      // Surplus fields of a placement say "in sequence" in both modes: the fields are kept.
      {e, R"(["explicit","t1","t2"])", "!invalid length 2, expected 1 element in sequence"},
      {e, R"(["firstAvailable",null,1])", "!invalid length 2, expected 1 element in sequence"},
      {e, R"(["auto",null,null,1])", "!invalid length 3, expected 2 elements in sequence"},
      {e, R"(["preferIndex",1,"below",null,false,null,1])",
       "!invalid length 6, expected 5 elements in sequence"},
      {e, R"([])", "!missing field `mode`"},
      {e, R"([7,"t1"])", "!invalid type: integer `7`, expected variant identifier", Form::Array},
  });
}

// The mode's index is taken only when the placement lies in a kept payload.
TEST(InsertElement, PlacementModeIndex) {
  std::string e(kTextAt0);
  // Index 2 becomes firstAvailable, 0 explicit and 3 preferIndex, and the output carries the name,
  // not the number. With four modes, 4 is out of range and is an invalid value, while -1 is not
  // taken as an index at all and is a type error. In the array form even a valid 2 is refused.
  run_insert({
      {e, R"({"mode":2})", insert(e, R"({"mode":"firstAvailable"})"), Form::Object},
      {e, R"({"mode":0,"track_id":"t"})", insert(e, R"({"mode":"explicit","track_id":"t"})"),
       Form::Object},
      {e, R"([3,0,"above"])",
       insert(e, R"({"mode":"preferIndex","track_index":0,"hover_direction":"above","vertical_drag_direction":null,"create_new_track_only":false})"),
       Form::Object},
      {e, R"({"mode":4})", "!invalid value: integer `4`, expected variant index 0 <= i < 4",
       Form::Object},
      {e, R"({"mode":-1})", "!invalid type: integer `-1`, expected variant identifier",
       Form::Object},
      {e, R"({"mode":2})", "!invalid type: integer `2`, expected variant identifier", Form::Array},
  });
}

// Here the outer record is tested, with both of its parts valid where present. Neither part has a
// default, so an array of one item is too short.
TEST(InsertElement, Record) {
  std::string ok = insert(kTextAt0, kExplicitT1);
  // The joined strings are temporaries seen through views. They live until the end of this full
  // expression, which covers the whole run_cases call, so the case list should not be moved into a
  // variable of its own.
  run_cases({
      {"insertElement", "[" + std::string(kTextAt0) + "," + std::string(kExplicitT1) + "]", ok},
      {"insertElement", "[]", "!invalid length 0, expected struct InsertElementParams with 2 elements"},
      {"insertElement", "[" + std::string(kTextAt0) + "]",
       "!invalid length 1, expected struct InsertElementParams with 2 elements"},
      {"insertElement", "[" + std::string(kTextAt0) + "," + std::string(kExplicitT1) + ",0]",
       "!invalid length 3, expected fewer elements in array", Form::Array},
      {"insertElement", "[" + std::string(kTextAt0) + "," + std::string(kExplicitT1) + ",0]",
       "!invalid length 3, expected 2 elements in sequence", Form::Object},
      {"insertElement", "{}", "!missing field `element`"},
      {"insertElement", R"({"element":{"type":"text","startTime":0}})", "!missing field `placement`"},
      {"insertElement", R"("x")", "!invalid type: string \"x\", expected struct InsertElementParams"},
  });
}

// Only trackId and style are optional. Missing fields are reported in declaration order, so {}
// names startTime although duration and content are missing too.
TEST(AddText, Payload) {
  // An empty array reports length 1, not 0: the absent trackId at position 0 is tolerated, and
  // startTime at position 1 is the first required item not found. With four items the style may be
  // left off. An absent or empty style is not written, but null or [] in its place is an error,
  // since only a map is accepted.
  run_cases({
      {"addText", R"({"startTime":0,"duration":240000,"content":"Hello"})",
       R"({"startTime":0,"duration":240000,"content":"Hello"})"},
      {"addText", R"({"style":{},"content":"Hi","duration":1,"startTime":2,"trackId":"t","extra":[1]})",
       R"({"trackId":"t","startTime":2,"duration":1,"content":"Hi"})"},
      {"addText", R"({"startTime":0,"duration":1,"content":"Hi","trackId":null})",
       R"({"startTime":0,"duration":1,"content":"Hi"})"},
      {"addText", R"({"startTime":0,"content":"Hello"})", "!missing field `duration`"},
      {"addText", R"({})", "!missing field `startTime`"},
      {"addText", R"({"startTime":0,"duration":1})", "!missing field `content`"},
      {"addText", R"({"startTime":0,"duration":1,"content":"x","style":null})",
       "!invalid type: null, expected a map"},
      {"addText", R"({"startTime":0,"duration":1,"content":"x","style":[]})",
       "!invalid type: sequence, expected a map"},
      {"addText", R"({"startTime":0,"duration":1,"content":"x","trackId":3})",
       "!invalid type: integer `3`, expected a string"},
      // Free values keep their kinds; nested objects come out in byte order of keys.
      {"addText",
       R"({"startTime":0,"duration":1,"content":"x","style":{"size":2,"font":"Sans","shadow":{"y":1.5,"x":null,"B":[true,2.0]}}})",
       R"({"startTime":0,"duration":1,"content":"x","style":{"font":"Sans","shadow":{"B":[true,2.0],"x":null,"y":1.5},"size":2}})"},
      {"addText", R"([null,0,120000,"Hi"])", R"({"startTime":0,"duration":120000,"content":"Hi"})"},
      {"addText", R"(["t",0,1,"Hi",{"a":1}])",
       R"({"trackId":"t","startTime":0,"duration":1,"content":"Hi","style":{"a":1}})"},
      {"addText", R"([])", "!invalid length 1, expected struct AddTextParams with 5 elements"},
      {"addText", R"([null])", "!invalid length 1, expected struct AddTextParams with 5 elements"},
      {"addText", R"([null,0])", "!invalid length 2, expected struct AddTextParams with 5 elements"},
      {"addText", R"([null,0,1])", "!invalid length 3, expected struct AddTextParams with 5 elements"},
      {"addText", R"([null,0,1,"x",{},2])", "!invalid length 6, expected fewer elements in array",
       Form::Array},
      {"addText", R"([null,0,1,"x",{},2])", "!invalid length 6, expected 5 elements in sequence",
       Form::Object},
      {"addText", R"([null,0,1,"x",null])", "!invalid type: null, expected a map"},
      {"addText", "true", "!invalid type: boolean `true`, expected struct AddTextParams"},
  });
}

TEST(AddText, StyleEntriesAreHeldAsRead) {
  // read_ok reads through the parsed Doc alone. After a failed read it records the failure and
  // returns a default command, so the test goes on to the std::get below.
  EditorCommand c = testing::read_ok(
      R"({"type":"addText","payload":{"startTime":0,"duration":1,"content":"x","style":{"n":2,"t":"s","o":{"k":[1,null]}}}})");
  const auto& p = std::get<AddTextParams>(c.payload);
  // ASSERT stops the test on a wrong count, before at() could throw for a missing key.
  ASSERT_EQ(p.style.size(), 3u);
  EXPECT_TRUE(json::same(p.style.at("n"), json::Value(2u)));
  EXPECT_TRUE(json::same(p.style.at("t"), json::Value("s")));
  // The nested braces build an object whose key k holds the array [1,null], so the comparison
  // reaches two levels down.
  EXPECT_TRUE(json::same(p.style.at("o"), json::Value({{"k", {1u, nullptr}}})));
}

}  // namespace
}  // namespace editor_protocol
