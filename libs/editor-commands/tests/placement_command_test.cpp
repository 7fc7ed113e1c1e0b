// editor_resolve_placement as the interface calls it: the arguments object in, the answer text
// or the error text out.

#include <gtest/gtest.h>

#include "editor-commands/commands.h"
#include "editor-commands/history.h"
#include "json/json.h"
#include "scene_builder.h"

namespace {

namespace ec = editor_commands;

// Runs one request against a fresh EditorState, so no case sees the effects of an earlier one. The
// command receives the parsed root together with the raw text. Failures come back as text too,
// with "parse: " for malformed JSON in the test itself and "error: " for the command's own
// refusal, so a typo in a case cannot pass for an expected error.
std::string run(const std::string& arguments) {
  scene_builder::SeqIds ids;
  scene_builder::FixedClock clock;
  ec::EditorState state(ids, clock);
  auto doc = json::Doc::parse(arguments);
  if (!doc) return "parse: " + doc.error();
  auto answer = ec::invoke(state, "editor_resolve_placement", doc->root(), arguments);
  return answer ? *answer : "error: " + answer.error();
}

// A complete JSON object spliced in after "tracks": in the cases. Overlay track o is occupied from
// 0 to 1000 and main track m from 0 to 5000. Indexes count the overlay first, so o is 0 and m is
// 1.
const std::string kTracks =
    R"({"overlay":[{"id":"o","type":"video","name":"O","elements":[{"id":"e","type":"video","startTime":0,"duration":1000}]}],)"
    R"("main":{"id":"m","type":"video","name":"Main","elements":[{"id":"x","type":"image","startTime":0,"duration":5000}]},)"
    R"("audio":[]})";

TEST(ResolvePlacementCommand, Answers) {
  // A span at 500 hits the elements of both o and m, so a new track is proposed at index 0; one at
  // 2000 is past the end of e and fits on o. Excluding x frees m for the explicit request, and the
  // answer then moves the start from 500 to 0. Hovering below index 0 gives insert index 1.
  struct Case {
    std::string args;
    std::string expected;
  } cases[] = {
      {R"({"args":{"tracks":)" + kTracks +
           R"(,"timeSpans":[{"startTime":500,"duration":10}],"strategy":{"type":"firstAvailable"},"elementType":"video"}})",
       R"({"kind":"newTrack","insert_index":0,"insert_position":null,"track_type":"video"})"},
      {R"({"args":{"tracks":)" + kTracks +
           R"(,"timeSpans":[{"startTime":2000,"duration":10}],"strategy":{"type":"firstAvailable"},"elementType":"video"}})",
       R"({"kind":"existingTrack","track_id":"o","track_index":0,"track_type":"video"})"},
      {R"({"args":{"tracks":)" + kTracks +
           R"(,"timeSpans":[{"startTime":500,"duration":10,"excludeElementId":"x"}],"strategy":{"type":"explicit","track_id":"m"},"elementType":"image"}})",
       R"({"kind":"existingTrack","track_id":"m","track_index":1,"track_type":"video","adjusted_start_time":0})"},
      {R"({"args":{"tracks":)" + kTracks +
           R"(,"timeSpans":[],"strategy":{"type":"preferIndex","track_index":0,"hover_direction":"below","create_new_track_only":true},"elementType":"video"}})",
       R"({"kind":"newTrack","insert_index":1,"insert_position":"below","track_type":"video"})"},
      // Reading errors carry the command layer's wording; the request's own texts come bare.
      {R"({"args":{"tracks":)" + kTracks + R"(,"timeSpans":[],"elementType":"video"}})",
       "error: invalid args `args` for command `editor_resolve_placement`: missing field "
       "`strategy`"},
      {R"({"other":1})",
       "error: invalid args `args` for command `editor_resolve_placement`: command "
       "editor_resolve_placement missing required key args"},
      {R"({"args":[]})",
       "error: invalid args `args` for command `editor_resolve_placement`: invalid type: sequence, "
       "expected struct PlacementArgsJson"},
      {R"({"args":{"tracks":)" + kTracks +
           R"(,"timeSpans":[],"strategy":{"type":"firstAvailable"},"elementType":"htmlcss"}})",
       "error: unknown element type: htmlcss"},
      {R"({"args":{"tracks":)" + kTracks +
           R"(,"timeSpans":[],"strategy":{"type":"explicit","track_id":"zz"},"trackType":"video"}})",
       "error: no compatible placement"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.args), c.expected) << c.args;
}

}  // namespace
