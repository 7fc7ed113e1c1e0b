#pragma once
// Helpers of the media tests: the generated media, scratch directories, fake and logging tools
// put in place through FFMPEG_PATH and FFPROBE_PATH.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include "test-support/temp_dir.h"
#include "test-support/tools.h"

namespace media_test {
namespace fs = std::filesystem;

// A file of the generated media (made by ffmpeg in tests/make_test_media.sh); a test whose media
// is not there fails, naming it.
inline std::string media(const std::string& name) {
  const char* dir = std::getenv("VORNELO_TEST_MEDIA");
  if (!dir) return {};
  fs::path p = fs::path(dir) / name;
  return fs::exists(p) ? p.string() : std::string();
}
#define REQUIRE_MEDIA(var, name)                                      \
  std::string var = ::media_test::media(name);                        \
  if (var.empty()) FAIL() << "ffmpeg did not make the test media " << name << " (tests/make_test_media.sh)"

// A fresh directory, removed at the end.
class ScratchDir {
 public:
  fs::path operator/(const std::string& name) const { return dir_ / name; }
  const fs::path& path() const { return dir_.path; }

 private:
  test_support::TempDir dir_{"vornelo-media"};
};

inline void write_file(const fs::path& p, const std::string& bytes, bool executable = false) {
  std::ofstream(p, std::ios::binary) << bytes;
  if (executable) ::chmod(p.c_str(), 0755);
}

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<std::string> lines_of(const fs::path& p) {
  std::vector<std::string> out;
  std::ifstream in(p);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// A shell script standing in for a tool: logs "PID ARGS..." to log, then runs body (which
// may exec the real tool with "$@").
inline fs::path fake_tool(const ScratchDir& dir, const std::string& name, const std::string& body) {
  fs::path script = dir / name;
  fs::path log = dir / (name + ".log");
  write_file(script, "#!/bin/sh\necho \"$$ $*\" >> '" + log.string() + "'\n" + body + "\n", true);
  return script;
}

inline fs::path logging_tool(const ScratchDir& dir, const std::string& name, const std::string& real) {
  return fake_tool(dir, name, "exec " + real + " \"$@\"");
}

inline bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Sets an environment variable for the scope of a test.
class EnvVar {
 public:
  EnvVar(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  EnvVar(const char* name, std::nullptr_t) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::unsetenv(name);
  }
  ~EnvVar() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

inline bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// ffmpeg making a fixture: the arguments of `args` (split as a shell splits them, never run by
// one), then the output `out`; a failure names ffmpeg and what it said.
inline ::testing::AssertionResult ffmpeg_made(std::vector<std::string> args) {
  const auto made = test_support::ffmpeg_fixture(std::move(args));
  if (made) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << made.why;
}
inline ::testing::AssertionResult ffmpeg_made(const std::string& args, const fs::path& out) {
  auto words = test_support::split_words(args);
  words.push_back(out.string());
  return ffmpeg_made(std::move(words));
}

}  // namespace media_test
