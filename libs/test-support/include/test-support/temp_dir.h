#pragma once
// A fresh folder under /tmp for one test, removed with everything in it when the test ends.

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace test_support {

struct TempDir {
  std::filesystem::path path;
  explicit TempDir(std::string_view prefix = "vornelo-test") {
    std::string tmpl = "/tmp/" + std::string(prefix) + "-XXXXXX";
    if (const char* made = ::mkdtemp(tmpl.data())) path = made;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

}  // namespace test_support
