// Carrying out planned actions: every kind maps or refuses, and the edits do to the document what
// the assistant was asked.
#include <gtest/gtest.h>

#include <set>

#include "agent-dispatch/dispatch.h"
#include "agent-dispatch/measured_edits.h"
#include "agent-dispatch/planned_edits.h"
#include "editor-commands/commands.h"
#include "editor-protocol/io.h"
#include "planned_edits_support.h"
#include "render-resolve/element_params.h"
#include "element-params/param_table.h"

using namespace agent_dispatch;
using namespace planned_edits_test;
using json::Value;

namespace {

template <std::size_t... I>
std::string_view kind_at(std::size_t i, std::index_sequence<I...>) {
  // Stays empty when i matches no alternative, so an index past the variant gives an empty kind
  // instead of reading outside it.
  std::string_view out;
  ((i == I ? void(out = std::variant_alternative_t<I, PlannedAction>::kind) : void()), ...);
  return out;
}
// Supplies the sequence 0 to kPlannedActionKinds - 1, so the lookup grows with that count and
// needs no edit when an alternative is added.
std::string_view kind_of_index(std::size_t i) { return kind_at(i, std::make_index_sequence<kPlannedActionKinds>{}); }

}  // namespace

// Ties the table to the variant by position: row i must carry the kind of alternative i. Inserting
// an alternative in the middle of the variant without moving the rows to match fails here, and the
// printed index shows where the two part.
TEST(PlannedEdits, OneRowPerKindInVariantOrder) {
  std::set<std::string_view> kinds;
  for (std::size_t i = 0; i < kPlannedActionKinds; ++i) EXPECT_EQ(PLANNED_EDIT_ROWS[i].kind, kind_of_index(i)) << i;
  // The loop above would still pass if two alternatives shared one kind string, since their rows
  // would agree with them. Counting the distinct strings rules that out, which matters because the
  // kind is what tells the actions apart in JSON.
  for (const auto& row : PLANNED_EDIT_ROWS) kinds.insert(row.kind);
  EXPECT_EQ(kinds.size(), kPlannedActionKinds);
}

// Each kind of planned action, as dispatch writes it, with what carrying it out gives on the
// fixture: the editor commands, the job, the page action, or the refusal.
TEST(PlannedEdits, EveryKindMapsOrRefuses) {
  // A case holds the planned action as JSON text and what summary() makes of its translation. A
  // refusal is compared as its whole message, so rewording a refusal means changing it here too.
  struct Case {
    const char* planned;
    const char* expect;
  };
  // The numbers lean on the fixture. v1 runs 0-2 s, so a split at 1 s works while one at exactly 2
  // s is refused, because the split must fall strictly inside the clip. Extending v1 to 2.5 s
  // gives one trim, as v1 has 1 s of media to spare. A ripple trim gives two edits, the trim
  // itself and the move of the clips after it. A marker with a label also needs two, one to add
  // the bookmark and one to name it.
  const Case cases[] = {
      {R"({"kind":"historyUndo"})", "page:undo"},
      {R"({"kind":"historyRedo"})", "page:redo"},
      {R"({"kind":"seekPlayback","time_ticks":1500000})", "page:seek"},
      {R"({"kind":"trimClip","element_id":"v2","in_point_ticks":500000,"out_point_ticks":1500000})", "edits:trimElement"},
      {R"({"kind":"trimClip","element_id":"v2","in_point_ticks":3000000,"out_point_ticks":3000000})",
       "cannot carry out trimClip: the trim leaves nothing of the clip"},
      {R"({"kind":"duplicateElement","element_id":"v1"})", "edits:duplicateElements"},
      {R"({"kind":"deleteElement","element_id":"v1","track_id":null})", "edits:deleteElements"},
      {R"({"kind":"deleteElement","element_id":"gone","track_id":null})",
       "cannot carry out deleteElement: no element gone on the open scene"},
      {R"({"kind":"splitClip","element_id":"v1","track_id":null,"split_time_ticks":1000000})", "edits:splitElements"},
      {R"({"kind":"splitClip","element_id":"v1","track_id":null,"split_time_ticks":2000000})",
       "cannot carry out splitClip: 2 s is not inside the clip (0 s to 2 s)"},
      {R"({"kind":"changeSpeed","element_id":"v1","speed":2.0})", "edits:changeSpeed"},
      {R"({"kind":"changeSpeed","element_id":"v1","speed":null})", "cannot carry out changeSpeed: no speed was given"},
      {R"({"kind":"reverseClip","element_id":"v1"})", "edits:reverseClip"},
      {R"({"kind":"fadeClip","element_id":"v1","track_id":null,"duration_ticks":500000,"direction":"out"})", "edits:fadeElement"},
      {R"({"kind":"setVolume","element_id":"a1","volume":0.5})", "edits:updateElements"},
      {R"({"kind":"setVolume","element_id":"t1","volume":0.5})", "cannot carry out setVolume: t1 has no sound"},
      {R"({"kind":"moveElement","element_id":"v3","source_track_id":null,"new_start_time_ticks":7000000,"target_track_id":null})",
       "edits:moveElements"},
      {R"({"kind":"moveElement","element_id":"v3","source_track_id":null,"new_start_time_ticks":null,"target_track_id":"nope"})",
       "cannot carry out moveElement: no track nope on the open scene"},
      {R"({"kind":"loopClip","element_id":"v1","track_id":null})", "edits:setElementLoop"},
      {R"({"kind":"playbackToggle"})", "page:togglePlayback"},
      {R"({"kind":"playbackStop"})", "page:stopPlayback"},
      {R"({"kind":"stepFrame","direction":"next","frame_rate":30.0})", "page:stepFrame"},
      {R"({"kind":"addMarker","time_ticks":1000000,"label":"Chapter"})", "edits:addBookmark,renameBookmark"},
      {R"({"kind":"selectElement","element_id":"v2","track_id":"main"})", "page:select"},
      {R"({"kind":"editorCommand","type":"closeGap","payload":{"trackId":"main"}})", "edits:closeGap"},
      {R"({"kind":"adjustColor","element_id":"v1","adjustment":"brightness","value":0.2,"color_adjustments":[{"channel":"brightness","value":0.2}],"persist_metadata":false})",
       "edits:applyEffect"},
      {R"({"kind":"adjustColor","element_id":"v1","adjustment":"temperature","value":0.3,"persist_metadata":true})", "edits:applyEffect"},
      {R"({"kind":"applyColorGrade","element_id":"v1","grade_type":"lift-gamma-gain","params":{"gain":1.1}})", "edits:applyEffect"},
      {R"({"kind":"autoColorGrade","element_id":"v1","mode":"auto_levels"})", "run:measure_frame_color"},
      {R"({"kind":"autoColorGrade","element_id":"v1","mode":"color_match","reference_element_id":"v2"})",
       "run:measure_frame_color"},
      {R"({"kind":"autoColorGrade","element_id":"v1","mode":"color_match","reference_element_id":"v1"})",
       "cannot carry out autoColorGrade: a clip cannot be matched to itself"},
      {R"({"kind":"applyAudioEffect","element_id":"a1","effect":"echo","intensity":0.5})", "edits:updateElements"},
      {R"({"kind":"applyAudioEffect","element_id":"a1","effect":"vocoder","intensity":0.5})",
       "cannot carry out applyAudioEffect: the mixer has no vocoder effect; it has echo, reverb, delay, eq, compressor, "
       "noise-reduction, deesser, limiter, gate, expander, chorus, flanger, phaser, tremolo, vibrato, distortion, "
       "bitcrusher, lofi, dehum, stereo-widen, phase-invert, normalize, enhance"},
      {R"({"kind":"timelinePref","action_type":"normalize_audio","element_id":"a1","params":{}})", "edits:updateElements"},
      {R"({"kind":"applyTransition","element_id":"v2","transition_type":"cross-dissolve","duration_seconds":0.5,"action_type":"apply_crossfade"})",
       "edits:updateElements,trimElement"},
      {R"({"kind":"applyTransition","element_id":"v2","transition_type":"no-such","duration_seconds":0.5,"action_type":"apply_transition"})",
       "cannot carry out applyTransition: no transition is named no-such"},
      {R"({"kind":"applyEffect","element_id":"v1","effect_type":"grayscale","is_filter":false})", "edits:applyEffect"},
      {R"({"kind":"applyEffect","element_id":"v1","effect_type":"not-an-effect","is_filter":false})",
       "cannot carry out applyEffect: no effect shader is named not-an-effect"},
      {R"({"kind":"applyEffect","element_id":"v1","effect_type":"filter","is_filter":true,"filter":"cinematic"})", "edits:applyEffect"},
      {R"({"kind":"applyEffect","element_id":"v1","effect_type":"filter","is_filter":true,"filter":"vessaline"})",
       "cannot carry out applyEffect: the look vessaline has no shader here"},
      {R"({"kind":"exportVideo","format":"mp4","resolution":"1080p"})", "page:openExport"},
      {R"({"kind":"exportGif","start_time_ticks":0,"end_time_ticks":1000000,"width":320})", "page:openExport"},
      {R"({"kind":"extractStillFrame","element_id":"v1","time_ticks":500000})", "page:stillFrame"},
      {R"({"kind":"setCompositing","action_type":"set_opacity","element_id":"v1","params":{"opacity":0.5}})", "edits:updateElements"},
      {R"({"kind":"setCompositing","action_type":"set_frame_rate","params":{"fps":29.97}})", "edits:updateProjectSettings"},
      {R"({"kind":"setCompositing","action_type":"set_z_index","element_id":"v1","params":{"index":2}})",
       "cannot carry out setCompositing: the stacking order follows the tracks; move the clip to another track"},
      {R"({"kind":"setMasterVolume","volume":0.8})", "edits:updateProjectSettings"},
      {R"({"kind":"closeGap","track_id":"main"})", "edits:closeGap"},
      {R"({"kind":"slipClip","element_id":"v1","track_id":"main","offset_ticks":100000})", "edits:slipClip"},
      {R"({"kind":"rollEdit","element_id":"v1","track_id":"main","offset_ticks":100000})", "edits:rollEdit"},
      {R"({"kind":"setSpeedCurve","element_id":"v1","track_id":"main","speed_curve":"ease-in"})", "edits:setSpeedCurve"},
      {R"({"kind":"extendToPlayhead","element_id":"v1","track_id":"main","target_ticks":2500000})", "edits:trimElement"},
      {R"({"kind":"rippleTrim","element_id":"v1","track_id":"main","side":"end","at_ticks":1500000})", "edits:trimElement,moveElements"},
      {R"({"kind":"setTimelineDuration","duration_ticks":10000000})",
       "cannot carry out setTimelineDuration: the project keeps no timeline length of its own; it ends with its last clip"},
      {R"({"kind":"timelinePref","action_type":"set_pan","element_id":"a1","params":{"pan":-0.5}})", "edits:updateElements"},
      {R"({"kind":"timelinePref","action_type":"toggle_snapping","element_id":null,"params":{}})", "page:snapping"},
      {R"({"kind":"timelinePref","action_type":"set_ruler_unit","element_id":null,"params":{"unit":"frames"}})",
       "cannot carry out timelinePref: set_ruler_unit: the ruler shows minutes, seconds and frames only"},
      {R"({"kind":"timelinePref","action_type":"list_clips","element_id":null,"params":{}})", "page:note"},
      {R"({"kind":"timelinePref","action_type":"insert_media","element_id":null,"params":{"mediaId":"m-x"}})",
       "run:load_project_media_index"},
      {R"({"kind":"timelinePref","action_type":"add_glow","element_id":"v1","params":{}})", "edits:applyEffect"},
      {R"({"kind":"applyKeyframe","element_id":"v2","property_path":"opacity","time_ticks":2500000,"value":0.5})", "edits:addKeyframe"},
      {R"({"kind":"videoRepair","action_type":"apply_sharpen","element_id":"v1","effect_name":"sharpen"})", "edits:applyEffect"},
      {R"({"kind":"processVideo","action_type":"stabilize_video","element_id":"v1","filter_kind":"stabilize"})",
       "run:render_repaired_media"},
      {R"({"kind":"detachAudio","element_id":"v1","track_id":null})", "edits:detachAudio"},
      {R"({"kind":"freezeFrame","element_id":"v1","track_id":null,"time_ticks":500000,"duration_ticks":1000000})", "edits:freezeFrame"},
      {R"({"kind":"muteClip","element_id":"v1","track_id":null,"muted":true})", "edits:setElementMuted"},
      {R"({"kind":"soloTrack","track_id":"ta"})", "edits:soloTrack"},
      {R"({"kind":"lockTrack","track_id":"ta","locked":true})", "edits:lockTrack"},
      {R"({"kind":"timelineAsync","action_type":"remove_silence","params":{"elementId":"a1"}})", "run:audio_detect_silence"},
      {R"({"kind":"timelineAsync","action_type":"remove_silence","params":{}})",
       "cannot carry out timelineAsync: remove_silence needs a clip"},
      {R"({"kind":"generativeJob","job_type":"smart_autocut","params":{"elementId":"t1"}})",
       "cannot carry out generativeJob: t1 has no sound to analyse"},
      {R"({"kind":"timelineAsync","action_type":"export_subtitles","params":{}})",
       "cannot carry out timelineAsync: export_subtitles: this editor writes no subtitle files"},
      {R"({"kind":"timelineAsync","action_type":"export_render_queue","params":{}})", "run:enqueue_export"},
      {R"({"kind":"generativeJob","job_type":"detect_scene_changes","params":{"elementId":"v2"}})",
       "run:detect_media_scene_cuts"},
      {R"({"kind":"generativeJob","job_type":"detect_scene_changes","params":{"elementId":"a1"}})",
       "cannot carry out generativeJob: a1 is not a video clip"},
      {R"({"kind":"generativeJob","job_type":"search_music","params":{"query":"calm"}})", "run:generative_dispatch_job"},
      {R"({"kind":"generativeJob","job_type":"face_track","params":{}})",
       "cannot carry out generativeJob: face_track: it needs a vision model that looks at the clip's frames, and the assistant here runs none"},
      {R"({"kind":"generativeJob","job_type":"generate_image","params":{"prompt":"a cat","clientCapability":"t2i"}})",
       "run:get_local_model_status"},
      {R"({"kind":"generativeJob","job_type":"generate_image","params":{"clientCapability":"t2i"}})",
       "cannot carry out generativeJob: generate_image needs a description of the picture (prompt)"},
      {R"({"kind":"generativeJob","job_type":"generate_tts","params":{"text":"Hello"}})", "run:get_local_inference_settings"},
      {R"({"kind":"generativeJob","job_type":"add_text_to_speech","params":{}})",
       "cannot carry out generativeJob: add_text_to_speech needs the text to speak"},
      {R"({"kind":"generativeJob","job_type":"generate_music","params":{"prompt":"calm piano"}})", "run:get_local_model_status"},
      {R"({"kind":"generativeJob","job_type":"generate_music","params":{"duration":10}})",
       "cannot carry out generativeJob: generate_music needs a description of the music (prompt)"},
      {R"({"kind":"generativeJob","job_type":"generate_script","params":{"topic":"coffee"}})", "run:get_server_status"},
      {R"({"kind":"generativeJob","job_type":"generate_script","params":{"tone":"dry"}})",
       "cannot carry out generativeJob: generate_script needs a topic"},
      {R"({"kind":"generativeJob","job_type":"generate_audio","params":{"prompt":"rain"}})",
       "cannot carry out generativeJob: generate_audio: this editor makes speech (generate_tts) and music (generate_music), not other sounds"},
      {R"({"kind":"generativeJob","job_type":"generate_storyboard","params":{}})",
       "cannot carry out generativeJob: generate_storyboard: this editor has no storyboard generator"},
      // A file is worked on only as media of the project: the media list is read first.
      {R"({"kind":"localAudioJob","job_type":"separate_stems","params":{"audioPath":"/tmp/song.wav"}})", "run:load_project_media_index"},
      {R"({"kind":"localAudioJob","job_type":"apply_voice_changer","params":{"preset":"robot"}})",
       "cannot carry out localAudioJob: select the clip whose sound to work on, or name it"},
      {R"({"kind":"localAudioJob","job_type":"separate_stems","params":{"audioPath":"a1"}})", "run:load_project_media_index"},
      {R"({"kind":"localAudioJob","job_type":"separate_stems","params":{"audioPath":"t1"}})",
       "cannot carry out localAudioJob: t1 has no sound of its own to work on"},
      {R"({"kind":"localAudioJob","job_type":"apply_voice_changer","params":{"audioPath":"/tmp/v.wav","preset":"robot"}})",
       "run:load_project_media_index"},
      // The stems mixed are those of a clip of the project, never a folder the plan names.
      {R"({"kind":"localAudioJob","job_type":"set_stem_mix","params":{"stemsDir":"/tmp/stems","gains":{"vocals":0.5}}})",
       "cannot carry out localAudioJob: select the clip whose sound to work on, or name it"},
      {R"({"kind":"localAudioJob","job_type":"clone_voice","params":{}})",
       "cannot carry out localAudioJob: clone_voice is no local audio job of this editor"},
      {R"({"kind":"stockMediaJob","action_type":"search_stock_video","params":{"query":"sea","mediaType":"video"}})",
       "run:fetch_media"},
      {R"({"kind":"stockMediaJob","action_type":"download_media","params":{"url":"https://x/a.mp4"}})",
       "run:download_project_media"},
      {R"({"kind":"stockMediaJob","action_type":"search_stock_photo","params":{}})",
       "cannot carry out stockMediaJob: search_stock_photo needs something to search for"},
      {R"({"kind":"stockMediaJob","action_type":"insert_stock_media","params":{}})",
       "cannot carry out stockMediaJob: insert_stock_media needs a stock item's address (url) or media of the project (mediaId)"},
      {R"({"kind":"asyncStub","action_type":"sync_by_audio","params":{},"zephrakMeta":{}})", "run:load_project_media_index"},
      {R"({"kind":"asyncStub","action_type":"request_review","params":{},"zephrakMeta":{}})",
       "cannot carry out asyncStub: request_review needs a review or multicam session, which this editor does not have"},
  };
  // One project serves all the cases and is const: a translation only describes edits and applies
  // none, so no case sees the effect of an earlier one. No context is passed either, which is why
  // a job that names no clip is refused here with a request to select one.
  const Value project = fixture();
  std::set<std::string> covered;
  for (const auto& c : cases) {
    Value planned = parse(c.planned);
    // Collects the kinds the cases use, for the check after the loop.
    covered.insert(planned["kind"].get<std::string>());
    EXPECT_EQ(summary(edits_of(planned, project)), c.expect) << c.planned;
  }
  // Makes the list of cases complete: a row added to the table fails here until some case above
  // uses its kind. The set holds std::string, so the row's kind is converted before the lookup.
  for (const auto& row : PLANNED_EDIT_ROWS) EXPECT_TRUE(covered.count(std::string(row.kind))) << row.kind;
}

// Takes each text through deserialize_planned_action and serialize_planned_action and expects the
// same content back. The samples cover a null track_id, a nested list of ramp points, a list of
// colour channels and a free-form payload.
TEST(PlannedEdits, PlannedActionsReadBackAsWritten) {
  // What dispatch writes reads back to the same action, so the page can hand the planned text on.
  const char* texts[] = {
      R"({"kind":"fadeClip","element_id":"v1","track_id":null,"duration_ticks":500000,"direction":"out"})",
      R"({"kind":"setSpeedCurve","element_id":"v1","track_id":"main","speed_ramp":[{"time":0.0,"speed":1.0},{"time":1.0,"speed":2.0}]})",
      R"({"kind":"adjustColor","element_id":"v1","adjustment":"exposure","value":0.2,"color_adjustments":[{"channel":"brightness","value":0.07}],"persist_metadata":true})",
      R"({"kind":"editorCommand","type":"lockTrack","payload":{"trackId":"ta","locked":true}})",
  };
  for (const char* t : texts) {
    auto a = deserialize_planned_action(parse(t));
    // Stops the test on a failed read, because the action is dereferenced right after.
    ASSERT_TRUE(a) << a.error();
    std::string out;
    serialize_planned_action(out, *a);
    // Both sides are parsed before they are compared, so spacing or the way a number is spelled
    // does not matter, while a field that is lost, added or changed does.
    EXPECT_EQ(parse(out), parse(t));
  }
  // Reading must fail instead of filling in a default. The three texts are a split with neither a
  // track nor a time, a fade with a direction that does not exist, and a kind that no action has.
  EXPECT_FALSE(deserialize_planned_action(parse(R"({"kind":"splitClip","element_id":"v1"})")));
  EXPECT_FALSE(deserialize_planned_action(parse(R"({"kind":"fadeClip","element_id":"v1","duration_ticks":1,"direction":"sideways"})")));
  EXPECT_FALSE(deserialize_planned_action(parse(R"({"kind":"nothing"})")));
}

// Tool call to document: dispatch plans, the translation gives edits, the editor applies them in
// one step, and the document shows the change.
TEST(PlannedEdits, ToolCallsChangeTheDocument) {
  {
    // Each block starts a new Editor, and with it a fresh fixture and undo history, so the
    // expected values can be worked out from the fixture alone.
    Editor ed;
    // The tool takes seconds and the document holds ticks, a million to the second. The call names
    // no clip, so the split lands on the selected v1 at 1 s: the main track goes from three
    // elements to four and v1 is left with 1,000,000 ticks.
    EXPECT_EQ(ed.apply(edits_of(dispatch("split_clip", R"({"time":1})"), ed.project)), "");
    EXPECT_EQ(ed.main_count(), 4u);
    EXPECT_EQ(ed.element("v1")["duration"], 1'000'000);
  }
  {
    Editor ed;
    EXPECT_EQ(ed.apply(edits_of(dispatch("fade_out", R"({"elementId":"v1","duration":0.5})"), ed.project)), "");
    // A fade is kept in the clip's name as a tag, in seconds with three decimals, so a fade of 0.5
    // s turns "v1" into "v1 [fade_out=0.500]".
    EXPECT_EQ(ed.element("v1")["name"], "v1 [fade_out=0.500]");
  }
  {
    Editor ed;
    // The helper reports main as the selected track although a1 lies on the audio track ta. The
    // volume must still reach a1, so the element has to be found by its id and not looked for only
    // on the selected track.
    EXPECT_EQ(ed.apply(edits_of(dispatch("set_volume", R"({"volume":0.25})", "a1"), ed.project)), "");
    EXPECT_EQ(ed.element("a1")["params"]["volume"], 0.25);
  }
  {
    Editor ed;
    // The call says nothing about on or off, and a mute without that argument means muted.
    EXPECT_EQ(ed.apply(edits_of(dispatch("mute_clip", R"({"elementId":"v1"})"), ed.project)), "");
    EXPECT_EQ(ed.element("v1")["muted"], true);
  }
  {
    Editor ed;
    EXPECT_EQ(ed.apply(edits_of(dispatch("change_speed", R"({"elementId":"v1","speed":2})"), ed.project)), "");
    // The same media at double speed takes half the time, so 2 s becomes 1 s.
    EXPECT_EQ(ed.element("v1")["duration"], 1'000'000);
  }
  // Neither tool is given a clip, so both must fall back to the selected v1. The pair holds the
  // tool's name and the effect type expected in the document, which differ.
  for (const auto& [tool, effect] : {std::pair{"apply_grayscale_effect", "grayscale"},
                                     std::pair{"apply_gaussian_blur_effect", "gaussian-blur"}}) {
    Editor ed;
    EXPECT_EQ(ed.apply(edits_of(dispatch(tool, "{}"), ed.project)), "");
    // Stops before the first entry is read if the effect was not added, and also catches an effect
    // that was added twice.
    ASSERT_EQ(ed.element("v1")["effects"].size(), 1u) << tool;
    EXPECT_EQ(ed.element("v1")["effects"][0]["type"], effect);
  }
  {
    Editor ed;
    EXPECT_EQ(ed.apply(edits_of(dispatch("adjust_brightness", R"({"value":0.2})"), ed.project)), "");
    ASSERT_EQ(ed.element("v1")["effects"].size(), 1u);
    EXPECT_EQ(ed.element("v1")["effects"][0]["type"], "brightness");
    // The tool takes an offset from neutral while the effect's parameter is a factor around 1, so
    // 0.2 must be stored as 1 + 0.2 = 1.2. The value is the result of arithmetic, hence the
    // comparison that allows for rounding.
    EXPECT_DOUBLE_EQ(ed.element("v1")["effects"][0]["params"]["brightness"].get<double>(), 1.2);
  }
  {
    Editor ed;
    EXPECT_EQ(ed.apply(edits_of(dispatch("set_opacity", R"({"opacity":0.4})"), ed.project)), "");
    EXPECT_EQ(ed.element("v1")["params"]["opacity"], 0.4);
  }
}

// The assistant places a clip under the keys the renderer reads, and a reset puts each back to
// the table's default: the renderer then reads the placement a clip without them has.
TEST(PlannedEdits, PlacementIsWhatTheRendererReads) {
  // One Editor takes all the placement calls in turn, so each must leave in place what the earlier
  // ones set.
  Editor ed;
  // Reads the element anew on every call and hands its params to the renderer's own
  // static_transform. A key the renderer does not know would leave the default in the result and
  // fail the comparison, even if the document held the right number under it.
  auto placed = [&] { return render_resolve::static_transform(ed.element("v1")["params"].get<json::Value::object_t>()); };
  // The order counts for the last call: the flip is stored as a negative vertical scale, so it has
  // to follow set_scale to turn the 2 into -2.
  for (const auto& [tool, args] : {std::pair{"set_position", R"({"x":40,"y":-30})"}, std::pair{"set_scale", R"({"scale":2})"},
                                   std::pair{"set_rotation", R"({"degrees":15})"}, std::pair{"set_shear", R"({"x":5,"y":0})"},
                                   std::pair{"set_anchor_point", R"({"x":0,"y":1})"}, std::pair{"set_flip_vertical", "{}"}})
    ASSERT_EQ(ed.apply(edits_of(dispatch(tool, args, "v1"), ed.project)), "") << tool;
  // Starts from the defaults and sets only what the calls changed, so the comparison also shows
  // that no other field moved.
  render_resolve::ElementTransform want;
  want.positionX = 40, want.positionY = -30, want.scaleX = 2, want.scaleY = -2, want.rotate = 15, want.skewX = 5;
  want.anchorX = 0, want.anchorY = 1;
  EXPECT_EQ(placed(), want);
  ASSERT_EQ(ed.apply(edits_of(dispatch("reset_transform", "{}", "v1"), ed.project)), "");
  // After the reset the renderer must see exactly a default placement, whether the keys are still
  // there or not; the loop below then checks the values of those that remain.
  EXPECT_EQ(placed(), render_resolve::ElementTransform{});
  const Value reset = ed.element("v1");  // held: the loop below walks into it
  // The items() view refers into the element, and Editor::element returns a copy, so without the
  // named variable the loop could walk over a value that is already destroyed.
  for (const auto& [key, value] : reset["params"].items()) {
    // Only placement keys are compared with the table, since the params can hold other settings
    // that a placement reset has no business with.
    if (key.starts_with("transform.")) {
      EXPECT_EQ(value, element_params::element_param(key).def) << key;
    }
  }
}

// A cross-dissolve between two clips that only touch: the earlier clip runs on into its spare
// media so the later one dissolves from its picture, and one undo takes both changes back.
TEST(PlannedEdits, CrossDissolveOverlapsTouchingClipsInOneStep) {
  // v1 ends at 2 s with 1 s of media to spare and v2 starts at 2 s. The 0.5 s overlap comes out of
  // that spare media: v1 grows from 2 s to 2.5 s and its trimEnd drops from 1 s to 0.5 s, while v2
  // keeps its start.
  Editor ed;
  EXPECT_EQ(ed.apply(edits_of(dispatch("apply_crossfade", R"({"duration":0.5})", "v2"), ed.project)), "");
  // Both are copies, so they keep the state before the undo further down.
  const Value v1 = ed.element("v1"), v2 = ed.element("v2");
  EXPECT_EQ(v1["duration"], 2'500'000);
  EXPECT_EQ(v1["trimEnd"], 500'000);
  EXPECT_EQ(v2["startTime"], 2'000'000);
  ASSERT_TRUE(v2["transitions"].is_array());
  EXPECT_EQ(v2["transitions"][0]["type"], "cross-dissolve");
  // The transition is stored on the later clip as its way in; v1 only gets longer.
  EXPECT_EQ(v2["transitions"][0]["direction"], "in");
  // The translation holds more than one edit and Editor::apply wraps them in one batch command, so
  // a single undo must bring back both clips.
  EXPECT_EQ(ed.undo(), "");
  EXPECT_EQ(ed.element("v1")["duration"], 2'000'000);
  // Checks that the key itself is gone: an empty list left behind would not be the original
  // document.
  EXPECT_FALSE(ed.element("v2").contains("transitions"));
}

// The fallbacks in order, for a 0.5 s transition into v2 when v1 has nothing after its end: first
// v2 starts earlier on media it had trimmed from its head, and if it has none, v2 and what follows
// move earlier on the timeline.
TEST(PlannedEdits, TransitionWithoutSpareMediaBorrowsTheLaterClipsHeadOrSlides) {
  Value project = fixture();
  // v1 has no media after its end; v2 has 1 s before its start.
  auto& main = project["scenes"][0]["tracks"]["main"]["elements"];
  // Through the reference these change project itself. With trimEnd at 0 the first choice, running
  // v1 on, is no longer open, and the 1 s of trimStart gives v2 something to borrow.
  main[0]["trimEnd"] = 0;
  main[1]["trimStart"] = 1'000'000;
  Editor ed;
  // The Editor works on a copy, so project keeps its values for the second half of the test.
  ed.project = project;
  EXPECT_EQ(ed.apply(edits_of(parse(R"({"kind":"applyTransition","element_id":"v2","transition_type":"crossfade","duration_seconds":0.5,"action_type":"apply_crossfade"})"), ed.project)), "");
  // v2 starts 0.5 s earlier and shows 0.5 s more of its head: the start goes from 2 s to 1.5 s and
  // trimStart from 1 s to 0.5 s. Both move by the same amount, so the picture v2 showed at 2 s
  // stays at 2 s.
  EXPECT_EQ(ed.element("v2")["startTime"], 1'500'000);
  EXPECT_EQ(ed.element("v2")["trimStart"], 500'000);
  EXPECT_EQ(ed.element("v1")["duration"], 2'000'000);

  // Neither has spare media: v2 and the clips after it slide up by the overlap.
  main[1]["trimStart"] = 0;
  // A second Editor, because the first one holds a document that already has the transition.
  Editor slide;
  slide.project = project;
  EXPECT_EQ(slide.apply(edits_of(parse(R"({"kind":"applyTransition","element_id":"v2","transition_type":"crossfade","duration_seconds":0.5,"action_type":"apply_crossfade"})"), slide.project)), "");
  EXPECT_EQ(slide.element("v2")["startTime"], 1'500'000);
  // v3 moves by the same 0.5 s as v2, from 5 s to 4.5 s, so the 1 s gap between them is kept.
  EXPECT_EQ(slide.element("v3")["startTime"], 4'500'000);
}

// Follows three plans on one document, so the later ones are applied on top of the trimmed
// timeline.
TEST(PlannedEdits, RippleTrimAndMasterVolumeReachTheDocument) {
  Editor ed;
  EXPECT_EQ(ed.apply(edits_of(parse(R"({"kind":"rippleTrim","element_id":"v1","track_id":"main","side":"end","at_ticks":1500000})"), ed.project)), "");
  EXPECT_EQ(ed.element("v1")["duration"], 1'500'000);
  // Cutting v1 at 1.5 s hides another 0.5 s of its media, which adds to the 1 s already hidden:
  // trimEnd becomes 1.5 s.
  EXPECT_EQ(ed.element("v1")["trimEnd"], 1'500'000);
  EXPECT_EQ(ed.element("v2")["startTime"], 1'500'000);
  // All later clips on the track move by the 0.5 s taken off, so v3 goes from 5 s to 4.5 s and its
  // distance from v2 stays 1 s.
  EXPECT_EQ(ed.element("v3")["startTime"], 4'500'000);

  EXPECT_EQ(ed.apply(edits_of(parse(R"({"kind":"setMasterVolume","volume":0.8})"), ed.project)), "");
  // The master volume is a setting of the project, not of a track or a clip.
  EXPECT_EQ(ed.project["settings"]["masterVolume"], 0.8);

  // Audio effects accumulate, one entry per effect.
  for (const char* fx : {"echo", "reverb", "echo"})
    EXPECT_EQ(ed.apply(edits_of(parse(std::string(R"({"kind":"applyAudioEffect","element_id":"a1","effect":")") + fx +
                                      R"(","intensity":0.5})"), ed.project)), "");
  // Three calls leave two entries. The second echo replaces the first one and goes to the end, so
  // the list reads reverb, echo and not echo, reverb.
  const Value list = ed.element("a1")["params"]["audioEffects"];
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["effect"], "reverb");
  EXPECT_EQ(list[1]["effect"], "echo");
}

// Calls the command body directly with broken arguments, to show that each fault comes back as an
// error that says which argument is wrong.
TEST(PlannedEdits, CommandArgumentFaultsAreNamed) {
  EXPECT_EQ(agent_planned_edits(parse(R"({"project":{}})")).error(), "args.planned is missing");
  // Here scenes is a number, not a list. Using rfind from position 0 asks whether the message
  // starts with the prefix; the detail after it comes from reading the project and is left open.
  EXPECT_EQ(agent_planned_edits(Value{{"planned", {{"kind", "playbackStop"}}}, {"project", {{"scenes", 1}}}}).error().rfind("invalid project: ", 0), 0u);
  // A non-finite number never reaches the editor as null.
  AdjustColor a{"v1", "contrast", 0, {{"contrast", std::numeric_limits<double>::infinity()}}, false};
  // This part goes through the typed planned_edits instead of the command body. JSON text has no
  // way to write infinity, so the bad value has to be put into the action directly.
  auto project = project_model::deserialize_project_from_ref(fixture());
  ASSERT_TRUE(project);
  auto r = planned_edits(a, *project, {});
  // The infinite contrast must be refused during translation, before any command text is written
  // from it.
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("not finite"), std::string::npos) << r.error();
}

// Asked to queue, an export becomes one enqueue_export job with the plan's settings over the
// project as it is (its length the scene's when it keeps none); what the queue cannot write is
// refused rather than exported as something else.
TEST(PlannedEdits, QueuedExportsGoToTheRenderQueue) {
  // The two shared inputs: the plain fixture, and the context flag that sends an export to the
  // queue instead of the dialog.
  const Value project = fixture();
  const Value queue{{"queueExport", true}};
  struct Case {
    const char* planned;
    const char* config;  // the job's config, or the refusal
  };
  // What a plan leaves out is filled in. 720p means 1280x720; with no resolution the canvas size
  // 64x36 is used, and with no rate the project's 30/1. The prores codec brings the mov container
  // with it, and the unknown quality "grand" becomes high. A GIF width of 33 becomes the even 32,
  // with height 32 * 36 / 64 = 18, and 12.5 frames a second is written as the fraction 12500/1000.
  const Case cases[] = {
      {R"({"kind":"exportVideo","resolution":"720p","codec":"h264","quality":"high","platform":"youtube"})",
       R"({"width":1280,"height":720,"fps":{"numerator":30,"denominator":1},"format":"mp4","quality":"high","videoCodec":"h264"})"},
      {R"({"kind":"exportVideo","codec":"prores"})",
       R"({"width":64,"height":36,"fps":{"numerator":30,"denominator":1},"format":"mov","quality":"high","videoCodec":"prores"})"},
      {R"({"kind":"exportVideo","resolution":"320x240","format":"webm","quality":"grand"})",
       R"({"width":320,"height":240,"fps":{"numerator":30,"denominator":1},"format":"webm","quality":"high"})"},
      {R"({"kind":"exportGif","width":33,"fps":12.5})",
       R"({"width":32,"height":18,"fps":{"numerator":12500,"denominator":1000},"format":"gif","quality":"high"})"},
      {R"({"kind":"exportVideo","format":"png_sequence"})",
       "cannot carry out exportVideo: the render queue writes mp4, webm, gif, m4a or mov files, not png_sequence"},
      {R"({"kind":"exportVideo","codec":"mp3"})",
       "cannot carry out exportVideo: the render queue writes no mp3 file; m4a is its sound-only format"},
      {R"({"kind":"exportGif","start_time_ticks":1000000,"end_time_ticks":2000000})",
       "cannot carry out exportGif: the render queue exports the whole timeline, not a part of it"},
      {R"({"kind":"extractStillFrame","element_id":"v1","time_ticks":500000})",
       "cannot carry out extractStillFrame: the render queue writes videos, not still frames"},
  };
  for (const auto& c : cases) {
    auto r = edits_of(parse(c.planned), project, queue);
    // The config column does double duty. An unexpected refusal fails because its message is not
    // the JSON, and an export that should have been refused fails further down, where the refusal
    // text does not parse as a config.
    if (!r) {
      EXPECT_EQ(r.error(), c.config) << c.planned;
      continue;
    }
    Value v = parse(*r);
    ASSERT_EQ(v["run"].size(), 1u) << *r;
    // A queued export is a job and nothing else: it must neither change the document nor open the
    // dialog as well.
    EXPECT_TRUE(v["edits"].empty() && v["page"].is_null()) << *r;
    EXPECT_EQ(v["run"][0]["cmd"], "enqueue_export");
    // The path has args twice because the first is what the command is called with and the second
    // is the body inside it.
    const Value& jobs = v["run"][0]["args"]["args"]["jobs"];
    ASSERT_EQ(jobs.size(), 1u) << *r;
    EXPECT_EQ(jobs[0]["config"], parse(c.config)) << c.planned;
    EXPECT_EQ(jobs[0]["sceneId"], "s1");
    // GIF has no sound, so it is the one format in these cases whose job must leave the audio out.
    EXPECT_EQ(jobs[0]["includeAudio"], jobs[0]["config"]["format"] != "gif") << c.planned;
    // The fixture stores a duration of 0, so the length has to be worked out for the job: 5 s + 1
    // s = 6 s.
    EXPECT_EQ(jobs[0]["project"]["metadata"]["duration"], 6'000'000) << "the scene's end: v3 ends at 6 s";
    // The job carries the project itself, with all three clips of the main track, and not just a
    // reference to it.
    EXPECT_EQ(jobs[0]["project"]["scenes"][0]["tracks"]["main"]["elements"].size(), 3u);
  }
  // Not asked to queue, the same export opens the dialog; an empty timeline has nothing to queue.
  EXPECT_EQ(summary(edits_of(parse(cases[0].planned), project)), "page:openExport");
  // Built by emptying the tracks. The overlay and audio entries are lists of tracks and can go
  // entirely, but main is a single track object, so it stays and only its elements are cleared.
  Value empty = project;
  for (auto& t : {"overlay", "audio"}) empty["scenes"][0]["tracks"][t] = Value::array();
  empty["scenes"][0]["tracks"]["main"]["elements"] = Value::array();
  // Uses the first case's plan, which is queued without trouble above, so the refusal can only
  // come from the empty timeline.
  EXPECT_EQ(summary(edits_of(parse(cases[0].planned), empty, queue)), "cannot carry out exportVideo: the timeline is empty");
}

// A repair without a shader row renders the clip's media into a new asset; given the render's
// answer, the step points the clip at it, and one undo brings the original media back.
TEST(PlannedEdits, RenderedRepairPointsTheClipAtTheNewMedia) {
  // A repair takes two translations of the same planned action. The first has no results and gives
  // a job; the second gets the job's answer in context.results and gives the edits.
  const Value planned = dispatch("denoise_video", R"({"strength":0.8,"method":"temporal"})");
  auto first = edits_of(planned, fixture());
  ASSERT_TRUE(first) << first.error();
  const Value job = parse(*first)["run"][0];
  // Marks the job as one whose answer comes back for edits, as opposed to one that finishes the
  // action by itself.
  EXPECT_EQ(job["then"], "edits");
  EXPECT_EQ(job["args"]["args"]["projectId"], "p1");
  EXPECT_EQ(job["args"]["args"]["mediaId"], "m-v1");
  EXPECT_EQ(job["args"]["args"]["filterKind"], "denoise");
  // The tool's own parameters must travel with the job, otherwise the render would run without the
  // method that was asked for.
  EXPECT_EQ(job["args"]["args"]["params"]["method"], "temporal");

  Editor ed;
  const Value answer{{"assetId", "m-clean"}, {"path", "/x/m-clean.mp4"}};
  // The same planned value is translated again, now with the render's answer. One answer goes into
  // results, matching the one job.
  EXPECT_EQ(ed.apply(edits_of(planned, ed.project, Value{{"results", {answer}}})), "");
  EXPECT_EQ(ed.element("v1")["mediaId"], "m-clean");
  // Only the media id changes. Duration and trims stay as they were, so the clip shows the same
  // stretch of the new media as of the old.
  EXPECT_EQ(ed.element("v1")["duration"], 2'000'000);
  EXPECT_EQ(ed.element("v1")["trimEnd"], 1'000'000);
  EXPECT_EQ(ed.undo(), "");
  EXPECT_EQ(ed.element("v1")["mediaId"], "m-v1");

  // In these cases a null results means the context has no such key, which is a first translation.
  // An empty list means the job has come back without an answer, so the two must not be mixed up.
  struct Case {
    Value planned, results;
    const char* refusal;
  } cases[] = {
      {planned, Value::array({Value{{"path", "/x"}}}), "cannot carry out processVideo: the render of denoise gave no media"},
      {planned, Value::array(), "cannot carry out processVideo: the render of denoise gave no media"},
      {parse(R"({"kind":"processVideo","action_type":"deflicker_video","element_id":"a1","filter_kind":"deflicker"})"),
       Value(), "cannot carry out processVideo: a1 is not a video clip"},
      {parse(R"({"kind":"videoRepair","action_type":"ai_portrait","element_id":"v1","effect_name":"ai-portrait"})"),
       Value(), "cannot carry out videoRepair: ai-portrait: it needs an image model that restyles video frames, which "
                "this editor does not run"},
  };
  // The first two cases are answers without an assetId, one with only a path and one empty. The
  // last two are refused at the first translation, so no render is started for a clip without a
  // picture or for a repair the editor cannot run.
  for (const auto& c : cases) {
    Value context = Value::object();
    // The key is added only when the case has results; putting in a null would blur the difference
    // between not yet run and run without an answer.
    if (!c.results.is_null()) context["results"] = c.results;
    EXPECT_EQ(summary(edits_of(c.planned, fixture(), context)), c.refusal);
  }
}

// Feeds a measured black and white point to auto_grade and then runs the chosen numbers through
// levels_of, so the check is on where the tones land.
TEST(AutoGrade, LevelsStretchTheMeasuredRange) {
  // Within the row's reach the points land where they should; beyond it (a range the shader's
  // offsets of at most 1 cannot stretch) they all move part of the way, none the wrong way.
  struct Case {
    // exact tells whether offsets within -1 to 1 can do the whole job. For 0.1 and 0.9 they can:
    // the shadows weight at 0.1 is 0.84, so an offset of about -0.12 brings it to 0. For 0.05 and
    // 0.7 they cannot: once the midtones put the middle at 0.5, the highlights would need about
    // 1.23.
    double black, white;
    bool exact;
  } cases[] = {{0.1, 0.9, true}, {0.05, 0.95, true}, {0.0, 1.0, true}, {0.05, 0.7, false}, {0.3, 0.95, false},
               {0.2, 0.5, false}};
  for (const auto& c : cases) {
    auto g = auto_grade("auto_levels", FrameColor{c.black, c.white, 0.2, 0.2, 0.2});
    ASSERT_TRUE(g) << g.error();
    ASSERT_EQ(g->row, "levels");
    // Holds for the out-of-reach cases too: the offsets are kept within the row's range instead of
    // being passed on too large.
    for (const auto& [k, v] : g->params) EXPECT_TRUE(v >= -1 && v <= 1) << k;
    if (c.exact) {
      EXPECT_NEAR(levels_of(*g, c.black), 0.0, 1e-9) << c.black << " " << c.white;
      EXPECT_NEAR(levels_of(*g, c.white), 1.0, 1e-9) << c.black << " " << c.white;
      // The middle of the measured range must land on 0.5, so the stretch may not push the picture
      // as a whole brighter or darker.
      EXPECT_NEAR(levels_of(*g, (c.black + c.white) / 2), 0.5, 1e-9);
    } else {
      // When the range cannot be stretched fully, the direction still has to be right: black
      // strictly darker than before and white strictly brighter.
      EXPECT_LT(levels_of(*g, c.black), c.black) << c.black << " " << c.white;
      EXPECT_GT(levels_of(*g, c.white), c.white) << c.black << " " << c.white;
    }
  }
  // A frame that already fills the range gets three offsets of exactly 0. The order of the list
  // matters as well, because levels_of reads the offsets by position.
  EXPECT_EQ(auto_grade("auto_levels", FrameColor{0.0, 1.0, 0, 0, 0})->params,
            (std::vector<std::pair<std::string, double>>{{"shadows", 0.0}, {"midtones", 0.0}, {"highlights", 0.0}}));
  // A range of 0.01 is refused: stretching it over the full scale would multiply differences that
  // are hardly there.
  EXPECT_EQ(auto_grade("auto_levels", FrameColor{0.5, 0.51, 0, 0, 0}).error(),
            "the frame is one flat tone, so it has no levels to set");
}

// Checks the white balance in the same way, by passing the measured mean through balanced and
// looking at how far apart the three channels end up.
TEST(AutoGrade, WhiteBalanceMakesTheMeanGrey) {
  // The gap between the strongest and the weakest channel as a share of their sum. Dividing by the
  // sum keeps a darker result from counting as a more neutral one.
  const auto spread = [](std::array<double, 3> c) {
    return (std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]})) / (c[0] + c[1] + c[2]);
  };
  // exact means that some temperature and tint within range make the channels equal. For 0.5, 0.4,
  // 0.3 a temperature near -0.93 and a tint near -0.40 bring all three to about 0.307. For 0.2,
  // 0.25, 0.35 even temperature 1 without tint leaves 0.2, 0.2, 0.21, so there the cast only has
  // to shrink.
  struct Case {
    std::array<double, 3> mean;
    bool exact;
  } casts[] = {{{0.5, 0.4, 0.3}, true}, {{0.4, 0.4, 0.4}, true}, {{0.3, 0.31, 0.33}, true},
               {{0.2, 0.25, 0.35}, false}, {{0.3, 0.35, 0.3}, false}};
  for (const auto& [m, exact] : casts) {
    auto g = auto_grade("auto_white_balance", FrameColor{0, 1, m[0], m[1], m[2]});
    ASSERT_TRUE(g) << g.error();
    ASSERT_EQ(g->row, "color-temperature");
    const auto out = balanced(*g, m);
    if (exact) {
      EXPECT_NEAR(out[0], out[1], 1e-9) << m[0] << "," << m[1] << "," << m[2];
      EXPECT_NEAR(out[1], out[2], 1e-9);
    } else {
      EXPECT_LT(spread(out), spread(m)) << m[0] << "," << m[1] << "," << m[2];
    }
  }
  // A warm frame is cooled; a grey one is left alone; a cast beyond the row's reach is clamped.
  EXPECT_LT(auto_grade("auto_white_balance", FrameColor{0, 1, 0.5, 0.4, 0.3})->params[0].second, 0);
  // At temperature 0 and tint 0 the row scales every channel by 0.8, so a grey mean needs no
  // correction.
  EXPECT_NEAR(auto_grade("auto_white_balance", FrameColor{0, 1, 0.4, 0.4, 0.4})->params[0].second, 0, 1e-12);
  // The comparison is exact because the value is the end of the range itself and not the result of
  // a calculation.
  EXPECT_EQ(auto_grade("auto_white_balance", FrameColor{0, 1, 0.9, 0.1, 0.01})->params[0].second, -1);
  // Without any red in the mean no factor can bring red level with the others, so the frame is
  // refused.
  EXPECT_EQ(auto_grade("auto_white_balance", FrameColor{0, 1, 0, 0.3, 0.3}).error(),
            "the frame is too dark to balance its white");
}

// The measurement is a job at the playhead's frame of the media (the clip's middle when the
// playhead is elsewhere); with its answer, the step applies the row.
TEST(PlannedEdits, AutomaticGradeMeasuresThenSetsTheRow) {
  // The 0.25 s trimmed from v2's head makes media time differ from time within the clip, so a job
  // that forgot the trim would ask for the wrong second.
  Value project = fixture();
  project["scenes"][0]["tracks"]["main"]["elements"][1]["trimStart"] = 250'000;
  const Value planned = parse(R"({"kind":"autoColorGrade","element_id":"v2","mode":"auto_white_balance"})");
  struct Case {
    Ticks playhead;
    double seconds;
  } at[] = {{2'500'000, 0.75}, {0, 1.25}};
  // v2 runs 2-4 s. With the playhead at 2.5 s the frame is 0.5 s into the clip, plus the trim of
  // 0.25 s, which gives 0.75 s. A playhead at 0 is outside the clip, so its middle is taken: 1 s +
  // 0.25 s = 1.25 s.
  for (const auto& c : at) {
    auto r = edits_of(planned, project, Value{{"playheadTimeTicks", c.playhead}});
    ASSERT_TRUE(r) << r.error();
    const Value job = parse(*r)["run"][0];
    EXPECT_EQ(job["cmd"], "measure_frame_color");
    EXPECT_EQ(job["then"], "edits");
    EXPECT_EQ(job["args"]["args"]["mediaId"], "m-v2");
    EXPECT_NEAR(job["args"]["args"]["seconds"].get<double>(), c.seconds, 1e-9) << c.playhead;
  }
  Editor ed;
  ed.project = project;
  // A mean with more red than blue, so the temperature that balances it must come out negative.
  const Value measured = parse(R"({"black":0.1,"white":0.9,"meanLinear":[0.5,0.4,0.3]})");
  EXPECT_EQ(ed.apply(edits_of(planned, ed.project, Value{{"results", {measured}}})), "");
  const Value fx = ed.element("v2")["effects"];
  ASSERT_EQ(fx.size(), 1u) << ed.element("v2").dump();
  EXPECT_EQ(fx[0]["type"], "color-temperature");
  EXPECT_LT(fx[0]["params"]["temperature"].get<double>(), 0);

  // An answer that lacks the white point and the mean counts as no measurement; missing numbers
  // are not read as zero.
  EXPECT_EQ(summary(edits_of(planned, project, Value{{"results", {Value{{"black", 0}}}}})),
            "cannot carry out autoColorGrade: the measurement of the frame gave no colour");
  EXPECT_EQ(summary(edits_of(parse(R"({"kind":"autoColorGrade","element_id":"v2","mode":"auto_levels"})"), project,
                             Value{{"results", {parse(R"({"black":0.4,"white":0.41,"meanLinear":[0.1,0.1,0.1]})")}}})),
            "cannot carry out autoColorGrade: the frame is one flat tone, so it has no levels to set");
}

// Cuts as a person's editor makes them: what each range leaves of a clip at 1-5 s showing its
// media from 0.5 s, at normal speed and at double speed.
TEST(RemoveRanges, CutsWhatTheClipShowsFromTheLastRangeToTheFirst) {
  // At normal speed media second m plays at 1 + (m - 0.5) s on the timeline, so the clip shows
  // media 0.5-4.5 s. The expected split times below follow from that.
  const ClipSpan clip{"main", "c", 1'000'000, 4'000'000, 500'000, 1.0};
  // Writes the commands as one short line, so that a case checks their order as well as their
  // content. A split appears as its time in milliseconds and the side that is kept; any other
  // command appears as its type.
  auto steps = [](const std::vector<editor_protocol::EditorCommand>& cmds) {
    std::string out;
    for (const auto& c : cmds) {
      const Value v = parse(editor_protocol::to_text(c));
      if (!out.empty()) out += " ";
      if (v["type"] == "splitElements")
        out += "split@" + std::to_string(v["payload"]["splitTime"].get<Ticks>() / 1000) + ":" +
               v["payload"]["retainSide"].get<std::string>();
      else
        out += v["type"].get<std::string>();
    }
    return out;
  };
  // Media 1.5-2.5 s plays at 2-3 s: the split at 3 s keeps both sides to save the tail, and the
  // one at 2 s keeps the left, which drops the range. Going from the end leaves the earlier times
  // valid. The overlapping 3.0-3.5 and 3.4-3.8 become one cut, 3.5-4.3 s. At double speed media
  // 2.5-4.5 s is (2.5 - 0.5) / 2 = 1 s to 2 s into the clip, again 2-3 s on the timeline.
  struct Case {
    const char* what;
    ClipSpan clip;
    std::vector<MediaRange> ranges;
    bool close;
    const char* steps;
  } cases[] = {
      {"one range in the middle", clip, {{1.5, 2.5}}, true, "split@3000:both split@2000:left closeGap"},
      {"ranges out of order, one overlapping the next", clip, {{3.0, 3.5}, {1.0, 1.2}, {3.4, 3.8}}, false,
       "split@4300:both split@3500:left split@1700:both split@1500:left"},
      {"a range from before the clip's media", clip, {{0.0, 1.0}}, true, "split@1500:right closeGap"},
      {"a range past its end", clip, {{4.0, 9.0}}, false, "split@4500:left"},
      {"everything", clip, {{0.0, 10.0}}, true, "deleteElements closeGap"},
      {"nothing the clip shows", clip, {{0.0, 0.4}, {4.6, 5.0}, {2.0, 2.0}, {3.0, 2.0}}, true, ""},
      {"double speed", ClipSpan{"main", "c", 1'000'000, 4'000'000, 500'000, 2.0}, {{2.5, 4.5}}, false,
       "split@3000:both split@2000:left"},
  };
  // Ranges that are empty, run backwards or lie outside the shown media must give no command at
  // all, not even the closeGap that was asked for.
  for (const auto& c : cases) EXPECT_EQ(steps(remove_ranges(c.clip, c.ranges, c.close)), c.steps) << c.what;
}

// Silence removal through the back end's answer: the ranges come out of the audio clip and the
// track closes up, in one undo step.
TEST(PlannedEdits, RemovedSilenceLeavesTheClipsBetweenIt) {
  // Runs the two translations of an analysis: the first gives the job, and the second turns the
  // ranges that come back into cuts.
  Editor ed;
  const Value planned = parse(R"({"kind":"timelineAsync","action_type":"remove_silence","params":{"elementId":"a1"}})");
  auto first = edits_of(planned, ed.project);
  ASSERT_TRUE(first) << first.error();
  // Compares the whole argument object, so the job names only the project and the media and
  // carries nothing else.
  EXPECT_EQ(parse(*first)["run"][0]["args"]["args"], parse(R"({"projectId":"p1","mediaId":"m-a1"})"));
  const Value ranges = parse(R"([{"start":0.5,"end":1.0},{"start":2.0,"end":2.5}])");
  // results holds one entry per job, and this job's answer is itself a list of ranges, hence the
  // list within a list.
  EXPECT_EQ(ed.apply(edits_of(planned, ed.project, Value{{"results", {ranges}}})), "");
  // A reference into the Editor's project. The undo below replaces that project, so the later
  // check looks the track up again instead of using this one.
  const Value& track = ed.project["scenes"][0]["tracks"]["audio"][0]["elements"];
  ASSERT_EQ(track.size(), 3u) << track.dump();
  Ticks total = 0;
  Ticks at = 0;
  // Each piece must start where the one before it ended. Cutting 0.5-1 s and 2-2.5 s out of the 3
  // s leaves 0.5 s, 1 s and 0.5 s, so the starts are 0, 0.5 s and 1.5 s.
  for (const auto& e : track) {
    EXPECT_EQ(e["startTime"], at);
    at += e["duration"].get<Ticks>();
    total += e["duration"].get<Ticks>();
  }
  // 3 s less two silences of 0.5 s: closing the gaps must not cost any of the sound that was kept.
  EXPECT_EQ(total, 2'000'000);
  EXPECT_EQ(ed.undo(), "");
  EXPECT_EQ(ed.project["scenes"][0]["tracks"]["audio"][0]["elements"].size(), 1u);
  // The range 5-6 s lies beyond the 3 s that a1 shows. The user is told so, instead of getting an
  // undo step that changes nothing.
  EXPECT_EQ(summary(edits_of(planned, ed.project, Value{{"results", {parse(R"([{"start":5,"end":6}])")}}})),
            "cannot carry out timelineAsync: the analysis found nothing to cut in a1");
}

// A stock search goes to the provider the plan names, or the one that has the kind of media.
TEST(PlannedEdits, StockSearchesPickAProviderThatHasTheMedia) {
  // In the expected arguments a photo search without a source goes to unsplash, and a search
  // without a media type is for video, so naming unsplash there still ends at pexels. The count is
  // 5 when not given and 99 is cut down to 30. A gif search keeps pixabay but asks it for video.
  struct Case {
    const char* params;
    const char* args;
  } cases[] = {
      {R"({"query":"sea","mediaType":"photo"})", R"({"source":"unsplash","query":"sea","count":5,"mediaType":"photo"})"},
      {R"({"query":"sea","source":"unsplash","count":99})", R"({"source":"pexels","query":"sea","count":30,"mediaType":"video"})"},
      {R"({"query":"sea","source":"pixabay","mediaType":"gif"})", R"({"source":"pixabay","query":"sea","count":5,"mediaType":"video"})"},
  };
  for (const auto& c : cases) {
    auto r = edits_of(Value{{"kind", "stockMediaJob"}, {"action_type", "fetch_media"}, {"params", parse(c.params)}}, fixture());
    ASSERT_TRUE(r) << r.error();
    // This command takes its arguments directly, without the inner args object that the export and
    // analysis jobs have.
    EXPECT_EQ(parse(*r)["run"][0]["args"], parse(c.args)) << c.params;
  }
}

namespace {
// The fixture with v1 renamed and its media made longer: name tags carry the states the time
// model reads ("[speed=2]", "[reversed]", "[loop]").
Value with_v1(const std::string& name, Ticks duration, Ticks trim_start = 0, Ticks trim_end = 0) {
  // A new fixture on every call. Both trims are overwritten, so v1 loses its usual 1 s of spare
  // media unless the caller passes trim_end.
  Value project = fixture();
  auto& v1 = project["scenes"][0]["tracks"]["main"]["elements"][0];
  v1["name"] = name;
  v1["duration"] = duration;
  v1["trimStart"] = trim_start;
  v1["trimEnd"] = trim_end;
  return project;
}
// Gives the payload of the first edit only. A refusal fails the test with its message and returns
// null, since there is no edit to read.
Value first_edit(const json::Result<std::string>& r) {
  EXPECT_TRUE(r) << (r ? "" : r.error());
  return r ? parse(*r)["edits"][0]["payload"] : Value();
}
}  // namespace

// The frame a planned edit picks is the one the picture shows there: the speed tag changeSpeed
// writes, a reversal and a loop all count, as they do on the monitor.
TEST(PlannedEdits, FreezeFrameHoldsTheSourceThePictureShows) {
  // v1 starts at 0, so the time asked for is also the time into the clip. The source is the trim
  // plus that time multiplied by the speed: 1 s at 2x is 2 s, and 2.5 s with a trim of 0.5 s.
  // Reversed, it counts back from the 2 s end and lands one tick short of 1 s.
  struct Case {
    const char* what;
    std::string name;
    Ticks duration, trim_start, trim_end;
    Ticks at;
    double source;
  } cases[] = {
      {"a 2x clip at 1 s shows its source at 2 s", "v1 [speed=2]", 2'000'000, 0, 0, 1'000'000, 2.0},
      {"the trim comes first", "v1 [speed=2]", 2'000'000, 500'000, 0, 1'000'000, 2.5},
      {"plain", "v1", 2'000'000, 0, 0, 1'500'000, 1.5},
      {"reversed: 1 s in is 1 s before the end", "v1 [reversed]", 2'000'000, 0, 0, 1'000'000, 0.999999},
  };
  for (const auto& c : cases) {
    const Value project = with_v1(c.name, c.duration, c.trim_start, c.trim_end);
    const Value planned{{"kind", "freezeFrame"}, {"element_id", "v1"}, {"track_id", "main"},
                        {"time_ticks", c.at}, {"duration_ticks", 1'000'000}};
    // The tolerance is one tick expressed in seconds.
    EXPECT_NEAR(first_edit(edits_of(planned, project))["sourceTimeSeconds"].get<double>(), c.source, 1e-6) << c.what;
  }
}

// Trims move the source by what the clip plays over the part taken off: twice the time on a 2x
// clip, and from the other end of its media when reversed.
TEST(PlannedEdits, TrimsMoveTheSourceTheClipPlays) {
  // The clip has no trims to begin with, so the expected values are exactly what the edit adds. At
  // 2x an out point at 1.5 s takes 0.5 s off a 2 s clip, which hides 0.5 * 2 = 1 s of media.
  struct Case {
    const char* what;
    std::string name;
    Ticks in, out;
    Ticks trim_start, trim_end;
  } cases[] = {
      {"2x: 1 s off the start is 2 s of media", "v1 [speed=2]", 1'000'000, 2'000'000, 2'000'000, 0},
      {"2x: 0.5 s off the end is 1 s of media", "v1 [speed=2]", 0, 1'500'000, 0, 1'000'000},
      {"plain", "v1", 500'000, 2'000'000, 500'000, 0},
  };
  for (const auto& c : cases) {
    const Value planned{{"kind", "trimClip"}, {"element_id", "v1"}, {"in_point_ticks", c.in}, {"out_point_ticks", c.out}};
    const Value trim = first_edit(edits_of(planned, with_v1(c.name, 2'000'000)));
    EXPECT_EQ(trim["trimStart"], c.trim_start) << c.what;
    EXPECT_EQ(trim["trimEnd"], c.trim_end) << c.what;
  }
  // A reversed sound shows its media's end first: the timeline's start comes off its end trim.
  Value project = fixture();
  // The tag in the name is what makes a1 play backwards; its media and length stay those of the
  // fixture.
  project["scenes"][0]["tracks"]["audio"][0]["elements"][0]["name"] = "a1 [reversed]";
  const Value trim = first_edit(edits_of(parse(R"({"kind":"trimClip","element_id":"a1","in_point_ticks":1000000,"out_point_ticks":3000000})"), project));
  // Taking 1 s off the start of a reversed clip must hide the last second of its media, so trimEnd
  // grows and trimStart stays 0.
  EXPECT_EQ(trim["trimStart"], 0);
  EXPECT_EQ(trim["trimEnd"], 1'000'000);
}

// A count of loops is the plays in all of the clip's stretch of media: its length before it
// loops at any speed, or with the loop on already its media less the trims; the clips after it
// on its track move on by what it gains, and one undo takes the whole back.
TEST(PlannedEdits, LoopCountPlaysTheClipThatManyTimes) {
  // The length is one round times the count. At 2x, 4 s of media less the 1 s trim is 3 s, which
  // plays in 1.5 s, so two rounds take 3 s. The loop's present length says nothing about a round,
  // so without a known media length that case is refused. Playing once gains nothing, and
  // therefore has no moveElements.
  struct Case {
    const char* what;
    std::string name;
    Ticks duration, trim_end;
    double times;
    bool listed;  // the project's media list gives v1's media as 4 s long
    const char* expect;
    Ticks length;
  } cases[] = {
      {"plain: 2 s three times", "v1", 2'000'000, 1'000'000, 3, false, "edits:setElementLoop,trimElement,moveElements", 6'000'000},
      {"a 2x clip: its 1 s twice", "v1 [speed=2]", 1'000'000, 1'000'000, 2, false, "edits:setElementLoop,trimElement,moveElements", 2'000'000},
      {"once is the clip as it is", "v1", 2'000'000, 1'000'000, 1, false, "edits:setElementLoop,trimElement", 2'000'000},
      {"looped already: 4 s of media less 1 s, at 2x", "v1 [loop] [speed=2]", 2'000'000, 1'000'000, 2, true,
       "edits:setElementLoop,trimElement,moveElements", 3'000'000},
      {"looped already, its media's length unknown", "v1 [loop]", 2'000'000, 1'000'000, 2, false,
       "cannot carry out loopClip: the length of the clip's media is not known yet", 0},
      {"none", "v1", 2'000'000, 1'000'000, 0, false, "cannot carry out loopClip: a clip can play from 1 to 1000 times", 0},
  };
  for (const auto& c : cases) {
    Editor ed;
    ed.project = with_v1(c.name, c.duration, 0, c.trim_end);
    // The media list gives its length in seconds, while the clips of the timeline are in ticks.
    if (c.listed) ed.project["mediaAssets"] = parse(R"([{"id":"m-v1","duration":4}])");
    const Value planned{{"kind", "loopClip"}, {"element_id", "v1"}, {"track_id", "main"}, {"times", c.times}};
    const auto r = edits_of(planned, ed.project);
    ASSERT_EQ(summary(r), c.expect) << c.what;
    // For a refusal the summary above was the whole check, and the length in the case is not used.
    if (!r) continue;
    // A copy from before the edit, to compare with after the undo.
    const Value before = ed.project;
    ASSERT_EQ(ed.apply(r), "") << c.what;
    const Value v1 = ed.element("v1");
    EXPECT_EQ(v1["duration"], c.length) << c.what;
    EXPECT_EQ(v1["loop"], true) << c.what;
    // The trim must survive the lengthening: the extra time comes from repeating the same stretch,
    // not from showing more media.
    EXPECT_EQ(v1["trimEnd"], c.trim_end) << c.what;
    // The later clips move by what v1 gained, not up against its new end. With v1 going from 1 s
    // to 2 s, v2 moves from 2 s to 3 s and the gap between them stays.
    EXPECT_EQ(ed.element("v2")["startTime"].get<Ticks>(), 2'000'000 + c.length - c.duration) << c.what;
    EXPECT_EQ(ed.element("v3")["startTime"].get<Ticks>(), 5'000'000 + c.length - c.duration) << c.what;
    EXPECT_EQ(ed.element("a1")["startTime"], 0) << "another track stays: " << c.what;
    ASSERT_EQ(ed.undo(), "");
    EXPECT_EQ(ed.project["scenes"], before["scenes"]) << c.what;
  }
  // A picture and a title have no media to play again.
  EXPECT_EQ(summary(edits_of(parse(R"({"kind":"loopClip","element_id":"t1","track_id":null,"times":2})"), fixture())),
            "cannot carry out loopClip: only a video or a sound has media to play again");
}

// Analysis findings in media seconds land where the clip plays them: later on a reversed clip,
// once per round on a looped one.
TEST(RemoveRanges, MediaTimesFollowTheClipsTime) {
  // Builds a clip at 1-5 s with nothing trimmed, plus the ClipTime that carries the reversed and
  // loop states. Only the looped clip is given a media length, which sets its round at 2 s.
  auto clip_with = [](bool reversed, bool loop) {
    ClipSpan c{"main", "c", 1'000'000, 4'000'000, 0, 1.0};
    retime::ClipTime t;
    t.duration = 4'000'000;
    t.reversed = reversed;
    t.loop = loop;
    if (loop) t.media_duration = 2'000'000;
    c.time = t;
    return c;
  };
  using Spans = std::vector<std::pair<Ticks, Ticks>>;
  // With no trim and normal speed the mapping is a plain shift by the clip's start of 1 s.
  EXPECT_EQ(shown_spans(clip_with(false, false), {0.5, 1.0}), (Spans{{1'500'000, 2'000'000}}));
  // Reversed over 4 s of media: media 0.5-1 s plays 3-3.5 s into the clip.
  const auto back = shown_spans(clip_with(true, false), {0.5, 1.0});
  ASSERT_EQ(back.size(), 1u);
  // Allows two ticks of difference, because counting back from the end can land a tick beside the
  // round number. The other mappings in this test are compared exactly.
  EXPECT_NEAR(back[0].first, 4'000'000, 2);
  EXPECT_NEAR(back[0].second, 4'500'000, 2);
  // Looped over 2 s of media: twice.
  const auto looped = shown_spans(clip_with(false, true), {0.5, 1.0});
  ASSERT_EQ(looped.size(), 2u);
  // The second round starts 2 s after the first, so the same finding appears again exactly 2 s
  // later.
  EXPECT_EQ(looped[0], (std::pair<Ticks, Ticks>{1'500'000, 2'000'000}));
  EXPECT_EQ(looped[1], (std::pair<Ticks, Ticks>{3'500'000, 4'000'000}));
  // A scene change is a single moment and not a range, but it repeats with the rounds in the same
  // way.
  EXPECT_EQ(scene_change_times(clip_with(false, true), {0.5}), (std::vector<Ticks>{1'500'000, 3'500'000}));
}

// A transition the plan names no clip for goes on the selected clip's cut: the cut before it,
// or, for the first clip of a track, the cut after it.
TEST(PlannedEdits, TransitionWithoutAClipTakesTheSelectedCut) {
  // Both selections mean the same cut, the one at 2 s: it is the cut before v2, and for v1, which
  // has none before it, the cut after. The expected document is therefore the same for both.
  for (const char* selected : {"v2", "v1"}) {
    Editor ed;
    const Value context{{"selectedElementId", selected}, {"selectedTrackId", "main"}};
    const Value planned = parse(R"({"kind":"timelinePref","action_type":"add_transition","element_id":null,"params":{"duration":0.5}})");
    EXPECT_EQ(ed.apply(edits_of(planned, ed.project, context)), "") << selected;
    ASSERT_TRUE(ed.element("v2")["transitions"].is_array()) << selected;
    // The plan names no kind of transition either, and a cross-dissolve is what it gets.
    EXPECT_EQ(ed.element("v2")["transitions"][0]["type"], "cross-dissolve") << selected;
    EXPECT_EQ(ed.element("v1")["duration"], 2'500'000) << selected << ": the clips overlap by the transition";
  }
  // With neither a clip in the plan nor a selection in the context there is no cut to pick, so the
  // user is asked for one instead of the first cut being taken.
  EXPECT_EQ(summary(edits_of(parse(R"({"kind":"timelinePref","action_type":"add_transition","element_id":null,"params":{}})"),
                             fixture())),
            "cannot carry out timelinePref: select the clip the transition leads into, or name it");
}
