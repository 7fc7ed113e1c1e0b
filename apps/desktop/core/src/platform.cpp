#include "desktop/platform.h"
#include "desktop/answer.h"

#include <algorithm>
#include <iostream>
#include <thread>

#include "desktop/os_error.h"
#include "process/process.h"

namespace desktop {

std::string state_not_managed_text(std::string_view field, std::string_view command) {
  return "state not managed for field `" + std::string(field) + "` on command `" +
         std::string(command) + "`. You must call `.manage()` before using this command";
}

std::optional<std::string> OpenerPlugin::open_url(const std::string& url) const {
  if (hook_) return hook_(url);
  // The handler may run the browser in the foreground for as long as it is open, so it is not
  // waited for: it starts detached (its own session, standard streams on the null device) and
  // a thread of its own reaps it whenever it ends.
  process::SpawnOptions o;
  o.program = program_;
  o.args = {url};
  o.new_session = true;
  int err = 0;
  auto child = process::Child::spawn(o, err);
  if (!child) return os_error_text(err);
  std::thread([child = std::move(*child), program = program_]() mutable {
    int wait_error = 0;
    auto status = child.wait(wait_error);
    if (!status || !status->success())
      std::cerr << "[zephrak] " << program << " ended with status " << (status ? status->code_or_minus_one() : -1)
                << std::endl;
  }).detach();
  return std::nullopt;
}

bool DialogPlugin::confirm(const ConfirmRequest& request) const {
  if (hook_) return hook_(request);
  if (presenter_) return presenter_(request);
  return false;
}

bool ShellPlugin::allowed(std::string_view program) const {
  return std::find(scope_.begin(), scope_.end(), program) != scope_.end();
}

ShellPlugin::Spawned ShellPlugin::spawn(const std::string& program,
                                        const std::vector<std::string>& args) const {
  if (!allowed(program)) return {std::nullopt, "program not allowed by the shell scope: " + program};
  process::SpawnOptions o;
  o.program = program;
  o.args = args;
  int err = 0;
  auto child = process::Child::spawn(o, err);
  if (!child) return {std::nullopt, os_error_text(err)};
  return {std::move(child), {}};
}

std::string command_not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

}  // namespace desktop
