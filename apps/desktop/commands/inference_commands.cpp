/*
 * Connects the interface's inference commands to the local AI library. A payload travels in two
 * steps: a reader here parses the JSON argument into a typed record behind an untyped pointer, and
 * the command body later takes it back out under the same type. Health, status, start, chat and
 * transcription work through the sidecar services, built anew for each call, while script,
 * embedding and analysis need only the server's port and the timings.
 */
#include "commands/inference_commands.h"

#include "desktop/records.h"
#include "desktop/sidecars.h"
#include "local-ai/chat.h"
#include "local-ai/inference_requests.h"
#include "local-ai/inference_status.h"
#include "local-ai/transcription.h"

namespace desktop {

// The returned pointer has lost its type. It must be paired with a body that asks for ChatPayload,
// as chat_command does; the other readers here follow the same rule with their own records.
std::shared_ptr<void> read_chat_payload_arg(json::Node n, json::Ctx c) {
  return record_reader<local_ai::ChatPayload, local_ai::read_chat_payload>(n, c);
}
std::shared_ptr<void> read_generate_script_payload_arg(json::Node n, json::Ctx c) {
  return record_reader<local_ai::GenerateScriptPayload, local_ai::read_generate_script_payload>(n, c);
}
std::shared_ptr<void> read_embed_payload_arg(json::Node n, json::Ctx c) {
  return record_reader<local_ai::EmbedPayload, local_ai::read_embed_payload>(n, c);
}
std::shared_ptr<void> read_analyze_payload_arg(json::Node n, json::Ctx c) {
  return record_reader<local_ai::AnalyzePayload, local_ai::read_analyze_payload>(n, c);
}

// Failing to obtain a health result is an error answer; a result that was obtained is written out
// whatever state it describes.
Answer check_server_health_command(CommandContext& c) {
  auto s = sidecar_services(*c.state, *c.app);
  auto h = local_ai::check_server_health(s);
  if (!h) return Answer::error(h.error());
  return Answer::json(local_ai::write_health_status(*h));
}

// Has no error branch, because the status call returns a plain value: a caller gets a status
// record every time.
Answer get_server_status_command(CommandContext& c) {
  auto s = sidecar_services(*c.state, *c.app);
  return Answer::json(local_ai::write_server_status(local_ai::get_server_status(s)));
}

// The start call's success value is not passed on; the interface receives only true, or the error
// text.
Answer start_inference_server_command(CommandContext& c) {
  auto s = sidecar_services(*c.state, *c.app);
  auto r = local_ai::start_inference_server(s);
  if (!r) return Answer::error(r.error());
  return Answer::json("true");
}

Answer chat_command(CommandContext& c) {
  auto s = sidecar_services(*c.state, *c.app);
  return Answer::from(local_ai::chat(s, *record_arg<local_ai::ChatPayload>(c.args, 0)));
}

// Uses the port and timings straight from the state, without building the sidecar services that
// chat_command needs.
Answer generate_script_command(CommandContext& c) {
  return Answer::from(local_ai::generate_script(
      c.state->inference_port, *record_arg<local_ai::GenerateScriptPayload>(c.args, 0), c.state->sidecar_support.timings));
}

Answer embed_command(CommandContext& c) {
  return Answer::from(local_ai::embed(c.state->inference_port, *record_arg<local_ai::EmbedPayload>(c.args, 0),
                                      c.state->sidecar_support.timings));
}

Answer analyze_command(CommandContext& c) {
  return Answer::from(local_ai::analyze(c.state->inference_port, *record_arg<local_ai::AnalyzePayload>(c.args, 0),
                                        c.state->sidecar_support.timings));
}

// Only argument 0 is required; arguments 1 and 2 reach the transcription as empty optionals when
// left out.
Answer transcribe_audio_command(CommandContext& c) {
  auto s = sidecar_services(*c.state, *c.app);
  return Answer::from(local_ai::run_transcription(s, arg<std::string>(c.args, 0), opt_arg<std::string>(c.args, 1),
                                                  opt_arg<bool>(c.args, 2)));
}

}  // namespace desktop
