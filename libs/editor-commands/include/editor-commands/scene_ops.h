#pragma once
// Helpers of the scene commands.

#include <string>

#include "editor-commands/handlers.h"

namespace editor_commands {

// The current UTC time as "YYYY-MM-DDTHH:MM:SS.mmmZ".
std::string current_timestamp(Clock& clock);

// A new scene: fresh ids for it and its main video track "Main Track", not main, no bookmarks,
// both timestamps the same current time.
Scene new_scene(const std::string& name, HandlerContext& ctx);

}  // namespace editor_commands
