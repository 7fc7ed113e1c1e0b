/*
 * Pins how an element's flat parameter map becomes the values it is drawn with: opacity,
 * transform, colours, blend mode, media source and mask. JSON literals go through the support
 * helpers into maps, animations, assets or masks, and the resolving functions are then called on
 * them directly, with no shared fixture or state. A value of the wrong JSON type generally gives
 * the default instead of being converted. Geometry is tested on top of that, first for fitted
 * pictures and then for estimated text boxes. The last test ties the defaults and blend words to
 * the shared parameter table, so a change on one side alone fails here.
 */
#include "render-resolve/element_params.h"

#include <gtest/gtest.h>

#include "element-params/param_table.h"
#include "support.h"

namespace render_resolve {
namespace {

using rr_test::anims;
using rr_test::params;
using element_params::element_param;

// The fallback 99 equals no number stored in the map, so a result of 99 proves the entry was
// refused or absent.
TEST(ParamNumber, OnlyJsonNumbersCount) {
  // The dotted key is one literal name in a flat map. The nested object holds 9 under the same
  // path, so reading 4 shows that paths are not walked.
  auto p = params(R"({"i":7,"n":-3,"f":0.5,"s":"0.5","b":true,"z":null,"a":[1],"o":{"x":1},
                      "transform.positionX":4,"transform":{"positionX":9}})");
  struct Case {
    std::string_view key;
    float want;
  } cases[] = {{"i", 7}, {"n", -3}, {"f", 0.5f}, {"s", 99}, {"b", 99}, {"z", 99},
               {"a", 99}, {"o", 99}, {"missing", 99}, {"transform.positionX", 4}};
  for (const auto& c : cases) EXPECT_EQ(param_number(p, c.key, 99), c.want) << c.key;
  // The text reader is just as strict the other way: the number 7 under "i" is not turned into
  // text and gives the fallback.
  EXPECT_EQ(param_string(p, "s", "d"), "0.5");
  EXPECT_EQ(param_string(p, "i", "d"), "d");
}

TEST(ElementParams, EmptyMapGivesEveryDefault) {
  ParamMap empty;
  EXPECT_EQ(element_opacity(empty, std::nullopt, 0), 1.0f);
  EXPECT_EQ(element_transform(empty, std::nullopt, 0), ElementTransform{});
  // Equality with a default-constructed transform would still hold if both sides changed together,
  // so a few defaults are also pinned as plain numbers.
  ElementTransform x = element_transform(empty, std::nullopt, 0);
  EXPECT_EQ(x.scaleX, 1);
  EXPECT_EQ(x.anchorX, 0.5f);
  EXPECT_FALSE(x.cornerPin);
  EXPECT_EQ(element_color(empty), (Color{1, 1, 1, 1}));
  EXPECT_EQ(element_background_color(empty), (Color{0.39f, 0.40f, 0.95f, 0.35f}));
  EXPECT_EQ(element_blend_mode(empty), 0);
}

TEST(ElementParams, OpacityIsNotParsedNorClamped) {
  EXPECT_EQ(element_opacity(params(R"({"opacity":"0.5"})"), std::nullopt, 0), 1.0f);
  EXPECT_EQ(element_opacity(params(R"({"opacity":2})"), std::nullopt, 0), 2.0f);
  // The keys run from 0 at time 0 to 1 at time 100, so time 50 gives 0.5. The animated value
  // replaces the parameter's 2 and is not multiplied with it.
  auto a = anims(R"({"opacity":{"keys":[{"id":"a","time":0,"value":0},{"id":"b","time":100,"value":1}]}})");
  EXPECT_EQ(element_opacity(params(R"({"opacity":2})"), a, 50), 0.5f);
}

TEST(ElementTransform, CornerPinOnlyForTheBooleanTrue) {
  EXPECT_FALSE(element_transform(params(R"({"transform.cornerPin.enabled":"true"})"), std::nullopt, 0).cornerPin);
  EXPECT_FALSE(element_transform(params(R"({"transform.cornerPin.enabled":1})"), std::nullopt, 0).cornerPin);
  auto pin = element_transform(params(R"({"transform.cornerPin.enabled":true})"), std::nullopt, 0).cornerPin;
  // Stops the test here when the pin is absent, because the next line dereferences the optional.
  ASSERT_TRUE(pin);
  // With no corner values given, the pin is the unit square as x, y pairs: (0,0), (1,0), (0,1),
  // (1,1).
  EXPECT_EQ(*pin, (CornerPin{0, 0, 1, 0, 0, 1, 1, 1}));
}

TEST(ElementTransform, AnimatesEveryFieldUnderItsKey) {
  auto p = params(R"({"transform.positionX":10,"transform.cornerPin.enabled":true,"transform.cornerPin.brY":0.5})");
  // Each channel overrides a different source: positionX is half way from 0 to 100 at time 5, not
  // the parameter's 10; the single brY key holds 0.25 over the parameter's 0.5; anchorY gives 0
  // over the default 0.5.
  auto a = anims(R"({"transform.positionX":{"keys":[{"id":"a","time":0,"value":0},{"id":"b","time":10,"value":100}]},
                     "transform.cornerPin.brY":{"keys":[{"id":"c","time":0,"value":0.25}]},
                     "transform.anchorY":{"keys":[{"id":"d","time":0,"value":0}]}})");
  ElementTransform x = element_transform(p, a, 5);
  EXPECT_EQ(x.positionX, 50);
  EXPECT_EQ(x.anchorY, 0);
  EXPECT_EQ(x.cornerPin->brY, 0.25f);
  // Without a pin the corner channels are not read and the pin stays absent.
  EXPECT_FALSE(element_transform(params("{}"), a, 5).cornerPin);
}

TEST(FitLayerGeometry, FitsScalesTurnsAboutTheAnchor) {
  ElementTransform x;
  // A portrait source in a landscape canvas is limited by height: the scale is min(1920/1080,
  // 1080/1920) = 0.5625, so the width is 1080 * 0.5625 = 607.5.
  LayerGeometry g = fit_layer_geometry(1920, 1080, 1080, 1920, x);
  EXPECT_FLOAT_EQ(g.width, 607.5f);
  EXPECT_FLOAT_EQ(g.height, 1080);
  EXPECT_FLOAT_EQ(g.centerX, 960);
  EXPECT_FLOAT_EQ(g.centerY, 540);

  // A negative scale comes out as a flip flag with a positive width, so users of the geometry must
  // apply flipX and cannot expect the sign in the size.
  x.scaleX = -1;
  g = fit_layer_geometry(1920, 1080, 1920, 1080, x);
  EXPECT_TRUE(g.flipX);
  EXPECT_FALSE(g.flipY);
  EXPECT_FLOAT_EQ(g.width, 1920);

  // Anchor at the top-left corner, scale 2: that corner stays where it was (0, 0) and the
  // layer grows right and down.
  ElementTransform a;
  a.anchorX = a.anchorY = 0;
  a.scaleX = a.scaleY = 2;
  g = fit_layer_geometry(1920, 1080, 1920, 1080, a);
  EXPECT_FLOAT_EQ(g.centerX - g.width / 2, 0);
  EXPECT_FLOAT_EQ(g.centerY - g.height / 2, 0);
  EXPECT_FLOAT_EQ(g.width, 3840);

  // Rotating 90 degrees about the top-left anchor swings the centre below the anchor.
  a.scaleX = a.scaleY = 1;
  a.rotate = 90;
  g = fit_layer_geometry(1920, 1080, 1920, 1080, a);
  // The centre lies (960, 540) from the anchor before turning. With y pointing down, 90 degrees
  // maps (x, y) to (-y, x), which gives (-540, 960).
  EXPECT_NEAR(g.centerX, 0 - 540, 1e-2);
  EXPECT_NEAR(g.centerY, 0 + 960, 1e-2);
  EXPECT_EQ(g.rotation, 90);

  // A source of 0 counts as 1.
  g = fit_layer_geometry(100, 50, 0, 0, ElementTransform{});
  // The 1 x 1 source scales by min(100, 50) = 50, so it becomes a square as high as the canvas.
  EXPECT_FLOAT_EQ(g.width, 50);
  EXPECT_FLOAT_EQ(g.height, 50);
}

// At 1080 lines the default font size of 15 is drawn at 180 and each line is 1.2 * 180 = 216 high.
// Width is 0.55 * 180 = 99 per character, so "ab" gives 198, and the trailing newline adds a
// second line for 432. Empty text still gets a width of 180 and one line.
TEST(TextLayerGeometry, EstimatesTheBox) {
  struct Case {
    std::string_view params;
    float w, h;
  } cases[] = {
      {R"({"content":"ab\n"})", 198, 432},
      {R"({"content":""})", 180, 216},
      {R"({})", 0.55f * 180 * 4, 216},             // "Text"
      {R"({"content":"é€"})", 198, 216},           // two scalar values, five bytes
      {R"({"content":"abc\r"})", 0.55f * 180 * 4, 216},  // the carriage return counts
  };
  for (const auto& c : cases) {
    LayerGeometry g = text_layer_geometry(1920, 1080, params(c.params));
    EXPECT_NEAR(g.width, c.w, 1e-3) << c.params;
    EXPECT_NEAR(g.height, c.h, 1e-3) << c.params;
    EXPECT_FLOAT_EQ(g.centerX, 960) << c.params;
  }
  // Alignment is exact: "left" puts the box right of the position point, "Left" centres.
  EXPECT_FLOAT_EQ(text_layer_geometry(1920, 1080, params(R"({"content":"","textAlign":"left"})")).centerX, 960 + 90);
  // The position point is the box's right edge here, so the centre moves left by half of the 180
  // width.
  EXPECT_FLOAT_EQ(text_layer_geometry(1920, 1080, params(R"({"content":"","textAlign":"right"})")).centerX, 960 - 90);
  EXPECT_FLOAT_EQ(text_layer_geometry(1920, 1080, params(R"({"content":"","textAlign":"Left"})")).centerX, 960);
}

TEST(TextLayerGeometry, BackgroundBoxUnlessExactlyTransparent) {
  // The braces are left off so that each case can append its own members, which is why every extra
  // starts with a comma.
  const std::string base = R"("content":"","background.enabled":true)";
  auto size = [&](std::string_view extra) {
    return text_layer_geometry(1920, 1080, params("{" + base + std::string(extra) + "}"));
  };
  LayerGeometry plain = size(R"(,"background.color":"transparent")");
  EXPECT_FLOAT_EQ(plain.width, 180);
  // Only the lower-case word suppresses the box. Any other spelling counts as a background, which
  // adds 30 on each side and 42 above and below.
  LayerGeometry boxed = size(R"(,"background.color":"TRANSPARENT")");
  EXPECT_FLOAT_EQ(boxed.width, 180 + 60);
  EXPECT_FLOAT_EQ(boxed.height, 216 + 84);
  // An offset moves the background and so the union's centre.
  LayerGeometry moved = size(R"(,"background.offsetX":100)");
  // Text box -90..90, background -20..220: the union is -90..220.
  EXPECT_FLOAT_EQ(moved.width, 310);
  // The middle of -90..220 is 65, measured from the position point at 960.
  EXPECT_FLOAT_EQ(moved.centerX, 960 + 65);
  // "background.enabled" must be the boolean.
  EXPECT_FLOAT_EQ(text_layer_geometry(1920, 1080, params(R"({"content":"","background.enabled":1})")).width, 180);
}

// Failures differ by kind. A wrong length such as "#f00" gives white, while a bad colour pair in a
// well-sized text gives 0 for that channel and a bad alpha pair leaves alpha at 1. "transparent"
// is matched exactly, and one leading "#" at most is accepted.
TEST(ParseHexColor, Forms) {
  struct Case {
    std::string_view text;
    Color want;
  } cases[] = {
      {"#ff000080", {1, 0, 0, 128 / 255.0f}}, {"#ff0000", {1, 0, 0, 1}}, {"ff0000", {1, 0, 0, 1}},
      {"#FF00aa", {1, 0, 170 / 255.0f, 1}},  {"#f00", {1, 1, 1, 1}},   {"#gg0000", {0, 0, 0, 1}},
      {"#ff0000zz", {1, 0, 0, 1}},           {"", {1, 1, 1, 1}},       {"transparent", {0, 0, 0, 0}},
      {"Transparent", {1, 1, 1, 1}},         {"##ff0000", {1, 1, 1, 1}},
      // As every other colour of a frame: "+" and one digit is that digit.
      {"#+f+f+f", {15 / 255.0f, 15 / 255.0f, 15 / 255.0f, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_hex_color(c.text), c.want) << c.text;
}

TEST(ElementColours, BackgroundColourPrecedence) {
  const Color kDefault{0.39f, 0.40f, 0.95f, 0.35f};
  EXPECT_EQ(element_background_color(params(R"({"backgroundColor":""})")), (Color{1, 1, 1, 1}));
  // "color" is consulted only when "backgroundColor" is absent. A present value of the wrong type
  // goes straight to the default and does not fall through to the red.
  EXPECT_EQ(element_background_color(params(R"({"backgroundColor":5,"color":"#ff0000"})")), kDefault);
  EXPECT_EQ(element_background_color(params(R"({"color":"#00ff00"})")), (Color{0, 1, 0, 1}));
  EXPECT_EQ(element_background_color(params(R"({"color":null})")), kDefault);
  EXPECT_EQ(element_color(params(R"({"color":7})")), (Color{1, 1, 1, 1}));
  EXPECT_EQ(element_color(params(R"({"color":"#000000"})")), (Color{0, 0, 0, 1}));
}

// A number is not taken as a mode index: 3 gives mode 0, as an unknown or differently cased name
// does.
TEST(ElementBlendMode, ExactNames) {
  struct Case {
    std::string_view params;
    int want;
  } cases[] = {{R"({"blendMode":"Multiply"})", 0}, {R"({"blendMode":"multiply"})", 2},
               {R"({"blendMode":"plus-lighter"})", 6}, {R"({"blendMode":"luminosity"})", 16},
               {R"({"blendMode":"color"})", 15}, {R"({"blendMode":3})", 0}};
  for (const auto& c : cases) EXPECT_EQ(element_blend_mode(params(c.params)), c.want) << c.params;
}

TEST(ElementMediaSource, FirstHitWins) {
  const std::map<std::string, std::string, std::less<>> paths{{"m1", "/media/one.mp4"}};
  const std::vector<std::string> cands{"m0", "m1"};
  // The leading 7 checks that list entries which are not objects are passed over.
  auto project = rr_test::assets(R"([7,{"id":"m0"},{"id":"m0","url":"https://x/m0"},
                                    {"id":"m1","localPath":""}])");
  // The path map is tried for every candidate before the element's own url: m0 is not in the map,
  // yet m1's path still wins over "u".
  EXPECT_EQ(element_media_source(cands, params(R"({"url":"u"})"), paths, project), "/media/one.mp4");
  EXPECT_EQ(element_media_source(cands, params(R"({"url":"u"})"), {}, project), "u");
  // An empty url falls through; m0's first entry has neither path nor url, its second a url.
  EXPECT_EQ(element_media_source(cands, params(R"({"url":""})"), {}, project), "https://x/m0");
  const std::vector<std::string> only_m1{"m1"};
  EXPECT_EQ(element_media_source(only_m1, {}, {}, project), "");  // an empty localPath counts
  // Finding nothing is nullopt, which callers must keep apart from the empty text found just
  // above.
  EXPECT_EQ(element_media_source(only_m1, {}, {}, {}), std::nullopt);
  // A "localPath" that is not a text gives way to the same entry's url; a "local_path" is not read.
  auto odd = rr_test::assets(R"([{"id":"m1","localPath":5,"url":"https://x/m1"},{"id":"m1","local_path":"/lp"}])");
  EXPECT_EQ(element_media_source(only_m1, {}, {}, odd), "https://x/m1");
  EXPECT_EQ(element_media_source(only_m1, {}, {}, rr_test::assets(R"([{"id":"m1","local_path":"/lp"}])")),
            std::nullopt);
}

// A freeform mask needs "closed" to be the boolean true, so 1 or a missing value skips it.
// "enabled" works the other way round: only the boolean false disables, so the text "false" leaves
// the mask active.
TEST(FirstActiveMask, KnownKindsEnabledAndClosed) {
  struct Case {
    std::string_view masks;
    std::string_view want;  // id, or empty for none
  } cases[] = {
      {R"([{"id":"a","type":"rectangle","params":{"enabled":false}},{"id":"b","type":"ellipse"}])", "b"},
      {R"([{"id":"a","type":"freeform"},{"id":"b","type":"rectangle"}])", "b"},
      {R"([{"id":"a","type":"freeform","params":{"closed":1}},{"id":"b","type":"split"}])", "b"},
      {R"([{"id":"a","type":"freeform","params":{"closed":true}}])", "a"},
      {R"([{"id":"a","type":"circle"},{"id":"b","type":"ellipse"}])", "b"},
      {R"([{"id":"a","type":"Ellipse"}])", ""},
      {R"([{"id":"a","type":"ellipse","params":{"enabled":"false"}}])", "a"},
      {R"([])", ""},
  };
  for (const auto& c : cases) {
    auto m = rr_test::masks(c.masks);
    // The result is a pointer, not a copy, and is null when no mask qualifies, so the list stays
    // in m while it is read.
    const ElementMask* got = first_active_mask(m);
    EXPECT_EQ(got ? got->id : "", c.want) << c.masks;
  }
}

// The renderer reads what the table says: a map without the keys gives each row's default, and
// the blend mode words are the compositor's modes in its numbering.
TEST(ElementParamTable, TheRenderersDefaultsAndWordsAreTheTables) {
  // The map is not empty but holds none of the keys, so the defaults are reached by failed
  // lookups.
  const ParamMap other = params(R"({"unrelated":1})");
  const ElementTransform x = static_transform(other);
  struct Field {
    std::string_view key;
    float value;
  } fields[] = {{"transform.positionX", x.positionX}, {"transform.positionY", x.positionY},
                {"transform.scaleX", x.scaleX},       {"transform.scaleY", x.scaleY},
                {"transform.rotate", x.rotate},       {"transform.skewX", x.skewX},
                {"transform.skewY", x.skewY},         {"transform.anchorX", x.anchorX},
                {"transform.anchorY", x.anchorY}};
  for (const Field& f : fields) EXPECT_EQ(f.value, static_cast<float>(element_param(f.key).def)) << f.key;
  EXPECT_EQ(static_cast<float>(element_param("opacity").def), element_opacity(other, std::nullopt, 0));
  // A title of the default size, line height and alignment is placed as one that states them.
  const auto stated = params(R"({"content":"Text","fontSize":15,"lineHeight":1.2,"textAlign":"center"})");
  EXPECT_EQ(text_layer_geometry(1920, 1080, other), text_layer_geometry(1920, 1080, stated));
  EXPECT_EQ(element_color(other), parse_hex_color(element_param("color").text_def));

  const auto& modes = element_param("blendMode").choices;
  // Must stop the test on a mismatch, since modes[16] is read below.
  ASSERT_EQ(modes.size(), 17u);
  for (std::size_t i = 0; i < modes.size(); ++i) {
    // Building and dumping a JSON value sends each table word through the same parsing as a real
    // element. Its place in the table must equal the mode number, so reordering the words breaks
    // this.
    json::Value v{{"blendMode", std::string(modes[i])}};
    EXPECT_EQ(element_blend_mode(params(v.dump())), i) << modes[i];
  }
  EXPECT_EQ(modes[0], element_param("blendMode").text_def);
  EXPECT_EQ(modes[16], "luminosity");
}

}  // namespace
}  // namespace render_resolve
