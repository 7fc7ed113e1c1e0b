#pragma once
// Cleaning up and enhancing one clip's picture: denoise, stabilise and deflicker with their
// settings brought into safe ranges, and the enhancement jobs.

#include <optional>
#include <string_view>

#include "agent-dispatch/dispatch.h"

namespace agent_dispatch {

// denoise_video, stabilize_video and deflicker_video.
std::optional<HandlerOutcome> plan_video_filter(std::string_view name, const DispatchContext& c, const ActionParams& p);
// enhance_quality, ai_green_screen, remove_background, ai_portrait and auto_styles.
std::optional<HandlerOutcome> plan_video_enhancement(std::string_view name, const DispatchContext& c,
                                                     const ActionParams& p);

}  // namespace agent_dispatch
