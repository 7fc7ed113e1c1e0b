#pragma once
// Every pause, poll, attempt count and time limit of the local services in one place. The
// program always uses these defaults; tests shrink them.

#include <chrono>

namespace local_ai {

struct Timings {
  using ms = std::chrono::milliseconds;
  ms early_exit_check{500};        // after starting the inference server
  ms readiness_pause{2000};        // before each probe of the text-model wait
  int readiness_attempts = 90;
  ms media_ready_pause{1000};      // before each probe of the on-demand media wait
  int media_ready_attempts = 30;
  ms term_poll{100};               // after SIGTERM, between checks
  int term_polls = 30;
  ms llama_poll{100};
  int llama_polls = 20;
  ms llama_sweep_pause{750};
  std::chrono::seconds media_long_timeout{900};   // "/t2i", "/i2i"
  std::chrono::seconds media_short_timeout{120};  // every other raw POST
  ms health_probe_timeout{5000};   // a probe over it counts as not answering
  ms exit_launch_wait{5000};       // at exit, for a launch between its spawn and second look
  ms demand_pause{2000};           // before each probe after a start on demand
  int demand_attempts = 60;
  // A running inference server younger than this is still loading: waited for, never killed.
  std::chrono::seconds loading_window{180};
  ms chat_timeout{60000};
  ms script_timeout{90000};
  ms embed_timeout{120000};  // also /analyze
  ms transcribe_timeout{600000};
};

}  // namespace local_ai
