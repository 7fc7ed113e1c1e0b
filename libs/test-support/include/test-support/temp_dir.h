#pragma once
// Fresh folders under /tmp for tests: every test and test helper makes its scratch folder here,
// so that each has a name of its own (mkdtemp: no two runs or tests meet in one) and is removed
// in process, never through a shell.

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace test_support {

// A new empty folder "/tmp/{prefix}-XXXXXX"; an empty path when none could be made. The caller
// removes it (or holds it in a TempDir).
inline std::filesystem::path make_temp_dir(std::string_view prefix = "vornelo-test") {
  std::string tmpl = "/tmp/" + std::string(prefix) + "-XXXXXX";
  if (const char* made = ::mkdtemp(tmpl.data())) return made;
  return {};
}

// Removes a folder with everything in it; a folder already gone is no error.
inline void remove_temp_dir(const std::filesystem::path& path) {
  std::error_code ec;
  if (!path.empty()) std::filesystem::remove_all(path, ec);
}

// A fresh folder for one test, removed with everything in it when the test ends.
struct TempDir {
  std::filesystem::path path;
  explicit TempDir(std::string_view prefix = "vornelo-test") : path(make_temp_dir(prefix)) {}
  ~TempDir() { remove_temp_dir(path); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::filesystem::path operator/(const std::filesystem::path& name) const { return path / name; }
  // The path of `name` in the folder, as text.
  std::string file(const std::string& name) const { return (path / name).string(); }
};

}  // namespace test_support
