#pragma once
#include <chrono>
#include <future>
// The preview commands: one preview renderer for the program run, and frames of the project's
// current scene answered as raw bytes.

#include "desktop/dispatcher.h"
#include "desktop/records.h"

namespace desktop {

Answer render_init_command(CommandContext& c);

// While the window starts: the preview renderer built off the main thread, then the programs of
// common frames drawn ahead with it, so that render_init finds it built (or waits for it) and
// the first frames compile little. Ready once that is over, however it ended.
std::shared_future<void> start_preview_warm_up(const AppHandle& app);

// For the end of the process: waits up to `wait` for a preview renderer being built to be done,
// then lets no other start, so no thread is building a GPU context while the process ends.
// True when none is being built any more.
bool stop_render_inits(std::chrono::milliseconds wait);
// Tests that end an application and start another in one process open the builds again.
void reopen_render_inits_for_tests();
Answer render_frame_command(CommandContext& c);

// The body of render_frame on the blocking pool: header (width, height, little-endian u32) and
// the tight RGBA rows, or the error text.
json::Result<std::string> render_frame_native(const AppHandle& app, const RenderFrameArgs& args);

}  // namespace desktop
