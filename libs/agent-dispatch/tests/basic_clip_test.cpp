/*
 * Checks the basic clip planner and the clip handlers it shares with other families by comparing
 * complete serialized replies. Most cases call the planning functions directly with hand-built
 * contexts, so a failure points at a handler and not at routing. The last test goes through the
 * router, to show what the same handlers answer when the element and track tables are empty. Times
 * given in seconds or clock text come out as microsecond ticks, so "1:30" is expected as 90000000.
 */
#include <gtest/gtest.h>

#include "agent-dispatch/handlers/basic_clip.h"
#include "agent-dispatch/router.h"
#include "family_test_support.h"

using namespace agent_dispatch;
using family_test::params;

namespace {
// Uses the conversion and serializer that turn an outcome into the final reply, so these
// expectations have the same form as those of the router test at the end.
std::string reply(const HandlerOutcome& o) { return serialize_dispatch_response(into_dispatch_response(o)); }

// Element and track are separate optionals because a selection may name an element without its
// track, a state select_element has to refuse. The tables stay empty, leaving the selected track
// as the only one the context can offer.
DispatchContext selected(std::optional<std::string> element, std::optional<std::string> track, Ticks playhead = 0) {
  DispatchContext c;
  c.selected_element_id = std::move(element);
  c.selected_track_id = std::move(track);
  c.playhead_ticks = playhead;
  return c;
}
}  // namespace

// An engaged result means the name is claimed, whether the outcome is a plan or a refusal. Nothing
// is selected and no parameters are given, so apart from undo and redo these calls have no element
// to work on and still must return an outcome.
TEST(BasicClipFamily, ClaimsExactlyItsNames) {
  const char* names[] = {"undo", "redo", "fade_in", "fade_out", "trim_clip", "loop_clip", "split_clip",
                         "set_volume", "change_speed", "reverse_clip", "move_element", "delete_element",
                         "select_element", "duplicate_element"};
  DispatchContext c;
  for (const char* n : names) EXPECT_TRUE(plan_basic_clip_action(n, c, {})) << n;
  // The first five names have handlers exercised further down, yet this planner does not claim
  // them; the advanced family does. "Undo" and "undo " show that names are matched exactly, with
  // neither case folding nor trimming.
  for (const char* n : {"close_gap", "mute_clip", "detach_audio", "freeze_frame", "ripple_delete", "Undo", "undo ",
                        "razor_tool", ""})
    EXPECT_FALSE(plan_basic_clip_action(n, c, {})) << n;
}

// Tools differ in where they may look for the element. Those refusing with "requires elementId"
// ignore the selection, and the fades ignore elementIds as well; loop, split and volume fall back
// to the selected element. An empty id counts as absent, but duplicate_element takes a single
// space as a real id. Time formats differ too: a fade reads "1.5" as 1500000 ticks but "0:02" as
// 0, while trim reads "1:00" as 60000000.
TEST(BasicClipFamily, PlansAndRefusals) {
  const DispatchContext empty;
  // The ids differ from those in most parameters, so a reply shows whether its element and track
  // came from the request or from the selection. The playhead at 5 s is likewise recognisable as
  // split_clip's fallback.
  const DispatchContext sel = selected("s", "ts", 5'000'000);
  // Needed for select_element: the element is the selected one, but without a track it is reported
  // as not found.
  const DispatchContext sel_no_track = selected("s", std::nullopt);
  struct Case {
    const char* tool;
    const char* params;
    // A pointer, so the contexts above must outlive the table; several rows share one.
    const DispatchContext* ctx;
    const char* reply;
  } cases[] = {
      {"redo", R"({"elementId":"x","time":"bad"})", &empty, R"({"ok":true,"code":"ok","planned":{"kind":"historyRedo"}})"},
      {"undo", "{}", &empty, R"({"ok":true,"code":"ok","planned":{"kind":"historyUndo"}})"},
      // Fades: explicit id; the duration is a number of seconds.
      {"fade_in", R"({"elementId":"e"})", &empty,
       R"({"ok":true,"code":"ok","planned":{"kind":"fadeClip","element_id":"e","track_id":null,"duration_ticks":0,"direction":"in"}})"},
      {"fade_out", R"({"elementId":"e","duration":"1.5","trackId":"t"})", &empty,
       R"({"ok":true,"code":"ok","planned":{"kind":"fadeClip","element_id":"e","track_id":"t","duration_ticks":1500000,"direction":"out"}})"},
      {"fade_in", R"({"elementId":"e","duration":"0:02"})", &empty,
       R"({"ok":true,"code":"ok","planned":{"kind":"fadeClip","element_id":"e","track_id":null,"duration_ticks":0,"direction":"in"}})"},
      {"fade_in", "{}", &sel, R"({"ok":false,"code":"missing_params","message":"fade_in requires elementId"})"},
      {"fade_out", R"({"elementIds":["e"]})", &sel, R"({"ok":false,"code":"missing_params","message":"fade_out requires elementId"})"},
      // Trim: no ordering enforced; a missing out point is the in point.
      {"trim_clip", R"({"elementId":"e","inPoint":2,"outPoint":1})", &empty,
       R"({"ok":true,"code":"ok","planned":{"kind":"trimClip","element_id":"e","in_point_ticks":2000000,"out_point_ticks":1000000}})"},
      {"trim_clip", R"({"elementId":"e","inPoint":"1:00"})", &empty,
       R"({"ok":true,"code":"ok","planned":{"kind":"trimClip","element_id":"e","in_point_ticks":60000000,"out_point_ticks":60000000}})"},
      {"trim_clip", R"({"elementId":"e","outPoint":"minute 1"})", &empty,
       R"({"ok":true,"code":"ok","planned":{"kind":"trimClip","element_id":"e","in_point_ticks":0,"out_point_ticks":60000000}})"},
      {"trim_clip", R"({"elementId":""})", &sel, R"({"ok":false,"code":"missing_params","message":"trim_clip requires elementId"})"},
      // Loop: resolved id; the track only through the context.
      {"loop_clip", R"({"elementId":"c1"})", &empty,
       R"({"ok":true,"code":"ok","planned":{"kind":"loopClip","element_id":"c1","track_id":null}})"},
      {"loop_clip", "{}", &sel, R"({"ok":true,"code":"ok","planned":{"kind":"loopClip","element_id":"s","track_id":"ts"}})"},
      {"loop_clip", "{}", &empty, R"({"ok":false,"code":"missing_selection","message":"No element selected"})"},
      // A count of plays goes with it; one that is not a number is refused, not dropped.
      {"loop_clip", R"({"elementId":"c1","times":3})", &empty,
       R"({"ok":true,"code":"ok","planned":{"kind":"loopClip","element_id":"c1","track_id":null,"times":3.0}})"},
      {"loop_clip", R"({"elementId":"c1","times":"many"})", &empty,
       R"({"ok":false,"code":"missing_params","message":"loop_clip times must be a number"})"},
      // Split: the playhead when no time; the selected track for any element.
      {"split_clip", R"({"elementId":"other"})", &sel,
       R"({"ok":true,"code":"ok","planned":{"kind":"splitClip","element_id":"other","track_id":"ts","split_time_ticks":5000000}})"},
      {"split_clip", R"({"time":"1:30","trackId":"t"})", &sel,
       R"({"ok":true,"code":"ok","planned":{"kind":"splitClip","element_id":"s","track_id":"t","split_time_ticks":90000000}})"},
      {"split_clip", R"({"elementId1":"x","time":"soon"})", &sel,
       R"({"ok":true,"code":"ok","planned":{"kind":"splitClip","element_id":"x","track_id":"ts","split_time_ticks":5000000}})"},
      {"split_clip", "{}", &empty, R"({"ok":false,"code":"missing_selection","message":"No element selected"})"},
      // Volume: "volume", else "value", else 1.0; no range check.
      {"set_volume", R"({"volume":"loud","value":0.5})", &sel,
       R"({"ok":true,"code":"ok","planned":{"kind":"setVolume","element_id":"s","volume":0.5}})"},
      {"set_volume", "{}", &sel, R"({"ok":true,"code":"ok","planned":{"kind":"setVolume","element_id":"s","volume":1.0}})"},
      {"set_volume", R"({"volume":7})", &sel, R"({"ok":true,"code":"ok","planned":{"kind":"setVolume","element_id":"s","volume":7.0}})"},
      {"set_volume", "{}", &empty, R"({"ok":false,"code":"missing_selection","message":"No element selected"})"},
      // Speed: null when absent.
      {"change_speed", R"({"elementId":"e"})", &empty,
       R"({"ok":true,"code":"ok","planned":{"kind":"changeSpeed","element_id":"e","speed":null}})"},
      {"change_speed", R"({"elementId":"e","speed":"-2"})", &empty,
       R"({"ok":true,"code":"ok","planned":{"kind":"changeSpeed","element_id":"e","speed":-2.0}})"},
      {"change_speed", "{}", &sel, R"({"ok":false,"code":"missing_params","message":"change_speed requires elementId"})"},
      {"reverse_clip", R"({"elementId":"e"})", &empty, R"({"ok":true,"code":"ok","planned":{"kind":"reverseClip","element_id":"e"}})"},
      {"reverse_clip", "{}", &sel, R"({"ok":false,"code":"missing_params","message":"reverse_clip requires elementId"})"},
      // Move: the source track from the context, else the selected track.
      {"move_element", R"({"elementId":"e"})", &empty,
       R"({"ok":true,"code":"ok","planned":{"kind":"moveElement","element_id":"e","source_track_id":null,"new_start_time_ticks":null,"target_track_id":null}})"},
      {"move_element", R"({"elementId":"e","position":2.5,"trackId":"t2"})", &sel,
       R"({"ok":true,"code":"ok","planned":{"kind":"moveElement","element_id":"e","source_track_id":"ts","new_start_time_ticks":2500000,"target_track_id":"t2"}})"},
      {"move_element", "{}", &sel, R"({"ok":false,"code":"missing_params","message":"move_element requires elementId"})"},
      // Delete: the selected track whether or not the element is the selected one.
      {"delete_element", R"({"elementId":"e"})", &sel,
       R"({"ok":true,"code":"ok","planned":{"kind":"deleteElement","element_id":"e","track_id":"ts"}})"},
      {"delete_element", R"({"elementId":"e"})", &empty,
       R"({"ok":true,"code":"ok","planned":{"kind":"deleteElement","element_id":"e","track_id":null}})"},
      {"delete_element", "{}", &sel, R"({"ok":false,"code":"missing_params","message":"delete_element requires elementId"})"},
      // Select: the track must be known.
      {"select_element", R"({"elementId":"s"})", &sel,
       R"({"ok":true,"code":"ok","planned":{"kind":"selectElement","element_id":"s","track_id":"ts"}})"},
      {"select_element", R"({"elementId":"s"})", &sel_no_track,
       R"({"ok":false,"code":"missing_selection","message":"Element not found: s"})"},
      {"select_element", "{}", &sel, R"({"ok":false,"code":"missing_params","message":"select_element requires elementId"})"},
      {"duplicate_element", R"({"elementId":" "})", &empty,
       R"({"ok":true,"code":"ok","planned":{"kind":"duplicateElement","element_id":" "}})"},
      {"duplicate_element", "{}", &sel, R"({"ok":false,"code":"missing_params","message":"duplicate_element requires elementId"})"},
  };
  for (const auto& c : cases) {
    auto o = plan_basic_clip_action(c.tool, *c.ctx, params(c.params));
    // Must be an ASSERT: the next line dereferences the result, and a name that is not claimed
    // returns an empty one. A failure here ends the test, so later rows do not run.
    ASSERT_TRUE(o) << c.tool;
    EXPECT_EQ(reply(*o), c.reply) << c.tool << " " << c.params;
  }
}

// Calls the handlers directly, so no family decides who answers. mute_clip, detach_audio and
// freeze_frame look up the element's track, and mute_clip alone of these falls back to the
// selected element. An element that is neither in the table nor selected gets a null track: "z"
// does not borrow "ts".
TEST(SharedClipHandlers, WithHandBuiltContexts) {
  DispatchContext known;
  // close_gap takes the first of these when trackId is missing or empty, so "t1" is expected even
  // though "ts" is selected.
  known.track_ids = {"t1", "t2"};
  // "te" is neither the selected track nor in the track list, so finding it in a reply proves that
  // it came from this lookup. An explicit trackId still wins, as the detach_audio row with "t"
  // shows.
  known.element_tracks = {{"e", "te"}};
  known.selected_element_id = "s";
  known.selected_track_id = "ts";
  const DispatchContext empty;
  struct Case {
    // Fits only handlers that take a context and parameters. Ripple delete and the fades have
    // other signatures and are checked separately after the loop.
    HandlerOutcome (*plan)(const DispatchContext&, const ActionParams&);
    const char* params;
    const DispatchContext* ctx;
    const char* reply;
  } cases[] = {
      {plan_close_gap, "{}", &empty, R"({"ok":false,"code":"missing_selection","message":"No active timeline"})"},
      {plan_close_gap, R"({"trackId":"given"})", &empty, R"({"ok":true,"code":"ok","planned":{"kind":"closeGap","track_id":"given"}})"},
      {plan_close_gap, "{}", &known, R"({"ok":true,"code":"ok","planned":{"kind":"closeGap","track_id":"t1"}})"},
      {plan_close_gap, R"({"trackId":""})", &known, R"({"ok":true,"code":"ok","planned":{"kind":"closeGap","track_id":"t1"}})"},
      {plan_mute_clip, R"({"elementIds":["e"]})", &known,
       R"({"ok":true,"code":"ok","planned":{"kind":"muteClip","element_id":"e","track_id":"te","muted":true}})"},
      {plan_mute_clip, "{}", &known, R"({"ok":true,"code":"ok","planned":{"kind":"muteClip","element_id":"s","track_id":"ts","muted":true}})"},
      {plan_mute_clip, "{}", &empty, R"({"ok":false,"code":"missing_selection","message":"No element selected"})"},
      {plan_mute_clip, R"({"elementId":"z"})", &known,
       R"({"ok":true,"code":"ok","planned":{"kind":"muteClip","element_id":"z","track_id":null,"muted":true}})"},
      {plan_detach_audio, R"({"elementId":"e"})", &known,
       R"({"ok":true,"code":"ok","planned":{"kind":"detachAudio","element_id":"e","track_id":"te"}})"},
      {plan_detach_audio, R"({"elementId":"e","trackId":"t"})", &known,
       R"({"ok":true,"code":"ok","planned":{"kind":"detachAudio","element_id":"e","track_id":"t"}})"},
      {plan_detach_audio, "{}", &known, R"({"ok":false,"code":"missing_params","message":"detach_audio requires elementId"})"},
      {plan_freeze_frame, R"({"elementId":"e"})", &known,
       R"({"ok":true,"code":"ok","planned":{"kind":"freezeFrame","element_id":"e","track_id":"te","time_ticks":0,"duration_ticks":2000000}})"},
      {plan_freeze_frame, R"({"elementId":"e","time":"0:01","duration":"0:03"})", &empty,
       R"({"ok":true,"code":"ok","planned":{"kind":"freezeFrame","element_id":"e","track_id":null,"time_ticks":1000000,"duration_ticks":3000000}})"},
      {plan_freeze_frame, R"({"elementId":"e","duration":"minute 1"})", &empty,
       R"({"ok":true,"code":"ok","planned":{"kind":"freezeFrame","element_id":"e","track_id":null,"time_ticks":0,"duration_ticks":60000000}})"},
      {plan_freeze_frame, R"({"elementId":"e","duration":3})", &empty,
       R"({"ok":true,"code":"ok","planned":{"kind":"freezeFrame","element_id":"e","track_id":null,"time_ticks":0,"duration_ticks":3000000}})"},
      {plan_freeze_frame, "{}", &known, R"({"ok":false,"code":"missing_params","message":"freeze_frame requires elementId"})"},
  };
  // freeze_frame starts at 0 without a time and lasts 2 s without a duration, hence 2000000.
  // Unlike a fade it reads clock text for the duration, so "0:03" gives 3000000, the same as the
  // number 3, and "minute 1" gives 60000000.
  for (const auto& c : cases) EXPECT_EQ(reply(c.plan(*c.ctx, params(c.params))), c.reply) << c.params;

  // Ripple delete reads the track from the parameters only.
  EXPECT_EQ(reply(plan_ripple_delete(params(R"({"elementId":"e"})"))),
            R"({"ok":true,"code":"ok","planned":{"kind":"deleteElement","element_id":"e","track_id":null}})");
  // The handler receives no context, so a track it is not given stays null, and a missing element
  // cannot be taken from the selection.
  EXPECT_EQ(reply(plan_ripple_delete(params(R"({"elementId":"e","trackId":"t"})"))),
            R"({"ok":true,"code":"ok","planned":{"kind":"deleteElement","element_id":"e","track_id":"t"}})");
  EXPECT_EQ(reply(plan_ripple_delete(params("{}"))),
            R"({"ok":false,"code":"missing_params","message":"ripple_delete requires elementId"})");
  // A fade refusal names the direction's tool.
  EXPECT_EQ(reply(plan_fade({}, FadeDirection::Out)), R"({"ok":false,"code":"missing_params","message":"fade_out requires elementId"})");
}

// Complements the hand-built contexts above: a handler that can look a track up in the tables has
// to cope with finding them empty.
TEST(BasicClipFamily, ThroughTheRouterWithAContextOfTheCommand) {
  // The command leaves the element table empty: a loop of an unselected element has no track.
  DispatchContext c = selected("s", "ts");
  // "ts" belongs to the selected "s", and loop_clip does not lend it to "e". split_clip and
  // delete_element do use the selected track for another element, so the null here is particular
  // to how loop_clip finds its track.
  auto r = dispatch_action("loop_clip", params(R"({"elementId":"e"})"), c);
  EXPECT_EQ(serialize_dispatch_response(r), R"({"ok":true,"code":"ok","planned":{"kind":"loopClip","element_id":"e","track_id":null}})");
  // The advanced family hands close_gap to its shared handler; the command knows no tracks.
  EXPECT_EQ(serialize_dispatch_response(dispatch_action("close_gap", {}, c)),
            R"({"ok":false,"code":"missing_selection","message":"No active timeline"})");
}
