/*
 * Pins the exact JSON text that planned actions serialize to, and the values that a speed ramp
 * parameter parses into. The first three tests run the writing direction: they build values in
 * memory, append their JSON to a string and compare the whole string, so key order, number
 * formatting and the choice between null and a missing key all count. The last test runs the
 * reading direction, from JSON text through the general parser into a list of ramp points or a
 * refusal. The tests share only constants and small helpers, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "agent-dispatch/planned_action.h"
#include "editor-protocol/io.h"

using namespace agent_dispatch;
namespace ep = editor_protocol;

namespace {
// Starts from an empty string on each call because the serializer writes into a string its caller
// supplies. The result is therefore the text of one action alone, which the tests can compare as a
// whole.
std::string text(const PlannedAction& a) {
  std::string out;
  serialize_planned_action(out, a);
  return out;
}
// JSON has no literal for NaN or infinity, so the rows that use these two constants expect null in
// the number's place, even inside an array such as an ease curve.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
// The keys are listed as n, x, s but are expected back as n, s, x, so the output follows key order
// and not the order written here. The integer 1 stays 1 in a map, while a field of type double
// holding 1 is expected as 1.0.
ParamMap params() { return ParamMap{{"n", 1}, {"x", 1.5}, {"s", "t"}}; }
}  // namespace

// An absent optional has two forms, and the choice belongs to the kind, not to the field name:
// deleteElement writes "track_id":null, while applyKeyframe leaves track_id out. loopClip uses
// both, with a null track_id and no times key. Empty params differ in the same way:
// applyColorGrade drops them, timelinePref writes {}. An absent speed_ramp is omitted, yet an
// empty list is written as []. Changing any of these forms breaks a row here.
TEST(PlannedAction, EveryKindWithOptionalsAbsentAndPresent) {
  // Rows are filled by position, so the action must stay ahead of its expected text.
  struct Case {
    PlannedAction action;
    // Compared character by character, so moving a key fails the row even though the JSON would
    // mean the same. Two different actions may share one text: changeSpeed gives "speed":null both
    // for an absent speed and for NaN, so a reader of the JSON cannot tell them apart.
    const char* json;
  } cases[] = {
      {HistoryUndo{}, R"({"kind":"historyUndo"})"},
      {HistoryRedo{}, R"({"kind":"historyRedo"})"},
      {SeekPlayback{-5}, R"({"kind":"seekPlayback","time_ticks":-5})"},
      {TrimClip{"e", 1, 2}, R"({"kind":"trimClip","element_id":"e","in_point_ticks":1,"out_point_ticks":2})"},
      {DuplicateElement{""}, R"({"kind":"duplicateElement","element_id":""})"},
      {DeleteElement{"e", std::nullopt}, R"({"kind":"deleteElement","element_id":"e","track_id":null})"},
      {DeleteElement{"e", "t"}, R"({"kind":"deleteElement","element_id":"e","track_id":"t"})"},
      {SplitClip{"e", std::nullopt, 7}, R"({"kind":"splitClip","element_id":"e","track_id":null,"split_time_ticks":7})"},
      {ChangeSpeed{"e", std::nullopt}, R"({"kind":"changeSpeed","element_id":"e","speed":null})"},
      {ChangeSpeed{"e", kNaN}, R"({"kind":"changeSpeed","element_id":"e","speed":null})"},
      {ChangeSpeed{"e", 2.0}, R"({"kind":"changeSpeed","element_id":"e","speed":2.0})"},
      {ReverseClip{"e"}, R"({"kind":"reverseClip","element_id":"e"})"},
      {FadeClip{"e", std::nullopt, 10, FadeDirection::Out},
       R"({"kind":"fadeClip","element_id":"e","track_id":null,"duration_ticks":10,"direction":"out"})"},
      {SetVolume{"e", 1.0}, R"({"kind":"setVolume","element_id":"e","volume":1.0})"},
      {MoveElement{"e", std::nullopt, std::nullopt, std::nullopt},
       R"({"kind":"moveElement","element_id":"e","source_track_id":null,"new_start_time_ticks":null,"target_track_id":null})"},
      {MoveElement{"e", "a", 0, "b"},
       R"({"kind":"moveElement","element_id":"e","source_track_id":"a","new_start_time_ticks":0,"target_track_id":"b"})"},
      {LoopClip{"e", std::nullopt, std::nullopt}, R"({"kind":"loopClip","element_id":"e","track_id":null})"},
      {LoopClip{"e", "t", 3.0}, R"({"kind":"loopClip","element_id":"e","track_id":"t","times":3.0})"},
      {PlaybackToggle{}, R"({"kind":"playbackToggle"})"},
      {PlaybackStop{}, R"({"kind":"playbackStop"})"},
      {StepFrame{FrameStepDirection::Prev, 30.0}, R"({"kind":"stepFrame","direction":"prev","frame_rate":30.0})"},
      {AddMarker{5, "m", std::nullopt, std::nullopt, std::nullopt}, R"({"kind":"addMarker","time_ticks":5,"label":"m"})"},
      {AddMarker{5, "m", "red", "n", 9},
       R"({"kind":"addMarker","time_ticks":5,"label":"m","color":"red","note":"n","duration_ticks":9})"},
      {SelectElement{"e", "t"}, R"({"kind":"selectElement","element_id":"e","track_id":"t"})"},
      {AdjustColor{"e", "brightness", 0.5, {}, false},
       R"({"kind":"adjustColor","element_id":"e","adjustment":"brightness","value":0.5,"persist_metadata":false})"},
      {AdjustColor{"e", "wheels", 1, {{"lift", -0.25}, {"gain", kInf}}, true},
       R"({"kind":"adjustColor","element_id":"e","adjustment":"wheels","value":1.0,"color_adjustments":[{"channel":"lift","value":-0.25},{"channel":"gain","value":null}],"persist_metadata":true})"},
      {ApplyColorGrade{"e", "warm", {}}, R"({"kind":"applyColorGrade","element_id":"e","grade_type":"warm"})"},
      {ApplyColorGrade{"e", "warm", params()},
       R"({"kind":"applyColorGrade","element_id":"e","grade_type":"warm","params":{"n":1,"s":"t","x":1.5}})"},
      {AutoColorGrade{"e", "auto", std::nullopt}, R"({"kind":"autoColorGrade","element_id":"e","mode":"auto"})"},
      {AutoColorGrade{"e", "match", "r"},
       R"({"kind":"autoColorGrade","element_id":"e","mode":"match","reference_element_id":"r"})"},
      {ApplyAudioEffect{"e", "echo", 0.0}, R"({"kind":"applyAudioEffect","element_id":"e","effect":"echo","intensity":0.0})"},
      {ApplyTransition{"e", "fade", 1e20, "apply_transition"},
       R"({"kind":"applyTransition","element_id":"e","transition_type":"fade","duration_seconds":1e+20,"action_type":"apply_transition"})"},
      {ApplyEffect{"e", std::nullopt, "blur", false, std::nullopt},
       R"({"kind":"applyEffect","element_id":"e","effect_type":"blur","is_filter":false})"},
      {ApplyEffect{"e", "t", "look", true, "noir"},
       R"({"kind":"applyEffect","element_id":"e","track_id":"t","effect_type":"look","is_filter":true,"filter":"noir"})"},
      {ExportVideo{}, R"({"kind":"exportVideo"})"},
      {ExportVideo{"1080p", "h264", "high", "mp4", "youtube"},
       R"({"kind":"exportVideo","resolution":"1080p","codec":"h264","quality":"high","format":"mp4","platform":"youtube"})"},
      {ExportGif{}, R"({"kind":"exportGif"})"},
      {ExportGif{"e", 0, 10, 480u, 12.0},
       R"({"kind":"exportGif","element_id":"e","start_time_ticks":0,"end_time_ticks":10,"width":480,"fps":12.0})"},
      {ExtractStillFrame{"e", 3}, R"({"kind":"extractStillFrame","element_id":"e","time_ticks":3})"},
      {SetCompositing{"set_opacity", std::nullopt, {}}, R"({"kind":"setCompositing","action_type":"set_opacity"})"},
      {SetCompositing{"set_opacity", "e", ParamMap{{"opacity", 0.5}}},
       R"({"kind":"setCompositing","action_type":"set_opacity","element_id":"e","params":{"opacity":0.5}})"},
      {SetMasterVolume{0.8}, R"({"kind":"setMasterVolume","volume":0.8})"},
      {CloseGap{"t"}, R"({"kind":"closeGap","track_id":"t"})"},
      {SlipClip{"e", "t", -1}, R"({"kind":"slipClip","element_id":"e","track_id":"t","offset_ticks":-1})"},
      {RollEdit{"e", "t", 1}, R"({"kind":"rollEdit","element_id":"e","track_id":"t","offset_ticks":1})"},
      {SetSpeedCurve{"e", "t", 2.0, std::nullopt, std::nullopt, std::nullopt},
       R"({"kind":"setSpeedCurve","element_id":"e","track_id":"t","rate":2.0})"},
      {SetSpeedCurve{"e", "t", std::nullopt, "ease", std::vector<SpeedRampPoint>{{0, 1, std::nullopt}, {1, 2, std::array<double, 4>{0.1, kNaN, 0.5, 1}}}, true},
       R"({"kind":"setSpeedCurve","element_id":"e","track_id":"t","speed_curve":"ease","speed_ramp":[{"time":0.0,"speed":1.0},{"time":1.0,"speed":2.0,"ease":[0.1,null,0.5,1.0]}],"maintain_pitch":true})"},
      {SetSpeedCurve{"e", "t", std::nullopt, std::nullopt, std::vector<SpeedRampPoint>{}, std::nullopt},
       R"({"kind":"setSpeedCurve","element_id":"e","track_id":"t","speed_ramp":[]})"},
      {ExtendToPlayhead{"e", "t", 4}, R"({"kind":"extendToPlayhead","element_id":"e","track_id":"t","target_ticks":4})"},
      {RippleTrim{"e", "t", TrimSide::End, 8}, R"({"kind":"rippleTrim","element_id":"e","track_id":"t","side":"end","at_ticks":8})"},
      {SetTimelineDuration{60'000'000}, R"({"kind":"setTimelineDuration","duration_ticks":60000000})"},
      {TimelinePref{"toggle_snapping", std::nullopt, {}},
       R"({"kind":"timelinePref","action_type":"toggle_snapping","element_id":null,"params":{}})"},
      {ApplyKeyframe{"e", std::nullopt, "opacity", 1, std::nullopt},
       R"({"kind":"applyKeyframe","element_id":"e","property_path":"opacity","time_ticks":1})"},
      {ApplyKeyframe{"e", "t", "opacity", 1, 0.5},
       R"({"kind":"applyKeyframe","element_id":"e","track_id":"t","property_path":"opacity","time_ticks":1,"value":0.5})"},
      {VideoRepair{"stabilize_video", "e", std::nullopt, "stabilize", {}},
       R"({"kind":"videoRepair","action_type":"stabilize_video","element_id":"e","effect_name":"stabilize"})"},
      {ProcessVideo{"ai_green_screen", "e", "t", "key", ParamMap{{"a", nullptr}}},
       R"({"kind":"processVideo","action_type":"ai_green_screen","element_id":"e","track_id":"t","filter_kind":"key","params":{"a":null}})"},
      {DetachAudio{"e", std::nullopt}, R"({"kind":"detachAudio","element_id":"e","track_id":null})"},
      {FreezeFrame{"e", std::nullopt, 0, 2'000'000},
       R"({"kind":"freezeFrame","element_id":"e","track_id":null,"time_ticks":0,"duration_ticks":2000000})"},
      {MuteClip{"e", std::nullopt, true}, R"({"kind":"muteClip","element_id":"e","track_id":null,"muted":true})"},
      {SoloTrack{"t"}, R"({"kind":"soloTrack","track_id":"t"})"},
      {LockTrack{"t", false}, R"({"kind":"lockTrack","track_id":"t","locked":false})"},
      {TimelineAsync{"auto_x", {}}, R"({"kind":"timelineAsync","action_type":"auto_x","params":{}})"},
      {GenerativeJob{"generate_video", {}}, R"({"kind":"generativeJob","job_type":"generate_video","params":{}})"},
      {LocalAudioJob{"isolate_voice", ParamMap{{"audioPath", "a.wav"}}},
       R"({"kind":"localAudioJob","job_type":"isolate_voice","params":{"audioPath":"a.wav"}})"},
      {StockMediaJob{"fetch_media", {}}, R"({"kind":"stockMediaJob","action_type":"fetch_media","params":{}})"},
      {AsyncStub{"sync_clips", {}, {}}, R"({"kind":"asyncStub","action_type":"sync_clips","params":{},"zephrakMeta":{}})"},
  };
  // Holds the variant positions seen so far. Being a set, it counts the two deleteElement rows as
  // one kind, so extra rows for a kind do not hide a kind that has no row.
  std::set<std::size_t> kinds;
  for (const auto& c : cases) {
    // A failed EXPECT does not end the test, so one run reports all mismatching rows and still
    // reaches the count below.
    EXPECT_EQ(text(c.action), c.json);
    kinds.insert(c.action.index());
  }
  // The table has no row for this alternative, so its index is added by hand; without it the count
  // would come out one short.
  kinds.insert(PlannedAction(EditorCommandAction{}).index());  // covered below
  // Ties the table to the declared number of kinds: raising that number without adding a row for
  // the new kind fails here.
  EXPECT_EQ(kinds.size(), kPlannedActionKinds);
}

// An editor command is flattened into the action's object: its type and payload follow "kind" at
// the same level instead of sitting under a key of their own. A batch holding one split is used so
// that the nested form is checked as well.
TEST(PlannedAction, EditorCommandStandsBesideKind) {
  ep::SplitElementsParams split;
  // The track comes first in this pair and the element second, the reverse of the planned actions
  // above that take both. Swapping them would still compile, but the expected trackId and
  // elementId would no longer match.
  split.elements = {{"t", "e"}};
  // retainSide is left unset on purpose, since the expected text shows it written with its
  // default, "both".
  split.splitTime = 120000;
  ep::BatchParams batch;
  batch.commands.push_back(ep::make_command(split));
  PlannedAction a = EditorCommandAction{ep::make_command(batch)};
  // The nested commands are in the editor command's own form, without "kind".
  EXPECT_EQ(text(a),
            R"({"kind":"editorCommand","type":"batch","payload":{"commands":[{"type":"splitElements","payload":)"
            R"({"elements":[{"trackId":"t","elementId":"e"}],"splitTime":120000,"retainSide":"both"}}]}})");
  // The name must equal the "kind" value in the JSON above.
  EXPECT_EQ(kind_name(a), "editorCommand");
}

// Each of these helpers writes its own key together with its value, so they need an object already
// open on the writer. The fade and step helpers both use the key "direction", and the repeated key
// in the result shows that the writer passes duplicates through. A caller must not use both in one
// object.
TEST(PlannedAction, NamedFieldWriters) {
  std::string out;
  {
    // The inner block ends the writer's life before the string is read, so the check sees the text
    // as it stands once the writer is gone.
    json::Writer w(out);
    w.open_object();
    serialize_fade_direction(w, FadeDirection::In);
    serialize_step_direction(w, FrameStepDirection::Next);
    serialize_trim_side(w, TrimSide::Start);
    // This helper writes the surrounding array too, and the integer 2 comes out as 2.0 because
    // channel values are doubles.
    serialize_color_adjustments(w, {{"r", 2}});
    w.close_object();
  }
  EXPECT_EQ(out, R"({"direction":"in","direction":"next","side":"start","color_adjustments":[{"channel":"r","value":2.0}]})");
}

// A point may be an object with time and speed or an array in that order, and one list may mix
// both forms. The ease part may be missing or null, but otherwise needs exactly four numbers. One
// bad point rejects the whole list: a valid first point followed by one whose time is the string
// "1" gives no result, not a list of one. Unknown keys are ignored, but array length is strict, so
// [1,2,null] is accepted and [1,2,null,4] is refused.
TEST(SpeedRampParam, ObjectAndArrayItemsAndWholeListFailure) {
  using A = std::array<double, 4>;
  struct Case {
    const char* json;
    // nullopt means the input was refused, which differs from an empty vector: "[]" is a valid
    // ramp with no points, while null or a bare object is not a list at all.
    std::optional<std::vector<SpeedRampPoint>> expected;
  } cases[] = {
      {R"([{"time":1,"speed":2}])", std::vector<SpeedRampPoint>{{1, 2, std::nullopt}}},
      {R"([[1,2]])", std::vector<SpeedRampPoint>{{1, 2, std::nullopt}}},
      {R"([[1,2,null]])", std::vector<SpeedRampPoint>{{1, 2, std::nullopt}}},
      {R"([{"time":0.5,"speed":1,"ease":[0,0,1,1],"x":"ignored"},[1,2,[1,2,3,4]]])",
       std::vector<SpeedRampPoint>{{0.5, 1, A{0, 0, 1, 1}}, {1, 2, A{1, 2, 3, 4}}}},
      {R"([{"time":1,"speed":2,"ease":null}])", std::vector<SpeedRampPoint>{{1, 2, std::nullopt}}},
      {"[]", std::vector<SpeedRampPoint>{}},
      {R"([{"time":1}])", std::nullopt},
      {R"([{"time":1,"speed":2},{"time":"1","speed":2}])", std::nullopt},
      {R"([{"time":1,"speed":2,"ease":[1,2,3]}])", std::nullopt},
      {R"([[1,2,null,4]])", std::nullopt},
      {R"([[1]])", std::nullopt},
      {R"([1])", std::nullopt},
      {R"({"time":1,"speed":2})", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) {
    auto v = json::parse_value(c.json);
    // Stops the test before an empty result is dereferenced. It also shows that the text is
    // well-formed JSON, so a nullopt in the next check comes from the ramp reader and not from the
    // parser.
    ASSERT_TRUE(v) << c.json;
    // The JSON is added to the failure message because the loop gives no other sign of which row
    // failed.
    EXPECT_EQ(read_speed_ramp_param(*v), c.expected) << c.json;
  }
}
