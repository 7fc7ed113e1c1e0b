// Track, scene and project-settings payloads.

#include <gtest/gtest.h>

#include "helpers.h"

namespace editor_protocol {
namespace {

using testing::Form;
using testing::run_cases;

// Checks how track, scene and project-settings payloads read, and what text they give when written
// again. Each test hands run_cases a table of command kind, payload text and expected result,
// where a leading "!" marks an error message and anything else is the payload as written back.
// Some rows name a Form, because the same payload can end differently depending on whether the
// command is given as an array or as an object. The rows stand alone, so they can be added or
// moved freely.
TEST(TrackPayloads, CloseGapSoloLock) {
  // Both kinds take a single trackId and differ only in the struct named by some messages, so the
  // shared rows are looped and the rest are listed below.
  for (std::string_view kind : {"closeGap", "soloTrack"}) {
    // An unknown member is ignored and vanishes from the output, but a surplus array item is
    // refused, since an item has no name by which it could be skipped. The wording of that refusal
    // depends on the command's form.
    run_cases({
        {kind, R"({"trackId":"t","other":[1,{}]})", R"({"trackId":"t"})"},
        {kind, R"(["t"])", R"({"trackId":"t"})"},
        {kind, R"(["t","u"])", "!invalid length 2, expected fewer elements in array", Form::Array},
        {kind, R"(["t","u"])", "!invalid length 2, expected 1 element in sequence", Form::Object},
        {kind, R"({"trackId":null})", "!invalid type: null, expected a string"},
    });
  }
  // These messages carry the struct name and its full element count, so they change when a struct
  // is renamed or gains a field. With both lockTrack fields absent, trackId is named because it is
  // declared first. A false lock is written out, not dropped as a default.
  run_cases({
      {"closeGap", "[]", "!invalid length 0, expected struct CloseGapParams with 1 element"},
      {"soloTrack", "[]", "!invalid length 0, expected struct SoloTrackParams with 1 element"},
      {"soloTrack", "null", "!invalid type: null, expected struct SoloTrackParams"},
      {"lockTrack", R"({"trackId":"t","locked":false})", R"({"trackId":"t","locked":false})"},
      {"lockTrack", R"(["t",true])", R"({"trackId":"t","locked":true})"},
      {"lockTrack", R"({"trackId":"t","locked":null})", "!invalid type: null, expected a boolean"},
      {"lockTrack", R"({"trackId":"t"})", "!missing field `locked`"},
      {"lockTrack", R"({})", "!missing field `trackId`"},
      {"lockTrack", R"(["t"])", "!invalid length 1, expected struct LockTrackParams with 2 elements"},
  });
}

TEST(ScenePayloads, AddDeleteRenameActivate) {
  // The optional afterSceneId may be absent, null or cut off the end of the array, all with the
  // same result, but a value of the wrong type is still refused. The length message counts
  // optional members too: an empty addScene array is told 2 elements although one would do.
  // renameScene shows that output follows declaration order, not the order of the input.
  run_cases({
      {"addScene", R"({"name":"S"})", R"({"name":"S"})"},
      {"addScene", R"({"name":"S","afterSceneId":null})", R"({"name":"S"})"},
      {"addScene", R"(["S"])", R"({"name":"S"})"},
      {"addScene", R"(["S","s1"])", R"({"name":"S","afterSceneId":"s1"})"},
      {"addScene", R"({"name":"S","afterSceneId":1})", "!invalid type: integer `1`, expected a string"},
      {"addScene", R"([])", "!invalid length 0, expected struct AddSceneParams with 2 elements"},
      {"addScene", R"({})", "!missing field `name`"},
      {"deleteScene", R"({"sceneId":"s"})", R"({"sceneId":"s"})"},
      {"deleteScene", R"([])", "!invalid length 0, expected struct DeleteSceneParams with 1 element"},
      {"setActiveScene", R"(["s"])", R"({"sceneId":"s"})"},
      {"setActiveScene", R"([])", "!invalid length 0, expected struct SetActiveSceneParams with 1 element"},
      {"setActiveScene", R"(1)", "!invalid type: integer `1`, expected struct SetActiveSceneParams"},
      {"renameScene", R"({"name":"N","sceneId":"s"})", R"({"sceneId":"s","name":"N"})"},
      {"renameScene", R"(["s"])", "!invalid length 1, expected struct RenameSceneParams with 2 elements"},
      {"renameScene", R"({})", "!missing field `sceneId`"},
  });
}

// Every member is optional, so an empty object and an empty array both read as a change of nothing
// and are written as {}.
TEST(UpdateProjectSettings, Payload) {
  // Array items fill the members by position: in [null,[1920,1080]] the null skips fps and the
  // pair becomes the canvas size. Five items are already too many, even though the object form
  // knows a fifth member. A denominator of 0 and a canvas of 0 by 0 are accepted, so code using
  // these settings cannot count on the reader to refuse them. The size mode may be a string or a
  // map with that one key; the key's value may be {} only in the object form.
  run_cases({
      {"updateProjectSettings", "{}", "{}"},
      {"updateProjectSettings", "[]", "{}"},
      {"updateProjectSettings", R"({"fps":null,"canvasSize":null,"canvasSizeMode":null,"background":null})", "{}"},
      {"updateProjectSettings", R"([null,[1920,1080]])", R"({"canvasSize":{"width":1920,"height":1080}})"},
      {"updateProjectSettings", R"([null,null,null,null,null,null])",
       "!invalid length 6, expected fewer elements in array", Form::Array},
      {"updateProjectSettings", R"([null,null,null,null,null,null])",
       "!invalid length 6, expected 4 elements in sequence", Form::Object},
      // The master volume is a member of the object form alone: the array keeps four items.
      {"updateProjectSettings", R"({"masterVolume":0.5})", R"({"masterVolume":0.5})"},
      {"updateProjectSettings", R"([[25,1],[1,2],"preset",["color","c"],0])",
       "!invalid length 5, expected fewer elements in array", Form::Array},
      {"updateProjectSettings", R"([null,null,null,null,2])",
       "!invalid length 5, expected 4 elements in sequence", Form::Object},
      {"updateProjectSettings",
       R"({"background":{"blurIntensity":8,"type":"blur"},"canvasSizeMode":"custom","canvasSize":{"height":0,"width":0},"fps":{"denominator":1001,"numerator":30000}})",
       R"({"fps":{"numerator":30000,"denominator":1001},"canvasSize":{"width":0,"height":0},"canvasSizeMode":"custom","background":{"type":"blur","blurIntensity":8.0}})"},
      {"updateProjectSettings", R"({"fps":[30,0]})", R"({"fps":{"numerator":30,"denominator":0}})"},
      {"updateProjectSettings", "5", "!invalid type: integer `5`, expected struct UpdateProjectSettingsParams"},
      {"updateProjectSettings", R"({"canvasSizeMode":"Preset"})",
       "!unknown variant `Preset`, expected `preset` or `custom`"},
      {"updateProjectSettings", R"({"canvasSizeMode":{"preset":null}})", R"({"canvasSizeMode":"preset"})"},
      {"updateProjectSettings", R"({"canvasSizeMode":{"preset":null,"custom":null}})",
       "!invalid value: map, expected map with a single key"},
      {"updateProjectSettings", R"({"canvasSizeMode":0})", "!invalid type: integer `0`, expected string or map"},
      {"updateProjectSettings", R"({"canvasSizeMode":{"custom":{}}})", R"({"canvasSizeMode":"custom"})",
       Form::Object},
      {"updateProjectSettings", R"({"canvasSizeMode":{"custom":{}}})", "!invalid type: map, expected unit",
       Form::Array},
  });
}

TEST(UpdateProjectSettings, FrameRateAndCanvasSize) {
  // Both parts of the frame rate must be integers from 0 to 4294967295, which is 2^32 - 1. One
  // more, or -1, is an integer out of range and gives "invalid value"; 1.0 and -0 are read as
  // floats and give "invalid type", even though their values would fit. An array that is too short
  // names the struct, while one that is too long gets wording that follows the form of the
  // enclosing command.
  run_cases({
      {"updateProjectSettings", R"({"fps":{"numerator":-1,"denominator":1}})",
       "!invalid value: integer `-1`, expected u32"},
      {"updateProjectSettings", R"({"fps":{"numerator":4294967296,"denominator":1}})",
       "!invalid value: integer `4294967296`, expected u32"},
      {"updateProjectSettings", R"({"fps":{"numerator":4294967295,"denominator":1}})",
       R"({"fps":{"numerator":4294967295,"denominator":1}})"},
      {"updateProjectSettings", R"({"fps":{"numerator":1.0,"denominator":1}})",
       "!invalid type: floating point `1.0`, expected u32"},
      {"updateProjectSettings", R"({"fps":{"numerator":-0,"denominator":1}})",
       "!invalid type: floating point `-0.0`, expected u32"},
      {"updateProjectSettings", R"({"fps":{}})", "!missing field `numerator`"},
      {"updateProjectSettings", R"({"fps":{"numerator":1}})", "!missing field `denominator`"},
      {"updateProjectSettings", R"({"fps":[30]})", "!invalid length 1, expected struct FrameRate with 2 elements"},
      {"updateProjectSettings", R"({"fps":[30,1,1]})", "!invalid length 3, expected fewer elements in array",
       Form::Array},
      {"updateProjectSettings", R"({"fps":[30,1,1]})", "!invalid length 3, expected 2 elements in sequence",
       Form::Object},
      {"updateProjectSettings", R"({"fps":"30"})", "!invalid type: string \"30\", expected struct FrameRate"},
      {"updateProjectSettings", R"({"canvasSize":{"height":1}})", "!missing field `width`"},
      {"updateProjectSettings", R"({"canvasSize":[1]})",
       "!invalid length 1, expected struct CanvasSize with 2 elements"},
      {"updateProjectSettings", R"({"canvasSize":true})",
       "!invalid type: boolean `true`, expected struct CanvasSize"},
      // "background" sorts before "fps".
      {"updateProjectSettings", R"({"fps":"x","background":"y"})",
       "!invalid type: string \"y\", expected internally tagged enum Background"},
  });
}

// A background is chosen by its tag, "color" or "blur", and each variant then needs exactly one
// member of its own.
TEST(UpdateProjectSettings, Background) {
  // Wraps both the input and the expected text, so the rows show only the background itself. The
  // strings it returns live until run_cases has finished, as they are temporaries of that call.
  auto bg = [](std::string_view b) { return R"({"background":)" + std::string(b) + "}"; };
  // In an object the tag may stand anywhere, and a member of the other variant is dropped, such as
  // a color beside a blur. In an array the tag comes first and is not counted: ["color"] has
  // length 0 and ["color","a","b"] length 2. An empty array has no tag at all and so reports a
  // missing type. Numeric tags work in the object form alone, where 1 picks blur and 2 is out of
  // range.
  run_cases({
      {"updateProjectSettings", bg(R"({"color":"#000","type":"color"})"), bg(R"({"type":"color","color":"#000"})")},
      {"updateProjectSettings", bg(R"({"type":"blur","blurIntensity":8,"color":"red"})"),
       bg(R"({"type":"blur","blurIntensity":8.0})")},
      {"updateProjectSettings", bg(R"(["color","transparent"])"), bg(R"({"type":"color","color":"transparent"})")},
      {"updateProjectSettings", bg(R"({"type":"Color","color":"x"})"),
       "!unknown variant `Color`, expected `color` or `blur`"},
      {"updateProjectSettings", bg(R"({"color":"x"})"), "!missing field `type`"},
      {"updateProjectSettings", bg("[]"), "!missing field `type`"},
      {"updateProjectSettings", bg(R"({"type":"color"})"), "!missing field `color`"},
      {"updateProjectSettings", bg(R"({"type":"blur"})"), "!missing field `blurIntensity`"},
      {"updateProjectSettings", bg(R"({"type":"color","color":5})"), "!invalid type: integer `5`, expected a string"},
      {"updateProjectSettings", bg(R"({"type":"blur","blurIntensity":"8"})"),
       "!invalid type: string \"8\", expected f64"},
      // The tag is judged first, whatever the other keys hold.
      {"updateProjectSettings", bg(R"({"blurIntensity":"x","type":"nope"})"),
       "!unknown variant `nope`, expected `color` or `blur`"},
      {"updateProjectSettings", bg(R"(["color"])"),
       "!invalid length 0, expected struct variant Background::Color with 1 element"},
      {"updateProjectSettings", bg(R"(["blur"])"),
       "!invalid length 0, expected struct variant Background::Blur with 1 element"},
      {"updateProjectSettings", bg(R"(["color","a","b"])"), "!invalid length 2, expected 1 element in sequence"},
      {"updateProjectSettings", bg(R"("color")"),
       "!invalid type: string \"color\", expected internally tagged enum Background"},
      {"updateProjectSettings", bg(R"({"type":1,"blurIntensity":2})"), bg(R"({"type":"blur","blurIntensity":2.0})"),
       Form::Object},
      {"updateProjectSettings", bg(R"({"type":2,"blurIntensity":2})"),
       "!invalid value: integer `2`, expected variant index 0 <= i < 2", Form::Object},
      {"updateProjectSettings", bg(R"({"type":1,"blurIntensity":2})"),
       "!invalid type: integer `1`, expected variant identifier", Form::Array},
  });
}

}  // namespace
}  // namespace editor_protocol
