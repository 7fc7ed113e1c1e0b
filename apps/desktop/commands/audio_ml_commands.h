#pragma once
// The audio job commands: stem separation and voice isolation, the stem mix, the voice changer
// and the cancel command, over the audio job library.

#include <memory>

#include "desktop/dispatcher.h"
#include "json/json.h"

namespace desktop {

std::shared_ptr<void> read_voice_changer_request_arg(json::Node n, json::Ctx c);
std::shared_ptr<void> read_stem_gains_arg(json::Node n, json::Ctx c);

Answer isolate_voice_command(CommandContext& c);
Answer separate_stems_command(CommandContext& c);
Answer set_stem_mix_command(CommandContext& c);
Answer apply_voice_changer_command(CommandContext& c);
Answer cancel_audio_ml_job_command(CommandContext& c);

}  // namespace desktop
