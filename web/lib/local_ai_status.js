// The assistant's status line for the on-device AI: what get_server_status and
// check_server_health say, turned into one truthful sentence, and how soon to look again.
const STARTING = "Local AI: starting\u2026";

// status: the get_server_status record (or null when it failed); health: the
// check_server_health record, or { error } when that command failed.
function line(status, health) {
  if (!status) return "Local AI: unavailable (no status from the back end)";
  if (!status.models_installed) return "Local AI: text model not installed \u2014 Set up on-device AI";
  if (status.ready && status.text_model_loaded) return "Local AI: ready";
  if (health && health.error) return "Local AI: unavailable (" + health.error + ")";
  const s = health && health.status;
  if (s === "engine-missing")
    return "Local AI: language engine not installed \u2014 install llama.cpp (llama-server) to chat on this computer";
  if (s === "engine-failed") return "Local AI: unavailable (the language model failed to start)";
  if (s === "ok" && status.ready) return "Local AI: ready";
  return STARTING;
}

// Every 2 s while starting, every 30 s otherwise.
function nextPollMs(text) { return text === STARTING ? 2000 : 30000; }

export { line, nextPollMs, STARTING };
