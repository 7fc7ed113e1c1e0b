// Stopping child processes: only children these tests start themselves are ever signalled.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "desktop/bootstrap.h"
#include "commands/preview_commands.h"
#include "desktop/shutdown.h"
#include "desktop/sidecars.h"
#include "local-ai/child_record.h"
#include "shell_test_support.h"

using namespace desktop;
using shell_test::TempHome;
namespace fs = std::filesystem;

// Checks that stopping a child asks with SIGTERM first, kills after a grace period, and leaves no
// zombie behind. Real processes such as sleep and a small shell loop stand in for the servers, and
// the results are read from captured output, elapsed time and waitpid. Because the test process is
// the parent, waitpid can tell a running child from one that has ended and one already reaped.
// Some children are wrapped in a SidecarChild and handed to the shutdown code, while others are
// bare pids that the test must reap itself.
extern char** environ;

namespace {
// argv is taken by value so the pointers collected from it stay valid through the spawn.
// posix_spawn does no PATH search, so the first element must be a path, and it also becomes the
// child's argv[0]. The caller has to reap the returned pid.
pid_t start(std::vector<std::string> argv) {
  std::vector<char*> a;
  for (auto& s : argv) a.push_back(s.data());
  a.push_back(nullptr);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, a[0], nullptr, nullptr, a.data(), environ), 0);
  return pid;
}
SidecarChild child(std::vector<std::string> argv) {
  process::SpawnOptions o;
  o.program = argv[0];
  o.args.assign(argv.begin() + 1, argv.end());
  int err = 0;
  auto c = process::Child::spawn(o, err);
  EXPECT_TRUE(c) << process::os_error_text(err);
  return std::move(*c);
}
// True only once the child has been reaped: waitpid then fails with ECHILD. A running child yields
// 0 and a zombie yields its pid, so both count as not gone, though asking about a zombie also
// reaps it.
bool gone(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD; }
}  // namespace

TEST(Shutdown, TerminateThenKillAfterTheGrace) {
  TempHome home;
  const fs::path deaf = home.root / "deaf";
  SidecarChild polite_child = child({"/bin/sleep", "30"});
  // The trap is set before the file is created, so the file's existence proves that SIGTERM is
  // already ignored.
  SidecarChild stubborn_child =
      child({"/bin/sh", "-c", "trap '' TERM; : > '" + deaf.string() + "'; while :; do sleep 0.1; done"});
  // The pids are copied now because both children are moved into terminate_child below.
  pid_t polite = polite_child.pid(), stubborn = stubborn_child.pid();
  // The stubborn one is told to stop once it ignores the signal, however long its start takes.
  for (int i = 0; i < 3000 && !fs::exists(deaf); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(deaf));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  auto t0 = std::chrono::steady_clock::now();
  terminate_child(std::move(polite_child), "media server");
  auto polite_took = std::chrono::steady_clock::now() - t0;
  t0 = std::chrono::steady_clock::now();
  terminate_child(std::move(stubborn_child), "image sidecar");
  auto stubborn_took = std::chrono::steady_clock::now() - t0;
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  // The polite one ends at its signal: it is not the one killed after the grace, however long
  // the machine kept it waiting for a core.
  EXPECT_LT(polite_took, stubborn_took);
  // 100 ms under the 3 s grace, which leaves room for timing slack.
  EXPECT_GE(stubborn_took, std::chrono::milliseconds(2900));
  EXPECT_EQ(out, "[zephrak] Shutting down media server (SIGTERM)...\n[zephrak] Shutting down image sidecar (SIGTERM)...\n");
  // An exact match, so it also shows that no kill was reported for the media server.
  EXPECT_EQ(err, "[zephrak] image sidecar did not exit within 3s of SIGTERM; killing it\n");
  EXPECT_TRUE(gone(polite));  // reaped: no zombie left
  EXPECT_TRUE(gone(stubborn));
}

TEST(Shutdown, StopSidecarsInOrderOnceEach) {
  TempHome home;
  auto h = shell_test::started_app(home);
  auto s = try_app_state(*h.app);
  ASSERT_TRUE(s);
  SidecarChild ca = child({"/bin/sleep", "30"}), cb = child({"/bin/sleep", "30"});
  pid_t a = ca.pid(), b = cb.pid();
  // The media slot is filled first, yet the inference server is expected to stop first, so the
  // order cannot come from the order of filling.
  s->media_child.entry = local_ai::SlotEntry{std::move(cb), std::chrono::steady_clock::now()};
  s->inference_child.entry = local_ai::SlotEntry{std::move(ca), std::chrono::steady_clock::now()};
  testing::internal::CaptureStdout();
  handle_window_destroyed(*h.app);
  handle_run_event(*h.app, RunEvent::ExitRequested);  // finds the slots empty
  handle_run_event(*h.app, RunEvent::Exit);
  std::string out = testing::internal::GetCapturedStdout();
  // These are process-wide, so they are put back for tests that run later in the same program.
  shutting_down.store(false);
  reopen_render_inits_for_tests();
  // Three shutdown events but one line per server: the later events stop nothing a second time.
  EXPECT_EQ(out, "[zephrak] Shutting down inference server (SIGTERM)...\n[zephrak] Shutting down media server (SIGTERM)...\n");
  EXPECT_FALSE(s->inference_child.entry);
  EXPECT_TRUE(gone(a));
  EXPECT_TRUE(gone(b));
}

TEST(Shutdown, ReapsOnlyTheRecordedLlamaServerOfOurs) {
  TempHome home;
  fs::path run = home.root / "run";
  fs::create_directories(run);
  chmod(run.c_str(), 0700);
  home.env.vars["XDG_RUNTIME_DIR"] = run.string();
  fs::path bin = home.root / "bin";
  fs::create_directories(bin);
  // Running sleep through this link gives a harmless process whose argv[0] ends in llama-server.
  fs::create_symlink("/bin/sleep", bin / "llama-server");
  pid_t llama = start({(bin / "llama-server").string(), "30"});
  pid_t other = start({"/bin/sleep", "30"});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto pid_file = *llama_pid_file(home.env);
  // A pid file naming a process we never recorded leaves that process alone.
  shell_test::write(pid_file, std::to_string(other));
  testing::internal::CaptureStdout();
  reap_llama_server(home.env, std::nullopt);
  // The pid file is removed even when its process is spared, so it is written again before each
  // further call.
  EXPECT_FALSE(fs::exists(pid_file));
  shell_test::write(pid_file, std::to_string(llama));
  reap_llama_server(home.env, std::nullopt);  // a llama-server, but not recorded: left alone
  // 0 from a WNOHANG wait means the child exists and has not ended.
  EXPECT_EQ(waitpid(llama, nullptr, WNOHANG), 0);
  // The record is the only thing that differs from the previous call, so it is what decides that
  // the process may now be stopped.
  local_ai::ChildRecord(sidecar_record_path(home.env)).add(*local_ai::describe_child(llama, "llama-server", ""));
  shell_test::write(pid_file, std::to_string(llama));
  reap_llama_server(home.env, std::nullopt);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[zephrak] Reaping llama-server pid " + std::to_string(llama)), std::string::npos) << out;
  int status = 0;
  // This wait blocks until the child ends, and the status then tells SIGTERM apart from a SIGKILL
  // or a normal exit after 30 seconds.
  ASSERT_EQ(waitpid(llama, &status, 0), llama);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_EQ(waitpid(other, &status, WNOHANG), 0);  // still running
  // Nothing else ends this child, so the test kills and reaps it here.
  kill(other, SIGKILL);
  waitpid(other, &status, 0);
}
