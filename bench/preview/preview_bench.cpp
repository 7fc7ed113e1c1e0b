// The preview road (render_frame through the command table: reading the project, the frame
// renderer, the raw answer) against ffmpeg's filter graph making the same frames from the same
// files in the same run: three H.264 testsrc2 clips (main track and two overlay tracks, scaled
// and placed), one text element and a cross-dissolve over the first second of the top clip.
// Also: playing and scrubbing at 720p and 1080p, a still frame rendered again (compositing and
// readback only), and one frame with an effect chain and a masked element. The composition with
// a gaussian blur of sigma 3 on the main clip plays at a 640 x 360 monitor (outputSize), at a
// 1920 x 1080 monitor and as full frames without a size, against ffmpeg's graph with gblur; and
// 8 video layers against 4, each of its own file.
// Run: LIBGL_ALWAYS_SOFTWARE=1 build/bench/preview/preview-bench  (needs ffmpeg on PATH).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <random>

#include "../support/cpu_time.h"
#include "../support/gpu_bench_support.h"
#include "preview_composition.h"
#include "desktop/answer_bytes.h"
#include "desktop/env.h"
#include "desktop/headless.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench_support::CpuTimer;
using bench_support::ffmpeg;
using bench_support::make_composition_clips;
using bench_support::preview_composition;
constexpr int kFrames = 60;
constexpr std::int64_t kFrameTicks = 33333;  // 30 fps

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

struct Fixture {
  fs::path dir;
  desktop::HeadlessApp app;
  std::string media_json;
  double first_frame_ms = 0;

  Fixture() {
    dir = fs::temp_directory_path() / ("vornelo-preview-bench-" + std::to_string(getpid()));
    fs::create_directories(dir / "home");
    media_json = make_composition_clips(dir);
    setenv("HOME", (dir / "home").c_str(), 1);
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) unsetenv(v);
    app = desktop::make_headless_app(desktop::Env::from_process());
    if (auto e = desktop::setup_headless(app.app)) throw std::runtime_error(*e);
    auto init = desktop::call_command(app.app, "render_init", "{}");
    if (!init.ok()) throw std::runtime_error(init.body);
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  static std::string project(std::uint32_t w, std::uint32_t h, const std::string& extra_elements = "",
                             const std::string& main_more = "") {
    return preview_composition(w, h, extra_elements, main_more);
  }

  bool frame(const std::string& project_text, std::int64_t t, const std::string& size = "") {
    const std::string args = R"({"args":{"mediaTimeTicks":)" + std::to_string(t) + R"(,"project":)" + project_text +
                             R"(,"mediaPaths":)" + media_json + size + "}}";
    auto a = desktop::call_command(app.app, "render_frame", args);
    if (a.kind != desktop::Answer::Kind::Bytes) {
      std::cerr << "render_frame: " << a.body << "\n";
      return false;
    }
    benchmark::DoNotOptimize(a.body.data());
    // As the window does once the page has read a frame: the next frame is written into it.
    desktop::answer_bytes().give_back(std::move(a.body));
    return true;
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void play_project(benchmark::State& state, const std::string& p, const std::string& size = "") {
  Fixture& f = fixture();
  auto t0 = Clock::now();
  if (!f.frame(p, 0, size)) {
    state.SkipWithError("render_frame failed");
    return;
  }
  state.counters["first_frame_ms"] = seconds_since(t0) * 1000;
  for (int i = 0; i < kFrames; ++i) f.frame(p, i * kFrameTicks, size);  // warm-up pass
  double cpu = 0;
  for (auto _ : state) {
    CpuTimer t;
    for (int i = 0; i < kFrames; ++i) f.frame(p, i * kFrameTicks, size);
    state.SetIterationTime(t.wall() / kFrames);
    cpu += t.cpu() / kFrames;
  }
  state.counters["cpu_ms"] = cpu * 1000 / static_cast<double>(state.iterations());
}
void play(benchmark::State& state, std::uint32_t w, std::uint32_t h) { play_project(state, Fixture::project(w, h)); }

// The main clip with a gaussian blur of sigma 3 at 1080p (intensity 15).
const char* kBlurredMain = R"(,"effects":[{"id":"g","type":"gaussian-blur","params":{"intensity":15}}])";
const char* kMonitor = R"(,"outputSize":{"width":640,"height":360})";

void BM_PreviewPlayBlur_Monitor640x360(benchmark::State& state) {
  play_project(state, Fixture::project(1920, 1080, "", kBlurredMain), kMonitor);
}
BENCHMARK(BM_PreviewPlayBlur_Monitor640x360)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
void BM_PreviewPlayBlur_1080p(benchmark::State& state) {
  play_project(state, Fixture::project(1920, 1080, "", kBlurredMain));
}
BENCHMARK(BM_PreviewPlayBlur_1080p)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
// The monitor as large as the canvas: the window always names the size it draws, as here, and
// the frame without a size above is the full-frame fetch.
void BM_PreviewPlayBlur_Monitor1080p(benchmark::State& state) {
  play_project(state, Fixture::project(1920, 1080, "", kBlurredMain), R"(,"outputSize":{"width":1920,"height":1080})");
}
BENCHMARK(BM_PreviewPlayBlur_Monitor1080p)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// Seeks anywhere at the monitor's size: each frame a cold one.
void BM_PreviewSeekBlur_Monitor640x360(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string p = Fixture::project(1920, 1080, "", kBlurredMain);
  std::mt19937 rng(11);
  std::uniform_int_distribution<std::int64_t> pick(0, 89);
  for (auto _ : state) {
    auto t = Clock::now();
    for (int i = 0; i < 20; ++i) f.frame(p, pick(rng) * kFrameTicks, kMonitor);
    state.SetIterationTime(seconds_since(t) / 20);
  }
}
BENCHMARK(BM_PreviewSeekBlur_Monitor640x360)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// N video layers, each of its own file (copies of the three clips), over the main clip.
std::string layers_project(int n) {
  Fixture& f = fixture();
  std::string elements, media = "{";
  for (int i = 0; i < n; ++i) {
    const std::string id = "l" + std::to_string(i);
    const fs::path copy = f.dir / (id + ".mp4");
    if (!fs::exists(copy)) fs::copy_file(f.dir / (std::string(1, char('a' + i % 3)) + ".mp4"), copy);
    if (i) media += ",", elements += ",";
    media += "\"" + id + "\":\"" + copy.string() + "\"";
    const float scale = i == 0 ? 1.0f : 0.3f;
    elements += R"({"type":"video","id":"e)" + id + R"(","name":"T","elements":[{"type":"video","id":"v)" + id +
                R"(","name":"n","startTime":0,"duration":3000000,"mediaId":")" + id +
                R"(","params":{"transform.scaleX":)" + std::to_string(scale) + R"(,"transform.scaleY":)" +
                std::to_string(scale) + R"(,"transform.positionX":)" + std::to_string(-700 + 200 * i) +
                R"(,"transform.positionY":)" + std::to_string(-300 + 80 * i) + "}}]}";
  }
  media += "}";
  f.media_json = media;
  return R"({"metadata":{"id":"p","name":"P","duration":3000000},"scenes":[{"id":"s","name":"S","tracks":{"main":)"
         R"({"type":"video","id":"tm","name":"M","elements":[]},"overlay":[)" + elements +
         R"(]}}],"currentSceneId":"s","settings":{"canvasSize":{"width":1920,"height":1080},)"
         R"("background":{"type":"color","color":"#000000"}}})";
}

void play_layers(benchmark::State& state, int n) {
  const std::string saved = fixture().media_json;
  const std::string p = layers_project(n);
  play_project(state, p, kMonitor);
  fixture().media_json = saved;
}
void BM_PreviewPlay4Layers_Monitor640x360(benchmark::State& state) { play_layers(state, 4); }
BENCHMARK(BM_PreviewPlay4Layers_Monitor640x360)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
void BM_PreviewPlay8Layers_Monitor640x360(benchmark::State& state) { play_layers(state, 8); }
BENCHMARK(BM_PreviewPlay8Layers_Monitor640x360)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_PreviewPlay_1080p(benchmark::State& state) { play(state, 1920, 1080); }
BENCHMARK(BM_PreviewPlay_1080p)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
void BM_PreviewPlay_720p(benchmark::State& state) { play(state, 1280, 720); }
BENCHMARK(BM_PreviewPlay_720p)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void scrub(benchmark::State& state, std::uint32_t w, std::uint32_t h) {
  Fixture& f = fixture();
  const std::string p = Fixture::project(w, h);
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::int64_t> pick(0, 89);
  for (auto _ : state) {
    auto t = Clock::now();
    for (int i = 0; i < 30; ++i) f.frame(p, pick(rng) * kFrameTicks);
    state.SetIterationTime(seconds_since(t) / 30);
  }
}
void BM_PreviewScrub_1080p(benchmark::State& state) { scrub(state, 1920, 1080); }
BENCHMARK(BM_PreviewScrub_1080p)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
void BM_PreviewScrub_720p(benchmark::State& state) { scrub(state, 1280, 720); }
BENCHMARK(BM_PreviewScrub_720p)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

// ffmpeg's graph timed as ours is: warm, the same frames (see time_warm_peer).
void ffmpeg_graph(benchmark::State& state, const std::string& graph) {
  Fixture& f = fixture();
  bench_support::time_warm_peer(state, kFrames, [&](int frames) {
    return ffmpeg({"-i", (f.dir / "a.mp4").string(), "-i", (f.dir / "b.mp4").string(), "-i", (f.dir / "c.mp4").string(),
                   "-filter_complex", graph, "-map", "[out]", "-frames:v", std::to_string(frames), "-f", "rawvideo",
                   "-pix_fmt", "rgba", "/dev/null"});
  });
}

// The same frames from ffmpeg's own graph, written as raw RGBA to a null output.
void BM_Ffmpeg_PreviewGraph_1080p(benchmark::State& state) {
  ffmpeg_graph(state,
               "[0:v]format=rgba[base];"
               "[2:v]scale=768:432,format=rgba,fade=t=in:st=0:d=1:alpha=1[c];"
               "[1:v]scale=960:540,format=rgba[b];"
               "[base][c]overlay=x=(W-w)/2-450:y=(H-h)/2-250[f1];"
               "[f1][b]overlay=x=(W-w)/2+400:y=(H-h)/2+200[f2];"
               "[f2]drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf:text=Preview:fontsize=72:"
               "fontcolor=white:x=(w-tw)/2:y=(h-th)/2,format=rgba[out]");
}
BENCHMARK(BM_Ffmpeg_PreviewGraph_1080p)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The blurred composition from ffmpeg's graph, at full size and at the monitor's.
// The height follows from the width: the graph keeps the composition's aspect.
void ffmpeg_blur_graph(benchmark::State& state, int w) {
  const double k = w / 1920.0;
  auto px = [k](int v) { return std::to_string(static_cast<int>(std::lround(v * k))); };
  ffmpeg_graph(state,
      "[0:v]scale=" + px(1920) + ":" + px(1080) + ",gblur=sigma=" + std::to_string(3 * k) + ",format=rgba[base];"
      "[2:v]scale=" + px(768) + ":" + px(432) + ",format=rgba,fade=t=in:st=0:d=1:alpha=1[c];"
      "[1:v]scale=" + px(960) + ":" + px(540) + ",format=rgba[b];"
      "[base][c]overlay=x=(W-w)/2-" + px(450) + ":y=(H-h)/2-" + px(250) + "[f1];"
      "[f1][b]overlay=x=(W-w)/2+" + px(400) + ":y=(H-h)/2+" + px(200) + "[f2];"
      "[f2]drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf:text=Preview:fontsize=" + px(72) +
      ":fontcolor=white:x=(w-tw)/2:y=(h-th)/2,format=rgba[out]");
}
void BM_Ffmpeg_PreviewGraphBlur_1080p(benchmark::State& state) { ffmpeg_blur_graph(state, 1920); }
BENCHMARK(BM_Ffmpeg_PreviewGraphBlur_1080p)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
void BM_Ffmpeg_PreviewGraphBlur_640x360(benchmark::State& state) { ffmpeg_blur_graph(state, 640); }
BENCHMARK(BM_Ffmpeg_PreviewGraphBlur_640x360)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// Nothing changed: compositing and readback only.
void BM_PreviewStillFrame_1080p(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string p = Fixture::project(1920, 1080);
  f.frame(p, 1500000);
  for (auto _ : state) f.frame(p, 1500000);
}
BENCHMARK(BM_PreviewStillFrame_1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// One more clip with an effect chain and an elliptical feathered mask.
void BM_PreviewEffectsAndMask_1080p(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string extra =
      R"(,{"type":"video","id":"ex","name":"n","startTime":0,"duration":3000000,"mediaId":"b",)"
      R"("effects":[{"id":"e1","type":"brightness","params":{"amount":0.2}},{"id":"e2","type":"gaussian-blur","params":{"intensity":6}},{"id":"e3","type":"vignette","params":{}}],)"
      R"("masks":[{"id":"m1","type":"ellipse","params":{"feather":30}}]})";
  const std::string p = Fixture::project(1920, 1080, extra);
  f.frame(p, 1500000);
  for (auto _ : state) f.frame(p, 1500000);
}
BENCHMARK(BM_PreviewEffectsAndMask_1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
