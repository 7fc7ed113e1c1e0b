// Effect identifiers: both spellings of every accepted row name, nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "compositor-records/shader_names.h"
#include "render-resolve/effect_ids.h"

namespace render_resolve {
namespace {

// Matching is case-sensitive, and an identifier must use one separator throughout. Several refused
// names, such as curves-rgb, are valid for effect_kind_from_id, so the two lookups can't stand in
// for each other.
TEST(EffectIds, ExactMatchesOfBothSpellings) {
  struct Case {
    const char* id;
    std::optional<std::string_view> want;
  } cases[] = {
      {"film-grain", "film-grain"},
      {"film_grain", "film-grain"},
      {"3d_zoom", "3d-zoom"},
      {"negative_graffiti_iii", "negative-graffiti-iii"},
      {"trend-dreamy-glow", "trend-dreamy-glow"},
      {"camera-flash", "camera-flash"},
      {"color-wheel", "color-wheel"},
      {"glow", "glow"},
      {"Film-Grain", std::nullopt},
      {"film_grain-x", std::nullopt},
      {"negative_graffiti-iii", std::nullopt},  // mixed
      {"film-grain ", std::nullopt},
      {"", std::nullopt},
      {"color-wheels", std::nullopt},
      {"core-matte", std::nullopt},
      {"curves-rgb", std::nullopt},
      {"curves_rgb", std::nullopt},
      {"hsl-secondary", std::nullopt},
      {"hue-curves", std::nullopt},
      {"lift-gamma-gain", std::nullopt},
      {"lift_gamma_gain", std::nullopt},
      {"cross-dissolve", std::nullopt},  // a transition
  };
  for (const auto& c : cases) EXPECT_EQ(effect_shader_name_from_id(c.id), c.want) << c.id;
}

// Tries five forms of each row name: as it stands, with underscores, capitalised, with a trailing
// hyphen and without its first letter. The set merges equal forms, so a name without hyphens
// counts once.
TEST(EffectIds, AcceptsExactly443Identifiers) {
  std::set<std::string> tried;
  for (std::string_view name : compositor::kEffectShaderNames) {
    std::string s(name);
    tried.insert(s);
    std::replace(s.begin(), s.end(), '-', '_');
    tried.insert(s);
    std::string upper(name);
    // The cast matters because toupper is undefined for negative char values. A name that starts
    // with a digit stays unchanged and adds nothing to the set.
    upper[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[0])));
    tried.insert(upper);
    tried.insert(std::string(name) + "-");
    tried.insert(std::string(name).substr(1));
  }
  std::size_t accepted = 0;
  for (const auto& id : tried) {
    auto name = effect_shader_name_from_id(id);
    if (!name) continue;
    ++accepted;
    // An accepted identifier must map to its own hyphen spelling, so the total can't hide a wrong
    // mapping.
    std::string hyphen = id;
    std::replace(hyphen.begin(), hyphen.end(), '_', '-');
    EXPECT_EQ(*name, hyphen) << id;
  }
  EXPECT_EQ(accepted, 443u);
}

}  // namespace
}  // namespace render_resolve
