// Composition on the GPU (Mesa's software renderer) against ffmpeg's filter graph producing the
// nearest same frame from the same stills; the blur and the feathered mask alone; and the cost
// of first use: building a compositor and its first frame (with and without Mesa's shader
// cache), and each program's first draw.
//
// Run: build/bench/compositor/compositor-bench  (needs ffmpeg on PATH).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "../support/cpu_time.h"
#include "../support/gpu_bench_support.h"

namespace {

using namespace bench_support;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr std::uint32_t kW = 1920, kH = 1080;
constexpr int kFfmpegFrames = 100;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The stills, written once as PNG, and their decoded RGBA bytes.
struct Stills {
  fs::path dir;
  // The order ties three lists together: names[i] is made from sources[i] and its pixels are
  // rgba[i]. A new still has to be added at the same place in names and sources.
  std::vector<std::string> names = {"a", "b", "c", "d", "mask"};
  std::vector<std::vector<std::uint8_t>> rgba;

  Stills() {
    dir = fs::temp_directory_path() / ("vornelo-compositor-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string s = "s=" + std::to_string(kW) + "x" + std::to_string(kH);
    // Different start frames, flips and a hue turn make the four pictures differ. The mask is a
    // white 960x540 box centred on black, with offsets (1920 - 960) / 2 = 480 and (1080 - 540) / 2
    // = 270. Its sizes are written out, so they must follow any change of kW and kH.
    const std::vector<std::string> sources = {
        "testsrc2=" + s, "testsrc2=" + s + ",trim=start_frame=20,hflip", "testsrc2=" + s + ",trim=start_frame=40,hue=h=90",
        "testsrc2=" + s + ",trim=start_frame=60,vflip", "color=white:s=960x540,pad=1920:1080:480:270:black"};
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string png = (dir / (names[i] + ".png")).string();
      const std::string raw = (dir / (names[i] + ".rgba")).string();
      // The raw pixels are decoded from the PNG that ffmpeg reads later, so both sides start from
      // the same picture.
      if (!ffmpeg({"-f", "lavfi", "-i", sources[i], "-frames:v", "1", png}) ||
          !ffmpeg({"-i", png, "-pix_fmt", "rgba", "-f", "rawvideo", raw})) {
        std::cerr << "ffmpeg could not make the stills\n";
        std::exit(1);
      }
      rgba.push_back(read_file(raw));
    }
  }
  ~Stills() { fs::remove_all(dir); }
  std::string png(const std::string& name) const { return (dir / (name + ".png")).string(); }
};

Stills& stills() {
  static Stills s;
  return s;
}

Gpu& gpu_state() {
  // Built on first use and not deleted here, so the benchmarks share one context with its textures
  // already loaded.
  static Gpu* g = [] {
    std::vector<std::pair<std::string, const std::vector<std::uint8_t>*>> pictures;
    // These are pointers into stills().rgba. They stay valid because that vector no longer grows
    // once the constructor is done.
    for (std::size_t i = 0; i < stills().names.size(); ++i) pictures.emplace_back(stills().names[i], &stills().rgba[i]);
    return make_gpu(pictures, kW, kH);
  }();
  return *g;
}

compositor::TexturedLayer full(const std::string& key) { return full_layer(key, kW, kH); }

// Each layer exercises a different feature, and each has its counterpart in the filter graph of
// BM_Ffmpeg_FourLayers_1080p. A change to one has to be made in the other, or the two stop being
// comparable.
compositor::CompositorScene four_layer_scene() {
  using namespace compositor;
  TexturedLayer scaled = full("a");
  // 1152x648 is 60 percent of the frame on each side, the same size as the graph's scale step.
  scaled.width = 1152;
  scaled.height = 648;
  scaled.rotation_degrees = 15;
  TexturedLayer pinned = full("b");
  // Corners are fractions of the frame, in the order top left, top right, bottom left, bottom
  // right. The first gives 0.55 * 1920 = 1056 and 0.10 * 1080 = 108, which are x0 and y0 of the
  // graph's perspective step.
  pinned.corner_pin = CornerPin{{{0.55f, 0.10f}, {0.95f, 0.15f}, {0.60f, 0.90f}, {0.90f, 0.80f}}};
  TexturedLayer masked = full("c");
  // The feather of 20 is set against gblur=sigma=10 in the graph, which is a near match and not
  // the same falloff.
  masked.mask = LayerMask{"mask", 20.0f, false};
  masked.blend_mode = 2;
  TexturedLayer dissolved = full("d");
  // Halfway through a cross-dissolve both pictures weigh the same, which the graph expresses as
  // blend=all_mode=average.
  dissolved.transitions = {{TransitionPass{"cross-dissolve", {{"u_progress", 0.5f}}}}};
  CompositorScene scene;
  scene.width = kW;
  scene.height = kH;
  scene.clear_color = {0, 0, 0, 1};
  scene.layers = {scaled, pinned, masked, dissolved};
  return scene;
}

void BM_Compose_FourLayers_1080p(benchmark::State& state) {
  Gpu& g = gpu_state();
  auto scene = four_layer_scene();
  compose_and_read(g, scene);  // warm-up: first draws and the scratch pool
  // Started after the warm-up frame, so the CPU figure covers the timed frames alone.
  CpuTimer t;
  for (auto _ : state) compose_and_read(g, scene);
  report_cpu(state, t);
}
BENCHMARK(BM_Compose_FourLayers_1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// ffmpeg's nearest same frame to raw RGBA on a null output: time per frame, warm.
void BM_Ffmpeg_FourLayers_1080p(benchmark::State& state) {
  const auto& s = stills();
  // The loop filters repeat each single still without end, so its PNG is decoded once and the
  // frame count on the command line ends the run. Input numbers follow the order of the -i options
  // below, where the mask comes before d: [3:v] is the mask and [4:v] is d.
  const std::string graph =
      "color=c=black:s=1920x1080:r=25,format=rgba[bg];"
      "[0:v]format=rgba,loop=loop=-1:size=1,scale=1152:648,"
      "rotate=15*PI/180:c=none:ow=rotw(15*PI/180):oh=roth(15*PI/180)[l1];"
      "[bg][l1]overlay=x=(W-w)/2:y=(H-h)/2:shortest=0[f1];"
      "[1:v]format=rgba,loop=loop=-1:size=1,"
      "perspective=sense=destination:x0=1056:y0=108:x1=1824:y1=162:x2=1152:y2=972:x3=1728:y3=864[l2];"
      "[f1][l2]overlay[f2];"
      "[3:v]format=gray,loop=loop=-1:size=1,gblur=sigma=10[m];"
      "[2:v]format=rgba,loop=loop=-1:size=1[c];[c][m]alphamerge[l3];"
      "[f2][l3]blend=all_mode=multiply[f3];"
      "[4:v]format=rgba,loop=loop=-1:size=1[d];"
      "[f3][d]blend=all_mode=average,format=rgba[out]";
  time_warm_peer(state, kFfmpegFrames, [&](int frames) {
    return ffmpeg({"-i", s.png("a"), "-i", s.png("b"), "-i", s.png("c"), "-i", s.png("mask"), "-i", s.png("d"),
                   "-filter_complex", graph, "-map", "[out]", "-frames:v", std::to_string(frames), "-f", "rawvideo",
                   "-pix_fmt", "rgba", "/dev/null"});
  });
}
// With manual time the reported figure is what is set for each iteration, not the wall time of the
// whole loop body.
BENCHMARK(BM_Ffmpeg_FourLayers_1080p)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_GaussianBlur_TwoPasses_1080p(benchmark::State& state) {
  Gpu& g = gpu_state();
  compositor::TexturedLayer l = full("a");
  // A Gaussian blur is separable, so a horizontal pass followed by a vertical one gives the
  // two-dimensional result at far less cost. The direction vector is all that differs between the
  // passes.
  auto blur = [](std::vector<float> dir) {
    return compositor::EffectPass{"gaussian-blur", {{"u_sigma", 3.0f}, {"u_step", 1.0f}, {"u_direction", std::move(dir)}}};
  };
  l.effects = {{blur({1, 0}), blur({0, 1})}};
  compositor::CompositorScene scene;
  scene.width = kW;
  scene.height = kH;
  scene.layers = {l};
  // An untimed first frame, so that building the blur program is not part of the figure.
  compose_and_read(g, scene);
  CpuTimer t;
  for (auto _ : state) compose_and_read(g, scene);
  report_cpu(state, t);
}
BENCHMARK(BM_GaussianBlur_TwoPasses_1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_Ffmpeg_Gblur_1080p(benchmark::State& state) {
  time_warm_peer(state, kFfmpegFrames, [](int frames) {
    return ffmpeg({"-i", stills().png("a"), "-filter_complex",
                   "[0:v]format=rgba,loop=loop=-1:size=1,gblur=sigma=3:steps=6[out]", "-map", "[out]", "-frames:v",
                   std::to_string(frames), "-f", "rawvideo", "-pix_fmt", "rgba", "/dev/null"});
  });
}
BENCHMARK(BM_Ffmpeg_Gblur_1080p)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The feathered mask alone at 1080p (the searches near the edge reaching half the feather, and
// the ramp), recorded, submitted and finished.
void BM_FeatherMask_1080p(benchmark::State& state) {
  Gpu& g = gpu_state();
  auto mask = g.comp.texture("mask");
  std::size_t passes = 0;
  // Records, submits and reads back one mask. passes is overwritten by each call, so the counter
  // is the number of passes in a single run and not a sum over iterations.
  auto once = [&] {
    gpu::CommandEncoder enc("bench-encoder");
    auto out = masks::feather_mask(g.comp.mask_renderer(), g.ctx, enc, *mask, kW, kH, 20.0f);
    passes = enc.pass_count();
    g.ctx.queue().submit(enc.finish());
    auto bytes = gpu::read_texture_rgba(g.ctx, out);  // waits for the GPU
    benchmark::DoNotOptimize(bytes.ok());
  };
  once();
  CpuTimer t;
  for (auto _ : state) once();
  report_cpu(state, t);
  state.counters["passes"] = static_cast<double>(passes);
}
BENCHMARK(BM_FeatherMask_1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// First use, in a child process of this binary: build a compositor, compose a first frame, then
// draw each program once (the sum is what building every program up front would cost).
int first_use_child() {
  // Starts before the context is created, so its total covers everything up to the end of the
  // first frame, while frame_timer below covers that frame alone.
  const CpuTimer whole;
  auto t = Clock::now();
  auto ctx = gpu::create_gpu_context();
  if (!ctx) return 1;
  const double context_s = seconds_since(t);
  t = Clock::now();
  auto comp = compositor::Compositor::create(*ctx);
  if (!comp) return 1;
  const double build_s = seconds_since(t);
  {
    // The first frame a person sees: a full-frame video picture with a smaller title over it,
    // read back. Only the programs this frame draws with get built.
    std::vector<std::uint8_t> grey(std::size_t{kW} * kH * 4, 128), title(std::size_t{640} * 120 * 4, 255);
    auto video = ctx->device->create_texture("bench-video", kW, kH, gpu::kRenderTargetUsage);
    auto text = ctx->device->create_texture("bench-title", 640, 120, gpu::kRenderTargetUsage);
    gpu::upload_rgba(*ctx, video, grey.data());
    gpu::upload_rgba(*ctx, text, title.data());
    comp->insert_texture("video", video);
    comp->insert_texture("title", text);
    compositor::TexturedLayer caption = full_layer("title", 640, 120);
    // Centres the title at (960, 960), so with its 640x120 size it spans 640 to 1280 across and
    // 900 to 1020 down, inside the frame.
    caption.center_x = kW / 2.0f;
    caption.center_y = kH - 120.0f;
    compositor::CompositorScene scene;
    scene.width = kW;
    scene.height = kH;
    scene.clear_color = {0, 0, 0, 1};
    scene.layers = {full("video"), caption};
    const CpuTimer frame_timer;
    // Collects GPU errors raised while the frame is drawn. The scope is popped before the early
    // return on a failed read, so the message is printed in that case too.
    ctx->device->push_error_scope();
    auto frame = comp->compose_frame(*ctx, scene);
    // Reading the pixels back makes the CPU wait for the GPU. Without it the timer would stop once
    // the commands were queued.
    const bool read = frame && gpu::read_texture_rgba(*ctx, *frame).ok();
    if (auto failure = ctx->device->pop_error_scope()) std::printf("first-use: first frame failed: %s\n", failure->c_str());
    if (!read) return 1;
    std::printf("first-use: first frame (video and title) %.1f ms wall, %.1f ms CPU; "
                "context + compositor + first frame %.1f ms wall, %.1f ms CPU\n",
                frame_timer.wall() * 1e3, frame_timer.cpu() * 1e3, whole.wall() * 1e3, whole.cpu() * 1e3);
  }
  // Gathers the pipelines with a name for the report. Those the first frame has already drawn with
  // are built by now, so their lines below show a later draw and not the build.
  std::vector<std::pair<std::string, gpu::RenderPipeline>> pipelines = {{"blit", ctx->blit_pipeline}};
  for (const char* n : {"layer", "blend", "mask", "difference-key", "transition-composite", "scene-mix"})
    pipelines.emplace_back(n, comp->pipeline(n));
  for (const auto& [n, p] : comp->effect_renderer().pipelines) pipelines.emplace_back(n, p);
  // One entry of this table is put on the list; its other entries are not added here.
  pipelines.emplace_back("gaussian-blur-whole-texels", comp->effect_renderer().gaussian_whole_texels[12]);
  for (const auto& [n, p] : comp->transition_renderer().pipelines) pipelines.emplace_back(n, p);
  pipelines.emplace_back("jfa-init", comp->mask_renderer().sdf.init_pipeline);
  pipelines.emplace_back("jfa-step", comp->mask_renderer().sdf.step_pipeline);
  pipelines.emplace_back("mask-distance", comp->mask_renderer().distance_pipeline);
  const auto& edge = comp->mask_renderer().edge;
  for (const auto& [n, p] : {std::pair{"edge-cells", edge.cells_pipeline}, std::pair{"edge-spread", edge.spread_pipeline},
                             std::pair{"edge-rows", edge.rows_pipeline}, std::pair{"edge-columns", edge.columns_pipeline},
                             std::pair{"edge-inside", edge.inside_pipeline}})
    pipelines.emplace_back(n, p);
  // A tiny target keeps the cost of filling pixels small, so a first draw's time is mostly the
  // building of its program.
  auto target = ctx->device->create_texture("bench-target", 16, 16, gpu::kRenderTargetUsage);
  auto source = ctx->device->create_texture("bench-source", 16, 16, gpu::kRenderTargetUsage);
  std::vector<std::uint8_t> zeros(16 * 16 * 4, 0);
  gpu::upload_rgba(*ctx, source, zeros.data());
  const std::vector<std::uint8_t> ubo(560, 0);
  double total = 0;
  std::printf("first-use: context %.1f ms, compositor build %.1f ms\n", context_s * 1e3, build_s * 1e3);
  for (const auto& [name, p] : pipelines) {
    gpu::CommandEncoder enc("bench-encoder");
    std::vector<gpu::BindGroup> groups;
    for (std::size_t gi = 0; gi < p->layout->groups.size(); ++gi) {
      // The kind of group is told from its shape: two entries mean a texture with its sampler,
      // anything else gets the zeroed uniform bytes. A program with a differently shaped group
      // would need its own branch here.
      const auto& layout = p->layout->groups[gi];
      if (layout->entries.size() == 2)
        groups.push_back(gpu::texture_bind_group(*ctx, "bench-texture", source, ctx->linear_sampler));
      else
        groups.push_back(gpu::uniform_bind_group(*ctx, "bench-uniforms", "bench-uniforms", layout, ubo.data(), ubo.size()));
    }
    gpu::quad_pass(*ctx, enc, "bench-pass", target, p, groups);
    // The pass is already recorded at this point, so the clock covers the submission and the
    // readback that waits for it.
    t = Clock::now();
    ctx->queue().submit(enc.finish());
    (void)gpu::read_texture_rgba(*ctx, target);
    const double s = seconds_since(t);
    total += s;
    std::printf("first-use: first draw of %-22s %7.1f ms\n", name.c_str(), s * 1e3);
  }
  std::printf("first-use: first draws, all %zu programs: %.1f ms\n", pipelines.size(), total * 1e3);
  return 0;
}

// Runs this program again for each case, because a first use can be seen only once per process.
void report_first_use(const char* self) {
  const fs::path cache = fs::temp_directory_path() / ("vornelo-bench-shader-cache-" + std::to_string(getpid()));
  std::printf("== first use without Mesa's shader cache ==\n");
  // The child writes to the same standard output. A heading still in this process's buffer would
  // come out after the child's lines when the output goes to a file or pipe.
  std::fflush(stdout);
  run({self, "--first-use"}, {"MESA_SHADER_CACHE_DISABLE=true"});
  std::printf("== first use with an empty shader cache ==\n");
  std::fflush(stdout);
  run({self, "--first-use"}, {"MESA_SHADER_CACHE_DISABLE=false", "MESA_SHADER_CACHE_DIR=" + cache.string()});
  std::printf("== first use with a warm shader cache ==\n");
  std::fflush(stdout);
  // Uses the directory that the run before has just filled. The order of these two runs is what
  // makes the first one cold and this one warm.
  run({self, "--first-use"}, {"MESA_SHADER_CACHE_DISABLE=false", "MESA_SHADER_CACHE_DIR=" + cache.string()});
  fs::remove_all(cache);
}

}  // namespace

int main(int argc, char** argv) {
  // The final 0 keeps a value the caller has already set. It comes before any context is created,
  // and the child passes through this line as well.
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  // Tested before anything else, so a child does its measurement and leaves without starting
  // children of its own.
  if (argc > 1 && std::string(argv[1]) == "--first-use") return first_use_child();
  bool first_use = true;
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--no-first-use") first_use = false;
  if (first_use) report_first_use(argv[0]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
