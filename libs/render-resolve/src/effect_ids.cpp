/*
 * Resolves an effect identifier to its shader name through a table built once, on first use. Each
 * listed name is entered as written and with its hyphens as underscores, except the rows held back
 * below.
 */
#include "render-resolve/effect_ids.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "compositor-records/shader_names.h"

namespace render_resolve {
namespace {

// The grading rows are reached through their own identifiers in effect resolution, and the
// matte row through none.
constexpr std::string_view kNotByIdentifier[] = {"core-matte", "curves-rgb", "hsl-secondary", "hue-curves",
                                                 "lift-gamma-gain"};

const std::unordered_map<std::string, std::string_view>& identifiers() {
  static const auto table = [] {
    std::unordered_map<std::string, std::string_view> t;
    for (std::string_view name : compositor::kEffectShaderNames) {
      if (std::find(std::begin(kNotByIdentifier), std::end(kNotByIdentifier), name) != std::end(kNotByIdentifier))
        continue;
      t.emplace(std::string(name), name);
      std::string snake(name);
      std::replace(snake.begin(), snake.end(), '-', '_');
      if (snake != name) t.emplace(std::move(snake), name);
    }
    return t;
  }();
  return table;
}

}  // namespace

// The match is exact and case-sensitive: for "a-b-c" only that and "a_b_c" are found, not the
// mixed "a-b_c". The result views the shader name, not the caller's text.
std::optional<std::string_view> effect_shader_name_from_id(std::string_view id) {
  const auto& t = identifiers();
  auto it = t.find(std::string(id));
  if (it == t.end()) return std::nullopt;
  return it->second;
}

}  // namespace render_resolve
