#pragma once
// The two launch threads of start-up and the inference server's text-model wait.

#include <atomic>
#include <cstdint>
#include <functional>

#include "local-ai/services.h"

namespace local_ai {

// Probes every readiness pause until a 2xx reply reads with text_model_loaded true (then the
// ready flag and "[zephrak] Local AI models loaded"), at most the attempt count; ends early
// and silently once stop is set.
void wait_for_text_model(std::uint16_t port, const std::function<void()>& set_ready, const Timings& t,
                         const Log& log, const std::atomic<bool>& stop);

// The thread bodies (run them on a thread of their own).
void start_inference_server_at_launch(Services& s);
void start_media_server_at_launch(Services& s);

}  // namespace local_ai
