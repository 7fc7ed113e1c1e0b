// The real program under Xvfb: the interface loads from the asset table, a script injected at
// start drives it (add a text element, undo and redo with the keyboard, rename the scene),
// checks the answers, takes a screenshot and closes the window; the program must then end
// cleanly.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <set>
#include <thread>

#include "jsonio/jsonio.h"
#include "shell_test_support.h"

namespace fs = std::filesystem;
extern char** environ;

namespace {
constexpr const char* kDriver = R"JS((async function () {
  const T = (m) => window.webkit.messageHandlers.vorneloTest.postMessage(m);
  const out = { steps: [] };
  const ui = window.vorneloUi;
  const settle = async () => { await new Promise((r) => setTimeout(r, 30)); await ui.idle(); };
  const look = (label) => {
    const s = ui.state();
    out.steps.push({ label: label, canUndo: s.canUndo, canRedo: s.canRedo,
                     texts: document.querySelectorAll(".element.text").length,
                     scene: s.project.scenes[0].name,
                     undoDisabled: document.getElementById("undo").disabled,
                     redoDisabled: document.getElementById("redo").disabled });
  };
  const key = (shift) => document.dispatchEvent(new KeyboardEvent("keydown", { key: shift ? "Z" : "z", ctrlKey: true, shiftKey: shift, bubbles: true }));
  try {
    out.ready = await ui.ready;
    look("start");
    document.getElementById("add-text").click(); await settle(); look("add");
    key(false); await settle(); look("undo");
    key(true); await settle(); look("redo");
    document.getElementById("scene-name").value = "Opening";
    document.getElementById("rename").click(); await settle(); look("rename");
    out.answers = ui.answers().map((a) => ({ cmd: a.cmd, ok: a.ok, error: a.error || null }));
    out.unknown = await window.__VORNELO__.invoke("no_such_command", {}).then(() => "answered", (e) => String(e));
    out.shot = await T({ op: "screenshot" });
  } catch (e) { out.error = String(e); }
  await T({ op: "report", text: JSON.stringify(out) });
  await T({ op: "close" });
})();)JS";

bool on_path(const char* prog) {
  std::string path = getenv("PATH") ? getenv("PATH") : "";
  for (std::size_t s = 0;;) {
    std::size_t c = path.find(':', s);
    if (access((path.substr(s, c - s) + "/" + prog).c_str(), X_OK) == 0) return true;
    if (c == std::string::npos) return false;
    s = c + 1;
  }
}
}  // namespace

TEST(EndToEnd, EditUndoRedoInTheWindow) {
  if (!on_path("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed (scripts/setup installs it)";
  shell_test::TempHome home;
  fs::path script = home.root / "drive.js", report = home.root / "report.json", shot = home.root / "shot.png";
  shell_test::write(script, kDriver);
  std::vector<std::string> env = {
      "HOME=" + (home.root / "home").string(), "TMPDIR=" + (home.root / "tmp").string(),
      std::string("PATH=") + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin"),
      "VORNELO_TEST_SCRIPT=" + script.string(), "VORNELO_TEST_REPORT=" + report.string(),
      "VORNELO_TEST_SCREENSHOT=" + shot.string(),
      // Software rendering, and no sandbox: CI runs as root in a container.
      "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1", "LIBGL_ALWAYS_SOFTWARE=1", "WEBKIT_DISABLE_DMABUF_RENDERER=1",
      "WEBKIT_DISABLE_COMPOSITING_MODE=1", "NO_AT_BRIDGE=1", "GDK_BACKEND=x11"};
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string out_log = (home.root / "out.log").string(), err_log = (home.root / "err.log").string();
  std::vector<std::string> argv = {"xvfb-run", "-a", "-s", "-screen 0 1280x800x24", VORNELO_PROGRAM};
  std::vector<char*> av;
  for (auto& a : argv) av.push_back(a.data());
  av.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);  // our own group: a time-out stops only it
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid;
  ASSERT_EQ(posix_spawnp(&pid, "xvfb-run", &fa, &attr, av.data(), envp.data()), 0);
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      FAIL() << "the program did not end in time\n" << shell_test::read(err_log);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::string out = shell_test::read(out_log), err = shell_test::read(err_log);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out << err;
  EXPECT_NE(out.find("[zephrak] Vornelo exited"), std::string::npos) << out;
  auto r = jsonio::parse_value(shell_test::read(report));
  ASSERT_TRUE(r) << shell_test::read(report) << "\n" << err;
  const auto& rep = *r;
  ASSERT_FALSE(rep.contains("error")) << jsonio::to_text(rep);
  EXPECT_EQ(rep["ready"], true);
  struct Want {
    const char* label;
    bool can_undo, can_redo;
    int texts;
    const char* scene;
  } want[] = {{"start", false, false, 0, "Scene 1"}, {"add", true, false, 1, "Scene 1"},
              {"undo", false, true, 0, "Scene 1"},   {"redo", true, false, 1, "Scene 1"},
              {"rename", true, false, 1, "Opening"}};
  const auto& steps = rep["steps"];
  ASSERT_EQ(steps.size(), 5u) << jsonio::to_text(rep);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(steps[i]["label"], want[i].label);
    EXPECT_EQ(steps[i]["canUndo"], want[i].can_undo) << want[i].label;
    EXPECT_EQ(steps[i]["canRedo"], want[i].can_redo) << want[i].label;
    EXPECT_EQ(steps[i]["undoDisabled"], !want[i].can_undo) << want[i].label;
    EXPECT_EQ(steps[i]["texts"], want[i].texts) << want[i].label;
    EXPECT_EQ(steps[i]["scene"], want[i].scene) << want[i].label;
  }
  for (const auto& a : rep["answers"]) EXPECT_EQ(a["ok"], true) << jsonio::to_text(a);
  EXPECT_EQ(rep["answers"].size(), 4u);
  EXPECT_EQ(rep["unknown"], "Command no_such_command not found");
  EXPECT_EQ(rep["shot"], true);
  // The screenshot shows the window, not an empty frame.
  GError* e = nullptr;
  GdkPixbuf* pb = gdk_pixbuf_new_from_file(shot.c_str(), &e);
  ASSERT_TRUE(pb) << (e ? e->message : "");
  EXPECT_EQ(gdk_pixbuf_get_width(pb), 1280);
  EXPECT_EQ(gdk_pixbuf_get_height(pb), 720);
  const guchar* px = gdk_pixbuf_get_pixels(pb);
  int stride = gdk_pixbuf_get_rowstride(pb), n = gdk_pixbuf_get_n_channels(pb);
  std::set<unsigned> colours;
  for (int y = 0; y < 720; y += 7)
    for (int x = 0; x < 1280; x += 7) {
      const guchar* p = px + y * stride + x * n;
      colours.insert((p[0] << 16) | (p[1] << 8) | p[2]);
    }
  EXPECT_GT(colours.size(), 10u);
  g_object_unref(pb);
  // Start-up wrote the private settings file and the manifest.
  EXPECT_EQ(shell_test::mode_of(home.config_dir() / "config.json"), 0600u);
  EXPECT_TRUE(fs::exists(home.config_dir() / "local-services.json"));
}
