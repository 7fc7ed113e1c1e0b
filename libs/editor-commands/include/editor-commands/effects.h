#pragma once
// Effect instances on elements. Effects are only recorded here: what an effect type means is the
// renderer's business, so neither the type nor the params are checked against any list.

#include <string>

#include "editor-commands/seams.h"
#include "project-model/effect.h"

namespace editor_commands {

// A new instance: a fresh id from `ids`, the type and params as given, enabled, no timing.
project_model::EffectInstance new_effect_instance(std::string type, project_model::FreeMap params,
                                                  IdSource& ids);

}  // namespace editor_commands
