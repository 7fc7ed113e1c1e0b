#pragma once
// Stopping our children, and removing a llama-server that an earlier run of ours left.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "local-ai/services.h"

namespace local_ai {

// "[zephrak] Shutting down {label} (SIGTERM)...", SIGTERM through the handle, up to 30 checks
// 100 ms apart (a failed check goes to the kill at once), then "[zephrak] {label} did not exit
// within 3s of SIGTERM; killing it" and SIGKILL through the handle (skipped once the exit was
// collected) and a final wait. The child's record entry is dropped.
void terminate_child(process::Child child, const std::string& label, const Timings& t, const Log& log,
                     const std::optional<std::filesystem::path>& record_path);
void terminate_child(process::Child child, const std::string& label, Services& s);

// Whether the process exists and may be signalled.
bool process_alive(pid_t pid);

struct LlamaReapInput {
  std::optional<std::filesystem::path> pid_file;     // our per-user pid file
  std::optional<std::filesystem::path> record_path;  // the child record
  std::optional<std::filesystem::path> gguf_dir;     // the text-model directory; none: no sweep
  Timings timings;
  Log log = Log::standard();
};

// The pid file's number: decimal digits only (white space around allowed), in pid_t range, 2
// or more.
std::optional<pid_t> parse_pid_file(std::string_view text);

// Whether argv is a llama-server naming exactly one of the text model's files.
bool names_our_model_files(const std::vector<std::string>& argv, const std::filesystem::path& gguf_dir);

// Part one: the pid in our pid file, signalled only when the child record holds a llama-server
// entry of that pid whose start time and executable still match ("[zephrak] Reaping
// llama-server pid {} (from {})", SIGTERM, 20 checks, SIGKILL); the file is removed. Part two
// (when part one signalled nothing): our own orphaned llama-server processes that name the
// text model's files exactly ("[zephrak] Reaping {} llama-server process(es) matching our GGUF
// dir", SIGTERM, 750 ms, SIGKILL to those still the same process). Never fails.
void reap_llama_server(const LlamaReapInput& in);

// Takes each child out of its slot (inference, media, image) and stops it while holding that
// slot's lock; then reap_llama_server.
void stop_sidecars(Services& s, const LlamaReapInput& llama);

}  // namespace local_ai
