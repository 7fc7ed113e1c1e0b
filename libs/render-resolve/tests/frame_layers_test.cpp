// The plan at one time: which items are drawn, and everything each is drawn with: its file, the
// source time, the opacity, the transform and blend mode, its effects, its mask and its
// transitions.
#include <algorithm>

#include <gtest/gtest.h>

#include "render-resolve/effects.h"
#include "render-resolve/frame_layers.h"
#include "support.h"

namespace render_resolve {
namespace {

using namespace rr_test;

std::string named(std::string_view type, std::string_view id, Ticks start, Ticks dur, std::string_view name,
                  std::string_view extra = "") {
  std::string e = el(type, id, start, dur, extra);
  e.replace(e.find(R"("name":"n")"), 10, "\"name\":\"" + std::string(name) + "\"");
  return e;
}

// Passes compared by shader and uniforms.
bool same_groups(const std::vector<compositor::EffectGroup>& a, const std::vector<compositor::EffectGroup>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                      [](const auto& p, const auto& q) { return p.shader == q.shader && p.uniforms == q.uniforms; });
  });
}

// The layer of the element with this id.
const FrameLayer& layer_of(const std::vector<FrameLayer>& layers, std::string_view id) {
  for (const auto& l : layers)
    if (l.element && l.element->id() == id) return l;
  ADD_FAILURE() << "no layer of " << id;
  static const FrameLayer kNone;
  return kNone;
}

TEST(FrameLayers, ActiveItemsWithSourceTimesAndFadedOpacity) {
  const std::string main = track("video", {
      // Reversed at twice the speed, fading in over its first 0.4 s, at half opacity.
      named("video", "v", 0, 1000000, "Clip [speed=2.000] [reversed] [fade_in=0.400]",
            R"("mediaId":"m","trimEnd":100000,"params":{"opacity":0.5})"),
      el("image", "i", 0, 1000000, R"("mediaId":"pic")"),
      el("text", "later", 2000000, 1000000),
  });
  const project_model::Project p = project(doc({scene("s", main)}, R"({"type":"color","color":"#123456"})"));
  auto plan = resolve_scene_frame(p, "s");
  ASSERT_TRUE(plan.ok());
  int asked = 0;
  const MediaPaths paths{{"m", "/m.mp4"}, {"pic", "/pic.png"}};
  FrameInputs in{&p, "s", &paths, 1920, 1080, [&](const std::string& path) {
                   ++asked;
                   EXPECT_EQ(path, "/m.mp4");
                   return MediaClock{10000000, 40000};
                 }};
  const std::vector<FrameLayer> layers = resolve_frame_layers(*plan, 200000, in);
  ASSERT_EQ(layers.size(), 3u);  // background, image, video (ties by id); the text starts later
  EXPECT_EQ(layers[0].item, 0u);
  EXPECT_EQ(layers[0].element, nullptr);
  EXPECT_EQ(layers[1].element->id(), "i");
  EXPECT_EQ(layers[1].source_time, std::nullopt);
  EXPECT_FLOAT_EQ(layers[1].opacity, 1.0f);
  EXPECT_EQ(layers[2].element->id(), "v");
  EXPECT_EQ(layers[2].local, 200000);
  // Span [0.1 s, 2.1 s) walked back from its last frame, two source ticks per tick.
  EXPECT_EQ(layers[2].source_time, 100000 + 2000000 - 40000 - 400000);
  EXPECT_FLOAT_EQ(layers[2].opacity, 0.5f * 0.5f);
  EXPECT_EQ(asked, 1);

  in.probe = nullptr;
  const std::vector<FrameLayer> late = resolve_frame_layers(*plan, 2500000, in);
  ASSERT_EQ(late.size(), 2u);
  EXPECT_EQ(late[1].element->id(), "later");
  EXPECT_EQ(late[1].local, 500000);
}

TEST(FrameLayers, BlurBackdropsFollowTheirOwnClip) {
  const std::string main = track("video", {
      el("video", "a", 0, 1000000, R"("mediaId":"m")"),
      el("video", "b", 1000000, 1000000, R"("mediaId":"m","trimStart":5000000,"freezeAtTicks":7000000)"),
  });
  const MediaPaths paths{{"m", "/m.mp4"}};
  for (const auto& [background, amount] : {std::pair{R"({"type":"blur","blurIntensity":4})", 4.0},
                                           std::pair{R"({"type":"blur","blurIntensity":-1})", 10.0}}) {
    const project_model::Project p = project(doc({scene("s", main)}, background));
    auto plan = resolve_scene_frame(p, "s");
    ASSERT_TRUE(plan.ok());
    const std::vector<FrameLayer> layers = resolve_frame_layers(*plan, 1500000, {&p, "s", &paths, 640, 360, nullptr});
    ASSERT_EQ(layers.size(), 2u);  // b's backdrop, then b
    EXPECT_TRUE(std::holds_alternative<plan_item::BlurBackground>(plan->items[layers[0].item]));
    EXPECT_EQ(layers[0].media_path, "/m.mp4");
    EXPECT_EQ(layers[0].source_time, 7000000);
    EXPECT_EQ(layers[1].source_time, 7000000);
    // The backdrop's blur at the size drawn, with the project's intensity.
    EXPECT_TRUE(same_groups(layers[0].effects, background_blur_passes(640, 360, amount))) << background;
    EXPECT_TRUE(layers[0].transitions.empty());
  }
}

// A picture file that moves is shown at its own time: the element's trim start plus its local
// time, for every kind that shows a picture and for a picture clip's blur backdrop.
TEST(FrameLayers, PicturesAreShownAtTheirTrimPlusTheirLocalTime) {
  const std::string main = track("video", {el("image", "i", 1000000, 2000000, R"("mediaId":"pic","trimStart":700000)")});
  const std::string over = track("video", {
      el("sticker", "s", 500000, 2000000, R"("stickerId":"pic","trimStart":300000)"),
      el("graphic", "g", 1000000, 2000000, R"("definitionId":"pic")"),
  });
  const project_model::Project p =
      project(doc({scene("s", main, {over})}, R"({"type":"blur","blurIntensity":5})"));
  auto plan = resolve_scene_frame(p, "s");
  ASSERT_TRUE(plan.ok());
  const MediaPaths paths{{"pic", "/pic.gif"}};
  const auto layers = resolve_frame_layers(*plan, 1250000, {&p, "s", &paths, 64, 36, nullptr});
  EXPECT_EQ(layer_of(layers, "s").picture_time, 300000 + 750000);
  EXPECT_EQ(layer_of(layers, "g").picture_time, 250000);
  int pictures_of_i = 0;
  for (const auto& l : layers)
    if (l.element && l.element->id() == "i") {
      EXPECT_EQ(l.picture_time, 700000 + 250000);  // the clip and its backdrop alike
      ++pictures_of_i;
    }
  EXPECT_EQ(pictures_of_i, 2);
}

TEST(FrameLayers, EachKindFindsItsFileByItsOwnRules) {
  const std::string main = track("video", {
      el("video", "v", 0, 1000, R"("mediaId":"mapped")"),
      el("image", "i", 0, 1000, R"("mediaId":"listed")"),
      el("video", "gone", 0, 1000, R"("mediaId":"nowhere")"),
      el("video", "bare", 0, 1000),
  });
  const std::string over = track("video", {
      el("sticker", "s", 0, 1000, R"("stickerId":"st")"),
      el("sticker", "s2", 0, 1000, R"("stickerId":"st2","params":{"url":"https://x/own"})"),
      el("graphic", "g", 0, 1000, R"("definitionId":"def")"),
      el("text", "t", 0, 1000),
      el("htmlcss", "h", 0, 1000, R"("htmlContent":"","cssContent":"")"),
  });
  const std::string assets_list =
      R"([{"id":"listed","localPath":"/listed.png"},{"id":"st","url":"https://x/st"},{"id":"st2","localPath":"/st2"},)"
      R"({"id":"def","localPath":"/def.svg"},{"id":"mapped","localPath":"/not-this.mp4"}])";
  const project_model::Project p = project(with_assets(doc({scene("s", main, {over})}), assets_list));
  auto plan = resolve_scene_frame(p, "s");
  ASSERT_TRUE(plan.ok());
  // The graphic's own id is in the map, before its definition's asset.
  const MediaPaths paths{{"mapped", "/mapped.mp4"}, {"g", "/g-by-id.svg"}};
  const auto layers = resolve_frame_layers(*plan, 0, {&p, "s", &paths, 64, 36, nullptr});
  struct Case {
    std::string_view id;
    std::optional<std::string> want;
  } cases[] = {
      {"v", "/mapped.mp4"},       {"i", "/listed.png"},  {"gone", std::nullopt}, {"bare", std::nullopt},
      {"s", "https://x/st"},      {"s2", "https://x/own"}, {"g", "/g-by-id.svg"},
      {"t", std::nullopt},        {"h", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(layer_of(layers, c.id).media_path, c.want) << c.id;
  // Without a project no asset is looked at; the map still is.
  const auto alone = resolve_frame_layers(*plan, 0, {nullptr, "s", &paths, 64, 36, nullptr});
  EXPECT_EQ(layer_of(alone, "v").media_path, "/mapped.mp4");
  EXPECT_EQ(layer_of(alone, "i").media_path, std::nullopt);
}

// Which mask each picture is drawn through is decided with the plan; the bitmap drawn from it at
// a placement is the one the element's masks give there.
TEST(FrameLayers, PicturesCarryTheirResolvedMask) {
  const std::string freeform =
      R"({"id":"f","type":"freeform","params":{"closed":true,"scale":0,"inverted":true,"path":[)"
      R"({"x":-0.3,"y":-0.3},{"x":0.3,"y":-0.3,"inX":-0.1},{"x":0,"y":0.3,"outY":0.2}]}})";
  const std::string main = track("video", {
      // A disabled rectangle is passed over for the ellipse after it.
      el("video", "v", 0, 1000000,
         R"("mediaId":"m","masks":[{"id":"r","type":"rectangle","params":{"enabled":false}},)"
         R"({"id":"e","type":"ellipse","params":{"width":0.5,"height":-1,"feather":2,"centerX":0.1,"rotation":30}}])"),
      // The params list stands in for an empty member.
      el("image", "i", 0, 1000000, R"("mediaId":"pic","params":{"masks":[{"id":"s","type":"split","params":{"feather":-3}}]})"),
      el("video", "open", 0, 1000000, R"("mediaId":"m","masks":[{"id":"o","type":"freeform","params":{"closed":false}}])"),
      el("video", "plain", 0, 1000000, R"("mediaId":"m")"),
  });
  const std::string over = track("video", {
      el("graphic", "g", 0, 1000000, R"("definitionId":"def","masks":[)" + freeform + "]"),
      el("sticker", "st", 0, 1000000, R"("stickerId":"x","params":{"masks":[{"id":"r","type":"rectangle"}]})"),
  });
  const project_model::Project p = project(doc({scene("s", main, {over})}));
  auto plan = resolve_scene_frame(p, "s");
  ASSERT_TRUE(plan.ok());
  const auto layers = resolve_frame_layers(*plan, 500000, {&p, "s", nullptr, 64, 36, nullptr});

  using K = MaskShape::Kind;
  MaskShape ellipse;
  ellipse.kind = K::Ellipse;
  ellipse.feather = 2, ellipse.center_x = 0.1f, ellipse.rotation = 30, ellipse.width = 0.5f, ellipse.height = 0.01f;
  MaskShape split;
  split.kind = K::Split;  // its feather is its own edge, never negative, and not the compositor's
  MaskShape drawn_freeform;
  drawn_freeform.kind = K::Freeform;
  drawn_freeform.inverted = true;
  drawn_freeform.scale = 0.01f;
  drawn_freeform.points = {{-0.3f, -0.3f}, {0.3f, -0.3f, -0.1f}, {0, 0.3f, 0, 0, 0, 0.2f}};
  struct Case {
    std::string_view id;
    std::optional<MaskShape> want;
  } cases[] = {{"v", ellipse}, {"i", split}, {"open", std::nullopt}, {"plain", std::nullopt},
               {"g", drawn_freeform}, {"st", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(layer_of(layers, c.id).mask, c.want) << c.id;

  LayerPlacement at;
  at.centerX = 30, at.centerY = 20, at.width = 40, at.height = 24, at.rotation = 15, at.flipX = true;
  for (std::string_view id : {"v", "g"}) {
    const auto& l = layer_of(layers, id);
    ASSERT_TRUE(l.mask) << id;
    const auto* el = l.element->visual();
    const auto& masks = el ? el->masks : std::get<project_model::GraphicElement>(l.element->kind).masks;
    auto direct = resolve_element_masks("k", masks, l.element->params(), at, 64, 36);
    ASSERT_TRUE(direct) << id;
    const ResolvedMask drawn = draw_mask("k", *l.mask, at, 64, 36);
    EXPECT_EQ(drawn.pixels, direct->pixels) << id;
    EXPECT_EQ(drawn.feather, direct->feather) << id;
    EXPECT_EQ(drawn.inverted, direct->inverted) << id;
  }
}

TEST(FrameLayers, RecordedTimingsAreNotProbed) {
  // A 3 s loop of a 1 s file: at 1.5 s it shows 0.5 s, whichever way the file's length is known.
  const std::string main = track("video", {el("video", "v", 0, 3000000, R"("mediaId":"m","loop":true)")});
  const std::string text = doc({scene("s", main)});
  const MediaPaths paths{{"m", "/m.mp4"}};
  struct Case {
    std::string_view assets;
    int probes;
  } cases[] = {
      {R"([{"id":"m","duration":1,"fps":10}])", 0},
      {R"([{"id":"m","duration":0},{"id":"m","duration":1}])", 1},  // the first entry records nothing
      {R"([])", 1},
  };
  for (const auto& c : cases) {
    const project_model::Project p = project(with_assets(text, c.assets));
    auto plan = resolve_scene_frame(p, "s");
    ASSERT_TRUE(plan.ok());
    int asked = 0;
    const auto probe = [&](const std::string& path) {
      ++asked;
      EXPECT_EQ(path, "/m.mp4");
      return MediaClock{1000000, 100000};
    };
    const auto layers = resolve_frame_layers(*plan, 1500000, {&p, "s", &paths, 64, 36, probe});
    EXPECT_EQ(layer_of(layers, "v").source_time, 500000) << c.assets;
    EXPECT_EQ(asked, c.probes) << c.assets;
  }
  // No file found: nothing is probed.
  const project_model::Project p = project(text);
  auto plan = resolve_scene_frame(p, "s");
  int asked = 0;
  resolve_frame_layers(*plan, 1500000, {&p, "s", nullptr, 64, 36, [&](const std::string&) {
                                          ++asked;
                                          return MediaClock{};
                                        }});
  EXPECT_EQ(asked, 0);
}

TEST(FrameLayers, PicturesCarryTransformBlendEffectsAndTransitions) {
  const std::string look = R"("params":{"transform.scaleX":2,"blendMode":"multiply"},"effects":[{"id":"fx","type":"blur"}])";
  const std::string main = track("video", {
      el("video", "a", 0, 2000000, std::string(R"("mediaId":"m",)") + look),
      // Overlaps a by 1 s: the automatic dissolve, half way at 1.5 s.
      el("video", "b", 1000000, 2000000, R"("mediaId":"m")"),
      // Its own wipe over its first second, half way at 1.5 s.
      el("image", "c", 1000000, 2000000, R"("mediaId":"m","transitions":[{"type":"wipe_left","duration":1}])"),
  });
  const std::string over = track("video", {
      el("sticker", "s", 0, 2000000, std::string(R"("stickerId":"st",)") + look),
      el("text", "t", 0, 2000000, R"("params":{"blendMode":"screen","transform.scaleX":3})"),
      el("htmlcss", "h", 0, 2000000, R"("htmlContent":"","cssContent":"","params":{"transform.positionX":7,"blendMode":"darken"})"),
      el("effect", "fx-on", 0, 2000000, R"("effectType":"invert")"),
      el("effect", "fx-off", 0, 2000000, R"("effectType":"no-such-effect")"),
  });
  const project_model::Project p = project(doc({scene("s", main, {over})}));
  auto plan = resolve_scene_frame(p, "s");
  ASSERT_TRUE(plan.ok());
  const FrameInputs in{&p, "s", nullptr, 960, 540, nullptr};
  const auto layers = resolve_frame_layers(*plan, 1500000, in);

  const FrameLayer& a = layer_of(layers, "a");
  EXPECT_FLOAT_EQ(a.transform.scaleX, 2.0f);
  EXPECT_EQ(a.blend_mode, 2);
  const auto& av = *a.element->visual();
  // The effects at the size drawn, not the canvas's.
  EXPECT_TRUE(same_groups(a.effects, effect_list(av.effects, av.animations, 1500000, 2000000, 960, 540)));
  EXPECT_FALSE(same_groups(a.effects, effect_list(av.effects, av.animations, 1500000, 2000000, 1920, 1080)));
  EXPECT_TRUE(a.transitions.empty());

  struct Shown {
    std::string_view id, shader;
  } shown[] = {{"b", "cross-dissolve"}, {"c", "wipe-left"}};
  for (const auto& s : shown) {
    const FrameLayer& l = layer_of(layers, s.id);
    ASSERT_EQ(l.transitions.size(), 1u) << s.id;
    EXPECT_EQ(l.transitions[0][0].shader, s.shader);
    EXPECT_NEAR(std::get<float>(l.transitions[0][0].uniforms.at("u_progress")), 0.5, 1e-6) << s.id;
  }
  // Without the project there are no tracks to resolve transitions against.
  const auto alone = resolve_frame_layers(*plan, 1500000, {nullptr, "s", nullptr, 960, 540, nullptr});
  EXPECT_TRUE(layer_of(alone, "b").transitions.empty());
  EXPECT_TRUE(layer_of(alone, "c").transitions.empty());

  const FrameLayer& s = layer_of(layers, "s");
  EXPECT_FLOAT_EQ(s.transform.scaleX, 2.0f);
  EXPECT_EQ(s.blend_mode, 2);
  EXPECT_TRUE(same_groups(s.effects, a.effects));
  // A text has no effects; it carries its transform like every picture, and an html page keeps its.
  const FrameLayer& t = layer_of(layers, "t");
  EXPECT_FLOAT_EQ(t.transform.scaleX, 3.0f);
  EXPECT_EQ(t.blend_mode, 5);
  EXPECT_TRUE(t.effects.empty());
  const FrameLayer& h = layer_of(layers, "h");
  EXPECT_FLOAT_EQ(h.transform.positionX, 7.0f);
  EXPECT_EQ(h.blend_mode, 1);
  EXPECT_TRUE(h.transitions.empty());
  // An effect element is one group, or nothing when its type names no effect.
  EXPECT_TRUE(same_groups(layer_of(layers, "fx-on").effects, {effect_uniforms("invert", {}, 960, 540)}));
  EXPECT_TRUE(layer_of(layers, "fx-off").effects.empty());
}

// A title's keys on each transform member place its box at every time, as they place every other
// kind: through the frame plan, turning and scaling about its position point.
TEST(FrameLayers, TitleKeysMoveScaleAndTurnItsBox) {
  auto keyed = [](std::string_view key, double from, double to) {
    return "\"" + std::string(key) + "\":{\"keys\":[{\"id\":\"a\",\"time\":0,\"value\":" + std::to_string(from) +
           "},{\"id\":\"b\",\"time\":1000000,\"value\":" + std::to_string(to) + "}]}";
  };
  struct Case {
    std::string keys;
    Ticks t;
    float cx, cy, w, h, rotation, skew_x;
  } cases[] = {
      // An empty text at 1080 lines: a 180 x 216 box centred on the position point.
      {keyed("transform.positionX", -100, 100), 0, 860, 540, 180, 216, 0, 0},
      {keyed("transform.positionX", -100, 100), 500000, 960, 540, 180, 216, 0, 0},
      {keyed("transform.positionX", -100, 100), 1000000, 1060, 540, 180, 216, 0, 0},
      {keyed("transform.positionX", -100, 100), 1500000, 1060, 540, 180, 216, 0, 0},  // held after the last key
      {keyed("transform.positionY", 50, -50), 250000, 960, 565, 180, 216, 0, 0},
      {keyed("transform.scaleX", 1, 3) + "," + keyed("transform.scaleY", 1, 2), 500000, 960, 540, 360, 324, 0, 0},
      {keyed("transform.rotate", 0, 90), 500000, 960, 540, 180, 216, 45, 0},
      {keyed("transform.skewX", 0, 20), 1000000, 960, 540, 180, 216, 0, 20},
      // Left-aligned, the box lies right of the point and turns about it: at 90 degrees below it.
      {keyed("transform.rotate", 0, 90), 1000000, 960, 540 + 90, 180, 216, 90, 0},
  };
  for (const auto& c : cases) {
    const bool left = c.keys.find("rotate") != std::string::npos && c.t == 1000000;
    const std::string text = el("text", "t", 0, 2000000,
                                std::string(R"("params":{"content":"")") + (left ? R"(,"textAlign":"left")" : "") +
                                    "},\"animations\":{" + c.keys + "}");
    const project_model::Project p = project(doc({scene("s", track("video", {}), {track("text", {text})})}));
    auto plan = resolve_scene_frame(p, "s");
    ASSERT_TRUE(plan.ok());
    const auto layers = resolve_frame_layers(*plan, c.t, {&p, "s", nullptr, 1920, 1080, nullptr});
    const FrameLayer& l = layer_of(layers, "t");
    const auto& params = std::get<project_model::TextElement>(l.element->kind).params;
    const LayerGeometry g = text_layer_geometry(1920, 1080, params, l.transform);
    const std::string at = c.keys + " at " + std::to_string(c.t);
    EXPECT_NEAR(g.centerX, c.cx, 1e-2) << at;
    EXPECT_NEAR(g.centerY, c.cy, 1e-2) << at;
    EXPECT_NEAR(g.width, c.w, 1e-2) << at;
    EXPECT_NEAR(g.height, c.h, 1e-2) << at;
    EXPECT_NEAR(g.rotation, c.rotation, 1e-3) << at;
    EXPECT_NEAR(g.skewX, c.skew_x, 1e-3) << at;
  }
  // Without keys the placement is the static one the parameters give.
  const ParamMap still = params(R"({"content":"","transform.positionX":30})");
  EXPECT_EQ(text_layer_geometry(1920, 1080, still), text_layer_geometry(1920, 1080, still, static_transform(still)));
}

}  // namespace
}  // namespace render_resolve
