// The first frame of a real composition after render_init, in a process of its own with Mesa's
// shader cache off (MESA_SHADER_CACHE_DISABLE=true, set here unless the caller set it): the
// preview benchmarks' composition with a gaussian blur of sigma 3 on the main clip, at a
// 640 x 360 monitor, through the command table. Started as the window starts, with the
// renderer built and the common programs drawn ahead (--drawn-ahead), render_init is asked for
// once that is over, or after --page-ms milliseconds (the page's own start); without it, as a
// probe does, render_init builds the renderer and the first frame compiles what it draws.
// Run: LIBGL_ALWAYS_SOFTWARE=1 taskset -c 0,1 build/bench/preview/preview-first-frame [--drawn-ahead [--page-ms N]]
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "../support/cpu_time.h"
#include "commands/preview_commands.h"
#include "desktop/answer_bytes.h"
#include "desktop/env.h"
#include "desktop/headless.h"
#include "preview_composition.h"

namespace fs = std::filesystem;
using bench_support::CpuTimer;

int main(int argc, char** argv) {
  bool ahead = false;
  long page_ms = -1;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--drawn-ahead")) ahead = true;
    else if (!std::strcmp(argv[i], "--page-ms") && i + 1 < argc) page_ms = std::atol(argv[++i]);
  }
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
  const fs::path dir = fs::temp_directory_path() / ("vornelo-first-frame-" + std::to_string(getpid()));
  fs::create_directories(dir / "home");
  const std::string media = bench_support::make_composition_clips(dir);
  const std::string project = bench_support::preview_composition(
      1920, 1080, "", R"(,"effects":[{"id":"g","type":"gaussian-blur","params":{"intensity":15}}])");
  setenv("HOME", (dir / "home").c_str(), 1);
  for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) unsetenv(v);
  auto app = desktop::make_headless_app(desktop::Env::from_process());
  int status = 0;
  if (auto e = desktop::setup_headless(app.app)) {
    std::fprintf(stderr, "setup: %s\n", e->c_str());
    status = 1;
  } else {
    const CpuTimer started;
    double ahead_s = 0;
    if (ahead) {
      auto ended = desktop::start_preview_warm_up(app.app);
      if (page_ms >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(page_ms));
      else ended.wait();
      ahead_s = started.wall();
    }
    const CpuTimer init;
    auto a = desktop::call_command(app.app, "render_init", "{}");
    const double init_s = init.wall();
    const CpuTimer frame;
    auto f = desktop::call_command(app.app, "render_frame",
                                   R"({"args":{"mediaTimeTicks":0,"project":)" + project + R"(,"mediaPaths":)" + media +
                                       R"(,"outputSize":{"width":640,"height":360}}})");
    if (!a.ok() || f.kind != desktop::Answer::Kind::Bytes) {
      std::fprintf(stderr, "render_init: %s / render_frame: %s\n", a.body.c_str(), f.body.substr(0, 200).c_str());
      status = 1;
    } else {
      std::printf("first-frame: %s%s: render_init %.0f ms, first frame %.0f ms, render_init + first frame %.0f ms "
                  "(%.0f ms CPU); %.0f ms from the start before render_init\n",
                  ahead ? "drawn ahead" : "cold", ahead && page_ms >= 0 ? (", page after " + std::to_string(page_ms) + " ms").c_str() : "",
                  init_s * 1e3, frame.wall() * 1e3, init.wall() * 1e3, init.cpu() * 1e3, ahead_s * 1e3);
    }
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  std::fflush(stdout);
  _exit(status);  // the renderer's GPU context goes with the process
}
