/*
 * Turns short strings into a rendered frame: el's text goes into track, track's into doc, and
 * doc's through parse to the renderer. The pieces are joined as raw JSON with no escaping, so
 * callers pass values that are already valid. One renderer serves the whole process, so what it
 * caches carries over from test to test. The rest runs outside tools, moves bytes to and from
 * files and starts a display once.
 */
#include "render_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "json/json.h"
#include "test-support/temp_dir.h"
#include "test-support/tools.h"

namespace render_test {

::testing::AssertionResult run_tool(std::vector<std::string> args) {
  if (args.empty()) return ::testing::AssertionFailure() << "no tool to run";
  // A copy, not a reference: the erase below shifts the strings down over the first one.
  const std::string program = args.front();
  args.erase(args.begin());
  auto made = test_support::run_fixture_tool(program, std::move(args));
  if (made) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << made.why;
}

::testing::AssertionResult ffmpeg(std::vector<std::string> args) {
  // -y lets a test write the same output name again, and -nostdin keeps ffmpeg from waiting on the
  // terminal.
  args.insert(args.begin(), {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"});
  return run_tool(std::move(args));
}

std::string read_file(const fs::path& p) {
  // A file that does not open reads as an empty string, so check the size before comparing.
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

fs::path scratch_dir(const std::string& name) { return test_support::make_temp_dir("vornelo-render-" + name); }

std::string el(std::string_view type, std::string_view id, std::int64_t start, std::int64_t dur,
               std::string_view extra) {
  std::string s = "{\"type\":\"" + std::string(type) + "\",\"id\":\"" + std::string(id) +
                  "\",\"name\":\"n\",\"startTime\":" + std::to_string(start) + ",\"duration\":" + std::to_string(dur);
  if (!extra.empty()) s += "," + std::string(extra);
  return s + "}";
}

std::string track(std::string_view type, const std::vector<std::string>& elements) {
  // Counts on across documents, so the same track built twice gets different ids.
  static int counter = 0;
  std::string s = "{\"type\":\"" + std::string(type) + "\",\"id\":\"t" + std::to_string(++counter) +
                  "\",\"name\":\"T\",\"elements\":[";
  for (std::size_t i = 0; i < elements.size(); ++i) s += (i ? "," : "") + elements[i];
  return s + "]}";
}

std::string doc(const std::string& main, const std::vector<std::string>& overlay, std::string_view background,
                std::uint32_t width, std::uint32_t height, std::string_view extra) {
  std::string s = R"({"metadata":{"id":"p","name":"P","duration":0},"scenes":[{"id":"s","name":"S","tracks":{"main":)" +
                  main + ",\"overlay\":[";
  for (std::size_t i = 0; i < overlay.size(); ++i) s += (i ? "," : "") + overlay[i];
  s += "]}}],\"currentSceneId\":\"s\",\"settings\":{\"canvasSize\":{\"width\":" + std::to_string(width) +
       ",\"height\":" + std::to_string(height) + "},\"background\":" + std::string(background) + "}";
  // Lands at the top level beside "settings", where a list such as "mediaAssets" belongs.
  if (!extra.empty()) s += "," + std::string(extra);
  return s + "}";
}

Parsed parse(const std::string& text) {
  auto v = json::parse_value(text);
  if (!v) {
    // Not fatal: the test is marked failed and the caller goes on with an empty project.
    ADD_FAILURE() << v.error() << " in " << text;
    return {};
  }
  auto p = project_model::deserialize_project_from_ref(*v);
  if (!p) {
    ADD_FAILURE() << p.error() << " in " << text;
    return {};
  }
  return {std::move(*v), std::move(*p)};
}

frame_render::FrameRenderer& shared_renderer() {
  // Built at the first call. If that throws, the next call tries again.
  static std::shared_ptr<frame_render::FrameRenderer> r = [] {
    auto made = frame_render::FrameRenderer::create();
    if (!made) throw std::runtime_error(made.error());
    return *made;
  }();
  return *r;
}

frame_render::RenderResult<frame_render::RenderedFrame> render(const std::string& text, std::int64_t t, const frame_render::MediaPaths& paths,
                                              std::optional<frame_render::OutputSize> size, frame_render::FrameRenderer* renderer) {
  Parsed p = parse(text);
  return frame_render::render_project_frame(renderer ? *renderer : shared_renderer(), p.project, "s", t, paths,
                                       size);
}

std::array<int, 4> pixel(const frame_render::RenderedFrame& f, std::uint32_t x, std::uint32_t y) {
  // Four bytes a pixel, so not for planar frames: at width 64, (3, 2) starts at (2 * 64 + 3) * 4 =
  // 524. x and y must lie inside the frame.
  const std::size_t i = (std::size_t(y) * f.width + x) * 4;
  return {f.pixels[i], f.pixels[i + 1], f.pixels[i + 2], f.pixels[i + 3]};
}

// Tests that draw need a display for the engine: the test's own Xvfb when none is set.
void ensure_display() {
  // Runs once and keeps its answer: after a failed start, later calls fail too without another
  // try.
  static const bool once = [] {
    if (geteuid() == 0) setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 0);
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    setenv("NO_AT_BRIDGE", "1", 0);
    if (getenv("DISPLAY") || getenv("WAYLAND_DISPLAY")) return true;
    int fds[2];
    if (pipe(fds) != 0) return false;
    // Ended with this process: the engine's processes keep the display open past the test.
    const pid_t pid = fork();
    if (pid == 0) {
      // The signal comes when the thread that forked ends, so the first call belongs on one that
      // outlasts the drawing.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      close(fds[0]);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1), dup2(null, 2);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      // Leaves without running the exit handlers copied from the test process.
      _exit(127);
    }
    // With this end left open, the read below would never see the end of the pipe if Xvfb failed
    // to start.
    close(fds[1]);
    if (pid < 0) return false;
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return false;
    // Xvfb picks a free number and writes it with a newline: "99" becomes ":99".
    setenv("DISPLAY", (":" + number).c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    return true;
  }();
  // Returns from this function only; the calling test runs on unless it checks for a fatal
  // failure.
  ASSERT_TRUE(once) << "no display and Xvfb did not start";
}

}  // namespace render_test
