// The table of element parameters: its rows as the page receives them, the renderer's defaults
// and words drawn from it, and a key it does not hold refused to any reader.
#include "render-resolve/param_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>

#include "jsonio/parse.h"
#include "render-resolve/audio_effects.h"
#include "render-resolve/element_params.h"
#include "support.h"

namespace render_resolve {
namespace {

using rr_test::params;

TEST(ElementParamTable, RowsAsTheCommandAnswersThem) {
  auto parsed = jsonio::parse_value(element_param_table_json());
  ASSERT_TRUE(parsed);
  const auto& rows = *parsed;
  ASSERT_TRUE(rows.is_array());
  ASSERT_EQ(rows.size(), element_param_table().size());
  std::set<std::string> keys;
  for (const auto& r : rows) {
    EXPECT_TRUE(keys.insert(r["key"].get<std::string>()).second) << "twice: " << r.dump();
    EXPECT_FALSE(r["kinds"].empty()) << r.dump();
    EXPECT_FALSE(r["label"].get<std::string>().empty()) << r.dump();
    if (r["type"] == "number") {
      const double def = r["default"].get<double>();
      if (r.contains("min")) {
        EXPECT_LE(r["min"].get<double>(), def) << r.dump();
      }
      if (r.contains("max")) {
        EXPECT_LE(def, r["max"].get<double>()) << r.dump();
      }
    }
    // A text's default is one of its words where it has words.
    if (r.contains("choices") && r.contains("default")) {
      auto words = r["choices"].get<std::vector<std::string>>();
      EXPECT_NE(std::find(words.begin(), words.end(), r["default"].get<std::string>()), words.end()) << r.dump();
    }
  }
  auto row = [&](std::string_view key) {
    for (const auto& r : rows)
      if (r["key"] == key) return r;
    ADD_FAILURE() << key << " is not in the answer";
    return jsonio::Value();
  };
  // A few rows whole: the mixer's gain, a title's size, a position nothing limits, a word list,
  // a switch and a text without a default.
  struct Case {
    std::string_view key, json;
  } cases[] = {
      {"volume", R"({"animated":true,"default":1,"key":"volume","kinds":["video","audio"],"label":"Volume","max":4,"min":0,"reader":"mixer","type":"number"})"},
      {"fontSize", R"({"animated":false,"default":15,"key":"fontSize","kinds":["text"],"label":"Size","max":1000,"min":0,"reader":"renderer","type":"number"})"},
      {"transform.positionX", R"({"animated":true,"default":0,"key":"transform.positionX","kinds":["video","image","text","sticker","graphic","htmlcss"],"label":"Position X","reader":"renderer","type":"number"})"},
      {"lineHeight", R"({"animated":false,"default":1.2,"key":"lineHeight","kinds":["text"],"label":"Line height","reader":"renderer","type":"number"})"},
      {"textAlign", R"({"animated":false,"choices":["left","center","right"],"default":"center","key":"textAlign","kinds":["text"],"label":"Alignment","reader":"renderer","type":"text"})"},
      {"muted", R"({"animated":false,"default":false,"key":"muted","kinds":["audio"],"label":"Muted","reader":"mixer","type":"boolean"})"},
      {"backgroundColor", R"({"animated":false,"key":"backgroundColor","kinds":["htmlcss"],"label":"Background colour","reader":"renderer","type":"text"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(row(c.key).dump(), c.json);
  EXPECT_EQ(rows[0]["key"], "volume");
  const ElementParam& pan = element_param("pan");
  EXPECT_EQ(pan.min, -1);
  EXPECT_EQ(pan.max, 1);
  EXPECT_TRUE(pan.kinds & param_kind::kVideo);
  EXPECT_FALSE(pan.kinds & param_kind::kImage);
  // The list of sound effects offers exactly the mixer's effects.
  std::vector<std::string> names;
  for (std::string_view n : audio_effect_names()) names.emplace_back(n);
  EXPECT_EQ(row("audioEffects")["choices"].get<std::vector<std::string>>(), names);
  EXPECT_EQ(param_kind_of("audio"), param_kind::kAudio);
  EXPECT_EQ(param_kind_of("Audio"), 0u);
}

// The renderer reads what the table says: a map without the keys gives each row's default, and
// the blend mode words are the compositor's modes in its numbering.
TEST(ElementParamTable, TheRenderersDefaultsAndWordsAreTheTables) {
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
  ASSERT_EQ(modes.size(), 17u);
  for (std::size_t i = 0; i < modes.size(); ++i) {
    jsonio::Value v{{"blendMode", std::string(modes[i])}};
    EXPECT_EQ(element_blend_mode(params(v.dump())), i) << modes[i];
  }
  EXPECT_EQ(modes[0], element_param("blendMode").text_def);
  EXPECT_EQ(modes[16], "luminosity");
}

TEST(ElementParamTable, AKeyNotInTheTableIsRefused) {
  EXPECT_THROW(element_param("gain"), std::logic_error);
  EXPECT_THROW(element_param("Volume"), std::logic_error);
  EXPECT_THROW(element_param("transform"), std::logic_error);
  EXPECT_FALSE(element_param_was_read("gain"));
  EXPECT_EQ(element_param("muted").type, ParamType::Boolean);
  EXPECT_TRUE(element_param_was_read("muted"));
}

}  // namespace
}  // namespace render_resolve
