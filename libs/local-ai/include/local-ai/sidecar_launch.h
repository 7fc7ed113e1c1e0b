#pragma once
// Starting the two servers. Neither touches a child slot; the callers store what they get.

#include "json/value.h"
#include "local-ai/services.h"

namespace local_ai {

// The interpreter with inference_server.py and its arguments; prints the "Starting Python
// server" line, records the child, waits the early-exit check, then starts the "[inference]"
// forwarders. Errors: the no-interpreter text, "Failed to start Python server: {}", "Failed to
// check Python process: {}", "Python server exited immediately: {}".
json::Result<process::Child> spawn_inference_server(Services& s);

// The interpreter with media_server.py, ACE_STEP_MODEL_DIR and REAL_ESRGAN_MODEL_DIR set, the
// "[media]" forwarders; no wait, no check. Errors: the no-interpreter text, "Failed to start
// media server: {}".
json::Result<process::Child> spawn_media_server(Services& s);

// The text-model directory of these services.
std::filesystem::path text_model_dir(const Services& s);

// Empties a slot whose child has exited (collected, its record entry dropped). True when the
// slot is empty afterwards. The slot's lock must be held.
bool collect_exited(ChildSlot& slot, Services& s);

// The one way to start the inference server: a caller that finds a start under way waits for
// it and takes its outcome; a slot holding a running child is left as it is (AlreadyRunning);
// a child found exited is collected first. The slot's lock is taken only to look and to store,
// never across the spawn and its early-exit check. on_started runs after the new child is
// stored, with the slot still held, so that its line comes before any stop of that child.
StartOutcome start_inference_once(Services& s, const std::function<void()>& on_started = {});

}  // namespace local_ai
