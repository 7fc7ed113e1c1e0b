#pragma once
// The GLSL bodies of the effect table, apart from how rows are assembled into sources.
#include <span>
#include <string_view>

namespace effects::detail {

// Helpers every classic, grading and matte source starts with.
extern const char* const kClassicPrelude;
// Helpers every generic source starts with: sampling, hashes, noise, blurs, colour spaces.
extern const char* const kGenericPrelude;

struct Body {
  std::string_view name;  // the row that owns the source
  const char* text;       // the main body, after the prelude
};

// The gaussian-blur row's body for passes whose taps fall on whole texels.
extern const char* const kGaussianWholeTexels;

// The 34 classic, grading and matte rows, one body each.
std::span<const Body> classic_bodies();
// One body per distinct generic source, under the first row that uses it.
std::span<const Body> generic_bodies();

// Rows that use the source of another row: (row, owner).
struct Shared {
  std::string_view row;
  std::string_view owner;
};
std::span<const Shared> shared_effect_rows();

}  // namespace effects::detail
