// The advanced edits and the pass-through tools through the router, with hand-built contexts
// for the element tables the command leaves empty.
#include <gtest/gtest.h>

#include "agent-dispatch/handlers/advanced.h"
#include "family_test_support.h"

using namespace agent_dispatch;
using family_test::route;

namespace {
// "a" on "ta" from 2 s, "c" on "tc" from 3 s, "b" on "tb" with no known start; "sel" selected on
// "ts"; the playhead at 6 s.
DispatchContext tables() {
  // Ticks are microseconds, so 6'000'000 is the 6 s playhead. "sel" stays out of the element table
  // below, so its track "ts" can only come from the selection.
  DispatchContext c = family_test::ctx("sel", "ts", 6'000'000);
  c.element_tracks = {{"a", "ta"}, {"b", "tb"}, {"c", "tc"}};
  // "b" has a track but no start, so slide_clip on it has nothing to add the offset to and goes
  // out as a timelinePref. An entry here would turn that row into a moveElement.
  c.element_starts = {{"a", 2'000'000}, {"c", 3'000'000}};
  // Order matters: close_gap without a trackId takes the first entry, so its row expects "ta"
  // although the selected track is "ts".
  c.track_ids = {"ta", "tb", "tc"};
  return c;
}
}  // namespace

// The planner returns an empty result for a name it does not own and an outcome, even a refusal,
// for one it does. With an empty context and no parameters, many of these names can only be
// refused, yet they still count as claimed.
TEST(AdvancedFamily, ClaimsExactlyItsNames) {
  const char* names[] = {
      "roll_edit", "slip_clip", "slide_clip", "swap_clip", "ripple_trim", "lift_clip", "extend_to_playhead",
      "set_timeline_duration", "set_speed_curve", "insert_media", "group_elements", "align_elements",
      "ungroup_elements", "lock_track", "unlock_track", "color_match", "extract_clip", "flatten_compound",
      "create_compound_clip", "close_gap", "mute_clip", "detach_audio", "freeze_frame", "ripple_delete",
      "distribute_elements", "snap_to_grid", "toggle_ripple", "toggle_snapping", "set_ruler_unit",
      "set_timecode_display", "link_clips", "unlink_clips", "set_clip_rating", "set_clip_thumbnail",
      "set_clip_color_label", "match_frame", "match_frame_reverse", "burn_in_subtitles", "align_subtitles_to_audio",
      "fit_to_frame", "fill_to_frame", "audio_enhance", "audio_keyframe", "reset_transform", "insert_clip",
      "overwrite_clip", "replace_media", "list_clips", "arm_track_for_record", "toggle_fullscreen_preview"};
  // Pins the size of the list, so a name dropped by accident fails here instead of silently
  // narrowing the test.
  EXPECT_EQ(std::size(names), 50u);
  for (const char* n : names) EXPECT_TRUE(plan_advanced_timeline_action(n, {}, {})) << n;
  // Near misses: unmute_clip is answered by the audio mix family and split_clip by the basic clip
  // family. "Roll_edit" shows that case counts, and "lock_tracks" that a claimed name plus extra
  // letters is not a match.
  for (const char* n : {"unmute_clip", "split_clip", "add_text", "Roll_edit", "lock_tracks"})
    EXPECT_FALSE(plan_advanced_timeline_action(n, {}, {})) << n;
}

// A roll offset of 0 gives way to `time`: offset 0 with time 1.5 plans 1500000 ticks, while offset
// -0.5 wins over the same time and plans -500000. elementId1 beats elementId, so the row with both
// edits "b". An element whose track cannot be found is refused as unsupported, but having no
// element at all is a missing selection.
TEST(AdvancedFamily, PrecisionEdits) {
  const DispatchContext t = tables();
  // With neither selection nor tables, a plan can only draw on its own parameters. This is how the
  // rows tell a refusal from a plan that names its element and track itself.
  const DispatchContext none;
  // "a" starts at 2 s, so an offset of -5 gives -3 s and is held at 0. swap_clip without an offset
  // moves by one second, taking "c" from 3 s to 4 s; with -1 it lands on 2 s. In ripple_trim,
  // "LEFT" means start, while "head" and the untrimmed " in" fall to end. An unreadable inPoint
  // still hides the good `time`, leaving the playhead's 6000000. A timeline duration has no lower
  // bound: -2 is planned as -2000000.
  const family_test::Row rows[] = {
      {"roll_edit", R"j({"elementId":"a","offset":0,"time":1.5})j", &t,
       R"j({"ok":true,"code":"ok","planned":{"kind":"rollEdit","element_id":"a","track_id":"ta","offset_ticks":1500000}})j"},
      {"roll_edit", R"j({"elementId":"a","offset":-0.5,"time":1.5})j", &t,
       R"j({"ok":true,"code":"ok","planned":{"kind":"rollEdit","element_id":"a","track_id":"ta","offset_ticks":-500000}})j"},
      {"roll_edit", R"j({"elementId":"a","elementId1":"b"})j", &t,
       R"j({"ok":true,"code":"ok","planned":{"kind":"rollEdit","element_id":"b","track_id":"tb","offset_ticks":0}})j"},
      {"roll_edit", R"j({"elementId":"zz"})j", &t, R"j({"ok":false,"code":"unsupported","message":"Element not found: zz"})j"},
      {"roll_edit", "{}", &none, R"j({"ok":false,"code":"missing_selection","message":"No element selected"})j"},
      {"slip_clip", R"j({"offset":"0:01"})j", &t,
       R"j({"ok":true,"code":"ok","planned":{"kind":"slipClip","element_id":"sel","track_id":"ts","offset_ticks":1000000}})j"},
      // Slide and swap: a move from the known start, never below 0; else passed on.
      {"slide_clip", R"j({"elementId":"a","offset":-5})j", &t,
       R"j({"ok":true,"code":"ok","planned":{"kind":"moveElement","element_id":"a","source_track_id":"ta","new_start_time_ticks":0,"target_track_id":null}})j"},
      {"slide_clip", R"j({"elementId":"b","offset":1})j", &t,
       R"j({"ok":true,"code":"ok","planned":{"kind":"timelinePref","action_type":"slide_clip","element_id":"b","params":{"elementId":"b","offset":1}}})j"},
      {"swap_clip", R"j({"elementId":"c"})j", &t,
       R"j({"ok":true,"code":"ok","planned":{"kind":"moveElement","element_id":"c","source_track_id":"tc","new_start_time_ticks":4000000,"target_track_id":null}})j"},
      {"swap_clip", R"j({"elementId":"c","offset":-1})j", &t,
       R"j({"ok":true,"code":"ok","planned":{"kind":"moveElement","element_id":"c","source_track_id":"tc","new_start_time_ticks":2000000,"target_track_id":null}})j"},
      // Ripple trim: the side word whole after ASCII lower-casing; the first present time key decides.
      {"ripple_trim", R"j({"elementId":"a","side":"LEFT","time":1})j", &t,
       R"j({"ok":true,"code":"ok","planned":{"kind":"rippleTrim","element_id":"a","track_id":"ta","side":"start","at_ticks":1000000}})j"},
      {"ripple_trim", R"j({"elementId":"a","side":"head","inPoint":"later","time":1})j", &t,
       R"j({"ok":true,"code":"ok","planned":{"kind":"rippleTrim","element_id":"a","track_id":"ta","side":"end","at_ticks":6000000}})j"},
      {"ripple_trim", R"j({"elementId":"a","side":" in"})j", &t,
       R"j({"ok":true,"code":"ok","planned":{"kind":"rippleTrim","element_id":"a","track_id":"ta","side":"end","at_ticks":6000000}})j"},
      {"lift_clip", R"j({"elementIds":["c","a"]})j", &t,
       R"j({"ok":true,"code":"ok","planned":{"kind":"deleteElement","element_id":"c","track_id":"tc"}})j"},
      {"extend_to_playhead", R"j({"elementId":"a"})j", &t,
       R"j({"ok":true,"code":"ok","planned":{"kind":"extendToPlayhead","element_id":"a","track_id":"ta","target_ticks":6000000}})j"},
      // The element tables are empty in the editor itself: the plan's own track names it.
      {"extend_to_playhead", R"j({"elementId":"t1","trackId":"tt","time":6})j", &none,
       R"j({"ok":true,"code":"ok","planned":{"kind":"extendToPlayhead","element_id":"t1","track_id":"tt","target_ticks":6000000}})j"},
      {"set_timeline_duration", R"j({"duration":"x","time":5})j", &t,
       R"j({"ok":false,"code":"missing_params","message":"set_timeline_duration requires duration"})j"},
      {"set_timeline_duration", R"j({"value":-2})j", &t,
       R"j({"ok":true,"code":"ok","planned":{"kind":"setTimelineDuration","duration_ticks":-2000000}})j"},
      {"lock_track", "{}", &t, R"j({"ok":false,"code":"missing_params","message":"lock_track requires trackId"})j"},
      {"unlock_track", R"j({"trackId":"t"})j", &none, R"j({"ok":true,"code":"ok","planned":{"kind":"lockTrack","track_id":"t","locked":false}})j"},
      {"color_match", R"j({"elementId":"a","sourceId":"b"})j", &t,
       R"j({"ok":true,"code":"ok","planned":{"kind":"autoColorGrade","element_id":"a","mode":"color_match","reference_element_id":"b"}})j"},
      {"color_match", R"j({"elementId":"a"})j", &t,
       R"j({"ok":false,"code":"missing_params","message":"color_match requires a reference clip (referenceElementId)"})j"},
      {"create_compound_clip", "{}", &t, R"j({"ok":true,"code":"ok","planned":{"kind":"duplicateElement","element_id":"sel"}})j"},
      {"close_gap", "{}", &t, R"j({"ok":true,"code":"ok","planned":{"kind":"closeGap","track_id":"ta"}})j"},
      {"close_gap", "{}", &none, R"j({"ok":false,"code":"missing_selection","message":"No active timeline"})j"},
      {"insert_media", "{}", &t, R"j({"ok":false,"code":"missing_params","message":"insert_media requires mediaId, url, or path"})j"},
      {"insert_media", R"j({"url":"https://x/v.mp4"})j", &none,
       R"j({"ok":true,"code":"async_queued","message":"insert_media requires device or preview UI","planned":{"kind":"timelineAsync","action_type":"insert_media","params":{"url":"https://x/v.mp4"}}})j"},
      {"insert_media", R"j({"mediaId":"m"})j", &t,
       R"j({"ok":true,"code":"ok","planned":{"kind":"timelinePref","action_type":"insert_media","element_id":"sel","params":{"mediaId":"m"}}})j"},
  };
  // Whole replies are compared as text, so key order, explicit nulls and number formatting are
  // part of what is checked. Reordering the fields of a plan fails these rows even if its meaning
  // is unchanged.
  for (const auto& r : rows) EXPECT_EQ(route(r.tool, r.params, *r.ctx), r.reply) << r.tool << " " << r.params;
}

// One usable setting is enough, and maintainPitch counts only as a real boolean: true alone makes
// a plan, the string "true" does not. A `points` that is not a list is passed over in favour of
// `rate`, while an empty list is a valid, empty ramp. Ramp points may be [time, speed] pairs or
// objects, mixed in one list. An empty `curve` lets `preset` speak, and `speed` takes a numeric
// string.
TEST(AdvancedFamily, SpeedCurves) {
  const DispatchContext t = tables();
  struct Case {
    const char* params;
    const char* planned;  // the planned action, or the refusal's reply
  } cases[] = {
      {R"j({"elementId":"a","maintainPitch":true})j",
       R"j({"kind":"setSpeedCurve","element_id":"a","track_id":"ta","maintain_pitch":true})j"},
      {R"j({"elementId":"a","maintainPitch":"true"})j",
       R"j({"ok":false,"code":"missing_params","message":"set_speed_curve requires `points` (speed ramp), `curve` preset, or `rate`"})j"},
      {R"j({"elementId":"a","points":"fast","rate":2})j", R"j({"kind":"setSpeedCurve","element_id":"a","track_id":"ta","rate":2.0})j"},
      {R"j({"elementId":"a","points":[]})j", R"j({"kind":"setSpeedCurve","element_id":"a","track_id":"ta","speed_ramp":[]})j"},
      // A failed first list hides a good later one.
      {R"j({"elementId":"a","points":[1],"ramp":[[0,1]]})j",
       R"j({"ok":false,"code":"missing_params","message":"set_speed_curve requires `points` (speed ramp), `curve` preset, or `rate`"})j"},
      {R"j({"elementId":"a","speedRamp":[[0,1],{"time":1,"speed":2}],"speed":"0.5","curve":"","preset":"ease"})j",
       R"j({"kind":"setSpeedCurve","element_id":"a","track_id":"ta","rate":0.5,"speed_curve":"ease","speed_ramp":[{"time":0.0,"speed":1.0},{"time":1.0,"speed":2.0}]})j"},
  };
  for (const auto& c : cases) {
    std::string reply = route("set_speed_curve", c.params, t);
    // The third character tells the two forms of expectation apart: a plan begins {"kind" and has
    // 'k' at index 2, a refusal begins {"ok" and has 'o'. Only a plan is wrapped in the success
    // envelope, so a new row must keep "kind" as its first key.
    std::string want = c.planned[2] == 'k' ? std::string(R"j({"ok":true,"code":"ok","planned":)j") + c.planned + "}" : c.planned;
    EXPECT_EQ(reply, want) << c.params;
  }
}

// Grouping and aligning treat unknown ids differently. group_elements with only unknown ids is
// refused, whereas align_elements still succeeds with an empty list and the default "center". Ids
// that resolve keep the order of the request, "c" before "a". ungroup_elements passes an explicit
// id on without looking it up, and adds a track only when it falls back to the selection.
TEST(AdvancedFamily, GroupingAlignmentAndPassThrough) {
  DispatchContext t = tables();
  const DispatchContext none;
  // Selects "a" on "t", unlike the "ta" of the shared tables, so the group row shows the track
  // being taken from this context.
  const DispatchContext a_on_t = family_test::ctx("a", "t");
  // Pass-through tools differ in how they use an element. set_clip_color_label needs one and
  // accepts the first of elementIds; set_ruler_unit leaves element_id null even when given an
  // elementId, which survives only inside params. link_clips answers with empty params, while
  // list_clips echoes its own. import_media comes out with the action type insert_clip.
  // replace_media is refused without a selection, but arm_track_for_record is queued without one.
  const family_test::Row rows[] = {
      {"group_elements", R"j({"elementIds":["a"]})j", &a_on_t,
       R"j({"ok":true,"code":"ok","planned":{"kind":"editorCommand","type":"groupElements","payload":{"elements":[{"trackId":"t","elementId":"a"}]}}})j"},
      {"group_elements", R"j({"elementIds":["x","y"]})j", &t, R"j({"ok":false,"code":"missing_selection","message":"No element selected"})j"},
      {"align_elements", R"j({"elementIds":["x"]})j", &t,
       R"j({"ok":true,"code":"ok","planned":{"kind":"editorCommand","type":"alignElements","payload":{"elements":[],"alignment":"center"}}})j"},
      {"align_elements", R"j({"elementIds":["c","a"],"alignment":"start"})j", &t,
       R"j({"ok":true,"code":"ok","planned":{"kind":"editorCommand","type":"alignElements","payload":{"elements":[{"trackId":"tc","elementId":"c"},{"trackId":"ta","elementId":"a"}],"alignment":"start"}}})j"},
      {"ungroup_elements", R"j({"elementId":"q"})j", &t,
       R"j({"ok":true,"code":"ok","planned":{"kind":"editorCommand","type":"ungroupElements","payload":{"elementId":"q"}}})j"},
      {"ungroup_elements", "{}", &t,
       R"j({"ok":true,"code":"ok","planned":{"kind":"editorCommand","type":"ungroupElements","payload":{"elementId":"sel","trackId":"ts"}}})j"},
      {"toggle_snapping", R"j({"on":true})j", &none,
       R"j({"ok":true,"code":"ok","planned":{"kind":"timelinePref","action_type":"toggle_snapping","element_id":null,"params":{"on":true}}})j"},
      {"set_clip_color_label", "{}", &none, R"j({"ok":false,"code":"missing_selection","message":"No element selected"})j"},
      {"set_clip_color_label", R"j({"elementIds":["e"]})j", &none,
       R"j({"ok":true,"code":"ok","planned":{"kind":"timelinePref","action_type":"set_clip_color_label","element_id":"e","params":{"elementIds":["e"]}}})j"},
      {"set_ruler_unit", R"j({"elementId":"e"})j", &none,
       R"j({"ok":true,"code":"ok","planned":{"kind":"timelinePref","action_type":"set_ruler_unit","element_id":null,"params":{"elementId":"e"}}})j"},
      {"link_clips", R"j({"elementIds":["a","b"]})j", &t,
       R"j({"ok":true,"code":"ok","message":"Clip link groups acknowledged","planned":{"kind":"timelinePref","action_type":"link_clips","element_id":null,"params":{}}})j"},
      {"list_clips", R"j({"x":1})j", &t,
       R"j({"ok":true,"code":"ok","message":"list_clips acknowledged","planned":{"kind":"timelinePref","action_type":"list_clips","element_id":null,"params":{"x":1}}})j"},
      {"replace_media", R"j({"mediaId":"m"})j", &t,
       R"j({"ok":true,"code":"ok","planned":{"kind":"timelineAsync","action_type":"replace_media","params":{"mediaId":"m"}}})j"},
      {"replace_media", "{}", &none, R"j({"ok":false,"code":"missing_selection","message":"No element selected"})j"},
      {"import_media", "{}", &none, R"j({"ok":true,"code":"ok","planned":{"kind":"timelineAsync","action_type":"insert_clip","params":{}}})j"},
      {"arm_track_for_record", "{}", &none,
       R"j({"ok":true,"code":"async_queued","message":"arm_track_for_record requires device or preview UI","planned":{"kind":"timelineAsync","action_type":"arm_track_for_record","params":{}}})j"},
      // The advanced family answers mute_clip; unmute_clip is the audio mix family's.
      {"mute_clip", R"j({"elementId":"a"})j", &t,
       R"j({"ok":true,"code":"ok","planned":{"kind":"muteClip","element_id":"a","track_id":"ta","muted":true}})j"},
      {"unmute_clip", R"j({"elementId":"a"})j", &t, R"j({"ok":true,"code":"ok","planned":{"kind":"muteClip","element_id":"a","track_id":"ta","muted":false}})j"},
  };
  // Going through the router also checks which family gets a name, which matters for mute_clip and
  // unmute_clip: their plans differ only in the `muted` flag.
  for (const auto& r : rows) EXPECT_EQ(route(r.tool, r.params, *r.ctx), r.reply) << r.tool << " " << r.params;
}
