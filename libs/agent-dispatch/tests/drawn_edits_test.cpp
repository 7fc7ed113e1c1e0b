// What the assistant's edits draw: places it names land where the renderer's own geometry puts
// the element's box, and a look or a keyframe that nothing draws is named in the answer instead
// of being answered as done.
#include <gtest/gtest.h>

#include "planned_edits_support.h"
#include "render-resolve/element_params.h"

using namespace agent_dispatch;
using namespace planned_edits_test;
using json::Value;

namespace {

constexpr std::uint32_t W = 64, H = 36;  // the fixture's canvas

// The parameters of an element, or of the title an addText edit makes.
project_model::FreeMap params_of(const Value& params) { return params.get<Value::object_t>(); }

struct Box {
  double left, top, right, bottom;
};
Box box_of(const render_resolve::LayerGeometry& g) {
  return {g.centerX - g.width / 2, g.centerY - g.height / 2, g.centerX + g.width / 2, g.centerY + g.height / 2};
}
// A title's box, as the renderer places it.
Box title_box(const Value& params) { return box_of(render_resolve::text_layer_geometry(W, H, params_of(params))); }
// A picture's box for a media of the size given (the renderer fits it to the canvas first).
Box picture_box(const Value& params, std::uint32_t media_w, std::uint32_t media_h) {
  return box_of(render_resolve::fit_layer_geometry(W, H, media_w, media_h, render_resolve::static_transform(params_of(params))));
}
::testing::AssertionResult inside(const Box& b, double left, double top, double right, double bottom) {
  if (b.left >= left && b.top >= top && b.right <= right && b.bottom <= bottom) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "box " << b.left << "," << b.top << " - " << b.right << "," << b.bottom << " not inside "
                                       << left << "," << top << " - " << right << "," << bottom;
}

Value edits(const json::Result<std::string>& r) {
  EXPECT_TRUE(r) << (r ? "" : r.error());
  return r ? parse(*r) : Value();
}

}  // namespace

// A clip put by words sits against those sides with a margin, in canvas pixels; its box at its
// scale is inside the picture whatever its media's shape. One that fills the picture at its size
// is refused rather than moved nowhere.
TEST(DrawnEdits, WordsPlaceAPictureAgainstTheirSides) {
  struct Case {
    const char* words;
    double left, top, right, bottom;  // where the box must lie
  };
  const Case cases[] = {
      {"top right", W / 2.0, 0, W, H / 2.0},     {"bottom-left corner", 0, H / 2.0, W / 2.0, H},
      {"Top", 0, 0, W, H / 2.0},                 {"centre", W / 4.0, H / 4.0, W * 0.75, H * 0.75},
      {"lower right", W / 2.0, H / 2.0, W, H},
  };
  for (const Case& c : cases) {
    Editor ed;
    ASSERT_EQ(ed.apply(edits_of(dispatch("set_scale", R"({"scale":0.25})", "v2"), ed.project)), "");
    const std::string args = Value{{"position", c.words}}.dump();
    ASSERT_EQ(ed.apply(edits_of(dispatch("set_position", args.c_str(), "v2"), ed.project)), "") << c.words;
    const Value params = ed.element("v2")["params"];
    for (const auto& [mw, mh] : {std::pair{64u, 36u}, std::pair{64u, 64u}, std::pair{128u, 32u}, std::pair{20u, 60u}}) {
      EXPECT_TRUE(inside(picture_box(params, mw, mh), c.left, c.top, c.right, c.bottom)) << c.words << " " << mw << "x" << mh;
      EXPECT_TRUE(inside(picture_box(params, mw, mh), 1, 1, W - 1, H - 1)) << c.words << ": a margin is kept";
    }
  }
  // The picture flush in its corner when it is as wide as the canvas at its scale.
  Editor ed;
  ASSERT_EQ(ed.apply(edits_of(dispatch("set_scale", R"({"scale":0.25})", "v2"), ed.project)), "");
  ASSERT_EQ(ed.apply(edits_of(dispatch("set_position", R"({"position":"top right"})", "v2"), ed.project)), "");
  const Box b = picture_box(ed.element("v2")["params"], 64, 36);
  EXPECT_NEAR(W - b.right, b.top, 1e-3) << "the same margin on both sides";
  EXPECT_GT(b.top, 0.5);
  // At its full size it fills the picture and has no corner to go to: it goes there at a quarter
  // of the picture's size, inside the corner.
  {
    Editor full;
    ASSERT_EQ(full.apply(edits_of(dispatch("set_position", R"({"position":"top right"})", "v1"), full.project)), "");
    const Box f = picture_box(full.element("v1")["params"], 64, 36);
    EXPECT_NEAR(f.right - f.left, W / 4, 1e-3);
    EXPECT_NEAR(W - f.right, f.top, 1e-3);
    EXPECT_GT(f.top, 0.5);
  }
  // Numbers and other words are the caller's own: pixels, and a time.
  EXPECT_EQ(edits(edits_of(dispatch("set_position", R"({"x":12,"y":-5})", "v1"), fixture()))["edits"][0]["payload"]["updates"][0]["params"],
            parse(R"({"transform.positionX":12.0,"transform.positionY":-5.0})"));
  EXPECT_EQ(summary(edits_of(dispatch("set_position", R"({"position":"0:01"})", "v1"), fixture())), "edits:moveElements");
}

// A title put by words keeps its whole box inside the picture, against the sides they name.
TEST(DrawnEdits, WordsPlaceATitleByItsBox) {
  Editor ed;
  ASSERT_EQ(ed.apply(edits_of(dispatch("set_position", R"({"position":"bottom left"})", "t1"), ed.project)), "");
  const Box b = title_box(ed.element("t1")["params"]);
  EXPECT_TRUE(inside(b, 1, H / 2.0, W / 2.0, H - 1));
  EXPECT_NEAR(b.left, H - b.bottom, 1e-3) << "against both sides by the same margin";
}

// add_text at the top, the centre or the bottom: the plan keeps its fraction of the canvas and the
// title lands in that third of the picture, in pixels. A number the caller gives is its own.
TEST(DrawnEdits, TitlesAddedByAPlaceWordLandInThatThird) {
  struct Case {
    const char* args;
    double planned;
    double top, bottom;
  };
  const Case cases[] = {
      {R"({"text":"Hello","position":"top"})", -0.35, 0, H / 3.0},
      {R"({"text":"Hello","position":"Bottom"})", 0.35, H * 2 / 3.0, H},
      {R"({"text":"Hello","position":"center"})", 0, H / 3.0, H * 2 / 3.0},
      // A tall title at the top is moved down just enough to show whole.
      {R"({"text":"Big\nwords","position":"top","fontSize":25})", -0.35, 1, H - 1},
  };
  for (const Case& c : cases) {
    const Value planned = dispatch("add_text", c.args);
    EXPECT_EQ(planned["payload"]["style"]["transform.positionY"], c.planned) << c.args;
    const Value made = edits(edits_of(planned, fixture()))["edits"][0]["payload"];
    Value params = made["style"];
    params["content"] = made["content"];
    EXPECT_TRUE(inside(title_box(params), 0, c.top, W, c.bottom)) << c.args;
  }
  const Value own = dispatch("add_text", R"({"text":"Hi","position":"top","style":{"transform.positionY":0.1}})");
  EXPECT_EQ(edits(edits_of(own, fixture()))["edits"][0]["payload"]["style"]["transform.positionY"], 0.1);
}

// Looks a title is not drawn with are left out of the edit and named in the answer; what is drawn
// is applied beside them, and a call of nothing but such looks is refused.
TEST(DrawnEdits, LooksTitlesAreNotDrawnWithAreNamedNotDone) {
  const Value added = edits(edits_of(
      dispatch("add_text", R"({"text":"Sale","fontWeight":"bold","letterSpacing":2,"strokeWidth":3,"textColor":"#ff0000","fontSize":30})"),
      fixture()));
  EXPECT_EQ(added["edits"][0]["payload"]["style"], parse(R"({"color":"#ff0000","fontSize":30})"));
  EXPECT_EQ(added["page"], parse(R"({"action":"note","text":"The font weight, letter spacing and outline width were not applied, as titles here are drawn without them."})"));
  EXPECT_TRUE(edits(edits_of(dispatch("add_text", R"({"text":"Sale","color":"#00ff00"})"), fixture()))["page"].is_null());

  auto style = [](const char* params) {
    return Value{{"kind", "timelinePref"}, {"action_type", "set_text_style"}, {"element_id", "t1"}, {"params", parse(params)}};
  };
  Editor ed;
  const auto r = edits_of(style(R"({"color":"#ff0000","strokeColor":"#000000","backgroundColor":"#ffffff","lineHeight":1.5})"), ed.project);
  EXPECT_EQ(edits(r)["page"]["text"], "The outline colour and background colour were not applied, as titles here are drawn without them.");
  ASSERT_EQ(ed.apply(r), "");
  EXPECT_EQ(ed.element("t1")["params"], parse(R"({"content":"Hi","color":"#ff0000","lineHeight":1.5})"));
  EXPECT_EQ(summary(edits_of(style(R"({"fontWeight":"bold"})"), fixture())),
            "cannot carry out timelinePref: the font weight was not applied, as titles here are drawn without it");
}

// A keyframe under a path nothing reads is refused with the paths that key the element; the
// renderer's own paths and the numbers of the element's effects are keyed.
TEST(DrawnEdits, KeyframesOnlyUnderPathsSomethingReads) {
  auto key = [](const char* element, const char* path) {
    return Value{{"kind", "applyKeyframe"}, {"element_id", element}, {"property_path", path}, {"time_ticks", 500000}, {"value", 45}};
  };
  EXPECT_EQ(summary(edits_of(key("v1", "transform.rotate"), fixture())), "edits:addKeyframe");
  EXPECT_EQ(summary(edits_of(key("a1", "volume"), fixture())), "edits:addKeyframe");
  const std::string refused = summary(edits_of(key("v1", "transform.rotation"), fixture()));
  EXPECT_EQ(refused.rfind("cannot carry out applyKeyframe: nothing reads transform.rotation on v1, so a keyframe there would change "
                          "nothing; its keyframes go under volume, opacity, transform.positionX",
                          0),
            0u)
      << refused;
  EXPECT_NE(refused.find("transform.rotate,"), std::string::npos) << refused;
  EXPECT_EQ(summary(edits_of(key("t1", "volume"), fixture())).rfind("cannot carry out applyKeyframe: nothing reads volume on t1", 0), 0u);
  EXPECT_EQ(summary(edits_of(key("a1", "opacity"), fixture())).rfind("cannot carry out applyKeyframe: nothing reads opacity on a1", 0), 0u);
  Value project = fixture();
  project["scenes"][0]["tracks"]["main"]["elements"][0]["effects"] =
      parse(R"([{"id":"fx1","type":"blur","params":{"radius":4},"enabled":true}])");
  EXPECT_EQ(summary(edits_of(key("v1", "effects.fx1.params.radius"), project)), "edits:addKeyframe");
  for (const char* path : {"effects.fx1.params.size", "effects.fx2.params.radius", "effects.fx1.radius"})
    EXPECT_EQ(summary(edits_of(key("v1", path), project)).rfind("cannot carry out applyKeyframe: nothing reads", 0), 0u) << path;
}
