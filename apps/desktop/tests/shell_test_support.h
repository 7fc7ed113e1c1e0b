#pragma once
// Shared fixtures of the shell's tests: a private home with its XDG directories, and file
// helpers.

#include <sys/stat.h>

#include <filesystem>
#include <string>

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

// A headless application over the home, set up (state registered).
desktop::HeadlessApp started_app(const TempHome& home);

}  // namespace shell_test
