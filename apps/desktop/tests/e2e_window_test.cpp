// The real program under Xvfb, driven through real input events (XTest, from the test harness of
// development builds) by the script in e2e_driver.js. Session 1 edits a new project with the
// pointer and the keyboard and saves an API key; session 2, started again on the same home,
// finds the project as it was, carries free values through the window unchanged, keeps an
// unreadable project, and measures edit round trips on generated projects. Each step checks the
// back end's answer and, where it shows, the screenshot's pixels at the place the step changed.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "cloud-services/loopback_peer.h"
#include "stand_ins.h"
#include "gtk/screen_probe.h"
#include "json/json.h"
#include "model-install/catalogue.h"
#include "project-model/fixtures.h"
#include "shell_test_support.h"
#include "sound_output_support.h"
#include "test-support/tools.h"

namespace fs = std::filesystem;
extern char** environ;

namespace {
using test_support::not_installed;
using test_support::on_path;

struct Session {
  int status = -1;
  std::string out, err;
  nlohmann::json report;
};

// Runs the program once under Xvfb with the driver; the driver closes the window when done.
Session run_session(const shell_test::TempHome& home, const std::string& which,
                    const std::string& driver = VORNELO_E2E_DRIVER, const std::vector<std::string>& extra = {},
                    int limit_seconds = 90) {
  Session s;
  fs::path report = home.root / "report.json", shot = home.root / "shot.png";
  fs::remove(report);
  shell_test::write(home.root / "session.txt", which);
  // Every driver runs after the helpers they share, as one script.
  fs::path script = home.root / "driver.js";
  shell_test::write(script, shell_test::read(VORNELO_DESKTOP_DIR "/tests/e2e_prelude.js") + shell_test::read(driver));
  std::vector<std::string> env = {
      "HOME=" + (home.root / "home").string(), "TMPDIR=" + (home.root / "tmp").string(),
      std::string("PATH=") + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin"),
      "VORNELO_TEST_SCRIPT=" + script.string(), "VORNELO_TEST_REPORT=" + report.string(),
      "VORNELO_TEST_SCREENSHOT=" + shot.string(),
      // Software rendering, and no sandbox: CI runs as root in a container.
      "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1", "LIBGL_ALWAYS_SOFTWARE=1", "WEBKIT_DISABLE_DMABUF_RENDERER=1",
      "WEBKIT_DISABLE_COMPOSITING_MODE=1", "NO_AT_BRIDGE=1", "GDK_BACKEND=x11",
      // Nothing of ours draws through the toolkit's GL; its probe at start loads and unloads the
      // GL driver, whose allocations a sanitized run then reports.
      "GDK_GL=disable"};
  env.insert(env.end(), extra.begin(), extra.end());
  // A sanitized build checks the started program with the test's own settings: any report ends
  // it with a failing status, which the test shows with its output.
  // The toolkit's own libraries keep font and script-engine tables to the end; their leaks are
  // named in a list of library names only, so a leak allocated in our own code still fails.
  // And Mesa's shader cache off when the run says so (bench/playback measures a first start).
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "MESA_SHADER_CACHE_DISABLE"})
    if (const char* v = getenv(name)) env.push_back(std::string(name) + "=" + v);
  const char* lsan = getenv("LSAN_OPTIONS");
  env.push_back(std::string("LSAN_OPTIONS=") + (lsan ? std::string(lsan) + ":" : "") +
                "suppressions=" VORNELO_DESKTOP_DIR "/tests/toolkit_leaks.supp");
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
  int spawned = posix_spawnp(&pid, "xvfb-run", &fa, &attr, av.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (spawned != 0) return s;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit_seconds);
  while (waitpid(pid, &s.status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-pid, SIGKILL);
      waitpid(pid, &s.status, 0);
      s.status = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  s.out = shell_test::read(out_log);
  s.err = shell_test::read(err_log);
  if (auto r = json::parse_value(shell_test::read(report))) s.report = *r;
  return s;
}

// The program exited well and its driver reported, without an error of its own.
::testing::AssertionResult ran_cleanly(const Session& s) {
  // What the driver had reached, should it have been stopped.
  if (!WIFEXITED(s.status) || WEXITSTATUS(s.status) != 0)
    return ::testing::AssertionFailure() << s.out << s.err << s.report.dump();
  if (!s.report.is_object()) return ::testing::AssertionFailure() << "no report\n" << s.err;
  if (s.report.contains("error")) return ::testing::AssertionFailure() << s.report.dump(1) << "\n" << s.err;
  return ::testing::AssertionSuccess();
}

unsigned hex_colour(const std::string& c) { return static_cast<unsigned>(std::stoul(c.substr(1), nullptr, 16)); }

// Every probe of the report against its screenshot: a colour that must (or must not) be found
// within two pixels of the point.
void check_probes(const shell_test::TempHome& home, const nlohmann::json& report) {
  for (const auto& p : report["probes"]) {
    std::string name = p["shot"];
    GError* e = nullptr;
    GdkPixbuf* pb = gdk_pixbuf_new_from_file((home.root / (name + ".png")).c_str(), &e);
    ASSERT_TRUE(pb) << name << ": " << (e ? e->message : "");
    bool found = desktop::gtk::colour_near(pb, p["x"], p["y"], hex_colour(p["colour"]));
    EXPECT_EQ(found, p["want"].get<bool>()) << name << " " << p.dump();
    g_object_unref(pb);
  }
}

// The colour at a point of a screenshot, as 0xRRGGBB; -1 when the file does not load.
long pixel_at(const fs::path& png, int x, int y) {
  GdkPixbuf* pb = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
  if (!pb) return -1;
  long c = -1;
  if (x >= 0 && y >= 0 && x < gdk_pixbuf_get_width(pb) && y < gdk_pixbuf_get_height(pb)) {
    const guchar* q = gdk_pixbuf_get_pixels(pb) + y * gdk_pixbuf_get_rowstride(pb) + x * gdk_pixbuf_get_n_channels(pb);
    c = (long(q[0]) << 16) | (long(q[1]) << 8) | q[2];
  }
  g_object_unref(pb);
  return c;
}

// What a rectangle of a screenshot shows: the rows and columns spanned by its pixels that pass
// `lit`, and the runs of columns holding at least one of them (left to right).
struct LitArea {
  int rows = 0, cols = 0;
  std::vector<std::pair<int, int>> runs;  // [first, last] column, relative to the rectangle
};
template <class Lit>
LitArea lit_area(const fs::path& png, int x0, int y0, int w, int h, Lit lit) {
  LitArea a;
  GdkPixbuf* pb = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
  if (!pb) return a;
  const int pw = gdk_pixbuf_get_width(pb), ph = gdk_pixbuf_get_height(pb), n = gdk_pixbuf_get_n_channels(pb);
  const int stride = gdk_pixbuf_get_rowstride(pb);
  const guchar* px = gdk_pixbuf_get_pixels(pb);
  int top = -1, bottom = -1, left = -1, right = -1;
  for (int x = 0; x < w; ++x) {
    bool any = false;
    for (int y = 0; y < h; ++y) {
      const int X = x0 + x, Y = y0 + y;
      if (X < 0 || Y < 0 || X >= pw || Y >= ph) continue;
      const guchar* q = px + Y * stride + X * n;
      if (!lit(q[0], q[1], q[2])) continue;
      any = true;
      top = top < 0 ? y : std::min(top, y);
      bottom = std::max(bottom, y);
    }
    if (!any) continue;
    if (left < 0) left = x;
    right = x;
    if (!a.runs.empty() && a.runs.back().second == x - 1) a.runs.back().second = x;
    else a.runs.push_back({x, x});
  }
  g_object_unref(pb);
  if (top >= 0) a.rows = bottom - top + 1;
  if (left >= 0) a.cols = right - left + 1;
  return a;
}

std::string member_text(const std::string& doc, const std::string& needle) {
  auto at = doc.find(needle);
  return at == std::string::npos ? "" : doc.substr(at, needle.size() + 40);
}
}  // namespace

TEST(EndToEnd, EditKeepAndMeasureInTheWindow) {
  ASSERT_TRUE(on_path("xvfb-run")) << not_installed("xvfb-run");
  shell_test::TempHome home;
  // The fixtures the second session opens.
  shell_test::write(home.root / "float.json",
                    R"({"metadata":{"id":"floats-1","name":"Free values","duration":0,"createdAt":"2026-01-01T00:00:00Z","updatedAt":"2026-01-01T00:00:00Z"},)"
                    R"("scenes":[{"id":"s1","name":"Scene 1","isMain":true,"createdAt":"2026-01-01T00:00:00Z","updatedAt":"2026-01-01T00:00:00Z","bookmarks":[],)"
                    R"("tracks":{"overlay":[{"type":"text","id":"tt","name":"Titles","elements":[{"type":"text","id":"e1","name":"Title","duration":2000000,)"
                    R"("startTime":0,"hidden":false,"params":{"content":"Floats","f":1.0,"i":1}}]}],"main":{"type":"video","id":"m","name":"Main","elements":[]},"audio":[]}}],)"
                    R"("currentSceneId":"s1","settings":{"fps":{"numerator":30,"denominator":1},"canvasSize":{"width":1920,"height":1080},)"
                    R"("background":{"type":"color","color":"#000000"}},"version":1})");
  const std::string unreadable = R"({"metadata":{"id":"bad-1","name":"Broken"},"scenes":"nope","version":1.50})";
  shell_test::write(home.root / "unreadable.json", unreadable);
  for (int n : {100, 1000, 10000})
    shell_test::write(home.root / ("gen" + std::to_string(n) + ".json"), project_model::generate_project_json(n, 42));

  // Session 1.
  Session one = run_session(home, "1");
  ASSERT_TRUE(WIFEXITED(one.status) && WEXITSTATUS(one.status) == 0) << one.out << one.err;
  EXPECT_NE(one.out.find("[zephrak] Vornelo exited"), std::string::npos) << one.out;
  const auto& r1 = one.report;
  ASSERT_TRUE(r1.is_object()) << one.err;
  ASSERT_FALSE(r1.contains("error")) << r1.dump(1) << "\n" << one.err;
  EXPECT_TRUE(r1["errors"].empty()) << r1["errors"].dump();
  const auto& s1 = r1["steps"];
  EXPECT_EQ(s1["add"]["texts"], 2) << "a fast double click keeps both texts";
  EXPECT_EQ(s1["add"]["t1"], true);
  EXPECT_EQ(s1["add"]["t2"], true);
  EXPECT_EQ(s1["move"]["startTime"], s1["move"]["want"]);
  EXPECT_EQ(s1["move"]["duration"], 3000000);
  EXPECT_EQ(s1["trim"]["startTime"], s1["move"]["want"]);
  EXPECT_EQ(s1["trim"]["duration"], s1["trim"]["want"]);
  EXPECT_EQ(s1["split"]["pieces"], 2);
  EXPECT_EQ(s1["split"]["ends"][0], s1["split"]["playhead"]);
  EXPECT_EQ(s1["split"]["starts"][1], s1["split"]["playhead"]);
  EXPECT_EQ(s1["del"]["pieces"], 1);
  EXPECT_EQ(s1["undo"]["pieces"], 1) << "two undos take back the delete and the split";
  EXPECT_EQ(s1["undo"]["duration"], s1["trim"]["duration"]);
  EXPECT_EQ(s1["undo"]["canRedo"], true);
  EXPECT_EQ(s1["redo"]["pieces"], 2);
  EXPECT_EQ(s1["redo"]["canRedo"], true);
  EXPECT_EQ(s1["roll"]["cmd"], "editor_apply_command");
  EXPECT_EQ(s1["roll"]["ok"], false);
  EXPECT_EQ(s1["roll"]["error"], "roll_edit: " + s1["roll"]["left"].get<std::string>() + " is not a trimmable clip");
  // The back end's error is shown in the person's terms: the clip named by its label rather
  // than its id, without the command's name before it.
  EXPECT_EQ(s1["roll"]["status"], s1["roll"]["label"].get<std::string>() + " is not a trimmable clip") << s1["roll"].dump();
  EXPECT_EQ(s1["roll"]["unchanged"], true);
  EXPECT_EQ(s1["newTrack"]["after"], s1["newTrack"]["before"].get<int>() + 1);
  EXPECT_EQ(s1["newTrack"]["alone"], 1);
  EXPECT_EQ(s1["newTrack"]["startTime"], 0);
  EXPECT_EQ(s1["refused"]["sent"], 0) << "a refused value sends nothing";
  EXPECT_NE(s1["refused"]["status"].get<std::string>().find("abc"), std::string::npos);
  EXPECT_EQ(s1["rename"]["scene"], "intro");
  EXPECT_EQ(s1["scenes"]["names"], nlohmann::json::parse(R"(["intro","Scene 2"])"));
  EXPECT_EQ(s1["scenes"]["current"], 1);
  // The assistant panel: each message tagged with the back end's class, small talk and help
  // answered in the page, the chip sent as an edit to planning.
  const auto& chat = s1["assistant"]["entries"];
  ASSERT_EQ(chat.size(), 6u) << s1["assistant"].dump(1);
  EXPECT_EQ(chat[0]["text"], "hello");
  EXPECT_EQ(chat[0]["tag"], "small talk");
  EXPECT_NE(chat[1]["text"].get<std::string>().find("I can edit your timeline"), std::string::npos);
  EXPECT_EQ(chat[2]["text"], "what can you do");
  EXPECT_EQ(chat[2]["tag"], "help");
  EXPECT_NE(chat[3]["text"].get<std::string>().find("trims, splits, fades, transitions"), std::string::npos);
  EXPECT_EQ(chat[4]["text"], "Jump cut on speech pauses in the selected clip");
  EXPECT_EQ(chat[4]["tag"], "edit");
  EXPECT_EQ(chat[5]["text"], "Planned 1 step: 1. Smart autocut (speech_pauses) (smart_autocut)");
  EXPECT_EQ(s1["assistant"]["field"], "") << "Enter sends and empties the box";
  EXPECT_EQ(s1["assistant"]["shown"][0], "small talkhello");
  EXPECT_EQ(s1["settingsBefore"], "not saved");
  EXPECT_EQ(s1["settings"]["badge"], "saved");
  EXPECT_EQ(s1["settings"]["field"], "") << "the typed key is not left in the page";
  EXPECT_EQ(s1["settings"]["status"].get<std::string>().find("k3y"), std::string::npos);
  EXPECT_EQ(r1["unknown"], "Command no_such_command not found");
  // The window's class is the application id (the desktop entry's StartupWMClass), with an icon.
  EXPECT_EQ(r1["window"]["class"], "com.vornelo.desktop");
  EXPECT_EQ(r1["window"]["icon"], true);
  check_probes(home, r1);
  auto config = json::parse_value(shell_test::read(home.config_dir() / "config.json"));
  ASSERT_TRUE(config);
  EXPECT_EQ((*config)["api_keys"]["pexels"], "k3y");
  EXPECT_EQ(shell_test::mode_of(home.config_dir() / "config.json"), 0600u);
  EXPECT_EQ(one.out.find("k3y"), std::string::npos) << "the key is never logged";
  EXPECT_EQ(shell_test::mode_of(home.data_dir()), 0700u);
  EXPECT_EQ(shell_test::mode_of(home.data_dir() / "webview"), 0700u);

  // Session 2: the same home.
  Session two = run_session(home, "2");
  ASSERT_TRUE(WIFEXITED(two.status) && WEXITSTATUS(two.status) == 0) << two.out << two.err;
  const auto& r2 = two.report;
  ASSERT_TRUE(r2.is_object()) << two.err;
  ASSERT_FALSE(r2.contains("error")) << r2.dump(1) << "\n" << two.err;
  const auto& s2 = r2["steps"];
  EXPECT_EQ(s2["reopen"]["projectId"], r1["projectId"]);
  EXPECT_EQ(s2["reopen"]["text"], r1["finalText"]) << "the project comes back byte for byte";
  EXPECT_EQ(s2["reopen"]["scenes"], s1["scenes"]["names"]);
  EXPECT_EQ(s2["reopen"]["canUndo"], false) << "history is of the session only";
  EXPECT_EQ(s2["reopen"]["title"], "Untitled project \u2014 Vornelo");
  EXPECT_EQ(s2["renamed"]["title"], "cut \u2014 Vornelo");
  EXPECT_EQ(s2["renamed"]["same"], true) << "renaming changes the name and nothing else";
  EXPECT_EQ(s2["renamed"]["stored"], "cut");
  EXPECT_EQ(s2["unreadable"]["afterDelete"], false);
  std::string floats = s2["floats"]["text"];
  EXPECT_NE(floats.find(R"("params":{"content":"Floats","f":1.0,"i":1})"), std::string::npos)
      << member_text(floats, "\"params\"");
  EXPECT_NE(floats.find(R"("bookmarks":[{"time":0}])"), std::string::npos) << "the edit itself was applied";
  EXPECT_EQ(s2["unreadable"]["same"], true) << "an unreadable project is never overwritten";
  std::string marked = s2["unreadable"]["marked"].is_string() ? s2["unreadable"]["marked"].get<std::string>() : "";
  EXPECT_EQ(marked.rfind("invalid project: ", 0), 0u) << marked;
  EXPECT_NE(s2["unreadable"]["listed"].dump().find("cannot be read"), std::string::npos);
  check_probes(home, r2);
  // VORNELO_E2E_KEEP=DIR keeps the screenshots for a look by eye.
  if (const char* keep = getenv("VORNELO_E2E_KEEP")) {
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(home.root))
      if (f.path().extension() == ".png") fs::copy_file(f.path(), fs::path(keep) / f.path().filename(), fs::copy_options::overwrite_existing, ec);
  }
  // The figures for the issue note (printed, not asserted).
  for (auto& [n, t] : r2["timing"].items()) {
    double applied = 0, painted = 0, frame = 0, draw = 0, call = 0, parse = 0, show = 0;
    for (const auto& run : t["runs"]) {
      applied += run["applied"].get<double>();
      painted += run["painted"].get<double>();
      call += run["call"].get<double>();
      parse += run["parse"].get<double>() + run["cut"].get<double>();
      show += run["show"].get<double>();
    }
    double runs = static_cast<double>(t["runs"].size());
    for (const auto& z : t["zoom"]) {
      frame += z["frame"].get<double>();
      draw += z["draw"].get<double>();
    }
    std::printf(
        "[timing] %s elements (%d bytes): key -> applied %.1f ms (call %.1f, parse and cut %.1f, show %.1f), "
        "-> painted %.1f ms; zoom step %.1f ms (draw %.2f ms)\n",
        n.c_str(), t["bytes"].get<int>(), applied / runs, call / runs, parse / runs, show / runs, painted / runs,
        frame / t["zoom"].size(), draw / t["zoom"].size());
  }
}

TEST(EndToEnd, MediaPanelImportsInsertsAndRemoves) {
  ASSERT_TRUE(on_path("xvfb-run")) << not_installed("xvfb-run");
  shell_test::TempHome home;
  Session s = run_session(home, "media");
  ASSERT_TRUE(ran_cleanly(s));
  const auto& r = s.report;
  EXPECT_TRUE(r["errors"].empty()) << r["errors"].dump();
  const auto& st = r["steps"];
  EXPECT_EQ(st["imported"]["status"], "Imported 3 of 3.") << st.dump(1);
  EXPECT_EQ(st["imported"]["failures"], "");
  EXPECT_EQ(st["imported"]["thumbnails"], 2) << "the image and the video show a thumbnail";
  const auto& e = st["imported"]["entries"];
  ASSERT_EQ(e.size(), 3u) << e.dump();
  EXPECT_EQ(e[0]["name"], "clip.mp4");
  EXPECT_EQ(e[0]["duration"], 3);
  EXPECT_EQ(e[0]["width"], 160);
  EXPECT_EQ(e[1]["name"], "red.png");
  EXPECT_EQ(e[1]["width"], 64);
  EXPECT_EQ(e[2]["type"], "audio");
  ASSERT_TRUE(st["inserted"].is_object()) << st.dump(1);
  EXPECT_EQ(st["inserted"]["mediaId"], st["inserted"]["want"]);
  EXPECT_EQ(st["inserted"]["duration"], 3000000);
  EXPECT_EQ(st["removed"]["left"], nlohmann::json::parse(R"(["clip.mp4","red.png"])"));
  // The deletion prompt, answered by clicks on the native dialog's buttons.
  const auto& no = st["cancelled"];
  ASSERT_TRUE(no.is_object()) << st.dump(1);
  EXPECT_EQ(no["title"], "Delete project?");
  EXPECT_EQ(no["message"], "\u201cUntitled project\u201d and its 2 media files will be deleted.");
  EXPECT_EQ(no["labels"], nlohmann::json::parse(R"(["Cancel","Delete"])"));
  EXPECT_EQ(no["answer"], false);
  EXPECT_EQ(no["left"], 2) << "Cancel changes nothing";
  EXPECT_EQ(no["same"], true);
  const auto& yes = st["deleted"];
  ASSERT_TRUE(yes.is_object()) << st.dump(1);
  EXPECT_EQ(yes["answer"], true);
  EXPECT_EQ(yes["left"], 0) << "every asset of the project is removed";
  EXPECT_EQ(yes["stored"], false) << "the project itself is gone";
}

// The frame preview in the window: a blue square picture added from a typed path shows in the
// middle of the preview with the black background at its sides, undo leaves the background
// only, and play moves the time readout.
TEST(EndToEnd, PreviewShowsTheFrameAtThePlayhead) {
  ASSERT_TRUE(on_path("xvfb-run")) << not_installed("xvfb-run");
  ASSERT_TRUE(on_path("ffmpeg")) << not_installed("ffmpeg");
  shell_test::TempHome home;
  fs::path media = fs::path("/tmp") / ("vornelo-e2e-preview-" + std::to_string(getpid()));
  fs::create_directories(media);
  const std::string png = (media / "blue.png").string();
  ASSERT_EQ(test_support::lavfi_picture("color=c=blue:s=256x256", png).why, "");
  shell_test::write(home.root / "preview-path.txt", png);
  Session s = run_session(home, "preview");
  std::error_code ec;
  // VORNELO_E2E_KEEP=DIR keeps the screenshots for a look by eye.
  if (const char* keep = getenv("VORNELO_E2E_KEEP"))
    for (const char* n : {"preview-picture.png", "preview-undone.png"})
      fs::copy_file(home.root / n, fs::path(keep) / n, fs::copy_options::overwrite_existing, ec);
  ASSERT_TRUE(ran_cleanly(s));
  const auto& r = s.report;
  EXPECT_TRUE(r["errors"].empty()) << r["errors"].dump();
  const auto& st = r["steps"];
  EXPECT_EQ(st["first"]["ready"], true) << st.dump(1);
  // Drawn at the largest size that fits the monitor with the canvas's aspect kept: the monitor
  // takes the room between the panels and the inspector, so either side may be the one that binds.
  const double monitor = st["first"]["monitor"].get<double>();
  const double monitor_height = st["first"]["monitorHeight"].get<double>();
  ASSERT_GT(monitor, 0) << st.dump(1);
  ASSERT_GT(monitor_height, 0) << st.dump(1);
  EXPECT_NEAR(st["first"]["width"].get<double>(), std::min({monitor, monitor_height * 16 / 9, 1920.0}), 2.0)
      << st.dump(1);
  EXPECT_NEAR(st["first"]["height"].get<double>(), st["first"]["width"].get<double>() * 9 / 16, 1.0) << st.dump(1);
  ASSERT_TRUE(st["added"].is_object()) << st.dump(1);
  EXPECT_EQ(st["added"]["duration"], 5000000);
  // A 640 x 360 frame's bytes reaching a canvas: measured in the page, recorded, not held to a
  // time (this is a shared machine).
  ASSERT_TRUE(st["bytes"].is_object()) << st.dump(1);
  EXPECT_EQ(st["bytes"]["size"].dump(), "[640,360]") << st.dump(1);
  for (const char* k : {"serveMs", "pageMs", "monitorDrawMs"}) {
    RecordProperty(std::string("frame_bytes_") + k, st["bytes"][k].dump());
    std::cout << "frame bytes at 640x360, " << k << ": " << st["bytes"][k].dump() << "\n";
  }
  const auto& d = st["drawn"];
  EXPECT_EQ(d["error"], nullptr) << d.dump();
  EXPECT_EQ(d["time"], d["playhead"]);
  EXPECT_GT(d["playhead"].get<double>(), 0);
  EXPECT_LT(d["playhead"].get<double>(), 5000000);
  EXPECT_EQ(st["undone"]["images"], 0);
  EXPECT_EQ(st["undone"]["state"]["error"], nullptr);
  EXPECT_NE(st["play"]["after"], st["play"]["before"]);
  EXPECT_EQ(st["play"]["playing"], true);
  // Play asked for the scene's sound; where the page has an output it started at the playhead.
  const auto& snd = st["play"]["sound"];
  EXPECT_EQ(snd["error"], "") << snd.dump();
  EXPECT_GE(snd["answers"], 1) << snd.dump();
  if (snd["startedAt"].is_object()) {
    const double lag = snd["startedAt"]["offset"].get<double>() - snd["startedAt"]["t0"].get<double>() / 1e6 -
                       (snd["startedAt"]["wall"].get<double>() - snd["startedAt"]["wall0"].get<double>()) / 1000;
    EXPECT_LT(std::fabs(lag), 1.0 / 30) << snd.dump();
  }
  std::cerr << "[scene sound] " << snd.dump() << "\n[sound sync] " << st["play"]["sync"].dump() << "\n";
  EXPECT_EQ(r["shots"], 2) << "screenshots in " << home.root;
  check_probes(home, r);
  fs::remove_all(media, ec);
}

// A camera's clip whose pixels are not square, under the monitor: drawn at its display aspect
// (16:9 from 720 x 576), it fills the 16:9 monitor to both sides.
TEST(EndToEnd, AnamorphicClipFillsTheMonitorUnsqueezed) {
  ASSERT_TRUE(on_path("xvfb-run")) << not_installed("xvfb-run");
  ASSERT_TRUE(on_path("ffmpeg")) << not_installed("ffmpeg");
  shell_test::TempHome home;
  fs::path media = fs::path("/tmp") / ("vornelo-e2e-anamorphic-" + std::to_string(getpid()));
  fs::create_directories(media);
  const std::string clip = (media / "dv.mp4").string();
  ASSERT_EQ(test_support::ffmpeg_fixture({"-f", "lavfi", "-i", "color=c=blue:s=720x576:r=25:d=2", "-vf", "setsar=64/45", "-c:v",
                                          "libx264", "-pix_fmt", "yuv420p", clip})
                .why,
            "");
  shell_test::write(home.root / "preview-path.txt", clip);
  Session s = run_session(home, "anamorphic");
  std::error_code ec;
  // VORNELO_E2E_KEEP=DIR keeps the screenshot for a look by eye.
  if (const char* keep = getenv("VORNELO_E2E_KEEP"))
    fs::copy_file(home.root / "anamorphic.png", fs::path(keep) / "anamorphic.png", fs::copy_options::overwrite_existing,
                  ec);
  ASSERT_TRUE(ran_cleanly(s));
  const auto& r = s.report;
  EXPECT_TRUE(r["errors"].empty()) << r["errors"].dump();
  EXPECT_EQ(r["steps"]["shown"]["error"], nullptr) << r["steps"].dump(1);
  EXPECT_EQ(r["shots"], 1) << "screenshots in " << home.root;
  check_probes(home, r);
  fs::remove_all(media, ec);
}

// A portrait phone photo as phones store it: the picture sideways (red on the left, blue on the
// right) with EXIF orientation 6, which says to turn it clockwise. The monitor shows it upright:
// red above blue, narrower than the frame.
TEST(EndToEnd, APortraitPhotoShowsUprightInTheMonitor) {
  ASSERT_TRUE(on_path("xvfb-run")) << not_installed("xvfb-run");
  ASSERT_TRUE(on_path("ffmpeg")) << not_installed("ffmpeg");
  shell_test::TempHome home;
  fs::path media = fs::path("/tmp") / ("vornelo-e2e-portrait-" + std::to_string(getpid()));
  fs::create_directories(media);
  const fs::path stored = media / "stored.jpg", photo = media / "photo.jpg";
  ASSERT_EQ(test_support::ffmpeg_fixture({"-f", "lavfi", "-i", "color=c=red:s=240x320", "-f", "lavfi", "-i", "color=c=blue:s=240x320",
                                          "-filter_complex", "hstack", "-frames:v", "1", "-q:v", "2", stored.string()})
                .why,
            "");
  // The APP1 segment a camera writes: "Exif", then a TIFF directory holding the orientation.
  const std::string tiff = std::string("MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0", 26);
  const std::string app1 = std::string("\xff\xe1\0", 3) + char(2 + 6 + tiff.size()) + std::string("Exif\0\0", 6) + tiff;
  const std::string jpeg = shell_test::read(stored);
  ASSERT_GT(jpeg.size(), 2u);
  shell_test::write(photo, jpeg.substr(0, 2) + app1 + jpeg.substr(2));
  shell_test::write(home.root / "portrait-path.txt", photo.string());
  Session s = run_session(home, "portrait");
  std::error_code ec;
  // VORNELO_E2E_KEEP=DIR keeps the screenshot for a look by eye.
  if (const char* keep = getenv("VORNELO_E2E_KEEP"))
    fs::copy_file(home.root / "portrait.png", fs::path(keep) / "portrait.png", fs::copy_options::overwrite_existing, ec);
  ASSERT_TRUE(ran_cleanly(s));
  const auto& r = s.report;
  EXPECT_TRUE(r["errors"].empty()) << r["errors"].dump();
  ASSERT_TRUE(r["steps"]["added"].is_object()) << r["steps"].dump(1);
  EXPECT_EQ(r["steps"]["drawn"]["error"], nullptr) << r["steps"].dump(1);
  const auto& facts = r["steps"]["facts"];
  ASSERT_TRUE(facts.is_object()) << r["steps"].dump(1);
  EXPECT_EQ(facts["tagged"], true) << "the copy kept the orientation";
  EXPECT_EQ(facts["type"], "image");
  EXPECT_EQ(facts["width"], 320);
  EXPECT_EQ(facts["height"], 480);
  EXPECT_EQ(r["shots"], 1) << "screenshots in " << home.root;
  check_probes(home, r);
  fs::remove_all(media, ec);
}

// An SVG picture, the media panel's kind of image that the monitor once refused: an 8 x 8
// drawing (a black disc on a white ground) filling the frame's height, drawn at that size.
TEST(EndToEnd, AnSvgDrawingIsDrawnInTheMonitor) {
  ASSERT_TRUE(on_path("xvfb-run")) << not_installed("xvfb-run");
  shell_test::TempHome home;
  fs::path media = fs::path("/tmp") / ("vornelo-e2e-drawing-" + std::to_string(getpid()));
  fs::create_directories(media);
  const fs::path svg = media / "shape.svg";
  shell_test::write(svg, R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8" viewBox="0 0 8 8">)"
                         R"(<rect width="8" height="8" fill="#ffffff"/><circle cx="4" cy="4" r="3" fill="#000000"/></svg>)");
  shell_test::write(home.root / "drawing-path.txt", svg.string());
  Session s = run_session(home, "drawing");
  std::error_code ec;
  // VORNELO_E2E_KEEP=DIR keeps the screenshot for a look by eye.
  if (const char* keep = getenv("VORNELO_E2E_KEEP"))
    fs::copy_file(home.root / "drawing.png", fs::path(keep) / "drawing.png", fs::copy_options::overwrite_existing, ec);
  ASSERT_TRUE(ran_cleanly(s));
  const auto& r = s.report;
  EXPECT_TRUE(r["errors"].empty()) << r["errors"].dump();
  ASSERT_TRUE(r["steps"]["added"].is_object()) << r["steps"].dump(1);
  EXPECT_EQ(r["steps"]["drawn"]["error"], nullptr) << r["steps"].dump(1);
  EXPECT_EQ(r["shots"], 1) << "screenshots in " << home.root;
  check_probes(home, r);
  fs::remove_all(media, ec);
}

namespace {
// The frames of a file as ffmpeg reads them: each one's presentation time (seconds) and the
// colour of its middle pixel as ffmpeg decodes it, "#rrggbb".
std::vector<std::pair<double, std::string>> ffmpeg_frames(const fs::path& file, const fs::path& work, int w, int h) {
  std::vector<std::pair<double, std::string>> frames;
  const fs::path raw = work / "frames.rgb";
  const auto times = test_support::ffprobe_output(
      {"-select_streams", "v:0", "-show_entries", "frame=pts_time", "-of", "csv=p=0", file.string()});
  if (!times || !test_support::ffmpeg_fixture({"-i", file.string(), "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt",
                                               "rgb24", raw.string()}))
    return frames;
  const std::string& t = times.out;
  const std::string px = shell_test::read(raw);
  const std::size_t frame = std::size_t(w) * h * 3, middle = (std::size_t(h / 2) * w + w / 2) * 3;
  std::size_t at = 0;
  for (std::size_t i = 0; at < t.size() && (i + 1) * frame <= px.size(); ++i) {
    const std::size_t end = t.find('\n', at);
    char colour[8];
    std::snprintf(colour, sizeof colour, "#%02x%02x%02x", std::uint8_t(px[i * frame + middle]),
                  std::uint8_t(px[i * frame + middle + 1]), std::uint8_t(px[i * frame + middle + 2]));
    frames.push_back({std::stod(t.substr(at, end - at)), colour});
    at = end == std::string::npos ? t.size() : end + 1;
  }
  return frames;
}
}  // namespace

// An animated GIF (frames at 0, 0.5 and 1 s, played once) put on the timeline as a picture and
// an APNG of three frames (which the media panel takes for a clip) after it, both imported from
// files ffmpeg made: at 0.25, 0.4, 0.75, 0.9, 1.4 and 3 s into each the monitor shows the frame
// ffmpeg shows there, the last whose presentation time is not after it, its last frame held
// past its end. Rounding time x frame rate (2 a second) to the nearest frame would show the next
// frame at 0.4 and 0.9 s.
TEST(EndToEnd, AnimationsShowTheirFramesAtTheirOwnTimes) {
  if (!on_path("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed (scripts/setup installs it)";
  if (!on_path("ffmpeg") || !on_path("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
  shell_test::TempHome home;
  Session s = run_session(home, "animation", VORNELO_E2E_ANIMATION_DRIVER, {}, 150);
  std::error_code ec;
  // VORNELO_E2E_KEEP=DIR keeps the screenshots for a look by eye.
  if (const char* keep = getenv("VORNELO_E2E_KEEP"))
    for (const auto& e : fs::directory_iterator(home.root, ec))
      if (e.path().filename().string().find("-at-") != std::string::npos)
        fs::copy_file(e.path(), fs::path(keep) / e.path().filename(), fs::copy_options::overwrite_existing, ec);
  ASSERT_TRUE(ran_cleanly(s));
  const auto& st = s.report["steps"];
  EXPECT_TRUE(s.report["errors"].empty()) << s.report["errors"].dump();
  EXPECT_EQ(st["gif"]["type"], "image") << st.dump(1);
  EXPECT_EQ(st["gif"]["element"], "image") << st.dump(1);
  EXPECT_EQ(st["apng"]["element"], "video") << st.dump(1);
  for (const char* key : {"gif", "apng"}) {
    SCOPED_TRACE(key);
    const auto& a = st[key];
    // What ffmpeg shows at each time: its last frame whose presentation time is not after it.
    const auto frames = ffmpeg_frames(a["path"].get<std::string>(), home.root, 64, 36);
    ASSERT_EQ(frames.size(), 3u) << a.dump(1);
    EXPECT_EQ(frames[1].first, 0.5);
    EXPECT_EQ(frames[2].first, 1.0);
    ASSERT_EQ(a["shots"].size(), 6u) << a.dump(1);
    for (const auto& sh : a["shots"]) {
      const double at = sh["at"].get<double>();
      std::string ffmpeg_shows;
      for (const auto& [t, colour] : frames)
        if (t <= at) ffmpeg_shows = colour;
      ASSERT_FALSE(ffmpeg_shows.empty());
      // As near as a probe's colour is to what the screenshot shows.
      const unsigned want = hex_colour(sh["colour"]), got = hex_colour(ffmpeg_shows);
      const int dr = int(want >> 16) - int(got >> 16), dg = int(want >> 8 & 255) - int(got >> 8 & 255),
                db = int(want & 255) - int(got & 255);
      EXPECT_LE(dr * dr + dg * dg + db * db, 3 * 12 * 12)
          << "the probes of " << sh["shot"] << " ask for " << sh["colour"] << ", ffmpeg shows " << ffmpeg_shows;
      EXPECT_EQ(sh["error"], nullptr) << sh.dump();
    }
  }
  EXPECT_EQ(s.report["shots"], 12) << "screenshots in " << home.root;
  check_probes(home, s.report);
}

// Play's sound against its picture, heard at a real sound output: a PulseAudio null sink of the
// test's own, recorded through its monitor. The clip's sound is a low hum with a click at every
// half second past a whole one; each click recorded is put on the page's clock and compared with
// the time the play clock (the picture's, and the readout's) gives that click. Goals: one frame
// apart (1/30 s) when playback starts, two after a minute.
TEST(EndToEnd, PlaySoundKeepsWithThePicture) {
  for (const char* prog : {"xvfb-run", "ffmpeg", "pulseaudio", "parec"})
    ASSERT_TRUE(on_path(prog)) << not_installed(prog);
  constexpr double kFrameMs = 1000.0 / 30;
  constexpr int kClipSeconds = 66, kPlaySeconds = 62;
  shell_test::TempHome home;
  // Typed into the path field with real keys: a folder of plain letters.
  const fs::path media = fs::path("/tmp") / ("vornelo-e2e-sound-" + std::to_string(getpid()));
  fs::create_directories(media);
  const fs::path clip = media / "clicks.mkv";
  const std::string seconds = std::to_string(kClipSeconds);
  ASSERT_EQ(test_support::ffmpeg_fixture({"-f", "lavfi", "-i", "testsrc2=s=320x180:r=30:d=" + seconds, "-f", "lavfi", "-i",
                                          "aevalsrc=0.05*sin(2*PI*300*t)+if(lt(mod(t+0.5\\,1)\\,0.03)\\,0.6*sin(2*PI*1000*t)\\,0):"
                                          "s=48000:d=" + seconds,
                                          "-c:v", "mpeg4", "-q:v", "6", "-c:a", "pcm_s16le", "-shortest", clip.string()})
                .why,
            "");
  std::string why;
  auto sink = sound_test::SinkRecorder::start(home.root / "pulse", why);
  ASSERT_TRUE(sink) << why;
  shell_test::write(home.root / "sound-path.txt", clip.string());
  shell_test::write(home.root / "sound-seconds.txt", std::to_string(kClipSeconds));
  shell_test::write(home.root / "sound-play.txt", std::to_string(kPlaySeconds));
  Session s = run_session(home, "sound", VORNELO_E2E_SOUND_DRIVER, {sink->server_env()}, kPlaySeconds + 100);
  std::error_code ec;
  // VORNELO_E2E_KEEP=DIR keeps the screenshot taken while playing, for a look by eye.
  if (const char* keep = getenv("VORNELO_E2E_KEEP"))
    fs::copy_file(home.root / "sound-playing.png", fs::path(keep) / "sound-playing.png",
                  fs::copy_options::overwrite_existing, ec);
  ASSERT_TRUE(ran_cleanly(s));
  EXPECT_EQ(s.report["shots"], 1);
  const auto rec = sink->take();
  sink.reset();
  const auto& st = s.report["steps"];
  ASSERT_TRUE(st["clock"].is_object()) << st.dump(1);
  // The page's clock on the wall clock: the reading taken in the shortest time.
  double offset = 0, spread = 1e9;
  for (const auto& c : st["clocks"])
    if (c["spread"].get<double>() < spread) {
      spread = c["spread"].get<double>();
      offset = c["wall"].get<double>() - c["perf"].get<double>();
    }
  const double t0 = st["clock"]["t0"].get<double>() / 1e6, wall0 = st["clock"]["wall0"].get<double>() + offset;
  // Where the play clock has each scene second, on the wall clock.
  auto wall_of = [&](double scene_s) { return wall0 + (scene_s - t0) * 1000; };
  auto scene_of = [&](double wall) { return t0 + (wall - wall0) / 1000; };
  ASSERT_LT(rec.start_wall_ms, 1e299) << "nothing was recorded";
  auto at_wall = [&](std::size_t n) { return rec.start_wall_ms + static_cast<double>(n) * 1000 / sound_test::SinkRecorder::kRate; };
  // The first sound after Play: how long the output stayed silent.
  std::optional<double> began;
  for (std::size_t i = 0; i < rec.samples.size(); ++i)
    if (at_wall(i) >= wall0 && std::fabs(rec.samples[i]) > 0.02f) {
      began = at_wall(i) - wall0;
      break;
    }
  ASSERT_TRUE(began) << "no sound reached the output; page: " << st["play"]["sound"].dump();
  struct Click {
    double scene_s, apart_ms;
  };
  std::vector<Click> clicks;
  for (std::size_t n : sound_test::click_onsets(rec.samples, 0.3f, 0.5)) {
    const double w = at_wall(n);
    if (w < wall0) continue;
    const double planned = std::round(scene_of(w) - 0.5) + 0.5;  // the click the picture is nearest
    clicks.push_back({planned, w - wall_of(planned)});
  }
  ASSERT_GE(clicks.size(), 2u) << "page: " << st["play"]["sound"].dump();
  std::string table;
  for (const Click& c : clicks) table += " " + std::to_string(c.scene_s).substr(0, 4) + ":" + std::to_string(c.apart_ms).substr(0, 6);
  // How far the drawn picture trailed its clock (the preview's speed, not the sound's sync).
  std::vector<double> trail;
  for (const auto& d : st["play"]["drawn"])
    if (d["time"].is_number())
      trail.push_back((scene_of(d["perf"].get<double>() + offset) - d["time"].get<double>() / 1e6) * 1000);
  std::sort(trail.begin(), trail.end());
  const double trail_ms = trail.empty() ? 0 : trail[trail.size() / 2];
  std::cout << "[sound sync] sound began " << *began << " ms after Play; first click at " << clicks.front().scene_s
            << " s, " << clicks.front().apart_ms << " ms from the picture's clock; last at " << clicks.back().scene_s
            << " s, " << clicks.back().apart_ms << " ms; drawn picture trails its clock by " << trail_ms
            << " ms (median); clock reading spread " << spread << " ms\n[sound sync] clicks (s:ms)" << table << "\n";
  if (getenv("VORNELO_E2E_SOUND_DETAIL"))
    std::cout << st["play"]["syncs"].dump() << "\n" << st["before"].dump() << "\n" << st["play"]["sound"].dump() << "\n";
  RecordProperty("sound_began_ms", std::to_string(*began));
  RecordProperty("first_click_apart_ms", std::to_string(clicks.front().apart_ms));
  RecordProperty("last_click_apart_ms", std::to_string(clicks.back().apart_ms));
  EXPECT_LT(clicks.front().scene_s, 2.0) << table;
  EXPECT_LE(std::fabs(clicks.front().apart_ms), kFrameMs) << table;
  EXPECT_GE(clicks.back().scene_s, 60.0) << table;
  for (const Click& c : clicks) {
    if (c.scene_s < 55) continue;
    EXPECT_LE(std::fabs(c.apart_ms), 2 * kFrameMs) << c.scene_s << " s;" << table;
  }
  fs::remove_all(media, ec);
}

// Silence and scene cuts of media imported through the media panel, found from the analysis
// panel and from the asset's row, drawn on the clips at the known times.
TEST(EndToEnd, AnalysisMarksSilenceAndSceneCutsOnClips) {
  ASSERT_TRUE(on_path("xvfb-run")) << not_installed("xvfb-run");
  ASSERT_TRUE(on_path("ffmpeg")) << not_installed("ffmpeg");
  shell_test::TempHome home;
  Session s = run_session(home, "analysis");
  ASSERT_TRUE(ran_cleanly(s));
  const auto& r = s.report;
  EXPECT_TRUE(r["errors"].empty()) << r["errors"].dump();
  const auto& a = r["steps"]["analysis"];
  ASSERT_TRUE(a.is_object()) << r.dump(1);
  // Each range lies within one window plus the padding of the known silence.
  const double tol = 2048.0 / 8000 + 0.05 + 1e-9;
  const double gaps[2][2] = {{1.5, 2.5}, {4, 5}};
  auto check_ranges = [&](const nlohmann::json& ranges, const char* what) {
    ASSERT_EQ(ranges.size(), 2u) << what << ": " << ranges.dump();
    for (int i = 0; i < 2; ++i) {
      EXPECT_NEAR(ranges[i]["start"].get<double>(), gaps[i][0], tol) << what << " " << ranges.dump();
      EXPECT_NEAR(ranges[i]["end"].get<double>(), gaps[i][1], tol) << what << " " << ranges.dump();
    }
  };
  check_ranges(a["silence"]["ranges"], "find silence");
  check_ranges(r["steps"]["smartFromRow"]["ranges"], "smart cut from the media row");
  EXPECT_EQ(a["silence"]["status"], "2 ranges in gaps.wav");
  // The clip and its file by the name they were imported under, not the media folder's path.
  EXPECT_EQ(a["shown"], nlohmann::json::parse(R"({"target":"gaps.wav","path":"gaps.wav"})")) << a["shown"].dump();
  const auto& cuts = a["scenes"]["cuts"];
  ASSERT_EQ(cuts.size(), 2u) << a["scenes"].dump();
  EXPECT_NEAR(cuts[0]["seconds"].get<double>(), 2.0, 0.25);
  EXPECT_NEAR(cuts[1]["seconds"].get<double>(), 4.0, 0.25);
  EXPECT_EQ(cuts[0]["time"], "0:02");
  EXPECT_EQ(a["scenes"]["listed"], 2);
  EXPECT_EQ(a["spans"], 2) << "one shaded stretch per range";
  EXPECT_EQ(a["ticks"], 2) << "one tick per cut";
  check_probes(home, r);
  std::error_code ec;
  if (const char* keep = getenv("VORNELO_E2E_KEEP"))
    fs::copy_file(home.root / "analysis.png", fs::path(keep) / "analysis.png", fs::copy_options::overwrite_existing, ec);
}

// Closing the window stops the sidecars the program started.
TEST(EndToEnd, ClosingTheWindowStopsTheSidecars) {
  ASSERT_TRUE(on_path("xvfb-run")) << not_installed("xvfb-run");
  shell_test::TempHome home;
  // Held while the program runs (when free), so that no program of another test races it for
  // the preferred port.
  int hold = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(8342);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(hold, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) ::listen(hold, 1);
  fs::path scripts = home.root / "sidecars", gguf = home.root / "gguf", run_dir = home.root / "run";
  fs::create_directories(scripts / ".venv/bin");
  fs::create_directories(gguf);
  fs::create_directories(run_dir);
  fs::permissions(run_dir, fs::perms::owner_all);
  fs::create_symlink("/usr/bin/python3", scripts / ".venv/bin/python3");
  fs::copy_file(STAND_IN_SIDECAR, scripts / "inference_server.py");
  for (const char* f : {"gemma-4-E2B-it-UD-Q4_K_XL.gguf", "mmproj-F16.gguf", "gemma-v11-lora.gguf"})
    shell_test::write(gguf / f, "");
  // The driver gives the launch time to start the stand-in, then closes the window.
  fs::path driver = home.root / "sidecars-driver.js";
  shell_test::write(driver, R"JS((async function () {
  const T = (m) => window.webkit.messageHandlers.vorneloTest.postMessage(m);
  await new Promise((r) => setTimeout(r, 4000));
  await T({ op: "report", text: "{}" });
  await T({ op: "close" });
})();)JS");
  Session run = run_session(home, "sidecars", driver.string(),
                            {"GEMMA4_GGUF_DIR=" + gguf.string(), "VORNELO_SIDECAR_DIR=" + scripts.string(),
                             "XDG_RUNTIME_DIR=" + run_dir.string()});
  ::close(hold);
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.out << run.err;
  auto started = run.out.find("[zephrak] Inference server started on port ");
  auto stopping = run.out.find("[zephrak] Shutting down inference server (SIGTERM)...");
  ASSERT_NE(started, std::string::npos) << run.out << run.err;
  ASSERT_NE(stopping, std::string::npos) << run.out << run.err;
  EXPECT_LT(started, stopping);
  EXPECT_EQ(run.err.find("did not exit within 3s"), std::string::npos) << run.err;
  // Every child the program recorded is gone, and so is its entry.
  auto record = shell_test::read(run_dir / "zephrak" / "children.json");
  EXPECT_EQ(record.find("\"pid\""), std::string::npos) << record;
}

// The assistant with the shipped inference server, the three text-model files present but empty
// and no language engine on PATH: the status line says what to install, a chat shows the
// not-installed text, and a spoken fixture is transcribed into segment rows (in a screenshot).
TEST(EndToEnd, AssistantStatusChatAndTranscription) {
  ASSERT_TRUE(on_path("xvfb-run")) << not_installed("xvfb-run");
  ASSERT_TRUE(on_path("espeak-ng") && fs::exists("/usr/share/pocketsphinx/model/en-us"))
      << "espeak-ng makes the spoken fixture and pocketsphinx-en-us hears it: scripts/setup installs both";
  if (!fs::exists(fs::path(VORNELO_SIDECAR_SOURCE_DIR) / ".venv/bin/python3"))
    GTEST_SKIP() << "no sidecar interpreter: scripts/setup creates it";
  shell_test::TempHome home;
  fs::path gguf = home.root / "gguf", run_dir = home.root / "run";
  fs::create_directories(gguf);
  fs::create_directories(run_dir);
  fs::permissions(run_dir, fs::perms::owner_all);
  for (const char* f : {"gemma-4-E2B-it-UD-Q4_K_XL.gguf", "mmproj-F16.gguf", "gemma-v11-lora.gguf"})
    shell_test::write(gguf / f, "");
  std::string wav = (home.root / "say.wav").string();
  ASSERT_EQ(test_support::run_fixture_tool("espeak-ng", {"-s", "130", "-w", wav, "open the project. then close the window and save everything"})
                .why,
            "");
  fs::path driver = home.root / "assistant-driver.js";
  shell_test::write(driver, R"JS((async function () {
  const T = (m) => window.webkit.messageHandlers.vorneloTest.postMessage(m);
  const out = { steps: {}, probes: [] };
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  try {
    while (!window.vorneloUi) await sleep(50);
    const ui = window.vorneloUi;
    const tab = () => document.querySelector('#dock-tabs [data-panel="assistant"]');
    while (!tab()) await sleep(50);
    tab().click();
    while (!document.getElementById("assistant-input")) await sleep(50);
    let line = "";
    for (let i = 0; i < 120 && !line.includes("language engine not installed"); i++) {
      line = await ui.assistant.status();
      if (!line.includes("language engine not installed")) await sleep(500);
    }
    out.steps.status = { line, shown: document.getElementById("local-ai-status").textContent };
    await ui.assistant.send("tell me a joke about cats", false);
    out.steps.chat = ui.assistant.entries();
    const wav = (await T({ op: "readFile", name: "wav.txt" })).trim();
    const t = await ui.assistant.transcribe(wav, true);
    const rows = document.querySelectorAll("#transcribe-segments li.segment");
    out.steps.transcript = { error: t.error, segments: t.segments, rows: rows.length };
    if (rows.length) {
      rows[0].scrollIntoView({ block: "center" });
      await sleep(100);
      const r = rows[0].getBoundingClientRect();
      const probe = { x: Math.round(r.left + 3), y: Math.round(r.top + r.height / 2), colour: "#1f5f4a", want: true, label: "segment row" };
      out.shots = (await T({ op: "screenshot", name: "transcript", probes: [probe] })) ? 1 : 0;
      out.probes.push(Object.assign({ shot: "transcript" }, probe));
    }
  } catch (e) {
    out.error = String(e) + " " + (e && e.stack);
  }
  await T({ op: "report", text: JSON.stringify(out) });
  await T({ op: "close" });
})();)JS");
  shell_test::write(home.root / "wav.txt", wav);
  Session run = run_session(home, "assistant", driver.string(),
                            {"GEMMA4_GGUF_DIR=" + gguf.string(), "XDG_RUNTIME_DIR=" + run_dir.string()});
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.out << run.err;
  const auto& r = run.report;
  ASSERT_TRUE(r.is_object()) << run.err;
  ASSERT_FALSE(r.contains("error")) << r.dump(1) << "\n" << run.out << run.err;
  EXPECT_EQ(r["steps"]["status"]["shown"],
            "Local AI: language engine not installed \u2014 install llama.cpp (llama-server) to chat on this computer");
  const auto& chat = r["steps"]["chat"];
  ASSERT_EQ(chat.size(), 2u) << chat.dump(1);
  EXPECT_EQ(chat[0]["tag"], "chat");
  EXPECT_EQ(chat[1]["text"],
            "Inference server error (HTTP 503 Service Unavailable): Language model not installed: llama-server "
            "(llama.cpp) was not found on PATH. Install llama.cpp and restart.");
  const auto& t = r["steps"]["transcript"];
  EXPECT_EQ(t["error"], "") << t.dump(1);
  ASSERT_GE(t["rows"].get<int>(), 1) << t.dump(1);
  EXPECT_FALSE(t["segments"][0]["words"].empty());
  EXPECT_EQ(r["shots"], 1);
  check_probes(home, r);
  std::error_code ec;
  if (const char* keep = getenv("VORNELO_E2E_KEEP"))
    fs::copy_file(home.root / "transcript.png", fs::path(keep) / "transcript.png", fs::copy_options::overwrite_existing, ec);
  // The chat text and the audio path are not in the program's output.
  EXPECT_EQ(run.out.find("joke about cats"), std::string::npos);
  EXPECT_EQ(run.err.find("joke about cats"), std::string::npos);
  EXPECT_EQ(run.out.find(wav), std::string::npos);
}

// The proxies panel in the window: a proxy of a generated 2-second clip made from the panel (the
// bar reaches 100 % and the proxy path shows), then a longer clip's job cancelled from its row.
TEST(EndToEnd, ProxiesPanelMakesAndCancels) {
  ASSERT_TRUE(on_path("xvfb-run")) << not_installed("xvfb-run");
  ASSERT_TRUE(on_path("ffmpeg")) << not_installed("ffmpeg");
  shell_test::TempHome home;
  // Paths the driver types with real keys: lower-case letters, digits and punctuation only.
  fs::path media = fs::path("/tmp") / ("vornelo-e2e-proxy-" + std::to_string(getpid()));
  fs::create_directories(media);
  std::string clip = (media / "clip.mp4").string(), longer = (media / "long.mp4").string();
  ASSERT_EQ(test_support::ffmpeg_fixture({"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=2", "-f", "lavfi", "-i", "sine=d=2", "-c:v",
                                          "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest", clip})
                .why,
            "");
  ASSERT_EQ(test_support::ffmpeg_fixture({"-f", "lavfi", "-i", "testsrc2=s=640x480:r=25:d=60", "-c:v", "mpeg4", "-q:v", "10", longer}).why,
            "");
  shell_test::write(home.root / "proxy-paths.json", R"({"clip":")" + clip + R"(","long":")" + longer + R"("})");
  Session s = run_session(home, "proxies");
  std::error_code ec;
  ASSERT_TRUE(WIFEXITED(s.status) && WEXITSTATUS(s.status) == 0) << s.out << s.err << s.report.dump();
  const auto& r = s.report;
  ASSERT_TRUE(r.is_object()) << s.err;
  ASSERT_FALSE(r.contains("error")) << r.dump(1) << "\n" << s.err;
  const auto& p = r["steps"]["proxy"];
  EXPECT_EQ(p["cls"], "done") << p.dump();
  EXPECT_EQ(p["bar"], 1);
  EXPECT_EQ(p["pct"], "100 %");
  // The row names the source and says the proxy is ready; the cache's path is not shown.
  EXPECT_EQ(p["name"], "clip.mp4") << p.dump();
  EXPECT_EQ(p["outcome"], "ready") << p.dump();
  std::string proxy = p["proxy"];
  fs::path cache = home.root / "home/.cache/com.vornelo.desktop/proxies";
  EXPECT_EQ(fs::path(proxy).parent_path(), cache) << proxy;
  const auto probe = test_support::ffprobe_output(
      {"-select_streams", "v:0", "-show_entries", "stream=codec_name,width,height", "-of", "csv=p=0", proxy});
  ASSERT_TRUE(probe) << probe.why;
  EXPECT_EQ(probe.out, "h264,320,240\n");
  const auto& c = r["steps"]["cancel"];
  EXPECT_EQ(c["cls"], "failed") << c.dump();
  EXPECT_EQ(c["outcome"], "proxy generation cancelled");
  for (const auto& f : fs::directory_iterator(cache))
    EXPECT_EQ(f.path().string().find(".partial."), std::string::npos) << f.path();
  EXPECT_EQ(r["shots"], 2) << "screenshots in " << home.root;
  if (const char* keep = getenv("VORNELO_E2E_KEEP"))
    for (const char* n : {"proxy-done.png", "proxy-cancel.png"})
      fs::copy_file(home.root / n, fs::path(keep) / n, fs::copy_options::overwrite_existing, ec);
  fs::remove_all(media, ec);
}

// The export dialog in the window: a 2-second project exported from the dialog to an H.264 file
// of 60 frames, watched to 100 % and "complete"; a longer export cancelled from its row leaves no
// file; a screenshot of the dialog with both rows.
TEST(EndToEnd, ExportDialogExportsAndCancels) {
  ASSERT_TRUE(on_path("xvfb-run")) << not_installed("xvfb-run");
  ASSERT_TRUE(on_path("ffmpeg") && on_path("ffprobe")) << not_installed("ffmpeg") << " (and ffprobe)";
  shell_test::TempHome home;
  fs::create_directories(home.root / "tmp");
  // Paths the driver types with real keys: lower-case letters, digits and punctuation only.
  fs::path dir = fs::path("/tmp") / ("vornelo-e2e-export-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string short_out = (dir / "short.mp4").string(), long_out = (dir / "long.mp4").string();
  shell_test::write(home.root / "export-paths.json", R"({"short":")" + short_out + R"(","long":")" + long_out + R"("})");
  Session s = run_session(home, "export");
  std::error_code ec;
  ASSERT_TRUE(ran_cleanly(s));
  const auto& r = s.report;
  EXPECT_EQ(r["steps"]["text"]["duration"], 2000000);
  const auto& d = r["steps"]["defaults"];
  EXPECT_EQ(d["width"].get<std::string>() + "x" + d["height"].get<std::string>(), d["canvas"]) << d.dump();
  // The scene's sound is on by default; a file replaces it only when asked for.
  EXPECT_EQ(d["soundOn"], true);
  EXPECT_EQ(d["wavShown"], false);
  EXPECT_EQ(d["alphaShown"], false);  // mp4 keeps no alpha
  const auto& sh = r["steps"]["short"];
  EXPECT_EQ(sh["status"], "complete") << sh.dump();
  EXPECT_EQ(sh["bar"], 1);
  EXPECT_EQ(sh["counter"], "60 / 60 frames, 100 %");
  EXPECT_EQ(sh["outcome"].get<std::string>().rfind(short_out + " (", 0), 0u) << sh.dump();
  const auto probe = test_support::ffprobe_output({"-count_frames", "-select_streams", "v:0", "-show_entries",
                                                   "stream=codec_name,pix_fmt,width,height,nb_read_frames:format=duration",
                                                   "-of", "csv=p=0", short_out});
  ASSERT_TRUE(probe) << probe.why;
  EXPECT_EQ(probe.out, "h264,320,180,yuv420p,60\n2.000000\n");
  // "Include sound" is on by default: the file carries the scene's (here silent) sound.
  const auto streams = test_support::ffprobe_output({"-show_entries", "stream=codec_type", "-of", "csv=p=0", short_out});
  ASSERT_TRUE(streams) << streams.why;
  EXPECT_EQ(streams.out, "video\naudio\n");
  const auto& c = r["steps"]["cancel"];
  EXPECT_EQ(c["status"], "cancelled") << c.dump();
  EXPECT_EQ(c["outcome"], "Cancelled");
  EXPECT_FALSE(fs::exists(long_out));
  for (const auto& f : fs::directory_iterator(dir))
    EXPECT_EQ(f.path().string().find(".partial."), std::string::npos) << f.path();
  EXPECT_EQ(r["shots"], 1) << "screenshots in " << home.root;
  check_probes(home, r);
  if (const char* keep = getenv("VORNELO_E2E_KEEP"))
    fs::copy_file(home.root / "export-dialog.png", fs::path(keep) / "export-dialog.png",
                  fs::copy_options::overwrite_existing, ec);
  fs::remove_all(dir, ec);
}

// The checks before an export, with real input: a duration past reach refused in the inspector,
// the Save-As chooser answered with typed keys,
// a folder as the output refused in the dialog before anything renders, the S key taken by the
// open dialog, the queue's news in the plain colour, a text file refused at import, a direct
// export in the render queue panel, and closing the window while it runs: asked first, "Cancel"
// keeps it, "Quit" stops it and leaves no file behind.
TEST(EndToEnd, ExportChecksBeforeWorkAndTheQuitQuestion) {
  ASSERT_TRUE(on_path("xvfb-run")) << not_installed("xvfb-run");
  ASSERT_TRUE(on_path("ffmpeg") && on_path("ffprobe")) << not_installed("ffmpeg") << " (and ffprobe)";
  shell_test::TempHome home;
  fs::create_directories(home.root / "tmp");
  // Paths the driver types with real keys: lower-case letters, digits and punctuation only.
  fs::path dir = fs::path("/tmp") / ("vornelo-e2e-checks-" + std::to_string(getpid()));
  fs::create_directories(dir / "folder");
  const std::string chosen = (dir / "chosen.mp4").string(), queued = (dir / "queued.mp4").string(),
                    longer = (dir / "long.mp4").string(), folder = (dir / "folder").string();
  shell_test::write(home.root / "export-check-paths.json", R"({"chosen":")" + chosen + R"(","folder":")" + folder +
                                                                R"(","queued":")" + queued + R"(","long":")" +
                                                                longer + R"("})");
  Session s = run_session(home, "export-checks", VORNELO_E2E_EXPORT_CHECKS_DRIVER);
  ASSERT_TRUE(ran_cleanly(s));
  const auto& st = s.report["steps"];
  EXPECT_TRUE(s.report["errors"].empty()) << s.report["errors"].dump();
  EXPECT_EQ(st["import"]["failures"], nlohmann::json::parse(R"(["not a media file: notes.mp4"])")) << st.dump(1);
  EXPECT_EQ(st["import"]["entries"], 0);
  EXPECT_EQ(st["limit"]["invalid"], true) << st.dump(1);
  EXPECT_EQ(st["limit"]["kept"], true);
  EXPECT_EQ(st["asked"]["title"], "Export to") << st["asked"].dump();
  EXPECT_EQ(st["asked"]["name"], "Untitled project.mp4");
  // In the person's own folder (this home has no videos folder), not where the program started.
  EXPECT_EQ(st["asked"]["folder"], (home.root / "home").string());
  EXPECT_EQ(st["asked"]["rows"], 0) << "nothing started";
  EXPECT_EQ(st["asked"]["output"], "");
  EXPECT_EQ(st["asked"]["message"], "");
  EXPECT_EQ(st["chooser"]["title"], "Export to");
  EXPECT_EQ(st["chooser"]["chooser"], true);
  EXPECT_EQ(st["chooser"]["output"], chosen);
  EXPECT_EQ(st["chooser"]["gone"], true);
  EXPECT_EQ(st["folder"]["message"], "folder is a folder; choose a file name inside it") << st.dump(1);
  EXPECT_EQ(st["folder"]["cls"], "error-text");
  EXPECT_EQ(st["folder"]["rows"], 0) << "nothing started";
  EXPECT_EQ(st["keys"]["after"], st["keys"]["before"]) << "S behind the dialog split nothing";
  EXPECT_EQ(st["keys"]["dialogOpen"], true);
  EXPECT_EQ(st["queued"]["cls"], "muted") << st["queued"].dump();
  EXPECT_EQ(st["queued"]["message"], "Added to the render queue: queued.mp4");
  EXPECT_EQ(st["panel"]["text"], "Export: long.mp4");
  EXPECT_EQ(st["quit"]["title"], "An export is running. Quit and stop it?") << st.dump(1);
  EXPECT_EQ(st["quit"]["labels"], nlohmann::json::parse(R"(["Cancel","Quit"])"));
  EXPECT_EQ(st["quit"]["stayed"], true);
  EXPECT_EQ(st["quit"]["running"], true);
  // "Quit" stopped the export: no output and no partial file are left.
  EXPECT_FALSE(fs::exists(longer));
  for (const auto& f : fs::directory_iterator(dir))
    EXPECT_EQ(f.path().string().find(".partial."), std::string::npos) << f.path();
  std::error_code ec;
  if (const char* keep = getenv("VORNELO_E2E_KEEP"))
    fs::copy_file(home.root / "export-checks.png", fs::path(keep) / "export-checks.png",
                  fs::copy_options::overwrite_existing, ec);
  fs::remove_all(dir, ec);
}

// A newcomer's first two starts: the window opens on the Media tab, Help lists the keys and the
// version, a split and faded clip is named by its file everywhere, the duration no one means is
// refused under the monitor, a click on the colour chooser's Select leaves the playhead, the
// Export dialog closes on Escape, asks before a typed output replaces a file and holds its
// buttons still as rows come, "Delete project…" is in the Projects dialog and asks first; on the
// second start the video's picture comes from the cache.
TEST(EndToEnd, ANewcomersFirstStarts) {
  ASSERT_TRUE(on_path("xvfb-run")) << not_installed("xvfb-run");
  ASSERT_TRUE(on_path("ffmpeg") && on_path("ffprobe")) << not_installed("ffmpeg") << " (and ffprobe)";
  shell_test::TempHome home;
  fs::create_directories(home.root / "tmp");
  // Paths the driver types with real keys: lower-case letters, digits and punctuation only.
  fs::path dir = fs::path("/tmp") / ("vornelo-e2e-newcomer-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path kept = dir / "kept.mp4", replaced = dir / "replaced.mp4";
  shell_test::write(kept, "an earlier film");
  shell_test::write(replaced, "an earlier film");
  shell_test::write(home.root / "newcomer-paths.json", R"({"video":")" + (dir / "clip2.mp4").string() + R"(","kept":")" +
                                                           kept.string() + R"(","replaced":")" + replaced.string() +
                                                           R"(","second":")" + (dir / "second.mp4").string() + R"("})");
  const auto keep_shots = [&home] {
    std::error_code ec;
    if (const char* keep = getenv("VORNELO_E2E_KEEP"))
      for (const char* shot : {"newcomer-end", "newcomer-help", "newcomer-names", "newcomer-add", "newcomer-escape",
                               "newcomer-export", "newcomer-thumbnail"})
        fs::copy_file(home.root / (std::string(shot) + ".png"), fs::path(keep) / (std::string(shot) + ".png"),
                      fs::copy_options::overwrite_existing, ec);
  };
  Session s = run_session(home, "newcomer-1", VORNELO_E2E_NEWCOMER_DRIVER, {}, 180);
  keep_shots();
  ASSERT_TRUE(ran_cleanly(s));
  const auto& st = s.report["steps"];
  EXPECT_TRUE(s.report["errors"].empty()) << s.report["errors"].dump();
  EXPECT_EQ(st["tab"], "media") << st.dump(1);
  EXPECT_EQ(st["help"]["version"], "Vornelo 0.1.0") << st["help"].dump();
  const std::string keys = st["help"]["keys"].dump();
  for (const char* k : {"SpacePlay or pause", "SSplit at the playhead", "Ctrl+ZUndo", "EscapeClose the open dialog"})
    EXPECT_NE(keys.find(k), std::string::npos) << k << " in " << keys;
  // The names: stored with the editor's tags, shown by the file's name.
  const auto& names = st["names"];
  ASSERT_EQ(names["stored"].size(), 2u) << names.dump();
  EXPECT_NE(names["stored"].dump().find("[fade_out="), std::string::npos) << names.dump();
  EXPECT_EQ(names["labels"], nlohmann::json::parse(R"(["clip2.mp4","clip2.mp4"])")) << names.dump();
  EXPECT_EQ(names["heading"], "clip2.mp4");
  EXPECT_EQ(names["name"], "clip2.mp4");
  EXPECT_EQ(st["add"]["error"], "Duration: \u201c99999999\u201d is not a valid value: type a number of seconds from 0.1 to 86400.")
      << st["add"].dump();
  EXPECT_EQ(st["add"]["added"], 0);
  EXPECT_EQ(st["add"]["invalid"], true);
  EXPECT_EQ(st["colour"]["playhead"], st["colour"]["before"]) << st["colour"].dump();
  EXPECT_EQ(st["colour"]["early"], st["colour"]["before"]) << st["colour"].dump();
  EXPECT_EQ(st["colour"]["overRuler"], true) << "the chooser's Select lay elsewhere: " << st["colour"].dump();
  EXPECT_EQ(st["escape"]["closed"], true);
  const auto& r = st["replace"];
  EXPECT_EQ(r["title"], "A file named \u201ckept.mp4\u201d already exists. Replace it?") << r.dump(1);
  EXPECT_EQ(r["labels"], nlohmann::json::parse(R"(["Cancel","Replace"])"));
  EXPECT_EQ(r["cancelled"]["rows"], 0);
  EXPECT_EQ(r["cancelled"]["message"], "\u201ckept.mp4\u201d is left as it is; choose another file to export to.");
  EXPECT_EQ(shell_test::read(kept), "an earlier film");
  EXPECT_EQ(r["status"], "complete") << r.dump(1);
  EXPECT_NE(shell_test::read(replaced), "an earlier film");
  EXPECT_EQ(st["still"]["before"], st["still"]["after"]) << st["still"].dump();
  EXPECT_EQ(st["del"]["inMedia"], false);
  EXPECT_EQ(st["del"]["inProjects"], true);
  EXPECT_EQ(st["del"]["title"], "Delete project?") << st["del"].dump();
  EXPECT_EQ(st["del"]["kept"], 1);
  check_probes(home, s.report);

  Session again = run_session(home, "newcomer-2", VORNELO_E2E_NEWCOMER_DRIVER);
  ASSERT_TRUE(ran_cleanly(again));
  const auto& st2 = again.report["steps"];
  EXPECT_NE(st2["tab"], "media") << "a later start keeps to the editor's own first tab";
  EXPECT_EQ(st2["thumbnail"]["made"], 0) << st2.dump(1);
  EXPECT_LT(st2["thumbnail"]["ms"].get<int>(), 1500) << st2.dump(1);
  check_probes(home, again.report);
  keep_shots();
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// An imported video whose stored file breaks: the preview, the export dialog and the render queue
// each say what is wrong with it by the name it was imported under, never by the path or the
// asset id it is kept under.
TEST(EndToEnd, ErrorsNameFilesAsTheyWereImported) {
  ASSERT_TRUE(on_path("xvfb-run")) << not_installed("xvfb-run");
  ASSERT_TRUE(on_path("ffmpeg")) << not_installed("ffmpeg");
  shell_test::TempHome home;
  fs::create_directories(home.root / "tmp");
  fs::path dir = fs::path("/tmp") / ("vornelo-e2e-names-" + std::to_string(getpid()));
  fs::create_directories(dir);
  shell_test::write(home.root / "export-check-paths.json", R"({"names":")" + (dir / "holiday-out.mp4").string() + R"("})");
  Session s = run_session(home, "names", VORNELO_E2E_EXPORT_CHECKS_DRIVER);
  ASSERT_TRUE(ran_cleanly(s));
  const auto& st = s.report["steps"];
  const std::string stored = st["stored"]["path"], id = st["stored"]["id"], clip = st["stored"]["clip"];
  ASSERT_FALSE(stored.empty()) << st.dump(1);
  ASSERT_FALSE(id.empty());
  const auto& texts = st["texts"];
  EXPECT_NE(texts["preview"].get<std::string>().find("holiday.mp4"), std::string::npos) << texts.dump(1);
  const std::string exported = texts["exportMessage"].get<std::string>() + texts["exportRow"].get<std::string>();
  EXPECT_NE(exported.find("holiday.mp4"), std::string::npos) << texts.dump(1);
  EXPECT_NE(texts["queue"].get<std::string>().find("holiday.mp4"), std::string::npos) << texts.dump(1);
  for (const auto& [what, t] : texts.items()) {
    const std::string text = t;
    EXPECT_EQ(text.find(home.root.string()), std::string::npos) << what << ": " << text;
    EXPECT_EQ(text.find(stored), std::string::npos) << what << ": " << text;
    EXPECT_EQ(text.find(id), std::string::npos) << what << ": " << text;
    EXPECT_EQ(text.find(clip), std::string::npos) << what << ": " << text;
    EXPECT_EQ(text.find("/tmp/"), std::string::npos) << what << ": " << text;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// A project reopened after a restart previews at once: a blue picture and a title put on the
// timeline in one session show in the preview of the next without the Media tab being opened.
TEST(EndToEnd, AReopenedProjectPreviewsAtOnce) {
  ASSERT_TRUE(on_path("xvfb-run")) << not_installed("xvfb-run");
  ASSERT_TRUE(on_path("ffmpeg")) << not_installed("ffmpeg");
  shell_test::TempHome home;
  fs::create_directories(home.root / "tmp");
  Session first = run_session(home, "reopen-1", VORNELO_E2E_EXPORT_CHECKS_DRIVER);
  ASSERT_TRUE(ran_cleanly(first));
  ASSERT_EQ(first.report["steps"]["inserted"], true) << first.report.dump(1);
  Session again = run_session(home, "reopen-2", VORNELO_E2E_EXPORT_CHECKS_DRIVER);
  ASSERT_TRUE(ran_cleanly(again));
  const auto& st = again.report["steps"];
  EXPECT_NE(st["tab"], "media") << st.dump(1);
  EXPECT_EQ(st["preview"]["error"], nullptr) << st.dump(1);
  const auto& px = st["preview"]["centre"];
  ASSERT_EQ(px.size(), 4u) << st.dump(1);
  EXPECT_LT(px[0].get<int>(), 30) << px.dump();
  EXPECT_LT(px[1].get<int>(), 30) << px.dump();
  EXPECT_GT(px[2].get<int>(), 220) << px.dump() << ": the picture, not the black of an empty preview";
  EXPECT_GT(st["preview"]["light"].get<int>(), 20) << "the title's letters";
  check_probes(home, again.report);
  std::error_code ec;
  if (const char* keep = getenv("VORNELO_E2E_KEEP"))
    fs::copy_file(home.root / "reopened.png", fs::path(keep) / "reopened.png", fs::copy_options::overwrite_existing, ec);
}

// The render queue in the window: two short exports and a long one added from the export dialog;
// the rows go queued, running, done one after the other, the long one is cancelled while queued
// and never runs, and the finished rows are cleared.
TEST(EndToEnd, RenderQueueRunsExportsOneAtATime) {
  ASSERT_TRUE(on_path("xvfb-run")) << not_installed("xvfb-run");
  ASSERT_TRUE(on_path("ffmpeg") && on_path("ffprobe")) << not_installed("ffmpeg") << " (and ffprobe)";
  shell_test::TempHome home;
  fs::create_directories(home.root / "tmp");
  // Paths the driver types with real keys: lower-case letters, digits and punctuation only.
  fs::path dir = fs::path("/tmp") / ("vornelo-e2e-queue-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string a = (dir / "first.mp4").string(), b = (dir / "second.mp4").string(), c = (dir / "long.mp4").string();
  shell_test::write(home.root / "queue-paths.json", R"({"a":")" + a + R"(","b":")" + b + R"(","c":")" + c + R"("})");
  Session s = run_session(home, "render-queue");
  std::error_code ec;
  ASSERT_TRUE(ran_cleanly(s));
  const auto& r = s.report["steps"];
  EXPECT_EQ(r["before"]["c"], "queued");
  for (const char* k : {"a", "b"}) {
    const auto& row = r["rows"][k];
    EXPECT_EQ(row["status"], "done") << row.dump();
    EXPECT_EQ(row["bar"], 1);
    EXPECT_EQ(row["cancelShown"], false);
    // Seen queued (or already running) and running before done.
    auto seen = r["seen"][k].dump();
    EXPECT_NE(seen.find("\"running\",\"done\""), std::string::npos) << seen;
  }
  EXPECT_EQ(r["rows"]["a"]["name"], "first.mp4");
  EXPECT_EQ(r["bStartedWithA"], "done");
  EXPECT_EQ(r["rows"]["c"]["status"], "canceled");
  EXPECT_EQ(r["seen"]["c"].dump().find("running"), std::string::npos) << r["seen"]["c"].dump();
  EXPECT_EQ(r["cleared"], 0);
  for (const auto& [out, want] : {std::pair{a, "h264,160,90,yuv420p,30\n"}, std::pair{b, "h264,1280,720,yuv420p,120\n"}}) {
    const auto probe = test_support::ffprobe_output({"-count_frames", "-select_streams", "v:0", "-show_entries",
                                                     "stream=codec_name,width,height,pix_fmt,nb_read_frames", "-of", "csv=p=0", out});
    ASSERT_TRUE(probe) << probe.why;
    EXPECT_EQ(probe.out, want) << out;
  }
  EXPECT_FALSE(fs::exists(c));
  // The store is left with nothing once the finished jobs are cleared.
  auto store = json::parse_value(shell_test::read(home.data_dir() / "render-queue.json"));
  ASSERT_TRUE(store);
  EXPECT_EQ((*store)["jobs"].size(), 0u);
  EXPECT_EQ(s.report["shots"], 1) << "screenshots in " << home.root;
  check_probes(home, s.report);
  if (const char* keep = getenv("VORNELO_E2E_KEEP"))
    fs::copy_file(home.root / "render-queue.png", fs::path(keep) / "render-queue.png",
                  fs::copy_options::overwrite_existing, ec);
  fs::remove_all(dir, ec);
}

// The assistant panel in the window: a typed request planned on the selected text element, its
// steps shown and validated, and Run taking each step through pre-flight, dispatch and on into
// the document; on a new,
// empty project a trim stops at pre-flight with its refusal, and a typed text overlay becomes a
// text element through the editor, undone and redone.
TEST(EndToEnd, AssistantPlansChecksAndRuns) {
  ASSERT_TRUE(on_path("xvfb-run")) << not_installed("xvfb-run");
  shell_test::TempHome home;
  Session s = run_session(home, "assistant");
  ASSERT_TRUE(ran_cleanly(s));
  const auto& r = s.report;
  EXPECT_TRUE(r["errors"].empty()) << r["errors"].dump();
  const auto& st = r["steps"];
  const auto& plan = st["plan"];
  std::string id = plan["selected"];
  EXPECT_EQ(plan["tag"], "edit");
  EXPECT_EQ(plan["context"]["selectedElement"]["id"], id) << "the selection goes to planning";
  ASSERT_EQ(plan["steps"].size(), 2u) << plan.dump(1);
  // The steps name the clip and the time; the fade is on the piece after the cut, which the
  // run finds where the split puts it.
  EXPECT_EQ(plan["steps"][0]["label"].get<std::string>().rfind("Split ", 0), 0u) << plan["steps"][0].dump();
  EXPECT_NE(plan["steps"][0]["label"].get<std::string>().find(" at 2 s"), std::string::npos) << plan["steps"][0].dump();
  EXPECT_EQ(plan["steps"][0]["type"], "split_clip");
  EXPECT_NE(plan["steps"][1]["label"].get<std::string>().find("Fade out the piece of "), std::string::npos) << plan["steps"][1].dump();
  EXPECT_EQ(plan["steps"][1]["dependsOn"], nlohmann::json::parse(R"(["step-1"])"));
  EXPECT_TRUE(plan["steps"][1]["parameters"].contains("elementAt")) << plan["steps"][1].dump();
  for (const auto& step : plan["steps"]) EXPECT_EQ(step["parameters"]["elementId"], id) << step.dump();
  EXPECT_EQ(plan["ok"], true);
  EXPECT_EQ(plan["validation"], "Validation ok");
  ASSERT_EQ(plan["shown"].size(), 2u);
  EXPECT_NE(plan["shown"][1].get<std::string>().find("after step-1"), std::string::npos) << plan["shown"][1];
  const auto& run = st["run"];
  ASSERT_EQ(run.size(), 2u) << run.dump(1);
  EXPECT_EQ(run[0]["kind"], "splitClip");
  EXPECT_EQ(run[0]["planned"]["element_id"], id);
  EXPECT_EQ(run[0]["planned"]["split_time_ticks"], 2000000);
  EXPECT_EQ(run[1]["kind"], "fadeClip");
  EXPECT_EQ(run[1]["planned"]["direction"], "out");
  // Both steps are carried out on the document: the text is cut in two and the end fades out.
  for (const auto& x : run) {
    EXPECT_EQ(x["code"], "ok");
    EXPECT_EQ(x["phase"], "applied") << x.dump();
  }
  EXPECT_EQ(st["runApplied"]["pieces"], 2) << st["runApplied"].dump();
  EXPECT_NE(st["runApplied"]["names"].dump().find("fade_out="), std::string::npos) << st["runApplied"].dump();
  // The step shows what it did in words, not the back end's name of the edit.
  EXPECT_NE(st["runShown"][1].get<std::string>().find("Fade out"), std::string::npos) << st["runShown"].dump();
  EXPECT_NE(st["runShown"][1].get<std::string>().find("applied"), std::string::npos) << st["runShown"].dump();
  EXPECT_EQ(st["runShown"][1].get<std::string>().find("fadeClip"), std::string::npos) << st["runShown"].dump();
  ASSERT_EQ(st["trimPlan"]["steps"].size(), 1u) << st["trimPlan"].dump(1);
  EXPECT_EQ(st["trimPlan"]["steps"][0]["type"], "trim_clip");
  ASSERT_EQ(st["trimRun"].size(), 1u) << st["trimRun"].dump(1);
  EXPECT_EQ(st["trimRun"][0]["phase"], "refused");
  EXPECT_EQ(st["trimRun"][0]["text"], "Can\u2019t run \u201ctrim_clip\u201d \u2014 add a clip to the timeline first.");
  // A text overlay in plain words: planned, checked, dispatched as addText and applied
  // through the editor on a new text track; undo removes it, redo brings it back.
  EXPECT_EQ(st["textPlan"]["tag"], "edit");
  ASSERT_EQ(st["textPlan"]["steps"].size(), 1u) << st["textPlan"].dump(1);
  EXPECT_EQ(st["textPlan"]["steps"][0]["label"], "Add text overlay");
  EXPECT_EQ(st["textPlan"]["ok"], true);
  ASSERT_EQ(st["textRun"].size(), 1u) << st["textRun"].dump(1);
  const auto& added = st["textRun"][0];
  EXPECT_EQ(added["kind"], "editorCommand");
  EXPECT_EQ(added["planned"]["type"], "addText");
  EXPECT_EQ(added["planned"]["payload"]["content"], "Big sale");
  EXPECT_EQ(added["planned"]["payload"]["startTime"], 0);
  EXPECT_EQ(added["planned"]["payload"]["duration"], 5000000);
  EXPECT_EQ(added["planned"]["payload"]["style"]["transform.positionY"], -0.35);
  EXPECT_EQ(added["phase"], "applied") << added.dump();
  EXPECT_EQ(st["textApplied"]["found"], true) << st["textApplied"].dump();
  EXPECT_EQ(st["textApplied"]["tracksAfter"], st["textApplied"]["tracksBefore"].get<int>() + 1);
  EXPECT_EQ(st["textApplied"]["startTime"], 0);
  EXPECT_EQ(st["textApplied"]["duration"], 5000000);
  EXPECT_EQ(st["textApplied"]["canUndo"], true);
  EXPECT_EQ(st["textUndo"]["found"], false);
  EXPECT_EQ(st["textUndo"]["canRedo"], true);
  EXPECT_EQ(st["textRedo"]["found"], true);
  // A filter look on the selected text element: pre-flight passes with clips on the timeline,
  // dispatch plans the effect, and the step's line names it.
  const auto& look = st["filterPlan"];
  EXPECT_EQ(look["tag"], "edit");
  ASSERT_EQ(look["steps"].size(), 1u) << look.dump(1);
  ASSERT_EQ(st["filterRun"].size(), 1u) << st["filterRun"].dump(1);
  const auto& effect = st["filterRun"][0];
  EXPECT_EQ(effect["code"], "ok") << effect.dump();
  EXPECT_EQ(effect["kind"], "applyEffect");
  EXPECT_EQ(effect["planned"]["element_id"], look["selected"]);
  EXPECT_EQ(effect["planned"]["effect_type"], "filter");
  EXPECT_EQ(effect["planned"]["is_filter"], true);
  EXPECT_EQ(effect["planned"]["filter"], "cinematic");
  EXPECT_EQ(effect["phase"], "applied") << effect.dump();
  ASSERT_EQ(st["filterShown"].size(), 1u);
  EXPECT_NE(st["filterShown"][0].get<std::string>().find("cinematic"), std::string::npos) << st["filterShown"].dump();
  EXPECT_NE(st["filterShown"][0].get<std::string>().find("applied"), std::string::npos) << st["filterShown"].dump();
  check_probes(home, r);
  EXPECT_EQ(r["shots"], 5) << "screenshots in " << home.root;
  std::error_code ec;
  if (const char* keep = getenv("VORNELO_E2E_KEEP"))
    for (const char* n : {"assistant-run.png", "assistant-refused.png", "assistant-text.png", "assistant-undone.png",
                          "assistant-filter.png"})
      fs::copy_file(home.root / n, fs::path(keep) / n, fs::copy_options::overwrite_existing, ec);
}

// The sound under the playhead, Reframe, Key colour and Sync by audio in the window, on media
// the page makes with ffmpeg and imports through the media panel.
TEST(EndToEnd, FrameAndSoundToolsInTheWindow) {
  ASSERT_TRUE(on_path("xvfb-run")) << not_installed("xvfb-run");
  ASSERT_TRUE(on_path("ffmpeg")) << not_installed("ffmpeg");
  shell_test::TempHome home;
  Session s = run_session(home, "analysis", VORNELO_E2E_ANALYSIS_DRIVER);
  ASSERT_TRUE(ran_cleanly(s));
  const auto& r = s.report;
  EXPECT_TRUE(r["errors"].empty()) << r["errors"].dump();
  const auto& st = r["steps"];
  EXPECT_EQ(st["imported"], "Imported 5 of 5.");
  // The block at 1 s holds the tone from its sample 44100 on (amplitude 1/8 at 440 Hz).
  const auto& blocks = st["preview"]["blocks"];
  const nlohmann::json* at = nullptr;
  for (const auto& b : blocks)
    if (b["mediaTimeTicks"] == 1000000) at = &b;
  ASSERT_TRUE(at) << st["preview"].dump(1);
  EXPECT_EQ((*at)["activeSources"], 1);
  EXPECT_EQ((*at)["frames"], 1024);
  EXPECT_GT((*at)["peak"].get<double>(), 0.1);
  for (int k = 0; k < 4; ++k) {
    const double want = 0.125 * std::sin(2 * M_PI * 440 * (44100 + k) / 44100.0);
    EXPECT_NEAR((*at)["head"][2 * k].get<double>(), want, 2e-3) << k;
    EXPECT_EQ((*at)["head"][2 * k], (*at)["head"][2 * k + 1]);
  }
  EXPECT_EQ(st["preview"]["error"], "");
  // Play asks for blocks counting up from the playhead, one block of time apart, until the
  // scene's own mix sounds instead.
  const auto& play = st["play"];
  if (!play["mixed"].get<bool>()) {
    ASSERT_GE(play["count"].get<int>(), 3) << play.dump();
  }
  for (std::size_t i = 1; i < play["indices"].size(); ++i) {
    EXPECT_EQ(play["indices"][i].get<long>(), play["indices"][i - 1].get<long>() + 1);
    EXPECT_NEAR(play["times"][i].get<double>() - play["times"][i - 1].get<double>(), 1024 / 44100.0 * 1e6, 1);
  }
  if (play["count"].get<int>() > 0) {
    EXPECT_EQ(play["times"][0], 1000000);
    EXPECT_EQ(play["active"][0], 1);
  }
  // Reframe: detail at both edges gives the full-height 9:16 rectangle in the middle.
  EXPECT_EQ(st["reframe"]["rect"], R"({"x":0.21875,"y":0,"w":0.5625,"h":1})") << st["reframe"].dump();
  EXPECT_EQ(st["key"]["color"], "#00FF00") << st["key"].dump();
  EXPECT_EQ(st["key"]["method"], "green_screen");
  EXPECT_EQ(st["picked"], 2);
  EXPECT_EQ(st["sync"]["offsets"], nlohmann::json::parse(R"(["a.wav: +0.00 s","b.wav: +1.00 s"])")) << st["sync"].dump();
  // b's burst is a second later in its file: its clip now starts a second before a's.
  EXPECT_EQ(st["aligned"]["a"].get<long>() - st["aligned"]["b"].get<long>(), 1000000) << st["aligned"].dump();
  EXPECT_TRUE(st["aligned"]["canUndo"].get<bool>());
  EXPECT_EQ(r["shots"], 2);
  check_probes(home, r);
  std::error_code ec;
  if (const char* keep = getenv("VORNELO_E2E_KEEP"))
    for (const char* n : {"reframe.png", "sync.png"})
      fs::copy_file(home.root / n, fs::path(keep) / n, fs::copy_options::overwrite_existing, ec);
}

// The audio panel in the window, with the stand-in model package on the program's PYTHONPATH:
// four stems from a separation (each added to the media), a mix with the vocals muted and the
// deep voice as new assets, and a slow separation (the larger input: the stand-in waits on it)
// cancelled from its row; then, without the package, the not-installed text.
TEST(EndToEnd, AudioPanelSeparatesMixesChangesAndCancels) {
  ASSERT_TRUE(on_path("xvfb-run")) << not_installed("xvfb-run");
  ASSERT_TRUE(on_path("ffmpeg")) << not_installed("ffmpeg");
  shell_test::TempHome home;
  Session s = run_session(home, "audio", VORNELO_E2E_DRIVER,
                          {"PYTHONPATH=" AUDIO_STAND_IN, "STANDIN_DEMUCS_SLOW_BYTES=400000"});
  ASSERT_TRUE(WIFEXITED(s.status) && WEXITSTATUS(s.status) == 0) << s.out << s.err << s.report.dump();
  const auto& r = s.report;
  ASSERT_TRUE(r.is_object()) << s.err;
  ASSERT_FALSE(r.contains("error")) << r.dump(1) << "\n" << s.err;
  EXPECT_TRUE(r["errors"].empty()) << r["errors"].dump();
  const auto& st = r["steps"];
  EXPECT_EQ(st["separate"]["state"], "done") << st.dump(1);
  EXPECT_EQ(st["separate"]["stems"], nlohmann::json::parse(R"(["vocals","drums","bass","other"])"));
  EXPECT_EQ(st["mix"]["state"], "done") << st.dump(1);
  EXPECT_EQ(st["mix"]["media"], 1);
  EXPECT_EQ(st["voice"]["state"], "done") << st.dump(1);
  EXPECT_EQ(st["voice"]["media"], 1);
  EXPECT_EQ(st["cancel"]["state"], "cancelled") << st.dump(1);
  EXPECT_NE(st["cancel"]["text"].get<std::string>().find("Cancelled"), std::string::npos);
  EXPECT_EQ(st["cancel"]["added"], 0);
  EXPECT_EQ(r["shots"], 2);
  check_probes(home, r);
  // No separation sidecar is left behind.
  EXPECT_NE(std::system(("pgrep -f '[s]tems.py separate --input " + (home.root / "home").string() + "' >/dev/null").c_str()), 0);

  shell_test::TempHome bare;
  Session m = run_session(bare, "audio-missing", VORNELO_E2E_DRIVER, {"PYTHONPATH="});
  ASSERT_TRUE(WIFEXITED(m.status) && WEXITSTATUS(m.status) == 0) << m.out << m.err;
  ASSERT_FALSE(m.report.contains("error")) << m.report.dump(1) << "\n" << m.err;
  EXPECT_EQ(m.report["steps"]["separate"]["state"], "failed");
  const std::string text = m.report["steps"]["separate"]["text"];
  EXPECT_NE(text.find("stem separation unavailable (model not installed): install the demucs Python package"), std::string::npos) << text;
  EXPECT_NE(text.find("libs/local-ai/python/.venv"), std::string::npos) << text;
  check_probes(bare, m.report);
  std::error_code ec;
  if (const char* keep = getenv("VORNELO_E2E_KEEP")) {
    for (const char* n : {"audio-stems.png", "audio-cancel.png"})
      fs::copy_file(home.root / n, fs::path(keep) / n, fs::copy_options::overwrite_existing, ec);
    fs::copy_file(bare.root / "audio-missing.png", fs::path(keep) / "audio-missing.png", fs::copy_options::overwrite_existing, ec);
  }
}

// The search panel in the window, with every service pointed at loopback stand-ins: a stock
// search whose thumbnails show in the grid, a download, a web image search, and speech whose
// real audio (espeak-ng, converted by ffmpeg) reaches the player.
TEST(EndToEnd, SearchPanelAgainstStandIns) {
  ASSERT_TRUE(on_path("xvfb-run")) << not_installed("xvfb-run");
  ASSERT_TRUE(on_path("ffmpeg") && on_path("espeak-ng")) << not_installed("ffmpeg") << "; " << not_installed("espeak-ng") << ": they make the stand-ins' media";
  shell_test::TempHome home;
  fs::path media = home.root / "peer-media";
  fs::create_directories(media);
  ASSERT_EQ(test_support::lavfi_picture("color=c=0xee3333:s=64x48", (media / "red.png").string()).why, "");
  ASSERT_EQ(test_support::run_fixture_tool("espeak-ng", {"-w", (media / "s.wav").string(), "hello from the stand in"}).why, "");
  ASSERT_EQ(test_support::ffmpeg_fixture({"-i", (media / "s.wav").string(), (media / "s.mp3").string()}).why, "");
  std::string png = shell_test::read(media / "red.png"), mp3 = shell_test::read(media / "s.mp3");

  cloud_services::testing::LoopbackPeer peer;
  std::string o = peer.origin();
  using PeerReply = cloud_services::testing::Reply;
  peer.on("/thumb.png", PeerReply(200, {{"Content-Type", "image/png"}}, png));
  peer.on("/media/photo1.jpg", PeerReply(200, {{"Content-Type", "image/jpeg"}}, png));
  peer.on("/v1/search", PeerReply(200, {}, R"({"photos":[{"src":{"original":")" + o + R"(/media/photo1.jpg","medium":")" + o +
                                            R"(/thumb.png"},"width":1920,"height":1080},{"src":{"original":")" + o +
                                            R"(/media/photo2.jpg","medium":")" + o + R"(/thumb.png"},"width":640,"height":480}]})"));
  peer.on("/", PeerReply(200, {}, "<a href=\"?vqd=4-99&q=fox\">"));
  peer.on("/i.js", PeerReply(200, {}, R"({"results":[{"width":2000,"height":1500,"image":")" + o + R"(/web/big1.jpg","thumbnail":")" +
                                       o + R"(/thumb.png"},{"width":300,"height":200,"image":")" + o + R"(/web/small.jpg"}]})"));
  peer.on("/v1/text-to-speech/EXAVITQu4vr4xnSDxMaL", PeerReply(200, {}, mp3));
  const std::string key = "e2e-SeCrEt-77";
  shell_test::write(home.config_dir() / "config.json",
                    R"({"api_keys":{"pexels":")" + key + R"(","elevenlabs":")" + key +
                        R"("},"local_tts_enabled":false,"local_image_gen_enabled":false,"default_tts_provider":"elevenlabs"})");
  std::string overrides = R"({"pexels":")" + o + R"(","web_search":")" + o + R"(","elevenlabs":")" + o + "\"}";
  Session s = run_session(home, "search", VORNELO_E2E_DRIVER, {"VORNELO_TEST_ENDPOINTS=" + overrides});
  ASSERT_TRUE(WIFEXITED(s.status) && WEXITSTATUS(s.status) == 0) << s.out << s.err;
  const auto& r = s.report;
  ASSERT_TRUE(r.is_object()) << s.err;
  ASSERT_FALSE(r.contains("error")) << r.dump(1) << "\n" << s.err;
  EXPECT_TRUE(r["errors"].empty()) << r["errors"].dump();
  const auto& st = r["steps"];
  EXPECT_EQ(st["stock"]["message"], "2 found.") << st.dump(1);
  ASSERT_EQ(st["stock"]["cards"].size(), 2u);
  EXPECT_EQ(st["stock"]["cards"][0]["facts"], "1920\u00d71080 \u00b7 pexels");
  EXPECT_GT(st["stock"]["cards"][0]["loaded"].get<int>(), 0) << "the thumbnail came from the stand-in";
  // The media panel is mounted from the start, so the downloaded file lands in the media
  // under its saved name, fetched from the stand-in.
  std::string download = st["download"];
  const std::string added = "Added download_", to_media = ".jpg to the media.";
  ASSERT_EQ(download.rfind(added, 0), 0u) << download;
  ASSERT_GT(download.size(), added.size() + to_media.size()) << download;
  EXPECT_EQ(download.substr(download.size() - to_media.size()), to_media) << download;
  const std::string saved = download.substr(std::string("Added ").size(),
                                            download.size() - std::string("Added ").size() - std::string(" to the media.").size());
  ASSERT_TRUE(st["downloadMedia"].is_array()) << st.dump(1);
  bool listed = false;
  for (const auto& n : st["downloadMedia"]) listed = listed || n == saved;
  EXPECT_TRUE(listed) << saved << " in " << st["downloadMedia"].dump();
  bool fetched = false;
  for (const auto& seen : peer.seen()) fetched = fetched || seen.path == "/media/photo1.jpg";
  EXPECT_TRUE(fetched) << "the picture was downloaded from the stand-in";
  EXPECT_EQ(st["web"]["message"], "1 found.");
  EXPECT_EQ(st["web"]["cards"][0]["url"], o + "/web/big1.jpg");
  EXPECT_EQ(st["speech"]["src"], "data:audio/mpeg;base64,SUQzBAA");
  EXPECT_GT(st["speech"]["player"]["w"].get<int>(), 0);
  EXPECT_EQ(st["speech"]["player"]["inView"], true) << "the player shows in the screenshot";
  EXPECT_NE(st["speech"]["engine"].get<std::string>().find("elevenlabs"), std::string::npos);
  check_probes(home, r);
  std::error_code ec;
  if (const char* keep = getenv("VORNELO_E2E_KEEP"))
    for (const char* n : {"search-stock.png", "search-web.png", "search-speech.png"})
      fs::copy_file(home.root / n, fs::path(keep) / n, fs::copy_options::overwrite_existing, ec);
  // The keys went to the stand-ins only, and never into a log.
  EXPECT_EQ(s.out.find(key), std::string::npos);
  EXPECT_EQ(s.err.find(key), std::string::npos);
}

// The model manager in the window against stand-ins of the model service and its storage: Set up
// on-device AI installs the three text files, the upscaler downloads (its archive sent in timed
// pieces, so the bar is seen mid-way), shows as installed and is deleted after the confirmation.
TEST(EndToEnd, ModelsPanelSetsUpDownloadsAndDeletes) {
  ASSERT_TRUE(on_path("xvfb-run")) << not_installed("xvfb-run");
  shell_test::TempHome home;
  fs::path models = home.root / "home/.cache/zephrak/models";
  fs::create_directories(models);
  shell_test::write(home.config_dir() / "config.json",
                    R"({"api_keys":{},"local_tts_enabled":false,"local_image_gen_enabled":false,"default_tts_provider":"local"})");
  mi_test::Server service, files;
  const char* names[3] = {"gemma-4-E2B-it-UD-Q4_K_XL.gguf", "mmproj-F16.gguf", "gemma-v11-lora.gguf"};
  for (int i = 0; i < 3; ++i)
    files.on(std::string("/") + names[i], mi_test::serve({.body = mi_test::pattern(40000, i + 1), .piece = 4000,
                                                          .piece_delay = std::chrono::milliseconds(20)}));
  service.on("/models/gemma-base-gguf-files",
             mi_test::json(R"({"files":[{"name":"gemma-4-E2B-it-UD-Q4_K_XL.gguf","url":")" +
                           files.url("/gemma-4-E2B-it-UD-Q4_K_XL.gguf") + R"("},{"name":"mmproj-F16.gguf","url":")" +
                           files.url("/mmproj-F16.gguf") + R"("}]})"));
  service.on("/models/gemma-lora-gguf-url", mi_test::json(R"({"url":")" + files.url("/gemma-v11-lora.gguf") + R"("})"));
  fs::path src = home.root / "esr";
  mi_test::write_file(src / "realesrgan-x4plus.bin", mi_test::pattern(400000, 9));
  mi_test::write_file(src / "realesrgan-x4plus.param", "param");
  ASSERT_EQ(mi_test::make_archive(src, home.root / "esr.tar.zst").why, "");
  files.on("/esr.tar.zst", mi_test::serve({.body = shell_test::read(home.root / "esr.tar.zst"), .piece = 20000,
                                           .piece_delay = std::chrono::milliseconds(200)}));
  // The dependency step's interpreter: its import check passes, so pip never runs.
  fs::path scripts = home.root / "scripts";
  mi_test::write_file(scripts / ".venv/bin/python3", "#!/bin/sh\nexit 0\n");
  fs::permissions(scripts / ".venv/bin/python3", fs::perms(0755));
  mi_test::write_file(scripts / "requirements.txt", "fastapi\n");
  Session s = run_session(home, "models", VORNELO_E2E_DRIVER,
                          {"MODEL_DISTRIBUTION_API=" + service.base(), "MODEL_HUB_BASE_URL=" + files.base(),
                           "REAL_ESRGAN_MODEL_URL=" + files.url("/esr.tar.zst"), "VORNELO_SIDECAR_DIR=" + scripts.string()});
  ASSERT_TRUE(ran_cleanly(s));
  const auto& st = s.report["steps"];
  EXPECT_EQ(st["before"]["text"], "Not installed") << st.dump(1);
  // The memory gate is this computer's: with 16 GB the music model is offered for download.
  const bool music_fits = model_install::device_ram_mb() >= 16000;
  EXPECT_EQ(st["before"]["musicNote"], music_fits ? "" : "Needs 16 GB memory \u2014 not offered on this device");
  EXPECT_EQ(st["before"]["musicDownload"], music_fits);
  EXPECT_EQ(st["before"]["sizes"], nlohmann::json({"4.4 GB", "3.1 GB", "0.1 GB"}));
  EXPECT_EQ(st["setup"]["state"], "Installed") << st["setup"].dump();
  EXPECT_EQ(st["setup"]["phase"], "Done");
  EXPECT_EQ(st["setup"]["bar"], 100);
  EXPECT_EQ(st["setup"]["error"], "");
  EXPECT_EQ(st["setup"]["phases"], nlohmann::json({"Downloading the text model\u2026", "Downloading the text model\u2026",
                                                   "Downloading the text model\u2026", "Installing Python parts\u2026",
                                                   "Installing adapters\u2026", "Done"}));
  for (auto n : names) EXPECT_EQ(fs::file_size(models / "gemma-4-e2b-gguf" / n), 40000u) << n;
  EXPECT_GT(st["mid"]["bar"].get<int>(), 0);
  EXPECT_LT(st["mid"]["bar"].get<int>(), 100);
  EXPECT_EQ(st["installed"]["state"], "Installed") << st["installed"].dump();
  EXPECT_EQ(st["installed"]["message"], "Upscaling installed");
  EXPECT_EQ(st["deleted"]["message"], "Upscaling removed");
  EXPECT_EQ(st["deleted"]["state"], "Not installed");
  EXPECT_FALSE(fs::exists(models / "real-esrgan"));
  EXPECT_EQ(files.count("/esr.tar.zst"), 1u);
  EXPECT_EQ(s.report["shots"], 2);
  check_probes(home, s.report);
  std::error_code ec;
  if (const char* keep = getenv("VORNELO_E2E_KEEP"))
    for (const char* n : {"models-downloading.png", "models-installed.png"})
      fs::copy_file(home.root / n, fs::path(keep) / n, fs::copy_options::overwrite_existing, ec);
}

// On-device generation with the sidecars' stand-in engines (tests/stand_in_engines) in the home cache's
// model folders beside empty model files: the picture appears (its colour in the screenshot)
// and is added to the media, a title card is previewed, the media row's Upscale adds a file of
// twice the size; with no model the row says what to download and shows the Download's answer.
TEST(EndToEnd, GenerateImageTitleCardAndUpscale) {
  ASSERT_TRUE(on_path("xvfb-run")) << not_installed("xvfb-run");
  ASSERT_TRUE(on_path("ffmpeg")) << not_installed("ffmpeg");
  if (!fs::exists(fs::path(VORNELO_SIDECAR_SOURCE_DIR) / ".venv/bin/python3"))
    GTEST_SKIP() << "no sidecar interpreter: scripts/setup creates it";
  const std::string install =
      "Image generation isn't installed yet. Download the model (4.4 GB) to use this \u2014 it runs on your device, "
      "with no credits.";
  const bool music_fits = model_install::device_ram_mb() >= 16000;
  const std::string music = music_fits
      ? "Music generation isn't installed yet. Download the model (3.1 GB) to use this \u2014 it runs on your device, "
        "with no credits."
      : "Music generation needs 16 GB memory. This device doesn't meet that, so it isn't offered here.";
  {
    shell_test::TempHome bare;
    // The Download asks a model service that is not there (a closed loopback port).
    Session s = run_session(bare, "generate-missing", VORNELO_E2E_GENERATION_DRIVER,
                            {"MODEL_DISTRIBUTION_API=http://127.0.0.1:9"});
    ASSERT_TRUE(ran_cleanly(s));
    const auto& st = s.report["steps"];
    EXPECT_EQ(st["rows"]["image"]["state"], "download") << st.dump(1);
    EXPECT_EQ(st["rows"]["image"]["text"], install);
    EXPECT_EQ(st["rows"]["image"]["download"], true);
    EXPECT_EQ(st["rows"]["music"]["text"], music);
    EXPECT_EQ(st["rows"]["music"]["download"], music_fits);
    EXPECT_EQ(st["rows"]["generateDisabled"], true);
    EXPECT_EQ(st["download"]["error"].get<std::string>().rfind("Could not reach the model service: ", 0), 0u)
        << "the command's answer, on the row: " << st["download"].dump();
    check_probes(bare, s.report);
    if (const char* keep = getenv("VORNELO_E2E_KEEP"))
      fs::copy_file(bare.root / "generate-missing.png", fs::path(keep) / "generate-missing.png", fs::copy_options::overwrite_existing);
  }
  shell_test::TempHome home;
  fs::path cache = home.root / "home/.cache/zephrak/models";
  auto engine = [&](const char* dir, const char* name, std::initializer_list<const char*> files) {
    fs::create_directories(cache / dir);
    for (const char* f : files) shell_test::write(cache / dir / f, "");
    fs::copy_file(fs::path(VORNELO_SIDECAR_SOURCE_DIR) / "tests/stand_in_engines" / name, cache / dir / name);
    fs::permissions(cache / dir / name, fs::perms::owner_all);
  };
  engine("flux-klein-gguf", "sd", {"flux-2-klein-4b-Q4_0.gguf", "qwen_3_4b_Q4_0.gguf"});
  engine("real-esrgan", "realesrgan-ncnn-vulkan", {"realesrgan-x4plus.bin", "realesrgan-x4plus.param"});
  Session s = run_session(home, "generate", VORNELO_E2E_GENERATION_DRIVER);
  ASSERT_TRUE(ran_cleanly(s));
  const auto& r = s.report;
  EXPECT_TRUE(r["errors"].empty()) << r["errors"].dump();
  const auto& st = r["steps"];
  EXPECT_EQ(st["rows"]["image"]["state"], "ready") << st.dump(1);
  EXPECT_EQ(st["rows"]["upscale"]["state"], "ready");
  EXPECT_EQ(st["rows"]["music"]["text"], music);
  EXPECT_EQ(st["running"]["busy"], true);
  EXPECT_NE(st["running"]["elapsed"].get<std::string>().find("elapsed (up to 15 minutes)"), std::string::npos);
  EXPECT_EQ(st["image"]["w"], 320) << st["image"].dump();
  EXPECT_EQ(st["image"]["h"], 256) << "the height is brought up to 256";
  EXPECT_EQ(st["image"]["media"], 1);
  EXPECT_EQ(st["t2v"], "Coming soon \u2014 this feature isn't available yet. We're building it to run on your device, "
                       "without cloud credits.");
  EXPECT_EQ(st["cardRefused"], "Width must be an even number from 16 to 3840.");
  EXPECT_EQ(st["card"]["w"], 320) << st["card"].dump();
  EXPECT_EQ(st["card"]["h"], 180);
  EXPECT_EQ(st["card"]["message"], "Rendered 320\u00d7180, 1 s.");
  EXPECT_EQ(st["scales"], nlohmann::json::parse(R"(["2","3","4"])"));
  EXPECT_NE(st["upscale"]["message"].get<std::string>().find("-upscaled-2x.png to the media."), std::string::npos)
      << st["upscale"].dump();
  EXPECT_EQ(st["upscale"]["width"], 640);
  EXPECT_EQ(st["upscale"]["height"], 512);
  check_probes(home, r);
  // The stand-in saw the prompt as one argument.
  EXPECT_NE(shell_test::read(cache / "flux-klein-gguf/calls.jsonl").find(R"("-p", "-a blue square", "-W", "320", "-H", "256")"),
            std::string::npos);
  if (const char* keep = getenv("VORNELO_E2E_KEEP"))
    for (const char* n : {"generate-image.png", "upscale.png"})
      fs::copy_file(home.root / n, fs::path(keep) / n, fs::copy_options::overwrite_existing);
}

// The editing workspace with real input: a monitor that takes the window's middle and grows
// with its splitter, clips named by their files with their pictures, the effect browser's rows
// with the effect drawn on the selected clip, an effect from the browser whose slider changes
// the picture, a transition at a cut that mixes the two clips, one dragged
// onto a cut from its browser, and a title's text typed after a double click on it.
TEST(EndToEnd, EditorWorkspaceInTheWindow) {
  ASSERT_TRUE(on_path("xvfb-run")) << not_installed("xvfb-run");
  ASSERT_TRUE(on_path("ffmpeg")) << not_installed("ffmpeg");
  shell_test::TempHome home;
  Session s = run_session(home, "editor", VORNELO_E2E_EDITOR_DRIVER);
  ASSERT_TRUE(ran_cleanly(s));
  const auto& r = s.report;
  EXPECT_TRUE(r["errors"].empty()) << r["errors"].dump();
  const auto& st = r["steps"];
  const auto& m = st["monitor"];
  const int win_w = m["window"][0], canvas_w = m["canvas"][0], canvas_h = m["canvas"][1];
  EXPECT_GE(canvas_w * 10, win_w * 3) << m.dump();  // near a third of the window, not a thumbnail
  EXPECT_GE(canvas_h, 200) << m.dump();
  EXPECT_GT(m["dragged"].get<int>(), canvas_w + 40) << m.dump();
  EXPECT_EQ(st["clips"]["labels"], nlohmann::json::parse(R"(["grey.png","red.png"])"));
  // On a frame's start at 30 fps, so a clip inserted or a cut made there leaves no sliver.
  const std::int64_t ph = st["ruler"]["playhead"];
  const std::int64_t frame = std::llround(ph * 30.0 / 1e6);
  EXPECT_EQ(ph, static_cast<std::int64_t>(std::ceil(frame * 1e6 / 30 - 1e-6))) << st["ruler"].dump();
  // The browsers' rows in view show their pictures (the inverted clip's is checked in pixels).
  for (const char* b : {"effectPictures", "transitionPictures"}) {
    EXPECT_GT(st[b]["inView"].get<int>(), 0) << b << st[b].dump();
    EXPECT_EQ(st[b]["drawn"], st[b]["inView"]) << b;
  }
  EXPECT_EQ(st["effect"]["type"], "brightness");
  EXPECT_EQ(st["effect"]["params"]["brightness"], 2);
  EXPECT_EQ(st["effect"]["canUndo"], true);
  EXPECT_EQ(st["effect"]["kept"]["inView"], true) << st["effect"].dump();
  // Three whole rows even at a 1280 x 720 window with the panels narrowed by the splitter (the
  // wrapped tabs of before left room for one, at the panels' own width).
  EXPECT_GE(st["transitions"]["rows"].get<int>(), 3) << "the transition list at a " << m["window"].dump() << " window: " << st["transitions"].dump();
  const auto& key = st["keyframe"];
  ASSERT_EQ(key["paths"].size(), 1u) << key.dump();
  const std::string path = key["paths"][0];
  EXPECT_EQ(path.rfind("effects.", 0), 0u) << path;
  EXPECT_EQ(path.substr(path.size() - 18), ".params.brightness");
  EXPECT_EQ(key["listed"], nlohmann::json::array({path + " @ 00:00:02:00 = 2"})) << key.dump();
  EXPECT_EQ(key["marked"], true);
  // Four seconds and 23 frames with the arrow keys: on frame 143's start, not a few ticks before.
  EXPECT_EQ(st["transition"]["at"], 4766667) << st["transition"].dump();
  // The right clip moved 0.5 s earlier, into the left one.
  EXPECT_EQ(st["transition"]["redStart"], 4500000) << st["transition"].dump();
  EXPECT_EQ(st["transition"]["greyEnd"], 5000000);
  // Its handle dragged a quarter second (in pixels at the zoom) earlier: about 0.75 s long now,
  // the left clip where it was.
  EXPECT_NEAR(st["transition"]["longer"]["redStart"].get<double>(), 4250000, 60000) << st["transition"].dump();
  EXPECT_EQ(st["transition"]["longer"]["greyStart"], 0);
  // One dragged from the browser with the pointer (the page saw the toolkit's drag, not a made
  // up event): the same overlap, with the chosen kind recorded on the later clip for the
  // overlap's length, so the renderer draws that kind.
  EXPECT_EQ(st["dragged"]["events"], nlohmann::json::parse(R"(["dragstart","dragover","drop","dragend"])")) << st["dragged"].dump();
  EXPECT_EQ(st["dropped"]["by"], 500000) << st["dropped"].dump();
  EXPECT_EQ(st["dropped"]["redEnd"].get<std::int64_t>() - st["dropped"]["blueStart"].get<std::int64_t>(), 500000) << st["dropped"].dump();
  EXPECT_NE(st["dropped"]["status"].get<std::string>().find("plays over it"), std::string::npos) << st["dropped"].dump();
  ASSERT_TRUE(st["dropped"]["transitions"].is_array()) << st["dropped"].dump();
  EXPECT_EQ(st["dropped"]["transitions"][0]["type"], "wipe-left") << st["dropped"].dump();
  EXPECT_EQ(st["dropped"]["transitions"][0]["direction"], "in");
  EXPECT_DOUBLE_EQ(st["dropped"]["transitions"][0]["duration"].get<double>(), 0.5);
  // The first click after the drop reached the page: it selected the clip it landed on.
  for (const auto& b : st["afterDrop"]["before"]) EXPECT_NE(b, "red") << st["afterDrop"].dump();
  EXPECT_EQ(st["afterDrop"]["after"], nlohmann::json::array({"red"})) << st["afterDrop"].dump();
  EXPECT_EQ(st["title"]["content"], "hello");
  EXPECT_EQ(st["title"]["label"], "hello");
  EXPECT_EQ(st["title"]["fromMonitor"], "hello");
  EXPECT_GT(st["title"]["fonts"].get<int>(), 1) << "the fonts the renderer finds are offered";
  // A title's size in pixels of the canvas: the stored default is a line a sixth of the 1080
  // pixels high, and 108 typed is a tenth, stored in the renderer's ninetieths of the height.
  EXPECT_EQ(st["title"]["sizeLabel"], "Size (px)");
  EXPECT_EQ(st["title"]["sizeShown"], "180");
  const auto& ts = st["titleSize"];
  EXPECT_EQ(ts["fontSize"], 9) << ts.dump();
  EXPECT_EQ(ts["shown"], "108");
  {
    // The letters of "hello" (no descender) in the monitor: white, about three quarters of the
    // line's height, within the picture's width. Its middle third of the width is searched, away
    // from the monitor's corner notes.
    const int mx = ts["monitor"][0], my = ts["monitor"][1], mw = ts["monitor"][2], mh = ts["monitor"][3];
    auto white = [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; };
    LitArea a = lit_area(home.root / "editor-title-size.png", mx + mw / 6, my, mw * 2 / 3, mh, white);
    EXPECT_GE(a.rows * 100, mh * 4) << "rows " << a.rows << " of " << mh;
    EXPECT_LE(a.rows * 100, mh * 9) << "rows " << a.rows << " of " << mh;
    EXPECT_GT(a.cols, 0);
    EXPECT_LT(a.cols * 2, mw) << "the title's width " << a.cols << " of " << mw;
  }
  // The pause symbol on the monitor's button while it plays: two bars side by side, each a few
  // pixels wide and as tall as a letter, not one box (a character the fonts lack) or a triangle.
  EXPECT_EQ(st["playing"]["glyph"], "pause");
  EXPECT_EQ(st["playing"]["after"], "play");
  {
    // Paused on the start of a frame at 30 fps.
    const std::int64_t t = st["playing"]["paused"], frame = static_cast<std::int64_t>(std::floor(t * 30.0 / 1e6 + 1e-9));
    EXPECT_EQ(t, static_cast<std::int64_t>(std::ceil(frame * 1e6 / 30 - 1e-6))) << t;
  }
  {
    const auto& b = st["playing"]["button"];
    auto light = [](int r, int g, int bl) { return r + g + bl > 3 * 170; };
    LitArea a = lit_area(home.root / "editor-playing.png", b[0].get<int>() + 3, b[1].get<int>() + 3, b[2].get<int>() - 6,
                         b[3].get<int>() - 6, light);
    EXPECT_EQ(a.runs.size(), 2u) << "columns lit on the button: " << a.cols << ", " << a.runs.size() << " runs";
    if (a.runs.size() == 2) {
      EXPECT_GE(a.runs[1].first - a.runs[0].second, 3) << "the gap between the bars";
    }
    for (const auto& [from, to] : a.runs) EXPECT_LE(to - from + 1, 5) << "a bar's width";
    EXPECT_GE(a.rows, 8) << "the bars' height";
  }
  check_probes(home, r);
  EXPECT_EQ(r["shots"], 10) << "screenshots in " << home.root;
  if (const char* keep = getenv("VORNELO_E2E_KEEP")) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(home.root, ec))
      if (e.path().extension() == ".png") fs::copy_file(e.path(), fs::path(keep) / e.path().filename(), fs::copy_options::overwrite_existing, ec);
  }
}

// One conversation with the assistant, typed into its panel and run with its Run button: each
// request changes the document as asked and the monitor shows it, one undo takes the last step
// back whole, a selection lands on the timeline and in the inspector (whose Speed follows an
// undo), and Cancel on a queued export stops the render queue's job.
TEST(EndToEnd, AConversationWithTheAssistantEditsThePicture) {
  ASSERT_TRUE(on_path("xvfb-run")) << not_installed("xvfb-run");
  ASSERT_TRUE(on_path("ffmpeg")) << not_installed("ffmpeg");
  shell_test::TempHome home;
  // The stock provider is a stand-in: one search answer, and the video it names.
  const fs::path sea = home.root / "sea.mp4";
  ASSERT_EQ(test_support::ffmpeg_fixture(
                {"-f", "lavfi", "-i", "testsrc2=s=64x36:r=30:d=2", "-c:v", "libx264", "-pix_fmt", "yuv420p", sea.string()})
                .why,
            "");
  cloud_services::testing::LoopbackPeer peer;
  using PeerReply = cloud_services::testing::Reply;
  peer.on("/videos/search", PeerReply(200, {}, R"({"videos":[{"video_files":[{"quality":"hd","link":")" + peer.origin() +
                                                 R"(/v/sea.mp4"}],"duration":2,"width":64,"height":36}]})"));
  peer.on("/v/sea.mp4", PeerReply(200, {{"Content-Type", "video/mp4"}}, shell_test::read(sea)));
  Session s = run_session(home, "conversation", VORNELO_E2E_ASSISTANT_DRIVER,
                          {"VORNELO_TEST_ENDPOINTS={\"pexels\":\"" + peer.origin() + "\"}"}, 300);
  std::error_code ec;
  if (const char* keep = getenv("VORNELO_E2E_KEEP"))
    for (const char* n : {"conversation-brightness.png", "conversation-speed.png", "conversation-fade.png",
                          "conversation-filter.png", "conversation-transition.png", "conversation-queue.png",
                          "conversation-scene.png", "conversation-match.png", "conversation-stock.png", "plain-look.png",
                          "plain-title.png", "plain-title-red.png", "plain-title-undone.png", "plain-title-top.png"})
      fs::copy_file(home.root / n, fs::path(keep) / n, fs::copy_options::overwrite_existing, ec);
  ASSERT_TRUE(ran_cleanly(s));
  const auto& r = s.report;
  EXPECT_TRUE(r["errors"].empty()) << r["errors"].dump();
  const auto& st = r["steps"];
  // Every request was planned, checked and carried out, as one step of its kind.
  const struct {
    const char* name;
    const char* step;
    const char* kind;
  } asked[] = {{"brightness", "adjust_brightness", "adjustColor"}, {"split", "split_clip", "splitClip"},
               {"speed", "change_speed", "changeSpeed"},           {"fade", "fade_out", "fadeClip"},
               {"filter", "apply_filter", "applyEffect"},          {"transition", "apply_transition", "applyTransition"},
               {"volume", "set_volume", "setVolume"},              {"stabilize", "stabilize_video", "processVideo"},
               {"scenes", "detect_scene_changes", "generativeJob"}, {"match", "color_match", "autoColorGrade"},
               {"stock", "fetch_media", "stockMediaJob"}};
  for (const auto& a : asked) {
    const auto& x = st[a.name];
    ASSERT_TRUE(x.is_object()) << a.name << "\n" << st.dump(1);
    EXPECT_EQ(x["plan"], nlohmann::json::array({a.step})) << x.dump();
    // The check before the run agrees with the run: every step it carries out is known.
    EXPECT_EQ(x["ok"], true) << x.dump();
    ASSERT_EQ(x["run"].size(), 1u) << x.dump();
    EXPECT_EQ(x["run"][0]["kind"], a.kind) << x.dump();
    EXPECT_EQ(x["run"][0]["phase"], "applied") << x.dump();
    // A plan that ran is done: its Run cannot do its edits a second time, and its steps read in
    // words, without the machine's records, tick counts or tool names.
    EXPECT_EQ(x["run"][0]["button"], nlohmann::json::parse(R"({"text":"Done","disabled":true})")) << x.dump();
    const std::string text = x["run"][0].value("stepText", "");
    for (const char* internal : {"elementAt", "_ticks", "={", "Ticks", a.step})
      EXPECT_EQ(text.find(internal), std::string::npos) << internal << " in " << text;
  }
  EXPECT_EQ(st["brightness"]["effects"].size(), 1u) << st["brightness"].dump();
  EXPECT_EQ(st["split"]["pieces"], nlohmann::json::parse("[[0,2000000],[2000000,3000000]]")) << st["split"].dump();
  EXPECT_EQ(st["speed"]["red"], nlohmann::json::parse("[5000000,2500000]")) << st["speed"].dump();
  EXPECT_NE(st["fade"]["name"].get<std::string>().find("fade_out="), std::string::npos) << st["fade"].dump();
  // The look on top of the brightness: the grey piece holds both, and its frame changed again.
  EXPECT_EQ(st["filter"]["effects"].size(), 2u) << st["filter"].dump();
  EXPECT_EQ(st["filter"]["centre"], st["brightness"]["centre"]);
  if (st["filter"]["centre"].size() == 2) {
    const int x = st["filter"]["centre"][0], y = st["filter"]["centre"][1];
    EXPECT_NE(pixel_at(home.root / "conversation-brightness.png", x, y), pixel_at(home.root / "conversation-filter.png", x, y))
        << "the filter look changed the frame";
  }
  // The dissolve makes the touching clips overlap: the grey piece runs on under the red picture.
  EXPECT_GT(st["transition"]["greyEnd"].get<double>(), st["transition"]["red"][0].get<double>()) << st["transition"].dump();
  EXPECT_TRUE(st["transition"]["transitions"].is_array()) << st["transition"].dump();
  EXPECT_EQ(st["volume"]["volume"], 0) << st["volume"].dump();
  // The undo took the mute back and left the steps before it.
  EXPECT_NE(st["undo"]["volume"], 0) << st["undo"].dump();
  EXPECT_EQ(st["undo"]["firstEffects"], 2) << st["undo"].dump();
  EXPECT_EQ(st["undo"]["redName"], st["fade"]["name"]) << st["undo"].dump();
  EXPECT_EQ(st["undo"]["canRedo"], true);
  // A selection asked for is made on the timeline.
  ASSERT_EQ(st["select"]["run"].size(), 1u) << st["select"].dump();
  EXPECT_EQ(st["select"]["run"][0]["kind"], "selectElement");
  EXPECT_EQ(st["select"]["run"][0]["phase"], "applied") << st["select"].dump();
  EXPECT_EQ(st["select"]["selection"], nlohmann::json::array({st["select"]["want"]})) << st["select"].dump();
  EXPECT_EQ(st["select"]["inspectorChanged"], true) << "the inspector shows the selected element";
  // A still frame is a PNG of the frame at the asked time, at the project's size.
  const auto& still = st["still"];
  ASSERT_EQ(still["run"].size(), 1u) << still.dump();
  EXPECT_EQ(still["run"][0]["kind"], "extractStillFrame") << still.dump();
  EXPECT_EQ(still["run"][0]["phase"], "applied") << still.dump();
  EXPECT_EQ(still["size"], still["canvas"]) << still.dump();
  ASSERT_EQ(still["centre"].size(), 4u) << still.dump();
  EXPECT_GT(still["centre"][0].get<int>(), 240) << still.dump();
  EXPECT_LT(still["centre"][1].get<int>(), 16) << still.dump();
  EXPECT_LT(still["centre"][2].get<int>(), 16) << still.dump();
  // The queued export ran in the render queue until Cancel stopped it there.
  const auto& q = st["queued"];
  EXPECT_EQ(q["plan"], nlohmann::json::array({"export_video"})) << q.dump();
  EXPECT_EQ(q["run"][0]["kind"], "exportVideo") << q.dump();
  EXPECT_EQ(q["run"][0]["text"], "cancelled") << q.dump();
  EXPECT_EQ(q["job"]["status"], "canceled") << q.dump();
  EXPECT_EQ(q["job"]["label"], "Assistant export") << q.dump();
  // Without a language model, the requests the triage takes for chat are planned by the rules.
  EXPECT_EQ(st["stabilize"]["tag"], "edit") << st["stabilize"].dump();
  EXPECT_NE(st["stabilize"]["after"], st["stabilize"]["before"]) << "the clip shows its stabilised copy";
  // Split on the frames its scenes change on: at 1.1 s and 2.4 s into the clip at 14 s.
  const auto& pieces = st["scenes"]["pieces"];
  ASSERT_EQ(pieces.size(), 3u) << st["scenes"].dump();
  EXPECT_EQ(pieces[0][0], 14000000);
  EXPECT_NEAR(pieces[1][0].get<double>(), 15100000, 40000) << pieces.dump();
  EXPECT_NEAR(pieces[2][0].get<double>(), 16400000, 40000) << pieces.dump();
  EXPECT_EQ(st["match"]["tag"], "edit");
  EXPECT_EQ(st["match"]["reference"], st["match"]["want"]) << "matched to the picture under the playhead";
  EXPECT_NE(std::find(st["match"]["effects"].begin(), st["match"]["effects"].end(), "color-temperature"),
            st["match"]["effects"].end())
      << st["match"].dump();
  // The stock clip is in the project's media, from the provider's address, and on the timeline.
  const auto& stock = st["stock"];
  ASSERT_EQ(stock["added"].size(), 1u) << stock.dump();
  EXPECT_EQ(stock["added"][0][0], "video");
  EXPECT_EQ(stock["added"][0][1], 18000000);
  EXPECT_NEAR(stock["added"][0][2].get<double>(), 2000000, 50000);
  EXPECT_EQ(stock["media"], nlohmann::json::array({"the sea (pexels)", "video", peer.origin() + "/v/sea.mp4"})) << stock.dump();
  check_probes(home, r);
  // Plain words naming clips by their file names, each request one undo step.
  EXPECT_EQ(st["plainLook"]["plan"], nlohmann::json::array({"apply_grayscale_effect"})) << st["plainLook"].dump();
  EXPECT_EQ(st["plainLook"]["run"][0]["phase"], "applied") << st["plainLook"].dump();
  EXPECT_EQ(st["plainLook"]["target"], true) << "the clip the words name, not the selected one: " << st["plainLook"].dump();
  EXPECT_NE(std::find(st["plainLook"]["effects"].begin(), st["plainLook"]["effects"].end(), "grayscale"),
            st["plainLook"]["effects"].end()) << st["plainLook"].dump();
  // The clip plays faster, and the clips after it on its track move up to follow it.
  ASSERT_FALSE(st["plainSpeed"]["plan"].empty()) << st["plainSpeed"].dump();
  EXPECT_EQ(st["plainSpeed"]["plan"][0], "change_speed") << st["plainSpeed"].dump();
  for (std::size_t i = 1; i < st["plainSpeed"]["plan"].size(); ++i)
    EXPECT_EQ(st["plainSpeed"]["plan"][i], "move_element") << st["plainSpeed"].dump();
  EXPECT_EQ(st["plainSpeed"]["moving"], 500000) << st["plainSpeed"].dump();
  EXPECT_EQ(st["plainChain"]["plan"], nlohmann::json::parse(R"(["split_clip","fade_out"])")) << st["plainChain"].dump();
  EXPECT_EQ(st["plainChain"]["pieces"], nlohmann::json::parse("[[0,2000000,false],[2000000,1000000,true]]"))
      << st["plainChain"].dump();
  EXPECT_EQ(st["plainChain"]["undone"], nlohmann::json::parse("[[0,3000000,false]]")) << st["plainChain"].dump();
  // A clip named by its file name, a title by its kind, and the selected talk's silences; one
  // Ctrl+Z brings the project back to before each.
  for (const char* name : {"clip2Speed", "titleRed", "silences"}) {
    ASSERT_TRUE(st[name].is_object()) << name << "\n" << st.dump(1);
    EXPECT_EQ(st[name]["ok"], true) << st[name].dump();
    for (const auto& step : st[name]["run"]) EXPECT_EQ(step["phase"], "applied") << st[name].dump();
  }
  EXPECT_EQ(st["clip2Speed"]["plan"], nlohmann::json::array({"change_speed"})) << st["clip2Speed"].dump();
  EXPECT_EQ(st["clip2Speed"]["clip2"], nlohmann::json::parse("[22000000,1000000]")) << st["clip2Speed"].dump();
  EXPECT_EQ(st["clip2Speed"]["undone"], true) << st["clip2Speed"].dump();
  // The inspector's Speed of the selected clip follows the document: 2 after the run, 1 again
  // once Ctrl+Z took the speed back.
  EXPECT_EQ(st["clip2Speed"]["inspector"], nlohmann::json::parse(R"(["2","1"])")) << st["clip2Speed"].dump();
  EXPECT_EQ(st["titleRed"]["params"].value("color", ""), "#ff0000") << st["titleRed"].dump();
  EXPECT_NE(st["titleRed"]["undone"].value("color", ""), "#ff0000") << st["titleRed"].dump();
  // The title's letters in the monitor: none red before, red after, none red once undone.
  if (st["monitorBox"].size() == 4) {
    const auto& b = st["monitorBox"];
    auto red = [](int r, int g, int bl) { return r > 180 && g < 90 && bl < 90; };
    auto reds = [&](const char* png) {
      return lit_area(home.root / png, b[0].get<int>(), b[1].get<int>(), b[2].get<int>(), b[3].get<int>(), red).cols;
    };
    EXPECT_EQ(reds("plain-title.png"), 0) << "the title as added is not red";
    EXPECT_GT(reds("plain-title-red.png"), 10) << "the title's letters are red";
    EXPECT_EQ(reds("plain-title-undone.png"), 0) << "the undo took the red back";
  }
  // The talk (1 s of tone, 2 s of silence, 1 s of tone) loses its silence.
  const auto& talk = st["silences"]["pieces"];
  ASSERT_GE(talk.size(), 1u) << st["silences"].dump();
  std::int64_t kept = 0;
  for (const auto& p : talk) kept += p[1].get<std::int64_t>();
  EXPECT_LT(kept, 3'000'000) << st["silences"].dump();
  EXPECT_GT(kept, 1'500'000) << st["silences"].dump();
  EXPECT_EQ(st["silences"]["undone"], nlohmann::json::parse("[[28000000,4000000]]")) << st["silences"].dump();
  // "At the top": the title's letters in the top third of the monitor's picture and none below,
  // searched away from the monitor's corner notes.
  EXPECT_EQ(st["titleTop"]["plan"], nlohmann::json::array({"add_text"})) << st["titleTop"].dump();
  ASSERT_EQ(st["titleTop"]["run"].size(), 1u) << st["titleTop"].dump();
  EXPECT_EQ(st["titleTop"]["run"][0]["phase"], "applied") << st["titleTop"].dump();
  EXPECT_EQ(st["titleTop"]["start"], 34000000) << st["titleTop"].dump();
  if (st["monitorBox"].size() == 4) {
    const int mx = st["monitorBox"][0], my = st["monitorBox"][1], mw = st["monitorBox"][2], mh = st["monitorBox"][3];
    auto white = [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; };
    const fs::path top = home.root / "plain-title-top.png";
    EXPECT_GT(lit_area(top, mx + mw / 6, my, mw * 2 / 3, mh / 3, white).cols, 10) << "the title's letters in the top third";
    EXPECT_EQ(lit_area(top, mx + mw / 6, my + mh / 3, mw * 2 / 3, mh - mh / 3, white).cols, 0) << "nothing of it below";
  }
  EXPECT_EQ(r["shots"], 14) << "screenshots in " << home.root;
}

// A title keyed to slide in from the left: two keys on its horizontal position typed into the
// inspector, then the monitor paused at each key, playing through the slide, and the export.
TEST(EndToEnd, AKeyedTitleSlidesInTheMonitorAndTheExport) {
  ASSERT_TRUE(on_path("xvfb-run")) << not_installed("xvfb-run");
  ASSERT_TRUE(on_path("ffmpeg")) << not_installed("ffmpeg");
  shell_test::TempHome home;
  const fs::path output = home.root / "slide.mp4";
  shell_test::write(home.root / "title-export-path.txt", output.string());
  Session s = run_session(home, "title", VORNELO_E2E_TITLE_DRIVER);
  std::error_code ec;
  // VORNELO_E2E_KEEP=DIR keeps the screenshots and the export for a look by eye.
  if (const char* keep = getenv("VORNELO_E2E_KEEP"))
    for (const char* n : {"title-at-0.png", "title-at-1.png", "slide.mp4"})
      fs::copy_file(home.root / n, fs::path(keep) / n, fs::copy_options::overwrite_existing, ec);
  ASSERT_TRUE(ran_cleanly(s));
  const auto& r = s.report;
  EXPECT_TRUE(r["errors"].empty()) << r["errors"].dump();
  const auto& st = r["steps"];
  EXPECT_EQ(st["keys"], nlohmann::json::parse("[[0,-700],[1000000,700]]")) << st.dump(1);
  auto white = [](int red, int g, int b) { return red > 200 && g > 200 && b > 200; };
  // The screenshots: the title's letters in the left part of the monitor at the first key and in
  // the right part at the second.
  const int mx = st["monitor"][0], my = st["monitor"][1], mw = st["monitor"][2], mh = st["monitor"][3];
  auto centre_of = [&](const char* shot) {
    const LitArea a = lit_area(home.root / (std::string(shot) + ".png"), mx, my + mh / 4, mw, mh / 2, white);
    if (a.runs.empty()) return -1.0;
    return (a.runs.front().first + a.runs.back().second) / 2.0 / mw;
  };
  const double first = centre_of("title-at-0"), last = centre_of("title-at-1");
  EXPECT_GT(first, 0.05) << first;
  EXPECT_LT(first, 0.35) << "at 0 s the title is on the left: " << first;
  EXPECT_GT(last, 0.65) << "at 1 s the title is on the right: " << last;
  // Playing: the drawn title moves right as the playhead moves through the slide, and stays after it.
  const auto& play = st["playing"];
  ASSERT_GE(play.size(), 5u) << play.dump();
  int rising = 0, falling = 0;
  double prev = -1;
  for (const auto& p : play) {
    const double t = p[0], x = p[1];
    if (t > 1000000 || x < 0) continue;
    const double want = (960 + (-700 + 1400 * t / 1e6)) / 1920;
    EXPECT_NEAR(x, want, 0.08) << "at " << t << ": " << play.dump();
    if (prev >= 0 && x > prev + 1e-3) ++rising;
    if (prev >= 0 && x < prev - 1e-3) ++falling;
    prev = x;
  }
  EXPECT_GT(rising, 2) << play.dump();
  EXPECT_EQ(falling, 0) << play.dump();
  // The exported file: the same slide, frame by frame.
  EXPECT_EQ(st["exported"]["status"], "complete") << st["exported"].dump();
  const fs::path raw = home.root / "frames.rgb";
  ASSERT_EQ(test_support::ffmpeg_fixture({"-i", output.string(), "-vf", "select=eq(n\\,0)+eq(n\\,15)+eq(n\\,30)", "-vsync", "0", "-f",
                                          "rawvideo", "-pix_fmt", "rgb24", raw.string()})
                .why,
            "");
  const std::string bytes = shell_test::read(raw);
  ASSERT_EQ(bytes.size(), 3u * 320 * 180 * 3);
  for (int f = 0; f < 3; ++f) {
    double sum = 0, n = 0;
    for (int i = 0; i < 320 * 180; ++i) {
      const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + (std::size_t(f) * 320 * 180 + i) * 3;
      if (white(p[0], p[1], p[2])) sum += i % 320, ++n;
    }
    ASSERT_GT(n, 0) << "frame " << f * 15;
    const double want = (960 + (-700 + 700 * f)) / 1920.0;  // 0 s, 0.5 s, 1 s
    EXPECT_NEAR(sum / n / 320, want, 0.05) << "exported frame " << f * 15;
  }
  EXPECT_EQ(r["shots"], 2) << "screenshots in " << home.root;
}

// A composition of 1080p clips, each under the strongest gaussian blur, a title, a logo and a
// dissolve: `layers` clips over the main one, at `fps`. The clip and the logo are made in `dir`;
// the document names them, and itself, by the marks the driver fills in ("%CLIP%", "%LOGO%",
// "%ID%": the media and the project the monitor's own path field made).
std::string heavy_composition(const fs::path& dir, int layers, int fps, int seconds) {
  const std::string d = std::to_string(seconds);
  EXPECT_EQ(test_support::ffmpeg_fixture({"-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30:d=" + d, "-c:v", "libx264", "-preset",
                                          "ultrafast", "-pix_fmt", "yuv420p", (dir / "clip.mp4").string()})
                .why,
            "");
  EXPECT_EQ(test_support::lavfi_picture("color=c=orange@0.8:s=240x160,format=rgba", (dir / "logo.png").string()).why, "");
  const std::string us = std::to_string(seconds * 1000000);
  const char* blur = R"("effects":[{"id":"blur","type":"gaussian-blur","enabled":true,"params":{"intensity":100}}])";
  auto clip = [&](const std::string& id, const std::string& more) {
    return R"({"type":"video","id":")" + id + R"(","name":"clip","startTime":0,"duration":)" + us +
           R"(,"mediaId":"%CLIP%",)" + blur + more + "}";
  };
  auto track = [](const std::string& id, const char* type, const std::string& elements) {
    return R"({"type":")" + std::string(type) + R"(","id":")" + id + R"(","name":"T","elements":[)" + elements + "]}";
  };
  std::string overlays = track("logo", "video", R"({"type":"image","id":"logo","name":"logo","startTime":0,"duration":)" + us +
                                                    R"(,"mediaId":"%LOGO%","params":{"transform.scaleX":0.3,"transform.scaleY":0.3,"transform.positionX":-800,"transform.positionY":-420}})");
  overlays += "," + track("title", "text", R"({"type":"text","id":"title","name":"title","startTime":0,"duration":)" + us +
                                              R"(,"params":{"content":"Keeping time","fontFamily":"DejaVu Sans","color":"#ffffff"}})");
  for (int i = 0; i < layers; ++i) {
    // The first one dissolves in over its first second, again every time the play starts over.
    const std::string more = std::string(R"(,"params":{"transform.scaleX":0.5,"transform.scaleY":0.5,"transform.positionX":)") +
                             std::to_string(-400 + 200 * i) + R"(,"transform.positionY":200})" +
                             (i == 0 ? R"(,"transitions":[{"type":"crossfade","duration":1}])" : "");
    overlays += "," + track("t" + std::to_string(i), "video", clip("c" + std::to_string(i), more));
  }
  return R"({"metadata":{"id":"%ID%","name":"Heavy playback","duration":)" + us +
         R"(},"scenes":[{"id":"s","name":"S","tracks":{"main":)" + track("main", "video", clip("main", "")) +
         R"(,"overlay":[)" + overlays + R"(]}}],"currentSceneId":"s","settings":{"fps":{"numerator":)" + std::to_string(fps) +
         R"(,"denominator":1},"canvasSize":{"width":1920,"height":1080},"background":{"type":"color","color":"#000000"}}})";
}

// Playing a composition too heavy for the monitor's size, the monitor draws smaller and says so;
// paused, it draws at its full size again and says nothing. Judged by the monitor's states, not
// by how fast it went. VORNELO_PLAYBACK_MEASURE=seconds runs bench/playback's composition (one
// blurred clip, a title, a logo and a dissolve at 30 fps) for that long instead and prints the
// distinct frames drawn a second (bench/playback/window_playback.sh runs it so).
TEST(EndToEnd, PlaybackOfAHeavyCompositionDrawsSmallerAndSaysSo) {
  ASSERT_TRUE(on_path("xvfb-run")) << not_installed("xvfb-run");
  ASSERT_TRUE(on_path("ffmpeg")) << not_installed("ffmpeg");
  const char* measure = getenv("VORNELO_PLAYBACK_MEASURE");
  const int play_seconds = measure ? std::max(1, atoi(measure)) : 6;
  shell_test::TempHome home;
  // Typed into the path field with real keys: a folder of plain letters.
  const fs::path dir = fs::path("/tmp") / ("vornelo-e2e-playback-" + std::to_string(getpid()));
  fs::create_directories(dir);
  struct Gone {
    fs::path p;
    ~Gone() { std::error_code ec; fs::remove_all(p, ec); }
  } gone{dir};
  // Heavy enough for any machine: five blurred 1080p clips at 60 frames a second.
  const std::string project = measure ? heavy_composition(dir, 1, 30, play_seconds + 4) : heavy_composition(dir, 4, 60, 20);
  nlohmann::json setup{{"project", project}, {"clip", (dir / "clip.mp4").string()}, {"logo", (dir / "logo.png").string()},
                       {"playSeconds", play_seconds}};
  shell_test::write(home.root / "playback.json", setup.dump());
  Session s = run_session(home, "playback", VORNELO_E2E_PLAYBACK_DRIVER, {}, play_seconds + 150);
  std::error_code ec;
  if (const char* keep = getenv("VORNELO_E2E_KEEP"))
    for (const char* n : {"playback-reduced.png", "playback-paused.png"})
      fs::copy_file(home.root / n, fs::path(keep) / n, fs::copy_options::overwrite_existing, ec);
  ASSERT_TRUE(ran_cleanly(s));
  const auto& st = s.report["steps"];
  EXPECT_EQ(st["before"]["error"], nullptr) << st["before"].dump();
  const auto& samples = st["play"]["samples"];
  if (measure) {
    // Distinct frames on the canvas in the play's first `play_seconds`.
    std::vector<double> times;
    std::map<std::string, int> labels;
    for (const auto& r : samples) {
      if (r["at"].get<double>() > play_seconds * 1000.0 || r["time"].is_null()) continue;
      times.push_back(r["time"].get<double>());
      ++labels[r["label"].get<std::string>()];
    }
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    std::printf("playback: %.1f distinct frames a second over %d s (%zu frames); first frame %.0f ms after render_init\n",
                times.size() / double(play_seconds), play_seconds, times.size(),
                st["firstFrameMs"].is_number() ? st["firstFrameMs"].get<double>() : -1.0);
    for (const auto& [label, n] : labels) std::printf("playback: %d samples %s\n", n, label.empty() ? "at full size" : label.c_str());
    return;
  }
  // Before playing: the monitor's full size, nothing said.
  EXPECT_EQ(st["before"]["scale"], 0);
  EXPECT_FALSE(st["before"]["label"]["shown"].get<bool>());
  // Playing: frames fell behind, the next ones were drawn at half the size and the monitor said so.
  ASSERT_TRUE(st["play"]["stillPlaying"].get<bool>()) << "the play ran to the end: " << st["play"].dump();
  bool said_half = false;
  for (const auto& r : samples) {
    const std::string label = r["label"];
    if (label == "Preview at \u00bd") said_half = true;
    if (!label.empty()) {
      EXPECT_GE(r["scale"].get<int>(), 1) << r.dump();
      EXPECT_LT(r["width"].get<int>(), st["before"]["full"]["width"].get<int>()) << r.dump();
    }
  }
  EXPECT_TRUE(said_half) << samples.dump();
  // Paused: nothing said at once, and the frame drawn at the full size again.
  EXPECT_FALSE(st["after"]["labelAtPause"]["shown"].get<bool>()) << st["after"].dump();
  EXPECT_FALSE(st["after"]["label"]["shown"].get<bool>()) << st["after"].dump();
  EXPECT_EQ(st["after"]["scale"], 0);
  EXPECT_EQ(st["after"]["error"], nullptr);
  EXPECT_EQ(st["after"]["width"], st["after"]["full"]["width"]) << st["after"].dump();
  EXPECT_EQ(st["after"]["height"], st["after"]["full"]["height"]) << st["after"].dump();
  EXPECT_EQ(s.report["shots"], 2) << "screenshots in " << home.root;
}

// Clips at cuts, with real input: a trim of the first one's end at the cut leaves a gap,
// Shift ripples, the seam without media to roll into says so in words, "Trim end" shortens the
// clip, a dissolve from the Transition dialog, the Volume slider and a fade out; then the
// exported file: the first clip's sound at the slider's level and cross-faded under the
// dissolve, and each frame the monitor showed (across the dissolve, the cut at its end and the
// fade) the one the export holds, the dissolve's first frame included.
TEST(EndToEnd, TrimsAtACutVolumeAndTheDissolveAsExported) {
  ASSERT_TRUE(on_path("xvfb-run")) << not_installed("xvfb-run");
  ASSERT_TRUE(on_path("ffmpeg")) << not_installed("ffmpeg");
  constexpr long S = 1000000;
  shell_test::TempHome home;
  fs::create_directories(home.root / "tmp");
  // Typed into the export dialog with real keys: lower-case letters, digits and punctuation.
  const fs::path dir = fs::path("/tmp") / ("vornelo-e2e-clips-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string out_path = (dir / "clips.mp4").string(), unity_path = (dir / "unity.mp4").string();
  shell_test::write(home.root / "clips-paths.json",
                    R"({"out":")" + out_path + R"(","unity":")" + unity_path + R"("})");
  Session s = run_session(home, "clips", VORNELO_E2E_CLIPS_DRIVER, {}, 240);
  std::error_code ec;
  if (const char* keep = getenv("VORNELO_E2E_KEEP"))
    for (const char* n : {"trim-at-cut.png", "sound-controls.png", "monitor-dissolve-start.png"})
      fs::copy_file(home.root / n, fs::path(keep) / n, fs::copy_options::overwrite_existing, ec);
  ASSERT_TRUE(ran_cleanly(s));
  const auto& st = s.report["steps"];
  auto timing = [](long start, long dur, long trim_end = 0) {
    return nlohmann::json{{"startTime", start}, {"duration", dur}, {"trimStart", 0}, {"trimEnd", trim_end}};
  };
  ASSERT_EQ(st["inserted"]["red"], timing(0, 4 * S)) << st["inserted"].dump();
  ASSERT_EQ(st["inserted"]["blue"], timing(4 * S, 4 * S)) << st["inserted"].dump();
  // At the cut, the red clip is a second shorter and the blue one stays: a gap.
  const long frame = 33334;
  EXPECT_NEAR(st["trim"]["red"]["duration"].get<double>(), 3 * S, frame) << st["trim"].dump();
  EXPECT_EQ(st["trim"]["red"]["trimEnd"].get<double>() + st["trim"]["red"]["duration"].get<double>(), 4 * S);
  EXPECT_EQ(st["trim"]["blue"], timing(4 * S, 4 * S)) << st["trim"].dump();
  EXPECT_NEAR(st["ripple"]["red"]["duration"].get<double>(), 3 * S, frame) << st["ripple"].dump();
  EXPECT_EQ(st["ripple"]["blue"]["startTime"], st["ripple"]["red"]["duration"]) << st["ripple"].dump();
  EXPECT_EQ(st["undone"]["red"], timing(0, 4 * S));
  EXPECT_EQ(st["undone"]["blue"], timing(4 * S, 4 * S));
  EXPECT_EQ(st["roll"]["status"], "The cut cannot move later: \u201cred.mp4\u201d has no more media after its end.")
      << st["roll"].dump();
  EXPECT_EQ(st["roll"]["sent"], 0);
  EXPECT_EQ(st["roll"]["unchanged"], true);
  EXPECT_EQ(st["typedTrim"]["red"], timing(0, 3 * S, S)) << st["typedTrim"].dump();
  EXPECT_EQ(st["dissolve"]["blue"]["startTime"], 3 * S) << st["dissolve"].dump();
  EXPECT_EQ(st["dissolve"]["green"], timing(7 * S, 4 * S)) << "the clip after it moved along: a cut at 7 s";
  const double gain = st["volume"]["gain"].get<double>();
  EXPECT_GT(gain, 0.001) << st["volume"].dump();
  EXPECT_LT(gain, 0.5) << st["volume"].dump();
  EXPECT_EQ(st["volume"]["pan"], true);
  EXPECT_EQ(st["volume"]["effects"], true);
  ASSERT_EQ(st["unity"]["status"], "complete") << st["unity"].dump();
  ASSERT_EQ(st["export"]["status"], "complete") << st["export"].dump();

  // The exported sound, mono: the red clip's tone at the slider's gain against the export made
  // before the slider moved, then down to nothing over the dissolve from 3 to 4 s.
  auto sound_of = [&](const std::string& file) {
    const fs::path pcm = home.root / "sound.f32";
    EXPECT_EQ(test_support::ffmpeg_fixture({"-i", file, "-ac", "1", "-ar", "48000", "-f", "f32le", pcm.string()}).why, "");
    const std::string raw = shell_test::read(pcm);
    std::vector<float> out(raw.size() / 4);
    std::memcpy(out.data(), raw.data(), out.size() * 4);
    return out;
  };
  auto rms_of = [](const std::vector<float>& snd, double a, double b) {
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = static_cast<std::size_t>(a * 48000); i < static_cast<std::size_t>(b * 48000) && i < snd.size(); ++i, ++n)
      sum += double(snd[i]) * snd[i];
    return n ? std::sqrt(sum / n) : 0.0;
  };
  const std::vector<float> snd = sound_of(out_path), unity = sound_of(unity_path);
  auto rms = [&](double a, double b) { return rms_of(snd, a, b); };
  const double plain = rms(1.0, 2.0);
  ASSERT_GT(rms_of(unity, 1.0, 2.0), 0.01) << "the tone is in the export before the slider moved";
  EXPECT_NEAR(plain / rms_of(unity, 1.0, 2.0), gain, gain * 0.15) << "the level set by the slider";
  EXPECT_GT(rms(3.0, 3.1) / plain, 0.85) << "at the dissolve's start the outgoing sound is whole";
  EXPECT_LT(rms(3.9, 4.0) / plain, 0.25) << "at its end the outgoing sound is gone";
  EXPECT_NEAR(rms(3.45, 3.55) / plain, std::sqrt(0.5), 0.12) << "half way, equal power";

  // Each frame the monitor drew, as the export holds it (its centre, from a copy at a tenth).
  const fs::path rgb = home.root / "frames.rgb";
  ASSERT_EQ(test_support::ffmpeg_fixture(
                {"-i", out_path, "-vf", "scale=32:18:flags=area", "-f", "rawvideo", "-pix_fmt", "rgb24", rgb.string()})
                .why,
            "");
  const std::string frames = shell_test::read(rgb);
  const std::size_t per = 32 * 18 * 3;
  ASSERT_TRUE(st["monitor"].is_array() && st["monitor"].size() > 5) << st.dump();
  for (const auto& m : st["monitor"]) {
    const std::size_t k = m["frame"].get<std::size_t>();
    ASSERT_LT((k + 1) * per, frames.size() + 1) << "frame " << k << " of " << frames.size() / per;
    const auto* px = reinterpret_cast<const unsigned char*>(frames.data() + k * per + (9 * 32 + 16) * 3);
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(m["rgb"][c].get<int>(), px[c], 24) << "frame " << k << " channel " << c << ": monitor " << m["rgb"].dump()
                                                      << ", export " << int(px[0]) << "," << int(px[1]) << "," << int(px[2]);
  }
  // The dissolve's first frame is the outgoing red clip, on the monitor as in the file; at the
  // cut at 7 s (frame 210) the green clip shows from its first frame on.
  const auto& first = st["monitor"][0];
  EXPECT_EQ(first["frame"], 90);
  EXPECT_GT(first["rgb"][0].get<int>(), first["rgb"][2].get<int>() + 100) << first.dump();
  for (const auto& m : st["monitor"]) {
    if (m["frame"] == 210) {
      EXPECT_GT(m["rgb"][1].get<int>(), 200) << m.dump();
    }
  }
  EXPECT_EQ(s.report["shots"], 3);
  check_probes(home, s.report);
  fs::remove_all(dir, ec);
}

// The window's small ways in and out, with real keys and clicks: Escape closes Help; a path to
// nothing typed under the monitor is refused in words and adds nothing; a video's level set in the
// Sound section is not listed again as a raw value under Parameters; Select in the colour chooser,
// where the chooser lies over the timeline, leaves the title selected.
TEST(EndToEnd, HelpEscapeTypedPathsTheSoundListedOnceAndTheColourChooser) {
  ASSERT_TRUE(on_path("xvfb-run")) << not_installed("xvfb-run");
  ASSERT_TRUE(on_path("ffmpeg")) << "ffmpeg is not installed (scripts/setup installs it)";
  shell_test::TempHome home;
  const fs::path dir = fs::path("/tmp") / ("vornelo-e2e-edges-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path video = dir / "clip.mp4";
  ASSERT_EQ(test_support::ffmpeg_fixture({"-f", "lavfi", "-i", "testsrc2=s=320x180:r=30:d=3", "-f", "lavfi", "-i",
                                          "sine=frequency=440:duration=3", "-shortest", "-pix_fmt", "yuv420p", video.string()})
                .why,
            "");
  shell_test::write(home.root / "edges-paths.json",
                    R"({"missing":")" + (dir / "none.png").string() + R"(","video":")" + video.string() + R"("})");
  Session s = run_session(home, "edges", VORNELO_E2E_EDGES_DRIVER);
  std::error_code ec;
  if (const char* keep = getenv("VORNELO_E2E_KEEP"))
    for (const char* n : {"add-missing.png", "inspector-sound.png"})
      fs::copy_file(home.root / n, fs::path(keep) / n, fs::copy_options::overwrite_existing, ec);
  fs::remove_all(dir, ec);
  ASSERT_TRUE(ran_cleanly(s));
  const auto& r = s.report;
  EXPECT_TRUE(r["errors"].empty()) << r["errors"].dump();
  const auto& st = r["steps"];
  EXPECT_EQ(st["help"].value("closed", false), true) << st["help"].dump();
  EXPECT_EQ(st["missing"].value("added", -1), 0) << st["missing"].dump();
  EXPECT_EQ(st["missing"].value("error", ""), "There is no file at " + (dir / "none.png").string() + ".") << st["missing"].dump();
  EXPECT_EQ(st["sound"].value("kind", ""), "video") << st["sound"].dump();
  EXPECT_EQ(st["sound"].value("error", "?"), "") << st["sound"].dump();
  EXPECT_NE(st["sound"].value("sound", "").find("dB"), std::string::npos) << st["sound"].dump();
  EXPECT_EQ(st["sound"].value("params", "?").find("volume"), std::string::npos) << st["sound"].dump();
  EXPECT_FALSE(st["chooser"].contains("error")) << st["chooser"].dump();
  // The chooser's Select lay over the timeline, where a stray press would land on a clip.
  EXPECT_EQ(st["chooser"].value("overTimeline", false), true) << st["chooser"].dump();
  EXPECT_EQ(st["chooser"].value("selected", false), true) << st["chooser"].dump();
  EXPECT_EQ(st["chooser"].value("open", true), false) << st["chooser"].dump();
  EXPECT_EQ(r.value("shots", 0), 2) << "screenshots in " << home.root;
}

// Plain words after a split, typed into the assistant panel and run with its Run button: the
// second clip is the second file (not the second piece of the first), the dissolve goes on the
// cut between the two files, and "quiter" turns the music down; each one Ctrl+Z takes back.
TEST(EndToEnd, TheAssistantsWordsNameFilesAfterASplit) {
  ASSERT_TRUE(on_path("xvfb-run")) << not_installed("xvfb-run");
  ASSERT_TRUE(on_path("ffmpeg")) << "ffmpeg is not installed (scripts/setup installs it)";
  shell_test::TempHome home;
  Session s = run_session(home, "words", VORNELO_E2E_ASSISTANT_DRIVER, {}, 180);
  std::error_code ec;
  if (const char* keep = getenv("VORNELO_E2E_KEEP"))
    for (const char* n : {"words-backwards.png", "words-dissolve.png", "words-quieter.png"})
      fs::copy_file(home.root / n, fs::path(keep) / n, fs::copy_options::overwrite_existing, ec);
  ASSERT_TRUE(ran_cleanly(s));
  const auto& r = s.report;
  EXPECT_TRUE(r["errors"].empty()) << r["errors"].dump();
  EXPECT_FALSE(r.contains("error")) << r.value("error", "");
  const auto& st = r["steps"];
  auto clip = [&](const char* step, const char* file, int nth) -> nlohmann::json {
    int seen = 0;
    for (const auto& c : st[step]["clips"])
      if (c["file"] == file && seen++ == nth) return c;
    return nullptr;
  };
  for (const char* step : {"backwards", "dissolve", "quieter"}) {
    ASSERT_TRUE(st[step].is_object()) << step << "\n" << st.dump(1);
    ASSERT_EQ(st[step]["run"].size(), 1u) << st[step].dump();
    EXPECT_EQ(st[step]["run"][0]["phase"], "applied") << st[step].dump();
    EXPECT_EQ(st[step]["undone"], true) << step << ": one Ctrl+Z takes the step back";
  }
  // The reverse: city.mp4 alone, neither piece of beach.mp4.
  EXPECT_NE(clip("backwards", "city", 0).value("name", "").find("[reversed]"), std::string::npos) << st["backwards"].dump();
  for (int piece : {0, 1})
    EXPECT_EQ(clip("backwards", "beach", piece).value("name", "").find("[reversed]"), std::string::npos) << st["backwards"].dump();
  // The dissolve: city.mp4 starts a second earlier, over the second piece of beach.mp4, and the
  // split at 2 s stays a plain cut.
  EXPECT_EQ(clip("dissolve", "city", 0).value("start", -1), 3000000) << st["dissolve"].dump();
  EXPECT_EQ(clip("dissolve", "beach", 1).value("start", -1), 2000000) << st["dissolve"].dump();
  EXPECT_EQ(clip("dissolve", "beach", 0).value("duration", -1), 2000000) << st["dissolve"].dump();
  // The music turned down.
  const auto music = clip("quieter", "music", 0);
  ASSERT_TRUE(music.is_object() && music["volume"].is_number()) << st["quieter"].dump();
  EXPECT_LT(music["volume"].get<double>(), 1.0) << st["quieter"].dump();
  EXPECT_EQ(r.value("shots", 0), 3) << "screenshots in " << home.root;
}
