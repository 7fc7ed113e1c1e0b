#pragma once
// The GLSL bodies of the transition table, apart from how rows are assembled into sources.
#include <span>
#include <string_view>

namespace transitions::detail {

// Helpers every transition source starts with: sampling A and B, progress curves, reveal masks,
// hashes, noise and blurs.
extern const char* const kPrelude;

struct Body {
  std::string_view name;  // the row that owns the source
  const char* text;       // the main body, after the prelude
};

// One body per distinct source, under the first row that uses it.
std::span<const Body> transition_bodies();

// Rows that use the source of another row: (row, owner).
struct Shared {
  std::string_view row;
  std::string_view owner;
};
std::span<const Shared> shared_transition_rows();

// The sources that declare the float after progress as `_padding` (the others leave the gap to
// the std140 alignment of scalars; the block is 48 bytes either way).
bool declares_padding(std::string_view owner);

}  // namespace transitions::detail
