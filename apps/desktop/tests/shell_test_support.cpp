#include "shell_test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "video-decode/frames.h"
#include "test-support/temp_dir.h"

namespace shell_test {
namespace fs = std::filesystem;

namespace {
// The commands share the process's decoder pool, which lives as long as the process; a stream
// left reading its next frame ahead at the end would leave that reader's thread never joined.
// The test program closes the pool when every test has run.
struct CloseTheSharedDecoders : ::testing::Environment {
  void TearDown() override { video_decode::reset_media_caches(); }
};
[[maybe_unused]] ::testing::Environment* const kCloseTheSharedDecoders =
    ::testing::AddGlobalTestEnvironment(new CloseTheSharedDecoders);
}  // namespace

TempHome::TempHome() {
  root = test_support::make_temp_dir("shell-test");
  fs::create_directories(root / "home");
  fs::create_directories(root / "tmp");
  env.vars["HOME"] = (root / "home").string();
  env.vars["TMPDIR"] = (root / "tmp").string();
  env.vars["PATH"] = "/usr/bin:/bin";
}

TempHome::~TempHome() { test_support::remove_temp_dir(root); }

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

mode_t mode_of(const fs::path& p) {
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

desktop::HeadlessApp started_app(const TempHome& home) {
  auto h = desktop::make_headless_app(home.env);
  testing::internal::CaptureStdout();
  auto err = desktop::setup_headless(h.app);
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(err) << *err;
  return h;
}

}  // namespace shell_test
