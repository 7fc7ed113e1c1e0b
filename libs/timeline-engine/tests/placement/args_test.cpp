/*
 * Runs placement arguments, given as JSON text, through reading, resolving and writing, and
 * compares the final text or error message with an expected string. Small helpers splice raw JSON
 * fragments into a full argument object, so a case spells out just the part it is about. Faults of
 * JSON shape come from the reader, while unknown names and impossible placements come from the
 * resolver, and the expected prefix shows which stage answered. The tables also fix which error
 * wins when an input has several. A last test enters the reader with a parsed value in place of a
 * document root.
 */
#include <gtest/gtest.h>

#include <string>

#include "json/json.h"
#include "timeline-engine/placement_args.h"

namespace {

using namespace timeline_engine;

// The command's road without its wording: read (errors prefixed "read: "), resolve, answer.
std::string query(const std::string& text) {
  // A failure of the parser itself gets its own prefix, so malformed JSON in a test table cannot
  // pass for a reading error.
  auto doc = json::Doc::parse(text);
  if (!doc) return "parse: " + doc.error();
  // Checks shape: required keys, value kinds and number ranges. Type names, hover directions and
  // positions are still plain text after this step.
  auto args = deserialize_placement_args(doc->root());
  if (!args) return "read: " + args.error();
  // The arguments are moved in and must not be used afterwards. Errors from here are returned
  // without a prefix, which is how the tables tell them from reading errors.
  auto placement = resolve_placement_request(std::move(*args));
  if (!placement) return placement.error();
  // A successful placement is compared as its exact output text, so key order and the presence of
  // optional keys count.
  return placement_result_text(*placement);
}

// An empty video track. Having no elements, it collides with nothing, so a video subject finds
// room on it.
const std::string kMain = R"({"id":"m","type":"video","name":"Main","elements":[]})";
// Built from the string above, which must stay defined first, since globals in one file are
// initialised in order. Main is the sole track here, so its index is 0 and an audio track would be
// inserted at 1.
const std::string kTracks = R"({"overlay":[],"main":)" + kMain + R"(,"audio":[]})";

// Arguments with everything but the named parts fixed.
std::string args(const std::string& strategy, const std::string& subject = R"("trackType":"audio")",
                 const std::string& spans = "[]", const std::string& tracks = kTracks) {
  // All parts are pasted in as raw JSON. The subject is one or more bare "key":value members
  // rather than an object, which lets a case give both subject keys, neither, or values of a wrong
  // kind.
  return R"({"tracks":)" + tracks + R"(,"timeSpans":)" + spans + R"(,"strategy":)" + strategy +
         "," + subject + "}";
}

// The overlay and audio parts must be JSON lists, while main is a single track object. Passing
// "{}" as overlay is how a case makes a list of the wrong kind.
std::string tracks_with(const std::string& overlay, const std::string& main = kMain,
                        const std::string& audio = "[]") {
  return R"({"overlay":)" + overlay + R"(,"main":)" + main + R"(,"audio":)" + audio + "}";
}

// The simplest strategy, with no fields besides its type, used where the strategy is not the point
// of the case.
const std::string kFirst = R"({"type":"firstAvailable"})";

// One table row. The input is the complete argument text, and the expected string is either the
// answer or the error with its stage prefix.
struct Case {
  const char* what;
  std::string input;
  std::string expected;
};

void run_cases(const std::vector<Case>& cases) {
  // EXPECT lets the loop go on after a failure, so one run reports each failing row, labelled with
  // its description.
  for (const Case& c : cases) EXPECT_EQ(query(c.input), c.expected) << c.what;
}

// Indexes in the answers count overlay tracks first, then main, then audio. With main alone, a new
// audio track goes to 1, after main, and a new text or graphic track goes to 0, before it.
// insert_position is null unless the strategy works from a hovered track.
TEST(PlacementArgs, ReadsValidForms) {
  // A text elementType wins over trackType; null or a number there is passed over and trackType is
  // used. Spans starting at 5 or -5 on the empty main track are moved to 0 and the answer gains
  // adjusted_start_time, while a span already at 0 adds no key. Text hovering below main still
  // lands above it, at index 0. In the array form of a strategy the type comes first and its
  // fields follow in order.
  run_cases({
      {"empty spans, first available, audio", args(kFirst),
       R"({"kind":"newTrack","insert_index":1,"insert_position":null,"track_type":"audio"})"},
      {"element form wins over the track form",
       args(kFirst, R"("elementType":"video","trackType":"audio")"),
       R"({"kind":"existingTrack","track_id":"m","track_index":0,"track_type":"video"})"},
      {"a non-text element type falls to the track form",
       args(kFirst, R"("elementType":null,"trackType":"text")"),
       R"({"kind":"newTrack","insert_index":0,"insert_position":null,"track_type":"text"})"},
      {"a number element type falls to the track form",
       args(kFirst, R"("elementType":3,"trackType":"text")"),
       R"({"kind":"newTrack","insert_index":0,"insert_position":null,"track_type":"text"})"},
      {"key order in the text does not matter",
       R"({"trackType":"audio","strategy":{"type":"firstAvailable"},"timeSpans":[],"tracks":)" +
           kTracks + "}",
       R"({"kind":"newTrack","insert_index":1,"insert_position":null,"track_type":"audio"})"},
      {"prefer index with only the required fields",
       args(R"({"type":"preferIndex","track_index":0,"hover_direction":"below"})",
            R"("elementType":"video")", R"([{"startTime":5,"duration":1}])"),
       R"({"kind":"existingTrack","track_id":"m","track_index":0,"track_type":"video","adjusted_start_time":0})"},
      {"drag direction null reads as none",
       args(
           R"({"type":"preferIndex","track_index":0,"hover_direction":"below","vertical_drag_direction":null})",
           R"("elementType":"text")"),
       R"({"kind":"newTrack","insert_index":0,"insert_position":"above","track_type":"text"})"},
      {"an unknown drag direction counts as none",
       args(
           R"({"type":"preferIndex","track_index":0,"hover_direction":"below","vertical_drag_direction":"sideways"})",
           R"("elementType":"text")"),
       R"({"kind":"newTrack","insert_index":0,"insert_position":"above","track_type":"text"})"},
      {"drag direction up",
       args(
           R"({"type":"preferIndex","track_index":0,"hover_direction":"below","vertical_drag_direction":"up","create_new_track_only":true})",
           R"("elementType":"text")"),
       R"({"kind":"newTrack","insert_index":0,"insert_position":"above","track_type":"text"})"},
      {"extra keys are ignored everywhere",
       R"({"tracks":{"overlay":[],"main":{"id":"m","type":"video","name":"Main","hidden":true,"elements":[{"id":"e","type":"video","startTime":0,"duration":9,"x":1}]},"audio":[],"graphic":[{"bad":1}]},"timeSpans":[{"startTime":100,"duration":5,"excludeElementId":null,"extra":[]}],"strategy":{"type":"alwaysNew","position":"default","zzz":1},"elementType":"image","other":{}})",
       R"({"kind":"newTrack","insert_index":0,"insert_position":null,"track_type":"video"})"},
      {"a negative start reads; the element there does not block",
       args(R"({"type":"explicit","track_id":"m"})", R"("elementType":"video")",
            R"([{"startTime":-5,"duration":3}])"),
       R"({"kind":"existingTrack","track_id":"m","track_index":0,"track_type":"video","adjusted_start_time":0})"},
      {"an unchanged start writes no adjusted key",
       args(R"({"type":"explicit","track_id":"m"})", R"("elementType":"video")",
            R"([{"startTime":0,"duration":3}])"),
       R"({"kind":"existingTrack","track_id":"m","track_index":0,"track_type":"video"})"},
      {"above source",
       args(R"({"type":"aboveSource","source_track_index":1})", R"("elementType":"video")"),
       R"({"kind":"existingTrack","track_id":"m","track_index":0,"track_type":"video"})"},
      {"the strategy in array form",
       args(R"(["preferIndex",0,"above"])", R"("elementType":"text")"),
       R"({"kind":"newTrack","insert_index":0,"insert_position":"above","track_type":"text"})"},
  });
}

// Two rules decide between several faults. A bad value is reported as soon as it is read, so it
// beats a missing key, even one of an enclosing object: the numeric element id is reported before
// the track's missing id. Missing keys are looked for afterwards in a fixed order, with timeSpans
// before strategy and id before name.
TEST(PlacementArgs, ReadingErrors) {
  // The tail of the unknown-variant message. The names and their order are compared literally, so
  // adding or reordering strategies changes this string. Matching is case-sensitive, which is why
  // "FirstAvailable" is unknown.
  const std::string kinds =
      "expected one of `explicit`, `firstAvailable`, `preferIndex`, `aboveSource`, `alwaysNew`";
  // Numbers fail in two ways. A wrong kind is an "invalid type": 1.0 is refused as an index
  // although it is whole, and so is 1.5 as a start. An integer out of range is an "invalid value":
  // -1 for an unsigned index, or 9223372036854775808, which is one more than the largest i64. A
  // key given twice is an error as well, not a case of the last one winning.
  run_cases({
      {"not an object", "[1,2,3]",
       "read: invalid type: sequence, expected struct PlacementArgsJson"},
      {"null", "null", "read: invalid type: null, expected struct PlacementArgsJson"},
      {"missing tracks",
       R"({"timeSpans":[],"strategy":{"type":"firstAvailable"},"trackType":"audio"})",
       "read: missing field `tracks`"},
      {"missing spans and strategy: spans first",
       R"({"tracks":)" + kTracks + R"(,"trackType":"audio"})", "read: missing field `timeSpans`"},
      {"a bad strategy beats a missing tracks key",
       R"({"strategy":{"type":"FirstAvailable"},"timeSpans":[]})",
       "read: unknown variant `FirstAvailable`, " + kinds},
      {"strategy without a type", args(R"({"track_id":"m"})"), "read: missing field `type`"},
      {"strategy type not a text", args(R"({"type":1})"),
       "read: invalid type: integer `1`, expected variant identifier"},
      {"strategy of the wrong kind", args(R"("explicit")"),
       "read: invalid type: string \"explicit\", expected internally tagged enum "
       "PlacementStrategyJson"},
      {"explicit without its track", args(R"({"type":"explicit"})"),
       "read: missing field `track_id`"},
      {"prefer index without hover", args(R"({"type":"preferIndex","track_index":0})"),
       "read: missing field `hover_direction`"},
      {"a negative index",
       args(R"({"type":"preferIndex","track_index":-1,"hover_direction":"above"})"),
       "read: invalid value: integer `-1`, expected usize"},
      {"a fractional index", args(R"({"type":"aboveSource","source_track_index":1.0})"),
       "read: invalid type: floating point `1.0`, expected usize"},
      {"the flag must be a boolean",
       args(
           R"({"type":"preferIndex","track_index":0,"hover_direction":"above","create_new_track_only":"yes"})"),
       "read: invalid type: string \"yes\", expected a boolean"},
      {"drag direction not a text",
       args(
           R"({"type":"preferIndex","track_index":0,"hover_direction":"above","vertical_drag_direction":1})"),
       "read: invalid type: integer `1`, expected a string"},
      {"always new without position", args(R"({"type":"alwaysNew"})"),
       "read: missing field `position`"},
      {"spans as an object", args(kFirst, R"("trackType":"audio")", "{}"),
       "read: invalid type: map, expected a sequence"},
      {"a fractional start",
       args(kFirst, R"("trackType":"audio")", R"([{"startTime":1.5,"duration":1}])"),
       "read: invalid type: floating point `1.5`, expected i64"},
      {"a start in a text",
       args(kFirst, R"("trackType":"audio")", R"([{"startTime":"5","duration":1}])"),
       "read: invalid type: string \"5\", expected i64"},
      {"a start beyond i64",
       args(kFirst, R"("trackType":"audio")",
            R"([{"startTime":9223372036854775808,"duration":1}])"),
       "read: invalid value: integer `9223372036854775808`, expected i64"},
      {"a span without duration", args(kFirst, R"("trackType":"audio")", R"([{"startTime":0}])"),
       "read: missing field `duration`"},
      {"exclude id not a text",
       args(kFirst, R"("trackType":"audio")",
            R"([{"startTime":0,"duration":1,"excludeElementId":5}])"),
       "read: invalid type: integer `5`, expected a string"},
      {"tracks null", args(kFirst, R"("trackType":"audio")", "[]", "null"),
       "read: invalid type: null, expected struct SceneTracksJson"},
      {"tracks without main",
       args(kFirst, R"("trackType":"audio")", "[]", R"({"overlay":[],"audio":[]})"),
       "read: missing field `main`"},
      {"a track without name",
       args(kFirst, R"("trackType":"audio")", "[]",
            tracks_with(R"([{"id":"o","type":"video","elements":[]}])")),
       "read: missing field `name`"},
      {"a track without id and name: id first",
       args(kFirst, R"("trackType":"audio")", "[]",
            tracks_with(R"([{"type":"video","elements":[]}])")),
       "read: missing field `id`"},
      {"a fault inside elements beats a missing id",
       args(kFirst, R"("trackType":"audio")", "[]",
            tracks_with(R"([{"type":"video","elements":[{"id":1}]}])")),
       "read: invalid type: integer `1`, expected a string"},
      {"a track as a text", args(kFirst, R"("trackType":"audio")", "[]", tracks_with(R"(["o"])")),
       "read: invalid type: string \"o\", expected struct TimelineTrackJson"},
      {"an element without duration",
       args(
           kFirst, R"("trackType":"audio")", "[]",
           tracks_with(
               R"([{"id":"o","type":"video","name":"","elements":[{"id":"e","type":"video","startTime":0}]}])")),
       "read: missing field `duration`"},
      {"an element as a number",
       args(kFirst, R"("trackType":"audio")", "[]",
            tracks_with(R"([{"id":"o","type":"video","name":"","elements":[7]}])")),
       "read: invalid type: integer `7`, expected struct TimelineElementJson"},
      {"overlay not a list", args(kFirst, R"("trackType":"audio")", "[]", tracks_with("{}")),
       "read: invalid type: map, expected a sequence"},
      {"no subject", args(kFirst, R"("other":1)"),
       "read: data did not match any variant of untagged enum PlacementSubjectJson"},
      {"subjects that are not texts", args(kFirst, R"("elementType":1,"trackType":null)"),
       "read: data did not match any variant of untagged enum PlacementSubjectJson"},
      {"a repeated argument key",
       R"({"tracks":)" + kTracks + R"(,"tracks":)" + kTracks +
           R"(,"timeSpans":[],"strategy":{"type":"firstAvailable"},"trackType":"audio"})",
       "read: duplicate field `tracks`"},
      {"a repeated track key",
       args(kFirst, R"("trackType":"audio")", "[]",
            tracks_with(R"([{"id":"o","id":"p","type":"video","name":"","elements":[]}])")),
       "read: duplicate field `id`"},
  });
}

// These inputs have the right shape, so the reader accepts them and the messages carry no "read: "
// prefix. Checks run in a fixed order: overlay tracks, main, audio, then the subject, then the
// strategy. The first fault found ends the request.
TEST(PlacementArgs, RequestErrors) {
  // This track and the next have differently spelled bad types, so the message shows which of the
  // two was reached first.
  const std::string kBadVideo = R"({"id":"x","type":"Video","name":"","elements":[]})";
  const std::string kBadText = R"({"id":"y","type":"TEXT","name":"","elements":[]})";
  // The track itself is valid and just its element has an unknown type, so the error must come
  // from checking the elements.
  const std::string kBadElement =
      R"({"id":"z","type":"video","name":"","elements":[{"id":"e","type":"clip","startTime":0,"duration":1}]})";
  // The first two rows succeed: both HTML spellings are accepted and lead to a graphic track,
  // whereas all-lowercase "htmlcss" is refused. Elements are checked on tracks the subject could
  // never use: "clip" on a video track fails an audio request. For an explicit track, an unknown
  // id and a track of another type give the same answer, "no compatible placement".
  run_cases({
      {"html-css is an HTML element", args(kFirst, R"("elementType":"html-css")"),
       R"({"kind":"newTrack","insert_index":0,"insert_position":null,"track_type":"graphic"})"},
      {"htmlCss is an HTML element", args(kFirst, R"("elementType":"htmlCss")"),
       R"({"kind":"newTrack","insert_index":0,"insert_position":null,"track_type":"graphic"})"},
      {"the document's own spelling is not accepted here",
       args(kFirst, R"("elementType":"htmlcss")"), "unknown element type: htmlcss"},
      {"a subject track type with a capital", args(kFirst, R"("trackType":"Audio")"),
       "unknown track type: Audio"},
      {"two bad overlay tracks: the first",
       args(kFirst, R"("trackType":"audio")", "[]",
            tracks_with("[" + kBadText + "," + kBadVideo + "]")),
       "unknown track type: TEXT"},
      {"a bad overlay track before a bad main track",
       args(kFirst, R"("trackType":"audio")", "[]", tracks_with("[" + kBadVideo + "]", kBadText)),
       "unknown track type: Video"},
      {"a bad main track before a bad audio track",
       args(kFirst, R"("trackType":"audio")", "[]",
            tracks_with("[]", kBadText, "[" + kBadVideo + "]")),
       "unknown track type: TEXT"},
      {"a track error before a bad subject",
       args(kFirst, R"("trackType":"nope")", "[]", tracks_with("[]", kMain, "[" + kBadVideo + "]")),
       "unknown track type: Video"},
      {"an unknown element type on an unneeded track fails the request",
       args(kFirst, R"("trackType":"audio")", "[]", tracks_with("[" + kBadElement + "]")),
       "unknown element type: clip"},
      {"a bad subject before a bad strategy",
       args(R"({"type":"alwaysNew","position":"top"})", R"("elementType":"movie")"),
       "unknown element type: movie"},
      {"hover direction with a capital",
       args(R"({"type":"preferIndex","track_index":0,"hover_direction":"Above"})"),
       "invalid hover direction: Above"},
      {"always new position", args(R"({"type":"alwaysNew","position":"top"})"),
       "invalid always-new position: top"},
      {"explicit id of no track",
       args(R"({"type":"explicit","track_id":"nope"})", R"("elementType":"video")"),
       "no compatible placement"},
      {"explicit track of another type", args(R"({"type":"explicit","track_id":"m"})"),
       "no compatible placement"},
  });
}

// The reader also accepts a parsed JSON value, not just the root of a document, and must give the
// same arguments for it.
TEST(PlacementArgs, ReadsFromAValueToo) {
  auto v = json::parse_value(args(kFirst));
  // Stops the test on failure, because the next line dereferences the result.
  ASSERT_TRUE(v);
  auto a = deserialize_placement_args(*v);
  ASSERT_TRUE(a) << a.error();
  // The subject is stored as which key it came from plus its raw text. Turning "audio" into a
  // track type is left to resolving, so an unknown name here would still read without error.
  EXPECT_EQ(a->subject.form, PlacementSubjectJson::Form::TrackType);
  EXPECT_EQ(a->subject.text, "audio");
}

}  // namespace
