// moveElements and updateElements payloads.

#include <gtest/gtest.h>

#include "helpers.h"

namespace editor_protocol {
namespace {

using testing::Form;
using testing::run_cases;

// moveElements and updateElements payloads are read in object and array form and written back, and
// the result is compared with exact JSON text or an error message. Small lambdas wrap one list
// item in an otherwise valid payload, so each table can vary just that item. run_cases tries both
// command forms unless a case names one, which is needed where the object form, holding the
// payload first, differs from the array form. The last test inspects the read structs directly.
TEST(MoveElements, Payload) {
  // The fields stand in written order without spaces, so the text can be both input and expected
  // output. The negative start time shows that ticks are signed and are not clamped to zero on
  // reading.
  constexpr std::string_view kMove =
      R"({"sourceTrackId":"a","targetTrackId":"new","elementId":"e","newStartTime":-10})";
  constexpr std::string_view kCreate = R"({"id":"new","type":"audio","index":2})";
  // The move's target "new" is the id of the track in createTracks. The third case below gives the
  // same data as nested arrays and must produce this same text.
  std::string full = R"({"moves":[)" + std::string(kMove) + R"(],"createTracks":[)" +
                     std::string(kCreate) + "]}";
  // createTracks may be absent and is then written as an empty list, so {"moves":[]} gains a
  // createTracks member in the output. Null is not taken for absent in either list. In array form
  // [[]] is one item, an empty moves list, and is enough, while [] lacks the required moves and
  // fails with length 0.
  run_cases({
      {"moveElements", R"({"moves":[]})", R"({"moves":[],"createTracks":[]})"},
      {"moveElements", full, full},
      {"moveElements", R"([[["a","new","e",-10]],[["new","audio",2]]])", full},
      {"moveElements", R"([[]])", R"({"moves":[],"createTracks":[]})"},
      {"moveElements", R"({"createTracks":[]})", "!missing field `moves`"},
      {"moveElements", R"({"moves":[],"createTracks":null})", "!invalid type: null, expected a sequence"},
      {"moveElements", R"({"moves":null})", "!invalid type: null, expected a sequence"},
      {"moveElements", R"([])", "!invalid length 0, expected struct MoveElementsParams with 2 elements"},
      {"moveElements", R"([[],[],[]])", "!invalid length 3, expected fewer elements in array",
       Form::Array},
      {"moveElements", R"([[],[],[]])", "!invalid length 3, expected 2 elements in sequence",
       Form::Object},
      {"moveElements", "false", "!invalid type: boolean `false`, expected struct MoveElementsParams"},
  });
}

// All four fields of a move are required, so its array form has no short variant: three items fail
// just as five do.
TEST(MoveElements, PlannedMove) {
  // Only moves is given here, so the expected text of the successful case has to add the empty
  // createTracks itself.
  auto moves = [](std::string_view m) { return R"({"moves":[)" + std::string(m) + "]}"; };
  // When several fields are missing, the first in declaration order is named: a move without
  // targetTrackId and newStartTime reports targetTrackId. Start times must be integers, so 1.5 and
  // null are both refused. Ids are not checked for content, so empty strings pass, and the unknown
  // key x is dropped.
  run_cases({
      {"moveElements", moves(R"({"sourceTrackId":"a","targetTrackId":"b","elementId":"e","newStartTime":1.5})"),
       "!invalid type: floating point `1.5`, expected i64"},
      {"moveElements", moves(R"({"sourceTrackId":"a","targetTrackId":"b","elementId":"e","newStartTime":null})"),
       "!invalid type: null, expected i64"},
      {"moveElements", moves(R"({"targetTrackId":"b","elementId":"e","newStartTime":0})"),
       "!missing field `sourceTrackId`"},
      {"moveElements", moves(R"({"sourceTrackId":"a","elementId":"e"})"),
       "!missing field `targetTrackId`"},
      {"moveElements", moves(R"({"sourceTrackId":"a","targetTrackId":"b","newStartTime":0})"),
       "!missing field `elementId`"},
      {"moveElements", moves(R"({"sourceTrackId":"a","targetTrackId":"b","elementId":"e"})"),
       "!missing field `newStartTime`"},
      {"moveElements", moves(R"(["a","b","e"])"),
       "!invalid length 3, expected struct PlannedElementMove with 4 elements"},
      {"moveElements", moves(R"(["a","b","e",0,1])"), "!invalid length 5, expected fewer elements in array",
       Form::Array},
      {"moveElements", moves(R"(["a","b","e",0,1])"), "!invalid length 5, expected 4 elements in sequence",
       Form::Object},
      {"moveElements", moves("null"), "!invalid type: null, expected struct PlannedElementMove"},
      {"moveElements", moves(R"({"sourceTrackId":"","targetTrackId":"","elementId":"","newStartTime":0,"x":{}})"),
       R"({"moves":[{"sourceTrackId":"","targetTrackId":"","elementId":"","newStartTime":0}],"createTracks":[]})"},
  });
}

// Track creations are tried with an empty moves list, so a fault can come only from the created
// track. The id, type and index are all required.
TEST(MoveElements, PlannedTrackCreation) {
  auto creates = [](std::string_view t) {
    return R"({"moves":[],"createTracks":[)" + std::string(t) + "]}";
  };
  constexpr std::string_view kTrackTypes = "one of `video`, `text`, `audio`, `graphic`, `effect`";
  // The index is an unsigned 64-bit number: 18446744073709551615, the largest one, survives the
  // round trip unchanged, while -1 is an invalid value and 2.0 an invalid type. The type may be a
  // map with one key. {"graphic":null} works in both command forms, but {"graphic":{}} is read
  // only from a held payload, hence its two cases.
  run_cases({
      {"moveElements", creates(R"({"id":"n","type":"Video","index":0})"),
       "!unknown variant `Video`, expected " + std::string(kTrackTypes)},
      {"moveElements", creates(R"({"id":"n","type":"image","index":0})"),
       "!unknown variant `image`, expected " + std::string(kTrackTypes)},
      {"moveElements", creates(R"({"id":"n","type":"video","index":-1})"),
       "!invalid value: integer `-1`, expected usize"},
      {"moveElements", creates(R"({"id":"n","type":"video","index":2.0})"),
       "!invalid type: floating point `2.0`, expected usize"},
      {"moveElements", creates(R"({"id":"n","type":{"graphic":null},"index":18446744073709551615})"),
       R"({"moves":[],"createTracks":[{"id":"n","type":"graphic","index":18446744073709551615}]})"},
      {"moveElements", creates(R"({"id":"n","type":{"graphic":{}},"index":0})"),
       R"({"moves":[],"createTracks":[{"id":"n","type":"graphic","index":0}]})", Form::Object},
      {"moveElements", creates(R"({"id":"n","type":{"graphic":{}},"index":0})"),
       "!invalid type: map, expected unit", Form::Array},
      {"moveElements", creates(R"({"id":"n","index":0})"), "!missing field `type`"},
      {"moveElements", creates(R"({"type":"text"})"), "!missing field `id`"},
      {"moveElements", creates(R"({"id":"n","type":"text"})"), "!missing field `index`"},
      {"moveElements", creates(R"(["n","text"])"),
       "!invalid length 2, expected struct PlannedTrackCreation with 3 elements"},
      {"moveElements", creates("7"), "!invalid type: integer `7`, expected struct PlannedTrackCreation"},
  });
}

TEST(UpdateElements, Payload) {
  // The wrapper serves for input and expected output alike, since updates is the only member of
  // the payload.
  auto updates = [](std::string_view u) { return R"({"updates":[)" + std::string(u) + "]}"; };
  // Only the two ids are required. An optional field given as null is treated as absent and left
  // out of the output, while 0 is a real value and is written. The array form holds the ids,
  // startTime and duration, so ["t","e",null,5] sets the duration alone. Inside params a null is
  // data and is kept, and the entries come out sorted by key, pan before volume.
  run_cases({
      {"updateElements", R"({"updates":[]})", R"({"updates":[]})"},
      {"updateElements", R"([[]])", R"({"updates":[]})"},
      {"updateElements", updates(R"({"trackId":"t","elementId":"e"})"),
       updates(R"({"trackId":"t","elementId":"e"})")},
      {"updateElements", updates(R"({"trackId":"t","elementId":"e","startTime":null,"duration":0})"),
       updates(R"({"trackId":"t","elementId":"e","duration":0})")},
      {"updateElements", updates(R"({"duration":-1,"startTime":0,"elementId":"e","trackId":"t"})"),
       updates(R"({"trackId":"t","elementId":"e","startTime":0,"duration":-1})")},
      {"updateElements", updates(R"(["t","e"])"), updates(R"({"trackId":"t","elementId":"e"})")},
      {"updateElements", updates(R"(["t","e",null,5])"),
       updates(R"({"trackId":"t","elementId":"e","duration":5})")},
      {"updateElements", updates(R"(["t"])"),
       "!invalid length 1, expected struct ElementUpdatePatch with 4 elements"},
      // Parameters, transitions and the media id are members of the object form alone.
      {"updateElements", updates(R"(["t","e",1,2,{}])"),
       "!invalid length 5, expected 4 elements in sequence", Form::Object},
      {"updateElements", updates(R"(["t","e",1,2,{}])"),
       "!invalid length 5, expected fewer elements in array", Form::Array},
      // A repaired copy of the media takes the original's place.
      {"updateElements", updates(R"({"trackId":"t","elementId":"e","mediaId":"m2"})"),
       updates(R"({"trackId":"t","elementId":"e","mediaId":"m2"})")},
      {"updateElements", updates(R"({"trackId":"t","elementId":"e","mediaId":7})"),
       "!invalid type: integer `7`, expected a string"},
      // Parameter entries and the transition list travel as written.
      {"updateElements", updates(R"({"transitions":[{"type":"wipe-left"}],"params":{"volume":0.5,"pan":null},"elementId":"e","trackId":"t"})"),
       updates(R"({"trackId":"t","elementId":"e","params":{"pan":null,"volume":0.5},"transitions":[{"type":"wipe-left"}]})")},
      {"updateElements", updates(R"({"trackId":"t","elementId":"e","params":3})"), "!invalid type: integer `3`, expected a map"},
      {"updateElements", updates(R"({"trackId":"t","elementId":"e","startTime":1.0})"),
       "!invalid type: floating point `1.0`, expected i64"},
      {"updateElements", updates(R"({"trackId":"t"})"), "!missing field `elementId`"},
      {"updateElements", R"({"updates":null})", "!invalid type: null, expected a sequence"},
      {"updateElements", R"({})", "!missing field `updates`"},
      {"updateElements", R"([])", "!invalid length 0, expected struct UpdateElementsParams with 1 element"},
      {"updateElements", R"([[],[]])", "!invalid length 2, expected fewer elements in array", Form::Array},
      {"updateElements", R"("u")", "!invalid type: string \"u\", expected struct UpdateElementsParams"},
  });
}

// An optional tick stays apart from every number, 0 included.
TEST(UpdateElements, NoValueDiffersFromZero) {
  // Both patches use the array form and differ only in the third item: 0 in the first, left off in
  // the second.
  EditorCommand c = testing::read_ok(
      R"({"type":"updateElements","payload":{"updates":[["t","e",0],["t","e"]]}})");
  const auto& u = std::get<UpdateElementsParams>(c.payload).updates;
  // The count is asserted because the next lines index both items.
  ASSERT_EQ(u.size(), 2u);
  EXPECT_EQ(u[0].startTime, std::optional<Ticks>(0));
  EXPECT_EQ(u[1].startTime, std::nullopt);
  // Comparing whole patches shows that their equality also tells an unset start time from 0.
  EXPECT_NE(u[0], u[1]);
}

}  // namespace
}  // namespace editor_protocol
