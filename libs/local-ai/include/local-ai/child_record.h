#pragma once
// The per-user record of the child processes this program started: for each its pid, start
// time (field 22 of /proc/PID/stat), executable, script and the program instance that started
// it. Only what is recorded here, and still matches, is ever signalled as a leftover.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/process_mark.h"
#include "local-ai/log.h"

namespace local_ai {

// A process told from a later one under its id (base/process_mark.h).
using ProcessId = base::ProcessMark;

struct RecordEntry {
  std::string name;  // "inference_server.py", "media_server.py", "llama-server", ...
  ProcessId child;
  std::string exe;     // /proc/PID/exe of the child, raw bytes
  std::string script;  // the script argument (argv[1]) for an interpreter; empty otherwise
  ProcessId owner;     // the program instance that started it
};

std::optional<std::string> process_exe(pid_t pid);
std::optional<std::vector<std::string>> process_cmdline(pid_t pid);
std::optional<uid_t> process_uid(pid_t pid);
std::optional<pid_t> process_parent(pid_t pid);
// Whether the live process is the recorded child: same start time, our user, same executable
// and, with a script recorded, argv[1] equal to it.
bool entry_matches(const RecordEntry& e);

// The record's text and its strict reading (an entry with a missing or mistyped field is
// dropped; pids must be in pid_t range).
std::string record_text(const std::vector<RecordEntry>& entries);
std::vector<RecordEntry> read_record_text(std::string_view text);

// The record file, changed under an advisory lock and rewritten atomically. Every operation
// is silent on failure: a record that cannot be kept only means fewer leftovers are found.
class ChildRecord {
 public:
  explicit ChildRecord(std::optional<std::filesystem::path> path) : path_(std::move(path)) {}
  void add(const RecordEntry& e) const;
  void remove(const ProcessId& child) const;
  std::vector<RecordEntry> entries() const;
  // Applies keep to each entry under the lock and rewrites the record with those kept.
  template <class F>
  void filter(F&& keep) const;
  // The same at start-up: temporary files of killed saves are removed first.
  template <class F>
  void filter_at_start(F&& keep) const;

 private:
  void change(const std::function<void(std::vector<RecordEntry>&)>& f, bool opening = false) const;
  template <class F>
  static void keep_only(std::vector<RecordEntry>& v, F& keep) {
    std::vector<RecordEntry> kept;
    for (auto& e : v)
      if (keep(e)) kept.push_back(std::move(e));
    v = std::move(kept);
  }
  std::optional<std::filesystem::path> path_;
};

template <class F>
void ChildRecord::filter(F&& keep) const {
  change([&](std::vector<RecordEntry>& v) { keep_only(v, keep); });
}
template <class F>
void ChildRecord::filter_at_start(F&& keep) const {
  change([&](std::vector<RecordEntry>& v) { keep_only(v, keep); }, true);
}

// Makes dir the private folder of the record: created 0700 when missing; refused (none) when it
// is not a directory of this user or others may write it.
std::optional<std::filesystem::path> private_record_dir(const std::filesystem::path& dir);

// The entry of a child just started by this instance.
std::optional<RecordEntry> describe_child(pid_t pid, std::string name, std::string script);

// Start-up's leftover reaping: for each entry whose starting instance is gone, SIGTERM to the
// child when it still matches, then the entry is dropped; entries of a running instance stay.
// Prints "[zephrak] Reaped {n} orphaned {name} process(es) from a previous run" per sidecar
// name in table order, nothing for n = 0. Does not wait for the processes to end.
void reap_orphaned_sidecars(const ChildRecord& record, const Log& log);

inline constexpr const char* kSidecarNames[] = {"inference_server.py", "media_server.py", "RudeRevuzUvizer"};

}  // namespace local_ai
