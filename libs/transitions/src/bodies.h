#pragma once
// Shared by the files that hold transition bodies.
#include <cstddef>

#include "sources.h"

#define MAIN(body)                                                                                    \
  "\nvoid main() {\n  vec2 uv = tex_coord;\n  float p = uniforms.progress;\n  vec4 a = A(uv);\n" \
  "  vec4 b = B(uv);\n" body "\n}\n"

namespace transitions::detail {
extern const Body kTellingBodies[];
extern const std::size_t kTellingCount;
extern const Body kOwnBodies[];
extern const std::size_t kOwnCount;
}  // namespace transitions::detail
