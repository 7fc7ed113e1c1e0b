// The table of element parameters: its rows as the page receives them, and a key it does not
// hold refused to any reader.
#include "element-params/param_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>

#include "element-params/audio_effects.h"
#include "json/parse.h"

namespace element_params {
namespace {

// Parses the command's JSON back and checks it in three steps: rules that hold for every row, a
// few rows compared as whole text, then the C++ lookups beside the same data.
TEST(ElementParamTable, RowsAsTheCommandAnswersThem) {
  auto parsed = json::parse_value(element_param_table_json());
  ASSERT_TRUE(parsed);
  const auto& rows = *parsed;
  ASSERT_TRUE(rows.is_array());
  ASSERT_EQ(rows.size(), element_param_table().size());
  std::set<std::string> keys;
  for (const auto& r : rows) {
    // insert reports false in second when the key is already in the set, which is how a duplicate
    // row shows up.
    EXPECT_TRUE(keys.insert(r["key"].get<std::string>()).second) << "twice: " << r.dump();
    EXPECT_FALSE(r["kinds"].empty()) << r.dump();
    EXPECT_FALSE(r["label"].get<std::string>().empty()) << r.dump();
    if (r["type"] == "number") {
      const double def = r["default"].get<double>();
      // An unbounded side is left out of the JSON, so each bound is compared only when present; a
      // row with neither, such as "lineHeight", passes with any default.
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
      // For "textAlign" this finds "center" among left, center and right. "audioEffects" has
      // choices but no default, so it never gets here.
      EXPECT_NE(std::find(words.begin(), words.end(), r["default"].get<std::string>()), words.end()) << r.dump();
    }
  }
  auto row = [&](std::string_view key) {
    for (const auto& r : rows)
      if (r["key"] == key) return r;
    // ADD_FAILURE records the failure without leaving the lambda, so a value must still be
    // returned; the null one lets the remaining cases run.
    ADD_FAILURE() << key << " is not in the answer";
    return json::Value();
  };
  // A few rows whole: the mixer's gain, a title's size, a position nothing limits, a word list,
  // a switch and a text without a default.
  struct Case {
    // Compared with the dump of the parsed row, so the keys stand in alphabetical order here,
    // although the table's writer puts "key" first.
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
  // The kinds are bits: pan carries video and audio, 1 | 2 = 3, so the test with 1 is non-zero and
  // the one with kImage, 4, is zero.
  EXPECT_TRUE(pan.kinds & param_kind::kVideo);
  EXPECT_FALSE(pan.kinds & param_kind::kImage);
  // The list of sound effects offers exactly the mixer's effects.
  std::vector<std::string> names;
  for (std::string_view n : audio_effect_names()) names.emplace_back(n);
  // Vector equality also checks the order of the names.
  EXPECT_EQ(row("audioEffects")["choices"].get<std::vector<std::string>>(), names);
  EXPECT_EQ(param_kind_of("audio"), param_kind::kAudio);
  EXPECT_EQ(param_kind_of("Audio"), 0u);
}

TEST(ElementParamTable, AKeyNotInTheTableIsRefused) {
  EXPECT_THROW(element_param("gain"), std::logic_error);
  EXPECT_THROW(element_param("Volume"), std::logic_error);
  // Keys match whole: "transform" is only the beginning of keys such as "transform.positionX".
  EXPECT_THROW(element_param("transform"), std::logic_error);
  EXPECT_FALSE(element_param_was_read("gain"));
  EXPECT_EQ(element_param("muted").type, ParamType::Boolean);
  // Relies on the lookup just above, which sets the mark. Marks are shared by the whole process
  // and never cleared, so a known key's mark may already be set by an earlier test.
  EXPECT_TRUE(element_param_was_read("muted"));
}

}  // namespace
}  // namespace element_params
