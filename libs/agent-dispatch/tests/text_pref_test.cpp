// Text insertion, the timeline-preference catalogue, keyframes and clip merging, through the
// router; and the router's order among all the families.
#include <gtest/gtest.h>

#include <cmath>

#include "agent-dispatch/handlers/text_pref.h"
#include "family_test_support.h"

using namespace agent_dispatch;
using family_test::route;

namespace {
std::string add_text(const char* params, const DispatchContext& c) { return route("add_text", params, c); }
// Wraps a payload in the successful addText reply. The payload brings its own braces; the two
// added at the end close "planned" and the reply.
std::string planned_text(const std::string& payload) {
  return R"j({"ok":true,"code":"ok","planned":{"kind":"editorCommand","type":"addText","payload":)j" + payload + "}}";
}
}  // namespace

// Each case lists the whole payload, so an optional field that should be absent, such as trackId
// or style, makes the comparison fail if it appears.
TEST(AddText, ContentTimingAndStyle) {
  // The selection supplies track "tt" and the playhead 7 s. With none, trackId is left out and the
  // start falls to 1000000.
  const DispatchContext sel = family_test::ctx("e", "tt", 7'000'000);
  const DispatchContext none = family_test::ctx(std::nullopt, std::nullopt, 1'000'000);
  // Empty content falls through to another text key, but blank content is taken and then refused,
  // even with "words" in text. Accepted content keeps its blanks, as " Hi " shows. A present null
  // time still stops startTime from being read. The word "Bottom" matches in any case and gives
  // 0.35, whereas " top" with its blank matches nothing. An empty style object adds no style
  // field.
  struct Case {
    const char* params;
    const DispatchContext* ctx;
    const char* payload;  // the addText payload; empty for the refusal
  } cases[] = {
      {R"j({"text":"Hello"})j", &sel, R"j({"trackId":"tt","startTime":7000000,"duration":5000000,"content":"Hello"})j"},
      {R"j({"content":"  "})j", &sel, ""},
      {R"j({"content":"  ","text":"words"})j", &sel, ""},
      {R"j({"content":"","title":"T"})j", &none, R"j({"startTime":1000000,"duration":5000000,"content":"T"})j"},
      {R"j({"content":" Hi "})j", &none, R"j({"startTime":1000000,"duration":5000000,"content":" Hi "})j"},
      // The first present time key decides; an unreadable one falls to "position", then the playhead.
      {R"j({"content":"x","time":2.5,"startTime":9})j", &none, R"j({"startTime":2500000,"duration":5000000,"content":"x"})j"},
      {R"j({"content":"x","startTime":"01:30"})j", &none, R"j({"startTime":90000000,"duration":5000000,"content":"x"})j"},
      {R"j({"content":"x","time":null,"startTime":4})j", &none, R"j({"startTime":1000000,"duration":5000000,"content":"x"})j"},
      {R"j({"content":"x","time":null,"startTime":4,"position":"3"})j", &none,
       R"j({"startTime":3000000,"duration":5000000,"content":"x"})j"},
      {R"j({"content":"x","position":3})j", &none, R"j({"startTime":3000000,"duration":5000000,"content":"x"})j"},
      {R"j({"content":"x","position":"Bottom"})j", &none,
       R"j({"startTime":1000000,"duration":5000000,"content":"x","style":{"transform.positionY":0.35}})j"},
      {R"j({"content":"x","position":"center"})j", &none,
       R"j({"startTime":1000000,"duration":5000000,"content":"x","style":{"transform.positionY":0.0}})j"},
      {R"j({"content":"x","position":" top"})j", &none, R"j({"startTime":1000000,"duration":5000000,"content":"x"})j"},
      // Duration: a number, then seconds forms, else 5 s.
      {R"j({"content":"x","duration":"minute 1"})j", &none, R"j({"startTime":1000000,"duration":60000000,"content":"x"})j"},
      {R"j({"content":"x","duration":"1:30"})j", &none, R"j({"startTime":1000000,"duration":90000000,"content":"x"})j"},
      {R"j({"content":"x","duration":"abc"})j", &none, R"j({"startTime":1000000,"duration":5000000,"content":"x"})j"},
      // Style layers: listed keys (not null), then the placement word, then "style" over both.
      {R"j({"content":"x","fontSize":48,"color":null,"opacity":"0.5","style":{"fontSize":60}})j", &none,
       R"j({"startTime":1000000,"duration":5000000,"content":"x","style":{"fontSize":60,"opacity":"0.5"}})j"},
      {R"j({"content":"x","position":"top","style":{"transform.positionY":0.1}})j", &none,
       R"j({"startTime":1000000,"duration":5000000,"content":"x","style":{"transform.positionY":0.1}})j"},
      {R"j({"content":"x","trackId":"own","style":{}})j", &sel, R"j({"trackId":"own","startTime":7000000,"duration":5000000,"content":"x"})j"},
  };
  for (const auto& c : cases) {
    // Tests the first character, so an empty payload string selects the refusal text.
    std::string want = *c.payload ? planned_text(c.payload)
                                  : R"j({"ok":false,"code":"missing_params","message":"add_text requires content"})j";
    EXPECT_EQ(add_text(c.params, *c.ctx), want) << c.params;
    // insert_text must give the same reply, refusals included, and these name add_text because the
    // alias is replaced first.
    EXPECT_EQ(route("insert_text", c.params, *c.ctx), want) << "insert_text " << c.params;
  }
  // A value the editor could not read back is refused where the reply is assembled.
  ActionParams p = family_test::params(R"j({"content":"x"})j");
  // Set directly in the params because JSON text cannot carry a NaN. fontSize is a listed style
  // key, so it lands in payload.style, where the check on the finished command finds it.
  p["fontSize"] = std::nan("");
  EXPECT_EQ(serialize_dispatch_response(dispatch_action("add_text", p, none)),
            R"j({"ok":false,"code":"unsupported","message":"add_text cannot be planned: payload.style.fontSize is not a finite number"})j");
}

// Pins, for each group of names, whether the reply is a queued job or a preference, and where
// element_id comes from.
TEST(TimelinePref, Catalogue) {
  // No playhead is given, which is why the copy_text acknowledgement seeks to 0.
  const DispatchContext sel = family_test::ctx("e", "t");
  const DispatchContext none;
  // A bare "auto_" or "generate_" is enough to match its prefix rule. Whether element_id is filled
  // depends on the tool: generate_intro and add_sound_effect report null despite a selection,
  // import_srt takes the selection, and add_glow is refused without one. An elementId in the
  // params, or the first entry of elementIds, serves when nothing is selected. An empty mediaId is
  // treated as missing.
  const family_test::Row rows[] = {
      {"auto_reframe", R"j({"aspect":"9:16"})j", &none,
       R"j({"ok":true,"code":"async_queued","message":"auto_reframe queued for workflow executor","planned":{"kind":"generativeJob","job_type":"auto_reframe","params":{"aspect":"9:16"}}})j"},
      {"auto_", "{}", &none,
       R"j({"ok":true,"code":"async_queued","message":"auto_ queued for workflow executor","planned":{"kind":"generativeJob","job_type":"auto_","params":{}}})j"},
      // The colour family takes auto_white_balance ahead of the "auto_" rule.
      {"auto_white_balance", "{}", &sel, R"j({"ok":true,"code":"ok","planned":{"kind":"autoColorGrade","element_id":"e","mode":"auto_white_balance"}})j"},
      {"generate_intro", "{}", &sel,
       R"j({"ok":true,"code":"ok","planned":{"kind":"timelinePref","action_type":"generate_intro","element_id":null,"params":{}}})j"},
      {"generate_", "{}", &sel,
       R"j({"ok":true,"code":"ok","planned":{"kind":"timelinePref","action_type":"generate_","element_id":null,"params":{}}})j"},
      {"generate_script", "{}", &sel,
       R"j({"ok":true,"code":"async_queued","message":"generate_script queued for workflow executor","planned":{"kind":"generativeJob","job_type":"generate_script","params":{"clientCapability":"generate_script"}}})j"},
      {"add_glow", "{}", &none, R"j({"ok":false,"code":"missing_selection","message":"No element selected"})j"},
      {"add_glow", "{}", &sel, R"j({"ok":true,"code":"ok","planned":{"kind":"timelinePref","action_type":"add_glow","element_id":"e","params":{}}})j"},
      {"apply_slow_motion", R"j({"elementId":"x"})j", &none,
       R"j({"ok":true,"code":"ok","planned":{"kind":"timelinePref","action_type":"apply_slow_motion","element_id":"x","params":{"elementId":"x"}}})j"},
      {"create_send", "{}", &none, R"j({"ok":true,"code":"ok","planned":{"kind":"timelinePref","action_type":"create_send","element_id":null,"params":{}}})j"},
      {"import_srt", "{}", &sel, R"j({"ok":true,"code":"ok","planned":{"kind":"timelinePref","action_type":"import_srt","element_id":"e","params":{}}})j"},
      {"add_sound_effect", "{}", &sel, R"j({"ok":true,"code":"ok","planned":{"kind":"timelinePref","action_type":"add_sound_effect","element_id":null,"params":{}}})j"},
      {"add_caption", R"j({"text":"hi"})j", &sel,
       R"j({"ok":true,"code":"ok","planned":{"kind":"timelinePref","action_type":"add_caption","element_id":null,"params":{"text":"hi"}}})j"},
      {"add_background_music", R"j({"mediaId":"m1"})j", &sel,
       R"j({"ok":true,"code":"ok","planned":{"kind":"timelinePref","action_type":"add_background_music","element_id":null,"params":{"mediaId":"m1"}}})j"},
      {"add_background_music", R"j({"mediaId":""})j", &sel, R"j({"ok":false,"code":"missing_params","message":"add_background_music requires mediaId"})j"},
      {"add_clip_tag", R"j({"elementIds":["c1"]})j", &none,
       R"j({"ok":true,"code":"ok","planned":{"kind":"timelinePref","action_type":"add_clip_tag","element_id":"c1","params":{"elementIds":["c1"]}}})j"},
      {"copy_text", "{}", &sel, R"j({"ok":true,"code":"ok","message":"Catalog action copy_text acknowledged","planned":{"kind":"seekPlayback","time_ticks":0}})j"},
  };
  for (const auto& r : rows) EXPECT_EQ(route(r.tool, r.params, *r.ctx), r.reply) << r.tool << " " << r.params;
  // Called alone, the family declines the generative tools the router answers first.
  EXPECT_FALSE(plan_timeline_pref("generate_video", sel, {}));
  // Asking the family directly shows the decline itself, which a routed call would hide because an
  // earlier slot answers.
  EXPECT_FALSE(plan_timeline_pref("generate_tts", sel, {}));
}

// Keyframe plans resolve an element, a track, a property, a time and a value separately, each with
// its own fallback; the merge tools need only an element.
TEST(KeyframeAndMerge, Plans) {
  DispatchContext sel = family_test::ctx("s", "ts", 4'000'000);
  // Gives element "k" a track other than the selected one, so the rows can tell a lookup by
  // element from the selection's track.
  sel.element_tracks = {{"k", "tk"}};
  const DispatchContext none;
  // Element "k" finds "tk"; "u" is not in the map and takes the selected "ts", or no track_id at
  // all without a selection. Short property names ignore case, "SCALE" becoming transform.scaleX,
  // and the short "rotation" ends as opacity while the full path transform.rotation is kept. An
  // unreadable time uses the playhead, and a value of true is dropped. For merging, the first of
  // elementIds wins over elementId's fallback, the selection.
  const family_test::Row rows[] = {
      {"apply_keyframe", R"j({"elementId":"k","propertyPath":"transform.rotation","time":2,"value":45})j", &sel,
       R"j({"ok":true,"code":"ok","planned":{"kind":"applyKeyframe","element_id":"k","track_id":"tk","property_path":"transform.rotation","time_ticks":2000000,"value":45.0}})j"},
      {"add_keyframe", R"j({"property":"Position","time":"0:05","value":"0.5"})j", &sel,
       R"j({"ok":true,"code":"ok","planned":{"kind":"applyKeyframe","element_id":"s","track_id":"ts","property_path":"transform.positionX","time_ticks":5000000,"value":0.5}})j"},
      {"apply_keyframe", R"j({"elementId":"u","property":"SCALE","propertyPath":"","time":"abc","value":true})j", &sel,
       R"j({"ok":true,"code":"ok","planned":{"kind":"applyKeyframe","element_id":"u","track_id":"ts","property_path":"transform.scaleX","time_ticks":4000000}})j"},
      {"apply_keyframe", R"j({"elementId":"u","property":"rotation"})j", &none,
       R"j({"ok":true,"code":"ok","planned":{"kind":"applyKeyframe","element_id":"u","property_path":"opacity","time_ticks":0}})j"},
      {"apply_keyframe", R"j({"propertyPath":"x","time":1})j", &none, R"j({"ok":false,"code":"missing_selection","message":"No element selected"})j"},
      {"merge_clips", R"j({"elementIds":["a","b"]})j", &sel, R"j({"ok":true,"code":"ok","planned":{"kind":"duplicateElement","element_id":"a"}})j"},
      {"append_clip", R"j({"elementId":"c"})j", &sel, R"j({"ok":true,"code":"ok","planned":{"kind":"duplicateElement","element_id":"c"}})j"},
      {"nest_clip", "{}", &sel, R"j({"ok":true,"code":"ok","planned":{"kind":"duplicateElement","element_id":"s"}})j"},
      {"nest_clip", "{}", &none, R"j({"ok":false,"code":"missing_selection","message":"No element selected"})j"},
  };
  for (const auto& r : rows) EXPECT_EQ(route(r.tool, r.params, *r.ctx), r.reply) << r.tool << " " << r.params;
}

// Which slot answers, where two could.
TEST(RouterOrder, FirstClaimWinsAcrossTheFamilies) {
  const DispatchContext sel = family_test::ctx("e", "t");
  struct Case {
    const char* name;
    // A planned kind and a reply code share this column, since a case yields one or the other.
    const char* kind_or_code;  // the planned kind, or the reply code of a refusal
  } cases[] = {
      {"add_review_marker", "addMarker"},   // the marker step before the review stubs
      {"export_review_cut", "asyncStub"},   // the stubs before the families
      {"auto_save", "timelinePref"},        // the project family before the "auto_" jobs
      {"sync_clip", "asyncStub"},           // every "sync_" name is a stub
      {"isolate_vocal", "localAudioJob"},   // aliases into the job steps
      {"change_voice", "missing_params"},
      {"mute_clip", "muteClip"},            // advanced, not a later family
      {"add_text", "missing_params"},       // the text family before the "add_" preferences
      {"generate_tts", "generativeJob"},    // the generative step before the last family
      {"export_markers", "timelineAsync"},  // the export family before the playback family
  };
  for (const auto& c : cases) {
    auto r = dispatch_action(c.name, {}, sel);
    // Compares only the kind or the code, which is enough to tell which step answered and keeps
    // the table free of payload details.
    std::string got = r.planned ? std::string(kind_name(*r.planned)) : std::string(reply_code_text(r.code));
    EXPECT_EQ(got, c.kind_or_code) << c.name;
  }
}

// Large values are copied whole; a wrong JSON type reads as absent and takes its default.
TEST(AddText, LargeAndMistypedValues) {
  std::string big(100 * 1024, 'a');
  json::Value style = json::Value::object();
  for (int i = 0; i < 5000; ++i) style["k" + std::to_string(i)] = i;
  ActionParams p;
  p["content"] = big;
  p["style"] = style;
  // An array is no readable duration, so the default of 5'000'000 ticks applies.
  p["duration"] = json::Value::array({1, 2});
  // A number is not taken as a track id, so the track of the selection, "tt", is used.
  p["trackId"] = 7;
  // An object cannot be read as a time, and with no position given the start becomes the playhead,
  // 2'000'000.
  p["time"] = json::Value::object();
  auto r = dispatch_action("add_text", p, family_test::ctx("e", "tt", 2'000'000));
  // Must come before the optional is dereferenced below; the references taken from it stay valid
  // only while r lives.
  ASSERT_TRUE(r.ok);
  const auto& cmd = std::get<EditorCommandAction>(*r.planned).command;
  // std::get throws if the payload holds another command type, so a wrong plan fails the test
  // here.
  const auto& t = std::get<editor_protocol::AddTextParams>(cmd.payload);
  EXPECT_EQ(t.content, big);
  EXPECT_EQ(t.style.size(), 5000u);
  EXPECT_EQ(t.duration, 5'000'000);
  EXPECT_EQ(t.trackId, "tt");
  EXPECT_EQ(t.startTime, 2'000'000);
}
