// The table of element parameters: its rows as the page receives them, and a key it does not
// hold refused to any reader.
#include "render-resolve/param_table.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "jsonio/parse.h"
#include "render-resolve/audio_effects.h"

namespace render_resolve {
namespace {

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
      EXPECT_LE(r["min"].get<double>(), r["default"].get<double>()) << r.dump();
      EXPECT_LE(r["default"].get<double>(), r["max"].get<double>()) << r.dump();
    }
  }
  // The sound controls of audio and video clips, with the ranges the mixer applies.
  const auto& volume = rows[0];
  EXPECT_EQ(volume.dump(), R"({"animated":true,"default":1,"key":"volume","kinds":["video","audio"],"label":"Volume","max":4,"min":0,"reader":"mixer","type":"number"})");
  const ElementParam& pan = element_param("pan");
  EXPECT_EQ(pan.min, -1);
  EXPECT_EQ(pan.max, 1);
  EXPECT_TRUE(pan.kinds & param_kind::kVideo);
  EXPECT_FALSE(pan.kinds & param_kind::kImage);
  // The list of sound effects offers exactly the mixer's effects.
  for (const auto& r : rows) {
    if (r["key"] != "audioEffects") continue;
    std::vector<std::string> names;
    for (std::string_view n : audio_effect_names()) names.emplace_back(n);
    EXPECT_EQ(r["choices"].get<std::vector<std::string>>(), names);
  }
  EXPECT_EQ(param_kind_of("audio"), param_kind::kAudio);
  EXPECT_EQ(param_kind_of("Audio"), 0u);
}

TEST(ElementParamTable, AKeyNotInTheTableIsRefused) {
  EXPECT_THROW(element_param("gain"), std::logic_error);
  EXPECT_THROW(element_param("Volume"), std::logic_error);
  EXPECT_FALSE(element_param_was_read("gain"));
  EXPECT_EQ(element_param("muted").type, ParamType::Boolean);
  EXPECT_TRUE(element_param_was_read("muted"));
}

}  // namespace
}  // namespace render_resolve
