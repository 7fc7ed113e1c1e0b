#pragma once
// The preview commands: one preview renderer for the program run, and frames of the project's
// current scene answered as raw bytes.

#include "desktop/dispatcher.h"
#include "desktop/records.h"

namespace desktop {

Answer render_init_command(CommandContext& c);
Answer render_frame_command(CommandContext& c);

// The body of render_frame on the blocking pool: header (width, height, little-endian u32) and
// the tight RGBA rows, or the error text.
jsonio::Result<std::string> render_frame_native(const AppHandle& app, const RenderFrameArgs& args);

}  // namespace desktop
