#pragma once
// The two ways the plan is rendered, and what both check first.

#include <atomic>
#include <map>
#include <optional>
#include <string>

#include "audio-mix/mix_plan.h"

namespace audio_mix {

// "cannot mix {elementId}: media file not found: {path}" for the first voice whose file is not
// there; none when every one is.
std::optional<std::string> first_missing_file(const MixPlan& plan);

std::optional<std::string> render_mix_in_process(const MixPlan& plan, const std::map<std::string, MediaFacts>& facts,
                                                 const std::string& output, const std::atomic<bool>* cancel);
std::optional<std::string> render_mix_ffmpeg(const MixPlan& plan, const std::map<std::string, MediaFacts>& facts,
                                             const std::string& output, const std::atomic<bool>* cancel);

}  // namespace audio_mix
