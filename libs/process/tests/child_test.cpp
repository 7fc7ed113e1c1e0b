#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "process/process.h"
#include "support.h"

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

// A server is handed its bound socket as descriptor 3 and named by the interpreter it runs.
TEST_P(SpawnBoth, PassedDescriptorsAndArgvZeroReachTheChild) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  // The write end at its own number as at another: both must reach the child.
  const int number = GetParam() ? fds[1] : 9;
  SpawnOptions o = sh("echo handed >&" + std::to_string(number) + "; tr '\\0' ' ' < /proc/$$/cmdline");
  o.arg0 = "renamed-sh";
  o.pass_fds = {{fds[1], number}};
  o.out = Stdio::Pipe;
  o.die_with_parent = GetParam();
  int err = 0;
  auto c = run_captured(o, err);
  ::close(fds[1]);
  ASSERT_TRUE(c) << os_error_text(err);
  std::string handed;
  read_all(fds[0], handed);
  ::close(fds[0]);
  EXPECT_EQ(handed, "handed\n");
  EXPECT_EQ(c->out.rfind("renamed-sh -c ", 0), 0u) << c->out;
  EXPECT_TRUE(c->status.success());
}

// A child given up to its caller is neither killed nor reaped when its object goes.
TEST_P(SpawnBoth, AReleasedChildIsLeftToItsCaller) {
  SpawnOptions o;
  o.program = "sleep";
  o.args = {"30"};
  o.die_with_parent = GetParam();
  int err = 0;
  pid_t pid = -1;
  {
    auto c = Child::spawn(o, err);
    ASSERT_TRUE(c) << os_error_text(err);
    pid = c->release();
    EXPECT_EQ(c->pid(), -1);
  }
  ASSERT_GT(pid, 0);
  int st = 0;
  EXPECT_EQ(::waitpid(pid, &st, WNOHANG), 0) << "the released child was reaped";
  ::kill(pid, SIGKILL);
  EXPECT_EQ(::waitpid(pid, &st, 0), pid);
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
  EXPECT_TRUE(gone_within(bound, std::chrono::seconds(5)));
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
  auto b = Child::spawn(sh("sleep 5"), err);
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
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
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
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(400));
  EXPECT_TRUE(process_gone(pid));

  auto quick = Child::spawn(sh("exit 4"), err);
  ASSERT_TRUE(quick);
  cancel = false;
  st = wait_cancellable(*quick, cancel, std::chrono::milliseconds(10), cancelled, err);
  ASSERT_TRUE(st);
  EXPECT_FALSE(cancelled);
  EXPECT_EQ(st->code, 4);
}
