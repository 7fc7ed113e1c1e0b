// The sound effects of the catalogue as filter text: each name has its filter, the intensity
// moves it and stays in range, and a list of entries becomes one chain of the known ones.
#include <gtest/gtest.h>

#include <limits>

#include "json/parse.h"
#include "element-params/audio_effects.h"

using namespace element_params;

TEST(AudioEffects, EveryNameHasAFilterThatTheIntensityMoves) {
  for (std::string_view name : audio_effect_names()) {
    auto low = audio_effect_filter(name, 0), high = audio_effect_filter(name, 1);
    ASSERT_TRUE(low && high) << name;
    EXPECT_FALSE(low->empty()) << name;
    // Only fixed words and numbers: nothing that would end a filter or start another graph.
    EXPECT_EQ(low->find_first_of(";[]'\""), std::string::npos) << *low;
    if (name != "phase-invert") {
      EXPECT_NE(*low, *high) << name;
    }
  }
  EXPECT_EQ(audio_effect_filter("echo", 7), audio_effect_filter("echo", 1));
  EXPECT_EQ(audio_effect_filter("echo", -3), audio_effect_filter("echo", 0));
  EXPECT_EQ(audio_effect_filter("echo", std::numeric_limits<double>::quiet_NaN()), audio_effect_filter("echo", 0.5));
  EXPECT_EQ(audio_effect_filter("vocoder", 0.5), std::nullopt);
  EXPECT_EQ(audio_effect_filter("echo,volume=9", 0.5), std::nullopt);
}

TEST(AudioEffects, AListBecomesOneChainOfTheKnownEffects) {
  const auto list = *json::parse_value(
      R"([{"effect":"echo","intensity":0},{"effect":"vocoder"},7,{"effect":"noise-reduction","intensity":"x"},{"intensity":1}])");
  EXPECT_EQ(audio_effects_chain(list), *audio_effect_filter("echo", 0) + "," + *audio_effect_filter("noise-reduction", 0.5));
  EXPECT_EQ(audio_effects_chain(*json::parse_value("[]")), "");
  EXPECT_EQ(audio_effects_chain(*json::parse_value(R"({"effect":"echo"})")), "");
}
