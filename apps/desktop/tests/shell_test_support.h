#pragma once
// Shared fixtures of the shell's tests: a private home with its XDG directories, and file
// helpers.

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "desktop/answer.h"
#include "desktop/env.h"
#include "desktop/headless.h"

namespace shell_test {

struct TempHome {
  std::filesystem::path root;
  desktop::Env env;
  TempHome();
  ~TempHome();
  std::filesystem::path config_dir() const { return root / "home/.config/com.vornelo.desktop"; }
  std::filesystem::path data_dir() const { return root / "home/.local/share/com.vornelo.desktop"; }
  std::filesystem::path legacy_dir() const { return root / "home/.cache/zephrak"; }
};

std::string read(const std::filesystem::path& p);
void write(const std::filesystem::path& p, const std::string& text);
mode_t mode_of(const std::filesystem::path& p);

// An answer's body as the kind the check expects, or the other kind's body marked as such.
inline std::string err_of(const desktop::Answer& a) {
  return a.kind == desktop::Answer::Kind::Error ? a.body : "<answer: " + a.body + ">";
}
inline std::string json_of(const desktop::Answer& a) {
  return a.kind == desktop::Answer::Kind::Json ? a.body : "<error: " + a.body + ">";
}

// Sets an environment variable for the life of the object, then unsets it.
struct SetEnv {
  SetEnv(const char* name, const std::string& value) : name(name) { ::setenv(name, value.c_str(), 1); }
  ~SetEnv() { ::unsetenv(name); }
  const char* name;
};

// A headless application over the home, set up (state registered).
desktop::HeadlessApp started_app(const TempHome& home);

}  // namespace shell_test
