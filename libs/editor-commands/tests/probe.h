#pragma once
// The probe program, run with a home directory of its own: the probe builds the application the
// way start-up does, settings file and render queue included, and must never touch the real
// user's files.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace editor_commands::test {

#ifdef VORNELO_CLI
inline std::string probe() {
  static const std::string home = [] {
    std::string dir = ::testing::TempDir() + "/probe-home-" + std::to_string(getpid());
    ::mkdir(dir.c_str(), 0700);
    return dir;
  }();
  return "env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_RUNTIME_DIR HOME=" +
         home + " " + std::string(VORNELO_CLI);
}
#endif

}  // namespace editor_commands::test
