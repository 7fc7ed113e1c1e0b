#pragma once
// Read-only lists the editor page offers a person: the effects of the effect table with the
// parameters the renderer reads for each, the transitions of the transition table, and the
// font families the text renderer finds.

#include <string>

#include "desktop/dispatcher.h"

namespace desktop {

// [{"id","label","group","params":[{"name","label","kind":"number","min","max","step","default"} |
//   {"name","label","kind":"color","default"}]}] in table order.
std::string effect_catalog_json();
// [{"id","label","group"}] in table order.
std::string transition_catalog_json();
// The installed family names, sorted without regard to case, each once.
std::string font_families_json();

Answer list_effects_command(CommandContext& c);
Answer list_transitions_command(CommandContext& c);
// The element parameters the mixer and the renderer read (element_params::element_param_table_json).
Answer list_element_params_command(CommandContext& c);
Answer list_fonts_command(CommandContext& c);

}  // namespace desktop
