#pragma once
// The program's commands by name: the table of every command body, and the handler the window
// layer and the probe hand each call to.

#include <string_view>
#include <vector>

#include "desktop/dispatcher.h"

namespace desktop {

// The table in its documented order.
const std::vector<CommandSpec>& command_table();
// Exact, byte-for-byte match; none for any other name.
const CommandSpec* find_command(std::string_view name);

// Handles one call: false (and the call untouched, unanswered) when the name is not one of the
// table's, true otherwise, whatever the outcome (see dispatch).
bool invoke_handler(Call& call);

}  // namespace desktop
