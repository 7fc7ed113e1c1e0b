#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "process/process.h"
#include "support.h"
#include "test-support/temp_dir.h"

using namespace process;
using Clock = std::chrono::steady_clock;

namespace {
using process_test::sh;

bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }
}  // namespace

// Both ways of starting a child: posix_spawn, and vfork with the death signal.
class SpawnBoth : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(Modes, SpawnBoth, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "DiesWithParent" : "Plain"; });

TEST_P(SpawnBoth, StartFailuresComeWithTheSystemText) {
  int err = 0;
  SpawnOptions missing;
  missing.die_with_parent = GetParam();
  missing.program = "/nonexistent/program";
  EXPECT_FALSE(Child::spawn(missing, err));
  EXPECT_EQ(err, ENOENT);
  EXPECT_EQ(os_error_text(err).rfind("No such file or directory (os error 2)", 0), 0u);

  missing.program = "no-such-program-on-the-path";
  EXPECT_FALSE(Child::spawn(missing, err));
  EXPECT_EQ(err, ENOENT);

  SpawnOptions bad_dir = sh("true");
  bad_dir.die_with_parent = GetParam();
  bad_dir.cwd = "/nonexistent/dir";
  EXPECT_FALSE(Child::spawn(bad_dir, err));
  EXPECT_EQ(err, ENOENT);
}

TEST_P(SpawnBoth, ArgumentsEnvironmentAndWorkingDirectoryReachTheChild) {
  SpawnOptions o = sh("printf '%s|' \"$0\" \"$1\" \"$FOO\"; pwd");
  o.args.push_back("a b");
  o.args.push_back("$HOME >x");
  o.env = std::vector<std::string>{"FOO=bar"};
  o.cwd = "/tmp";
  o.out = Stdio::Pipe;
  o.die_with_parent = GetParam();
  int err = 0;
  auto c = run_captured(o, err);
  ASSERT_TRUE(c) << os_error_text(err);
  EXPECT_EQ(c->out, "a b|$HOME >x|bar|/tmp\n");
  EXPECT_TRUE(c->status.success());
}

TEST_P(SpawnBoth, StandardInputIsTheNullDeviceAndSignalsAreDefaultInTheChild) {
  // This test program ignores SIGPIPE; the child must not inherit that.
  SpawnOptions o = sh("cat; echo eof; kill -PIPE $$; echo survived");
  o.out = Stdio::Pipe;
  o.die_with_parent = GetParam();
  int err = 0;
  auto c = run_captured(o, err);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->out, "eof\n");
  EXPECT_FALSE(c->status.exited);
  EXPECT_EQ(exit_status_text(c->status), "signal: 13 (SIGPIPE)");
}

TEST_P(SpawnBoth, ABareNameIsFoundOnTheChildsOwnPath) {
  const test_support::TempDir scratch("process-path");
  ASSERT_FALSE(scratch.path.empty());
  const std::string dir = scratch.path.string();
  const std::string tool = dir + "/only-here";
  {
    std::FILE* f = std::fopen(tool.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("#!/bin/sh\necho found\n", f);
    std::fclose(f);
  }
  ASSERT_EQ(::chmod(tool.c_str(), 0755), 0);

  SpawnOptions o;
  o.program = "only-here";
  o.out = Stdio::Pipe;
  o.die_with_parent = GetParam();
  o.env = std::vector<std::string>{"PATH=/nonexistent:" + dir};
  int err = 0;
  auto c = run_captured(o, err);
  ASSERT_TRUE(c) << os_error_text(err);
  EXPECT_EQ(c->out, "found\n");

  // Not on the PATH the child is given, and none given at all: not found, whatever this
  // process's PATH holds.
  o.env = std::vector<std::string>{"PATH=/nonexistent"};
  EXPECT_FALSE(Child::spawn(o, err));
  EXPECT_EQ(err, ENOENT);
  o.program = "sh";
  o.env = std::vector<std::string>{"HOME=/"};
  EXPECT_FALSE(Child::spawn(o, err));
  EXPECT_EQ(err, ENOENT);
}

TEST_P(SpawnBoth, TheGivenDescriptorIsTheChildsThird) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  SpawnOptions o = sh("echo through-three >&3");
  o.fd3 = fds[1];
  o.die_with_parent = GetParam();
  int err = 0;
  auto c = run_captured(o, err);
  ASSERT_TRUE(c) << os_error_text(err);
  EXPECT_TRUE(c->status.success());
  // The parent keeps its own end: closed here, so the read sees the end of the pipe.
  ::close(fds[1]);
  std::string got;
  EXPECT_EQ(read_all(fds[0], got), 0);
  ::close(fds[0]);
  EXPECT_EQ(got, "through-three\n");
}

TEST_P(SpawnBoth, ANewSessionIsLedByTheChild) {
  // Process id, process group and session of the shell, from its own stat line.
  SpawnOptions o = sh("read -r pid comm state ppid pgrp session rest < /proc/$$/stat; echo $pid $pgrp $session");
  o.out = Stdio::Pipe;
  o.die_with_parent = GetParam();
  int err = 0;
  for (bool session : {false, true}) {
    o.new_session = session;
    auto c = run_captured(o, err);
    ASSERT_TRUE(c) << os_error_text(err);
    int pid = 0, group = 0, sid = 0;
    ASSERT_EQ(std::sscanf(c->out.c_str(), "%d %d %d", &pid, &group, &sid), 3) << c->out;
    EXPECT_EQ(pid == sid, session) << c->out;
    EXPECT_EQ(pid == group, session) << c->out;
  }
}

TEST(FindProgram, OnlyAbsoluteExecutableFilesAreFound) {
  const test_support::TempDir scratch("process-find");
  ASSERT_FALSE(scratch.path.empty());
  const std::string dir = scratch.path.string();
  auto make = [&](const std::string& name, mode_t mode) {
    const std::string p = dir + "/" + name;
    std::FILE* f = std::fopen(p.c_str(), "w");
    std::fclose(f);
    ::chmod(p.c_str(), mode);
  };
  make("tool", 0755);
  make("plain", 0644);
  ASSERT_EQ(::mkdir((dir + "/folder").c_str(), 0755), 0);
  struct Case {
    std::string program, path;
    std::optional<std::string> found;
  } cases[] = {
      {"tool", dir, dir + "/tool"},
      {"tool", dir + "/", dir + "/tool"},
      {"tool", "/nonexistent::" + dir, dir + "/tool"},
      {"plain", dir, std::nullopt},          // not executable
      {"folder", dir, std::nullopt},         // a directory, though its x bit is set
      {"tool", "", std::nullopt},
      {"tool", ".", std::nullopt},            // relative: never the working directory
      {"tool", "relative/dir", std::nullopt},
      {"", dir, std::nullopt},
      {"./tool", "", "./tool"},               // a name with "/" is taken as it is
      {dir + "/plain", "", dir + "/plain"},
  };
  for (const auto& k : cases) EXPECT_EQ(find_program(k.program, k.path), k.found) << k.program << " on " << k.path;
  // An empty entry is the working directory to a shell: here it is skipped.
  ASSERT_EQ(::chdir(dir.c_str()), 0);
  EXPECT_EQ(find_program("tool", ":"), std::nullopt);
  ASSERT_EQ(::chdir("/"), 0);
}

// A middle process starts `sleep` and is then killed with SIGKILL, as the program would be.
pid_t grandchild_after_parent_killed(bool die_with_parent) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  pid_t middle = ::fork();
  if (middle == 0) {
    ::close(fds[0]);
    SpawnOptions o;
    o.program = "sleep";
    o.args = {"30"};
    o.die_with_parent = die_with_parent;
    int err = 0;
    auto c = Child::spawn(o, err);
    pid_t pid = c ? c->pid() : -1;
    (void)!::write(fds[1], &pid, sizeof pid);
    ::pause();
    ::_exit(0);
  }
  ::close(fds[1]);
  pid_t grandchild = -1;
  if (::read(fds[0], &grandchild, sizeof grandchild) != sizeof grandchild) grandchild = -1;
  ::close(fds[0]);
  ::kill(middle, SIGKILL);
  ::waitpid(middle, nullptr, 0);
  return grandchild;
}

bool gone_within(pid_t pid, std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  while (Clock::now() < until) {
    // An orphan is reaped by whoever adopts it; until then it shows as a zombie.
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f) return true;
    char state = 0;
    int ignored = 0;
    char name[64];
    const bool read = std::fscanf(f, "%d %63s %c", &ignored, name, &state) == 3;
    std::fclose(f);
    if (read && state == 'Z') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(Spawn, ABoundChildDiesWithTheProgramAndAPlainOneOutlivesIt) {
  pid_t bound = grandchild_after_parent_killed(true);
  ASSERT_GT(bound, 0);
  EXPECT_TRUE(gone_within(bound, std::chrono::seconds(30)));
  pid_t plain = grandchild_after_parent_killed(false);
  ASSERT_GT(plain, 0);
  EXPECT_FALSE(gone_within(plain, std::chrono::milliseconds(300)));
  ::kill(plain, SIGKILL);
}

// Decoder streams are started on one thread and read on others: the thread that started one
// may end long before the stream is done with.
TEST(Spawn, ABoundChildOutlivesTheThreadThatStartedIt) {
  std::optional<Child> child;
  std::thread([&] {
    SpawnOptions o;
    o.program = "sleep";
    o.args = {"30"};
    o.die_with_parent = true;
    int err = 0;
    child = Child::spawn(o, err);
  }).join();
  ASSERT_TRUE(child);
  EXPECT_FALSE(gone_within(child->pid(), std::chrono::milliseconds(300)));
}

TEST(Spawn, ExitStatusTexts) {
  struct Case {
    const char* script;
    const char* text;
    int code;
  } cases[] = {
      {"exit 0", "exit status: 0", 0},
      {"exit 3", "exit status: 3", 3},
      {"kill -9 $$", "signal: 9 (SIGKILL)", -1},
      {"kill -TERM $$", "signal: 15 (SIGTERM)", -1},
  };
  for (const auto& k : cases) {
    int err = 0;
    auto c = run_captured(sh(k.script), err);
    ASSERT_TRUE(c) << k.script;
    EXPECT_EQ(exit_status_text(c->status), k.text) << k.script;
    EXPECT_EQ(c->status.code_or_minus_one(), k.code) << k.script;
  }
  EXPECT_EQ(signal_name(SIGKILL), "SIGKILL");
}

TEST(Capture, BothOutputsFloodingAtOnceDoNotStall) {
  // 100,000 bytes on each pipe: far more than a pipe holds, written in the order that would
  // deadlock a reader that drains one pipe after the other.
  SpawnOptions o = sh("head -c 100000 /dev/zero | tr '\\0' e >&2; head -c 100000 /dev/zero | tr '\\0' o");
  o.out = Stdio::Pipe;
  o.err = Stdio::Pipe;
  int err = 0;
  auto c = run_captured(o, err);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->err, std::string(100000, 'e'));
  EXPECT_EQ(c->out, std::string(100000, 'o'));
}

TEST(Capture, BackgroundReaderKeepsTheTailUnderItsBound) {
  SpawnOptions o = sh("printf 0123456789 >&2");
  o.err = Stdio::Pipe;
  int err = 0;
  auto child = Child::spawn(o, err);
  ASSERT_TRUE(child);
  BackgroundReader reader(child->take_stderr(), 4, true);
  ASSERT_TRUE(child->wait(err));
  EXPECT_EQ(reader.finish(), "6789");
}

TEST(Pipes, EveryPipeIsCloseOnExec) {
  // cat ends only when every write end of its input is closed. A second child started while
  // that pipe is open must not hold a copy of it.
  SpawnOptions cat;
  cat.program = "cat";
  cat.in = Stdio::Pipe;
  cat.out = Stdio::Pipe;
  int err = 0;
  auto a = Child::spawn(cat, err);
  ASSERT_TRUE(a);
  auto b = Child::spawn(sh("sleep 30"), err);
  ASSERT_TRUE(b);
  ASSERT_EQ(::write(a->stdin_fd(), "hi", 2), 2);
  a->close_stdin();
  auto start = Clock::now();
  std::string out;
  EXPECT_EQ(read_all(a->stdout_fd(), out), 0);
  auto st = a->wait(err);
  ASSERT_TRUE(st);
  EXPECT_TRUE(st->success());
  EXPECT_EQ(out, "hi");
  // Far less than the 30 s a copy of the pipe in the second child would hold cat for, however
  // busy the machine.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
}

TEST(Pipes, NoDescriptorLeaksAcrossParallelSpawns) {
  // What a child sees of its descriptors when it is started alone is the baseline: spawned 50
  // at once, none may see another spawn's pipes, and none of ours is left open afterwards.
  auto open_fds = [] {
    std::size_t n = 0;
    for (auto& e : std::filesystem::directory_iterator("/proc/self/fd")) n += !e.path().empty();
    return n;
  };
  auto child_fds = [] {
    SpawnOptions o;
    o.program = "/bin/ls";
    o.args = {"/proc/self/fd"};
    o.out = Stdio::Pipe;
    o.err = Stdio::Pipe;
    int err = 0;
    auto c = run_captured(o, err);
    EXPECT_TRUE(c) << os_error_text(err);
    return c ? c->out : std::string();
  };
  const std::string baseline = child_fds();
  const std::size_t before = open_fds();
  std::vector<std::thread> threads;
  std::vector<std::string> seen(50);
  for (int i = 0; i < 50; ++i) threads.emplace_back([&, i] { seen[i] = child_fds(); });
  for (auto& t : threads) t.join();
  for (auto& s : seen) EXPECT_EQ(s, baseline);
  EXPECT_EQ(open_fds(), before);
}

TEST(Kill, KillWaitAndDestroyAlwaysReap) {
  int err = 0;
  pid_t pid;
  {
    auto c = Child::spawn(sh("sleep 30"), err);
    ASSERT_TRUE(c);
    pid = c->pid();
    int e = 0;
    EXPECT_FALSE(c->try_wait(e));
    EXPECT_EQ(e, 0);
    ASSERT_TRUE(c->kill(SIGKILL));
    auto st = c->wait(e);
    ASSERT_TRUE(st);
    EXPECT_EQ(exit_status_text(*st), "signal: 9 (SIGKILL)");
    EXPECT_FALSE(c->kill(SIGKILL));  // reaped: nothing is signalled any more
  }
  EXPECT_TRUE(process_gone(pid));
  {
    auto c = Child::spawn(sh("sleep 30"), err);
    ASSERT_TRUE(c);
    pid = c->pid();
  }  // destroyed while running
  EXPECT_TRUE(process_gone(pid));
}

TEST(Kill, WritingToADeadChildFailsWithEpipe) {
  SpawnOptions o = sh("exit 0");
  o.in = Stdio::Pipe;
  int err = 0;
  auto c = Child::spawn(o, err);
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->wait(err));
  EXPECT_EQ(::write(c->stdin_fd(), "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
}

TEST(Cancel, CancellingEndsTheChildPromptly) {
  int err = 0;
  std::atomic<bool> cancel{false};
  auto c = Child::spawn(sh("sleep 30"), err);
  ASSERT_TRUE(c);
  pid_t pid = c->pid();
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cancel = true;
  });
  auto start = Clock::now();
  bool cancelled = false;
  auto st = wait_cancellable(*c, cancel, std::chrono::milliseconds(100), cancelled, err);
  t.join();
  EXPECT_FALSE(st);
  EXPECT_TRUE(cancelled);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(15));  // long before the child's own end at 30 s
  EXPECT_TRUE(process_gone(pid));

  auto quick = Child::spawn(sh("exit 4"), err);
  ASSERT_TRUE(quick);
  cancel = false;
  st = wait_cancellable(*quick, cancel, std::chrono::milliseconds(10), cancelled, err);
  ASSERT_TRUE(st);
  EXPECT_FALSE(cancelled);
  EXPECT_EQ(st->code, 4);
}
