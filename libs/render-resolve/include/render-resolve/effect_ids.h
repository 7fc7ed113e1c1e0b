#pragma once
// Effect identifiers as projects and the assistant store them, turned into effect shader names.

#include <optional>
#include <string_view>

namespace render_resolve {

// Every row name of the effect table but core-matte, curves-rgb, hsl-secondary, hue-curves and
// lift-gamma-gain gives itself, and so does its form with every hyphen an underscore
// ("3d_zoom" gives "3d-zoom"). An exact, case-sensitive match of the whole identifier; anything
// else (mixed forms included) gives none. The name lives as long as the program.
std::optional<std::string_view> effect_shader_name_from_id(std::string_view id);

}  // namespace render_resolve
