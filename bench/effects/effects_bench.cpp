// An effect chain and a cross-dissolve at 1080p on the GPU (Mesa's software renderer) against
// ffmpeg's gblur, curves and vignette, and blend=all_mode=average, on the same pictures in the
// same run (ffmpeg: 100 frames to a null output, time per frame); and the two curve tables per
// call. The cost of building a compositor with both tables and of every row's first draw is
// what compositor-bench reports first.
//
// Run: build/bench/effects/effects-bench  (needs ffmpeg on PATH).
#include <unistd.h>

#include <chrono>

#include "../support/gpu_bench_support.h"
#include "json/parse.h"
#include "render-resolve/color_grade.h"

namespace {

using namespace bench_support;

namespace fs = std::filesystem;
// The ffmpeg source string in Pictures spells out 1920x1080 again, so a change of size has to be
// made there too, or the scene no longer fits the pictures.
constexpr std::uint32_t kW = 1920, kH = 1080;
// Both the number of frames ffmpeg writes per run and the divisor that turns a run into time per
// frame.
constexpr int kFrames = 100;

// The process id in the folder name keeps two runs at the same time apart.
struct Pictures {
  fs::path dir = fs::temp_directory_path() / ("vornelo-effects-bench-" + std::to_string(getpid()));
  std::vector<std::uint8_t> a, b;
  Pictures() {
    fs::create_directories(dir);
    const std::string s = "testsrc2=s=1920x1080";
    // The order matters: the raw files are decoded from the PNGs just written, so the GPU gets the
    // same pixels that ffmpeg later reads. Each raw file holds 1920 × 1080 × 4 = 8,294,400 bytes.
    if (!ffmpeg({"-f", "lavfi", "-i", s, "-frames:v", "1", png("a")}) ||
        !ffmpeg({"-f", "lavfi", "-i", s + ",trim=start_frame=30,hflip", "-frames:v", "1", png("b")}) ||
        !ffmpeg({"-i", png("a"), "-pix_fmt", "rgba", "-f", "rawvideo", raw("a")}) ||
        !ffmpeg({"-i", png("b"), "-pix_fmt", "rgba", "-f", "rawvideo", raw("b")})) {
      std::cerr << "ffmpeg could not make the pictures\n";
      std::exit(1);
    }
    a = read_file(raw("a"));
    b = read_file(raw("b"));
  }
  ~Pictures() { fs::remove_all(dir); }
  std::string png(const char* n) const { return (dir / (std::string(n) + ".png")).string(); }
  std::string raw(const char* n) const { return (dir / (std::string(n) + ".rgba")).string(); }
};

// Built on the first call, so a run filtered to the two curve tables starts no ffmpeg at all.
Pictures& pictures() {
  static Pictures p;
  return p;
}

// Holds pointers into the vectors of pictures(), which is built first as it is named in the
// arguments. The object is never deleted.
Gpu& gpu_state() {
  static Gpu* g = make_gpu({{"a", &pictures().a}, {"b", &pictures().b}}, kW, kH);
  return *g;
}

// The key must be one of those given to make_gpu: "a" or "b".
compositor::CompositorScene one_layer(const char* key) {
  compositor::CompositorScene scene;
  scene.width = kW;
  scene.height = kH;
  scene.layers = {full_layer(key, kW, kH)};
  return scene;
}

void gpu_loop(benchmark::State& state, const compositor::CompositorScene& scene) {
  Gpu& g = gpu_state();
  compose_and_read(g, scene);  // warm-up
  for (auto _ : state) compose_and_read(g, scene);
}

// Needs a graph that names its result [out], and a benchmark registered with UseManualTime, since
// the time is set by hand. Inputs become [0:v], [1:v] in the order given.
void ffmpeg_loop(benchmark::State& state, std::vector<std::string> inputs, const std::string& graph) {
  std::vector<std::string> args;
  for (auto& i : inputs) args.insert(args.end(), {"-i", i});
  // The frame limit is what ends the run: the graphs loop their one picture without end.
  args.insert(args.end(), {"-filter_complex", graph, "-map", "[out]", "-frames:v", std::to_string(kFrames), "-f",
                           "rawvideo", "-pix_fmt", "rgba", "/dev/null"});
  for (auto _ : state) {
    auto t = std::chrono::steady_clock::now();
    if (!ffmpeg(args)) {
      state.SkipWithError("ffmpeg failed");
      break;
    }
    // The span covers the whole ffmpeg call, start-up and PNG decoding included. A run of 2 s
    // gives 2 / 100 = 0.02, reported as 20 ms.
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count() / kFrames);
  }
}

// The flat list is read in pairs, x then y, and must match the curves string of the ffmpeg row:
// 0.25 goes down to 0.2 and 0.75 up to 0.8.
std::vector<float> s_curve_lut() {
  auto points = render_resolve::parse_curve_points(json::Value("0,0,0.25,0.2,0.75,0.8,1,1"), 0, 1);
  auto lut = render_resolve::rgb_curves_lut(points, std::nullopt, std::nullopt, std::nullopt);
  return {lut.begin(), lut.end()};
}

void BM_EffectChain_1080p(benchmark::State& state) {
  auto scene = one_layer("a");
  // A gaussian separates by axis, so one pass along x and one along y make the full blur.
  auto blur = [](std::vector<float> dir) {
    return compositor::EffectPass{"gaussian-blur", {{"u_sigma", 3.0f}, {"u_step", 1.0f}, {"u_direction", std::move(dir)}}};
  };
  auto& l = std::get<compositor::TexturedLayer>(scene.layers[0]);
  // One inner list of four passes, in the order of ffmpeg's graph.
  l.effects = {{blur({1, 0}), blur({0, 1}),
                compositor::EffectPass{"curves-rgb", {{"u_intensity", 1.0f}, {"u_lut", s_curve_lut()}}},
                compositor::EffectPass{"vignette", {{"u_intensity", 1.0f}, {"u_spread", 0.5f}}}}};
  gpu_loop(state, scene);
}
BENCHMARK(BM_EffectChain_1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_Ffmpeg_EffectChain_1080p(benchmark::State& state) {
  ffmpeg_loop(state, {pictures().png("a")},
              "[0:v]format=rgba,loop=loop=-1:size=1,gblur=sigma=3:steps=6,"
              "curves=all='0/0 0.25/0.2 0.75/0.8 1/1',vignette,format=rgba[out]");
}
BENCHMARK(BM_Ffmpeg_EffectChain_1080p)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_CrossDissolve_1080p(benchmark::State& state) {
  auto scene = one_layer("a");
  // At progress 0.5 both pictures weigh the same, which is what the average blend computes: 200
  // and 100 give 150.
  auto top = std::get<compositor::TexturedLayer>(one_layer("b").layers[0]);
  top.transitions = {{compositor::TransitionPass{"cross-dissolve", {{"u_progress", 0.5f}}}}};
  scene.layers.push_back(top);
  gpu_loop(state, scene);
}
BENCHMARK(BM_CrossDissolve_1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_Ffmpeg_BlendAverage_1080p(benchmark::State& state) {
  ffmpeg_loop(state, {pictures().png("a"), pictures().png("b")},
              "[0:v]format=rgba,loop=loop=-1:size=1[a];[1:v]format=rgba,loop=loop=-1:size=1[b];"
              "[a][b]blend=all_mode=average,format=rgba[out]");
}
BENCHMARK(BM_Ffmpeg_BlendAverage_1080p)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_RgbCurvesLut(benchmark::State& state) {
  // Parsed outside the loop, so only the building of the table is timed.
  auto master = render_resolve::parse_curve_points(json::Value("0,0,0.25,0.2,0.75,0.8,1,1"), 0, 1);
  auto red = render_resolve::parse_curve_points(json::Value("0,0.1,0.5,0.55,1,0.95"), 0, 1);
  for (auto _ : state) benchmark::DoNotOptimize(render_resolve::rgb_curves_lut(master, red, red, std::nullopt));
}
BENCHMARK(BM_RgbCurvesLut);

void BM_HueCurvesLut(benchmark::State& state) {
  // These curves carry signed values, hence the range from -1 to 1 and not from 0.
  auto hue = render_resolve::parse_curve_points(json::Value("0.1,0.5,0.5,-0.2,0.9,-0.5"), -1, 1);
  auto sat = render_resolve::parse_curve_points(json::Value("0,0.2,0.6,-0.4,1,0.2"), -1, 1);
  for (auto _ : state) benchmark::DoNotOptimize(render_resolve::hue_curves_lut(hue, sat, sat));
}
BENCHMARK(BM_HueCurvesLut);

}  // namespace

int main(int argc, char** argv) {
  // The last argument 0 keeps a value the caller has already set. This has to come before the
  // first gpu_state() call, which happens inside RunSpecifiedBenchmarks.
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
