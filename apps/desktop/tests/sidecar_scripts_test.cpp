// The shipped sidecar scripts on their real interpreter: each answers /health truthfully on
// 127.0.0.1 and ends on SIGTERM.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "desktop/dirs.h"
#include "http-client/fake_server.h"
#include "local-ai/health.h"
#include "local-ai/text_model.h"
#include "local-ai/shutdown.h"
#include "local-ai/sidecar_launch.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {
struct Real {
  fs::path models;
  local_ai::EnvVars env = local_ai::process_environment();
  local_ai::Support support;
  local_ai::ChildSlot a, b, c;
  std::atomic<bool> down{false};
  std::uint16_t port = 0;
  local_ai::Services services() { return {env, models, port, port, a, b, c, {}, {}, down, support}; }
};

std::uint16_t free_port() { return static_cast<std::uint16_t>(http::testing::closed_port()); }

bool wait_health(const std::function<bool()>& ok) {
  for (int i = 0; i < 200; ++i) {
    if (ok()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}
}  // namespace

TEST(SidecarScripts, InferenceAndMediaServersAnswerHealthAndStopOnSigterm) {
  fs::path dir = fs::path(VORNELO_SIDECAR_SOURCE_DIR);
  if (!fs::exists(dir / ".venv/bin/python3")) GTEST_SKIP() << "no interpreter: scripts/setup creates " << dir / ".venv";
  Real r;
  r.models = "/nonexistent/vornelo-models";  // only named to the server, never created
  r.env.erase("GEMMA4_GGUF_DIR");
  r.support.scripts.override_dir = dir;
  r.support.log = local_ai::Log{};
  r.support.timings.health_probe_timeout = 1s;
  r.port = free_port();
  auto s = r.services();
  auto inference = local_ai::spawn_inference_server(s);
  ASSERT_TRUE(inference) << inference.error();
  std::optional<local_ai::HealthStatus> h;
  ASSERT_TRUE(wait_health([&] { return (h = local_ai::probe_inference_health(r.port, 1s)).has_value(); }));
  EXPECT_NE(h->status, "ok");          // no language engine here
  EXPECT_FALSE(h->text_model_loaded);  // nothing is loaded, and it says so
  EXPECT_FALSE(h->vision_model_loaded);
  EXPECT_FALSE(h->text_model_ever_loaded);
  EXPECT_EQ(h->model_dir, (r.models / "gemma-4-e2b-gguf").string());
  pid_t pid = inference->pid();
  local_ai::terminate_child(std::move(inference).value(), "inference server", s);
  EXPECT_NE(::kill(pid, 0), 0);

  auto media = local_ai::spawn_media_server(s);
  ASSERT_TRUE(media) << media.error();
  ASSERT_TRUE(wait_health([&] { return local_ai::probe_media_health(r.port, 1s); }));
  media->kill(SIGTERM);
  std::optional<process::ExitStatus> st;
  int err = 0;
  for (int i = 0; i < 50 && !(st = media->try_wait(err)); ++i) std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(st) << "the media server did not end on SIGTERM";
  EXPECT_TRUE(st->exited) << process::exit_status_text(*st);
}

// With HOME unset, "~" in GEMMA4_GGUF_DIR is the user's home from the user database, never the
// working directory.
TEST(SidecarScripts, TextModelHomeWithoutHome) {
  desktop::Env env;
  env.vars = {{"GEMMA4_GGUF_DIR", " ~/m/g "}};
  const passwd* pw = ::getpwuid(::geteuid());
  ASSERT_TRUE(pw);
  // The home the program hands to the services (nothing is created here).
  auto home = desktop::home_dir(env);
  ASSERT_TRUE(home);
  EXPECT_EQ(*home, fs::path(pw->pw_dir));
  EXPECT_EQ(local_ai::gemma_gguf_dir(env.vars, home, "/models"), fs::path(pw->pw_dir) / "m/g");
}
