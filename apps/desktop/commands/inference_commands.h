#pragma once
// The command bodies of the inference server: its status, chat, the three relays and
// transcription, with the argument readers of their records.

#include <memory>

#include "desktop/dispatcher.h"
#include "json/json.h"

namespace desktop {

Answer check_server_health_command(CommandContext& c);
Answer get_server_status_command(CommandContext& c);
Answer start_inference_server_command(CommandContext& c);
Answer chat_command(CommandContext& c);
Answer generate_script_command(CommandContext& c);
Answer embed_command(CommandContext& c);
Answer analyze_command(CommandContext& c);
Answer transcribe_audio_command(CommandContext& c);

std::shared_ptr<void> read_chat_payload_arg(json::Node n, json::Ctx c);
std::shared_ptr<void> read_generate_script_payload_arg(json::Node n, json::Ctx c);
std::shared_ptr<void> read_embed_payload_arg(json::Node n, json::Ctx c);
std::shared_ptr<void> read_analyze_payload_arg(json::Node n, json::Ctx c);

}  // namespace desktop
