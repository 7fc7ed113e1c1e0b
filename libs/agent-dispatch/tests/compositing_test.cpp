// Placement and blending of one element and the project's canvas settings, through the router's
// compositing step.
#include <gtest/gtest.h>

#include "agent-dispatch/handlers/compositing/compositing.h"
#include "family_test_support.h"

using namespace agent_dispatch;
using family_test::route;

namespace {
// One call and its exact reply. The context is held by pointer, so it must outlive the row, and
// reply is a string because most are built by planned at run time.
struct Row {
  const char* tool;
  const char* params;
  const DispatchContext* ctx;
  std::string reply;
};

// Builds the expected text of a successful plan. A null element leaves element_id out, which is
// how project settings are told from element changes. The params are raw JSON and must have sorted
// keys and floats such as "2.0", since replies are compared as text.
std::string planned(const char* name, const char* element, const char* params) {
  std::string el = element ? std::string(R"("element_id":")") + element + "\"," : "";
  return std::string(R"({"ok":true,"code":"ok","planned":{"kind":"setCompositing","action_type":")") + name + "\"," +
         el + R"("params":)" + params + "}}";
}
}  // namespace

// The values read are laid over a copy of the caller's params: a key of the same name is replaced,
// and others stay. So {"scale":"2"} ends as the float 2.0, while {"value":2} keeps its integer
// beside the new scale.
TEST(Compositing, SettersReadTheirValuesAndKeepTheCallersKeys) {
  const DispatchContext sel = family_test::ctx("e1");
  // Has no selection, so a plan made with it must take its element from params, as the row naming
  // e9 does.
  const DispatchContext none;
  // Numbers are not bounded here: opacity 150 and scale -3 go through. An infinite rotation is
  // written as null, because JSON has no infinity. Defaults replace missing or unusable values,
  // but not a real zero: a crop with w 0 keeps it and gets h 1.0. Times may be text, so "minute 2"
  // gives 120 and "01:30" gives 90. An elementId1 key beats both elementIds and the selection as
  // the target. Scale, opacity and rotation report missing_params if no number can be read.
  const Row rows[] = {
      // The overlay is written as floats beside the caller's own integer.
      {"set_scale", R"({"value":2})", &sel, planned("set_scale", "e1", R"({"scale":2.0,"value":2})")},
      {"set_scale", R"({"scale":"2"})", &sel, planned("set_scale", "e1", R"({"scale":2.0})")},
      {"set_scale", R"({"scale":"1.5"})", &sel, planned("set_scale", "e1", R"({"scale":1.5})")},
      {"set_scale", R"({"scale":-3})", &sel, planned("set_scale", "e1", R"({"scale":-3.0})")},
      {"set_opacity", R"({"opacity":"x","value":0.4})", &sel, planned("set_opacity", "e1", R"({"opacity":0.4,"value":0.4})")},
      {"set_opacity", R"({"opacity":150})", &sel, planned("set_opacity", "e1", R"({"opacity":150.0})")},
      {"set_rotation", R"({"rotation":"inf"})", &sel, planned("set_rotation", "e1", R"({"degrees":null,"rotation":"inf"})")},
      {"set_crop", R"({"keep":true,"w":0})", &sel, planned("set_crop", "e1", R"({"h":1.0,"keep":true,"w":0.0,"x":0.0,"y":0.0})")},
      {"set_anchor_point", R"({"x":"0.5"})", &sel, planned("set_anchor_point", "e1", R"({"x":0.5,"y":0.0})")},
      {"set_z_index", "{}", &sel, planned("set_z_index", "e1", R"({"index":0.0})")},
      {"set_duration", R"({"duration":false})", &sel, planned("set_duration", "e1", R"({"duration":1.0})")},
      {"set_in_point", R"({"time":"minute 2"})", &sel, planned("set_in_point", "e1", R"({"side":"in","time":120.0})")},
      {"set_out_point", "{}", &sel, planned("set_out_point", "e1", R"({"side":"out","time":0.0})")},
      {"set_blend_mode", R"({"blendMode":""})", &sel, planned("set_blend_mode", "e1", R"({"blendMode":"normal"})")},
      {"set_blend_mode", R"({"blendMode":"","mode":"Weird Mode"})", &sel,
       planned("set_blend_mode", "e1", R"({"blendMode":"Weird Mode","mode":"Weird Mode"})")},
      {"set_flip_vertical", "{}", &sel, planned("set_flip_vertical", "e1", R"({"flip":"set_flip_vertical"})")},
      // Position: a "position" key wins whatever it holds; a time also gives the start.
      {"set_position", R"({"position":3.5})", &sel, planned("set_position", "e1", R"({"position":3.5,"startTime":3.5})")},
      {"set_position", R"({"position":"01:30","x":5})", &sel,
       planned("set_position", "e1", R"({"position":"01:30","startTime":90.0,"x":5})")},
      {"set_position", R"({"position":{"a":1}})", &sel, planned("set_position", "e1", R"({"position":{"a":1}})")},
      {"set_position", R"({"position":null})", &sel, planned("set_position", "e1", R"({"position":null})")},
      {"set_position", R"({"x":10,"trackId":""})", &sel, planned("set_position", "e1", R"({"trackId":"","x":10.0,"y":0.0})")},
      {"set_position", R"({"trackId":"t2"})", &sel, planned("set_position", "e1", R"({"trackId":"t2","x":0.0,"y":0.0})")},
      // The element keys name the target and leave params; look-alike keys stay.
      {"set_scale", R"({"elementIds":["e7"],"element_id":"z","elementId1":"q","trackId":"t","scale":1})", &sel,
       planned("set_scale", "q", R"({"elementId1":"q","element_id":"z","scale":1.0,"trackId":"t"})")},
      {"set_scale", R"({"elementId":"e9","scale":1})", &none, planned("set_scale", "e9", R"({"scale":1.0})")},
      // The element is tested before the value.
      {"set_scale", "{}", &none, R"({"ok":false,"code":"missing_selection","message":"No element selected"})"},
      {"set_flip_horizontal", "{}", &none, R"({"ok":false,"code":"missing_selection","message":"No element selected"})"},
      {"set_scale", R"({"scale":"big"})", &sel, R"({"ok":false,"code":"missing_params","message":"set_scale requires scale"})"},
      {"set_opacity", R"({"opacity":"x"})", &sel, R"({"ok":false,"code":"missing_params","message":"set_opacity requires opacity"})"},
      {"set_rotation", R"({"degrees":[]})", &sel, R"({"ok":false,"code":"missing_params","message":"set_rotation requires degrees"})"},
  };
  // The tool and params go into the failure message, since many rows share a tool name.
  for (const auto& r : rows) EXPECT_EQ(route(r.tool, r.params, *r.ctx), r.reply) << r.tool << " " << r.params;
}

// Project settings work without a selection, while the composite modes need one. Both go through
// the same step, so the rows mix contexts to show that a selected or named element neither helps
// nor disturbs the first kind.
TEST(Compositing, ProjectSettingsAndCompositeModes) {
  const DispatchContext sel = family_test::ctx("e1");
  const DispatchContext none;
  // A resolution is carried as the given text, and an empty one counts as missing. An aspect ratio
  // must be text, so the number 9 is refused, while the frame rate accepts "24" and defaults to
  // 30. For composites the blend is the name without "composite_" and "_blend", with dashes:
  // composite_green_screen gives "green-screen". center_on_screen is an exception and gives
  // "center". The derived blend replaces the caller's, so "mine" becomes "multiply".
  const Row rows[] = {
      // Project-level names never carry an element, even with one selected or named.
      {"set_frame_rate", "{}", &sel, planned("set_frame_rate", nullptr, R"({"fps":30.0})")},
      {"set_frame_rate", R"({"fps":"24","elementId":"e1"})", &none, planned("set_frame_rate", nullptr, R"({"fps":24.0})")},
      {"set_resolution", R"({"resolution":"4k; rm -rf"})", &none, planned("set_resolution", nullptr, R"({"resolution":"4k; rm -rf"})")},
      {"set_resolution", R"({"resolution":""})", &sel, R"({"ok":false,"code":"missing_params","message":"set_resolution requires resolution"})"},
      {"set_aspect_ratio", R"({"aspectRatio":9})", &sel, R"({"ok":false,"code":"missing_params","message":"set_aspect_ratio requires aspectRatio"})"},
      {"set_aspect_ratio", R"({"aspectRatio":"9:16"})", &sel, planned("set_aspect_ratio", nullptr, R"({"aspectRatio":"9:16"})")},
      {"set_canvas_color", "{}", &none, planned("set_canvas_color", nullptr, R"({"color":"#000000"})")},
      {"face_blur", "{}", &sel, planned("face_blur", "e1", R"({"blend":"face-blur","composite":"face_blur"})")},
      {"center_on_screen", "{}", &sel, planned("center_on_screen", "e1", R"({"blend":"center","composite":"center_on_screen"})")},
      {"composite_screen_blend", "{}", &sel, planned("composite_screen_blend", "e1", R"({"blend":"screen","composite":"composite_screen_blend"})")},
      {"composite_overlay_blend", "{}", &sel, planned("composite_overlay_blend", "e1", R"({"blend":"overlay","composite":"composite_overlay_blend"})")},
      {"composite_multiply_blend", R"({"blend":"mine"})", &sel, planned("composite_multiply_blend", "e1", R"({"blend":"multiply","composite":"composite_multiply_blend"})")},
      {"composite_green_screen", "{}", &sel, planned("composite_green_screen", "e1", R"({"blend":"green-screen","composite":"composite_green_screen"})")},
      {"composite_", "{}", &sel, planned("composite_", "e1", R"({"blend":"","composite":"composite_"})")},
      {"composite_difference_blend", "{}", &none, R"({"ok":false,"code":"missing_selection","message":"No element selected"})"},
  };
  // A null element in planned makes this exact comparison fail if an element_id slips into a
  // project setting.
  for (const auto& r : rows) EXPECT_EQ(route(r.tool, r.params, *r.ctx), r.reply) << r.tool << " " << r.params;
  // Other "set_" names pass the step on.
  for (const char* n : {"set_volume", "set_pan", "set_master_volume", "Set_scale", "set_scale ", "composite"})
    EXPECT_FALSE(plan_compositing_step(n, sel, {})) << n;
}

TEST(Compositing, CopyDropsOnlyTheTwoElementKeys) {
  // The map holds both dropped keys, a look-alike that must survive, and a nested value to show
  // that the copy keeps what lies deeper.
  ParamMap p = family_test::params(R"({"elementId":"a","elementIds":["b"],"element_id":"c","x":{"deep":[1,2]}})");
  ParamMap out = copy_params_without_element_keys(p);
  // Wrapping the map in a JSON value lets one text comparison cover the keys, their values and the
  // absence of anything else.
  EXPECT_EQ(json::Value(out).dump(), R"({"element_id":"c","x":{"deep":[1,2]}})");
}
