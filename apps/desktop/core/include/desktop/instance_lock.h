#pragma once
// One running instance per user: the program holds an exclusive lock on "instance.lock" in the
// application's data directory for as long as it runs, and hears later starts on the socket
// "instance.sock" beside it, so that a second start brings the first one's window to the front
// and ends. vornelo-cli takes the same lock while an `invoke` that saves settings runs, so that
// two processes never save the settings from copies of their own.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "durable-files/file_lock.h"

namespace desktop {

inline constexpr const char* kInstanceLockName = "instance.lock";
inline constexpr const char* kInstanceSocketName = "instance.sock";
// Who holds the lock, as the holder writes it into the file: "{who} {pid}".
inline constexpr const char* kProgramHolder = "vornelo";
inline constexpr const char* kCliHolder = "vornelo-cli";

using InstanceLock = durable::FileLock;

struct LockAttempt {
  std::optional<InstanceLock> lock;  // taken
  // Not taken: what the holder wrote ("vornelo 1234"; empty while it is still writing it).
  std::string holder;
  std::optional<std::string> error;  // the lock file could not be made or locked
};

// Tries once, without waiting. The directory is created (0700) when missing.
LockAttempt take_instance_lock(const std::filesystem::path& dir, std::string_view who);

// The holder's name ("vornelo", "vornelo-cli", or empty) and process id, from its text.
std::string holder_name(std::string_view holder);
std::optional<pid_t> holder_pid(std::string_view holder);

// The first instance's listening socket (non-blocking, close-on-exec), or -1 when it cannot be
// made (the path too long for a socket address, for one). Only the lock's holder calls it.
int listen_for_activation(const std::filesystem::path& dir);
// Takes one waiting connection: true when it came from this user and asked to be activated.
bool accept_activation(int listen_fd);
// A later start's request; true once the first instance has it.
bool request_activation(const std::filesystem::path& dir);

// The commands that save the settings file: save_api_key, delete_api_key, set_local_tts,
// set_local_image_gen, set_prefer_on_device_ai, set_default_tts_provider.
bool saves_settings(std::string_view command);

// The lock for a vornelo-cli verb that writes the settings: another vornelo-cli is waited for
// (at most `patience`), a running program is not. Answers the lock, or the refusal text.
// Without a data directory there is nothing to lock, and no lock is held.
struct CliLock {
  std::optional<InstanceLock> lock;
  std::optional<std::string> refusal;
};
CliLock take_cli_settings_lock(const std::optional<std::filesystem::path>& dir,
                               std::chrono::milliseconds patience = std::chrono::seconds(60));

// What a second start of the program prints before it ends with status 0.
std::string already_running_text(bool handed_over);

}  // namespace desktop
