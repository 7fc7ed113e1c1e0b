#pragma once
// The inference server's status commands and the start on demand that chat, transcription and
// the start command share.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "json/json.h"
#include "local-ai/health.h"
#include "local-ai/services.h"

namespace local_ai {

// The record of get_server_status, keys in this order.
struct ServerStatus {
  bool running = false;
  bool ready = false;
  std::uint16_t port = 0;
  std::uint16_t media_port = 0;
  bool models_installed = false;
  bool adapters_installed = false;
  bool text_model_cached = false;
  std::string model_dir;
  bool text_model_loaded = false;
};
std::string write_server_status(const ServerStatus& s);

// The answer to a health request that got no reply.
HealthStatus offline_health();

// The health body read whatever the status: the record, "offline" without a reply, or the
// decode error. The ready flag goes to true only for a record with text_model_loaded true.
json::Result<HealthStatus> check_server_health(Services& s);
ServerStatus get_server_status(Services& s);
// true once the server answers (or after the whole wait, still loading), else the error text.
json::Result<bool> start_inference_server(Services& s);

// One health GET (fresh client, bounded by the probe limit): whether a 2xx reply came; a body
// that reads with text_model_loaded true sets the ready flag.
bool probe_inference_up(Services& s);

// What to do with the slot's child when the server does not answer.
enum class SlotAction {
  Start,           // nothing in the slot (or its child has exited): start one
  WaitForLoading,  // a running child started less than the loading window ago: wait for it
  Replace,         // a running child older than that which does not answer: kill and start
};
SlotAction slot_action(bool running, std::chrono::steady_clock::duration age, std::chrono::seconds window);

// Who asks for a start, for the texts it prints and answers.
enum class DemandCaller { Chat, Transcription, StartCommand };

inline constexpr const char* kNotInstalled = "On-device AI models are not installed yet.";
inline constexpr const char* kNotInstalledLong =
    "On-device AI models are not installed yet. Use Set up on-device AI to download them (~4 GB).";
inline constexpr const char* kStillStarting =
    "Inference server is starting up but not ready yet. Please try again in a moment.";

// After a failed probe, with the text model installed: waits for a loading server, or starts
// one (a start under way is joined), then probes every pause up to the attempt count. None
// when the server answered; else the error text. The start command's wait ends without an error
// ("will keep loading").
std::optional<std::string> bring_up_inference_server(Services& s, DemandCaller who);

}  // namespace local_ai
