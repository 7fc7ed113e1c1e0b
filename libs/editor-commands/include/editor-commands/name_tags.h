#pragma once
// The name-tag writer the commands use; it lives with the model so that the reader of the
// states (project-model/element_states.h) and the writer share one set of names and forms.

#include "project-model/name_tags.h"

namespace editor_commands {

using project_model::append_value_tag;
using project_model::has_name_tag;
using project_model::kStateTags;
using project_model::parse_decimal;
using project_model::set_name_flag;
using project_model::set_value_tag;
using project_model::strip_name_tag;
using project_model::strip_name_tags;
using project_model::three_decimals;
using project_model::toggle_name_tag;
using project_model::trim_white_space;

}  // namespace editor_commands
