// The export road against its peers in the same run:
// - the road's own cost: 120 frames at 1920 × 1080 handed out from memory by a fake renderer,
//   through the road, against ffmpeg encoding the same frames alone with the same arguments;
// - the composition (10 s at 1920 × 1080, 30 fps: three H.264 clips, two on the main track with a
//   1 s cross-dissolve and a gaussian blur of sigma 3 on the first, two half-size overlays, a
//   text over everything) exported with the real frame renderer, against ffmpeg's one filter
//   graph making and encoding the same composition from the same files with the same encoder and
//   settings, against ffmpeg alone encoding the same 300 frames rendered beforehand into a raw
//   file (the encoder's own share), and against melt rendering the same composition written as
//   an MLT document; also the export kept to one renderer, and the renderer alone.
// The resident growth of the export is reported as a counter.
// - an export of 60 s with the scene's own sound against the same export without sound.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "../support/cpu_time.h"
#include "../support/process_memory.h"
#include "commands/export_commands.h"
#include "export-pipeline/encoder_args.h"
#include "export-pipeline/export_road.h"
#include "json/json.h"
#include "process/process.h"

namespace fs = std::filesystem;
namespace ep = export_pipeline;

namespace {
constexpr std::uint32_t W = 1920, H = 1080;
// 8,294,400 bytes of RGBA. The cast comes first so that the product is computed in std::size_t.
const std::size_t kFrameBytes = std::size_t(W) * H * 4;

// The name goes into the shell line unquoted, so pass plain literal names only.
bool on_path(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

// Quotes a string for the shell. Inside single quotes nothing is special but the quote itself, so
// each one closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'. An
// empty string becomes '', which is still an argument.
std::string shq(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The bench's scratch folder: under the build tree, where there is room for the raw frames.
struct World {
  // One folder per process id, so that runs started from the same directory do not share files.
  // TMPDIR is pointed into it, replacing any earlier value, and child processes started afterwards
  // inherit that.
  fs::path root;
  World() {
    fs::path base = fs::current_path() / "export-bench-scratch";
    fs::create_directories(base);
    root = base / std::to_string(::getpid());
    fs::create_directories(root / "tmp");
    ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
  }
  ~World() {
    // The overload with an error code does not throw on a failed removal, which a destructor must
    // not do. The shared parent folder stays.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};
// Statics whose constructors call this, such as Composition, finish after it and are therefore
// destroyed before it: the folder outlives them.
World& world() {
  static World w;
  return w;
}

// Runs a shell line; true on success.
bool sh(const std::string& line) { return std::system(line.c_str()) == 0; }

// The road and its ffmpeg peers both take their settings from here, so a change moves both sides
// of the comparison together. The rate is num/1 frames per second.
ep::ExportConfig default_config(std::uint32_t num = 30) {
  ep::ExportConfig c;
  c.width = W, c.height = H, c.fps = {num, 1}, c.format = ep::ExportFormat::Mp4, c.quality = ep::ExportQuality::High;
  return c;
}

// ffmpeg with the export's own arguments, reading raw frames from a file on standard input.
bool encode_alone(const ep::ExportConfig& c, const fs::path& raw, const fs::path& out) {
  auto args = ep::build_ffmpeg_args(c, out.string());
  // With exec the shell turns into ffmpeg instead of waiting beside it. args[0] is the program,
  // and each further argument is quoted on its own, so paths with spaces hold together.
  std::string line = "exec " + shq(args[0]);
  for (std::size_t i = 1; i < args.size(); ++i) line += " " + shq(args[i]);
  // ffmpeg's messages are thrown away; the exit status alone tells of a failure.
  line += " < " + shq(raw.string()) + " 2>/dev/null";
  return sh(line);
}

// The duration is in microseconds. No track has an element, so nothing here needs a media file:
// the pictures come from MemoryRenderer.
std::string empty_project(std::int64_t duration) {
  return "{\"metadata\":{\"id\":\"bench\",\"name\":\"B\",\"duration\":" + std::to_string(duration) +
         "},\"scenes\":[{\"id\":\"s\",\"name\":\"S\",\"tracks\":{\"main\":{\"type\":\"video\",\"id\":\"m\",\"name\":\"M\","
         "\"elements\":[]},\"overlay\":[]}}],\"currentSceneId\":\"s\",\"settings\":{\"canvasSize\":{\"width\":1920,"
         "\"height\":1080},\"background\":{\"type\":\"color\",\"color\":\"#000000\"}}}";
}

// Frames from memory: each request copies one of a few prepared pictures.
struct MemoryRenderer : ep::ExportRenderer {
  // Not owned. It has to be set before the first frame is asked for and must outlive the renderer;
  // the factories point it at static pictures.
  const std::vector<std::vector<std::uint8_t>>* pictures;
  compositor::FrameResult<ep::ExportFrame> render_frame(const ep::ExportFrameRequest& r) override {
    // At 30 fps a frame lasts 33,333 µs, so the division gives the frame number and the remainder
    // picks the picture: time 300,000 gives frame 9, and 9 % 8 = 1. Another frame rate would
    // repeat or skip pictures.
    const auto& p = (*pictures)[static_cast<std::size_t>(r.time / 33333) % pictures->size()];
    return ep::ExportFrame{r.width, r.height, p};
  }
};
// Eight pictures whose bytes are x × (k + 1) + y + channel × 40, cut to 8 bits. In picture k = 1,
// the pixel x = 10, y = 5 has 20 + 5 + 40 = 65 in channel 1. The factor k + 1 makes neighbouring
// frames differ, so the encoder has changes to code.
std::vector<std::vector<std::uint8_t>> make_pictures(std::uint32_t w, std::uint32_t h) {
  const std::size_t bytes = std::size_t(w) * h * 4;
  std::vector<std::vector<std::uint8_t>> v(8, std::vector<std::uint8_t>(bytes));
  for (std::size_t k = 0; k < v.size(); ++k)
    for (std::size_t i = 0; i < bytes; ++i) v[k][i] = static_cast<std::uint8_t>((i / 4 % w) * (k + 1) + (i / 4 / w) + (i % 4) * 40);
  return v;
}
// Made once and kept until exit: 8 × 8,294,400 bytes, about 66 MB.
const std::vector<std::vector<std::uint8_t>>& pictures() {
  static std::vector<std::vector<std::uint8_t>> p = make_pictures(W, H);
  return p;
}
// Writes the frames in the same cycle of eight that MemoryRenderer follows, so the encoder alone
// sees what the road sees. The file takes 120 × 8,294,400 bytes, close to 1 GB.
const fs::path& memory_raw() {
  static fs::path raw = [] {
    fs::path p = world().root / "memory.rgba";
    std::ofstream out(p, std::ios::binary);
    // The length written is kFrameBytes, so the pictures must be made at W × H.
    for (int i = 0; i < 120; ++i) out.write(reinterpret_cast<const char*>(pictures()[i % pictures().size()].data()), kFrameBytes);
    // The stream is closed as the lambda returns, so the file is complete before a caller can hand
    // it to ffmpeg.
    return p;
  }();
  return raw;
}

void BM_RoadFromMemory(benchmark::State& st) {
  const auto& pics = pictures();
  ep::ExportRoadInput in;
  in.job_id = "bench";
  in.scene_id = "s";
  in.config = default_config();
  // 120 × 33,333 = 3,999,960 µs, just under 4 s. The parse result is used unchecked because the
  // text is built above.
  in.project = *json::parse_value(empty_project(120 * 33333));
  in.output_path = (world().root / "road.mp4").string();
  // Each call makes a new renderer, and all of them read the same pictures without changing them.
  auto factory = [&pics]() -> compositor::Expected<std::unique_ptr<ep::ExportRenderer>, std::string> {
    auto r = std::make_unique<MemoryRenderer>();
    r->pictures = &pics;
    return std::unique_ptr<ep::ExportRenderer>(std::move(r));
  };
  for (auto _ : st) {
    auto r = ep::run_export_road(in, factory, [] { return false; }, [](const ep::RenderProgress&) {});
    if (!r) st.SkipWithError(r.error().text().c_str());
  }
  st.counters["frames"] = 120;
}

void BM_FfmpegAloneFromMemoryFrames(benchmark::State& st) {
  // Asked for before the loop, so writing the file is not part of the time.
  const fs::path& raw = memory_raw();
  for (auto _ : st)
    if (!encode_alone(default_config(), raw, world().root / "alone.mp4")) st.SkipWithError("ffmpeg failed");
  st.counters["frames"] = 120;
}

// ---------------------------------------------------------------------------------------------
// The scene's sound in an export: 60 s at 30 fps from memory, with the scene's own mix (four
// audio tracks of clips at mixed speeds, with fades and gains, mixed while the frames are
// encoded, then muxed) against the same export without sound, at 1920 × 1080.
constexpr std::uint32_t kSoundW = W, kSoundH = H;
// In microseconds. The six clips of 10 s on each track fill it exactly, and at 30 fps it makes
// 1800 frames.
constexpr std::int64_t kSoundScene = 60'000'000;

struct SoundScene {
  std::string project;
  std::map<std::string, std::string> media;
  // Once a tone fails this stays false, and the && below skips the remaining ffmpeg calls while
  // the project text is still built. Check it before using the scene.
  bool ok = true;
  SoundScene() {
    std::string tracks;
    for (int t = 0; t < 4; ++t) {
      const std::string id = "m" + std::to_string(t);
      const fs::path wav = world().root / (id + ".wav");
      // The four tracks get tones of 220, 370, 520 and 670 Hz, so each one can be told apart in
      // the mix.
      ok = ok && sh("ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=" + std::to_string(220 + 150 * t) +
                    ":sample_rate=44100:duration=70 -c:a pcm_s16le " + shq(wav.string()));
      media[id] = wav.string();
      std::string elements;
      for (int c = 0; c < 6; ++c) {
        // The speed and the fades are written into the clip's name in brackets, not into its
        // params. The index (t + c) % 3 shifts by one per track: at the scene's start the tracks
        // have no speed tag, 1.5, 0.75 and no tag.
        static const char* speeds[] = {"", " [speed=1.500]", " [speed=0.750]"};
        // Clip c starts at c × 10 s and skips the first c seconds of its tone. Its id joins track
        // and clip number, so t = 2, c = 3 gives a23; this stays unique while both are single
        // digits.
        elements += std::string(c ? "," : "") + "{\"type\":\"audio\",\"id\":\"a" + std::to_string(t) + std::to_string(c) +
                    "\",\"name\":\"Clip [fade_in=0.500] [fade_out=1.000]" + speeds[(t + c) % 3] +
                    "\",\"startTime\":" + std::to_string(c * 10'000'000) + ",\"duration\":10000000,\"trimStart\":" +
                    std::to_string(c * 1'000'000) + ",\"sourceType\":\"upload\",\"mediaId\":\"" + id +
                    "\",\"params\":{\"volume\":0.2}}";
      }
      tracks += std::string(t ? "," : "") + "{\"type\":\"audio\",\"id\":\"t" + std::to_string(t) +
                "\",\"name\":\"A\",\"elements\":[" + elements + "]}";
    }
    project = "{\"metadata\":{\"id\":\"bench\",\"name\":\"B\",\"duration\":" + std::to_string(kSoundScene) +
              "},\"scenes\":[{\"id\":\"s\",\"name\":\"S\",\"tracks\":{\"main\":{\"type\":\"video\",\"id\":\"m\","
              "\"name\":\"M\",\"elements\":[]},\"overlay\":[],\"audio\":[" + tracks +
              "]}}],\"currentSceneId\":\"s\",\"settings\":{\"canvasSize\":{\"width\":" + std::to_string(kSoundW) +
              ",\"height\":" + std::to_string(kSoundH) + "},"
              "\"background\":{\"type\":\"color\",\"color\":\"#000000\"}}}";
  }
};

void export_sound_scene(benchmark::State& st, bool with_sound) {
  // Shared by the run with sound and the one without, and made by whichever comes first, before
  // its timed loop.
  static SoundScene scene;
  // Being static, it can be used in the factory lambda below without a capture. Inside this
  // function it hides the function of the same name.
  static const std::vector<std::vector<std::uint8_t>> pictures = make_pictures(kSoundW, kSoundH);
  if (!scene.ok) {
    st.SkipWithError("cannot make the tones");
    return;
  }
  ep::ExportRoadInput in;
  // The job id also names the output, so the two runs write sound.mp4 and silent.mp4 and neither
  // replaces the other's file.
  in.job_id = with_sound ? "sound" : "silent";
  in.scene_id = "s";
  in.config = default_config();
  in.config.width = kSoundW, in.config.height = kSoundH;
  in.config.exportWithAudio = with_sound;
  in.project = *json::parse_value(scene.project);
  in.media_paths = scene.media;
  in.output_path = (world().root / (in.job_id + ".mp4")).string();
  auto factory = []() -> compositor::Expected<std::unique_ptr<ep::ExportRenderer>, std::string> {
    auto r = std::make_unique<MemoryRenderer>();
    r->pictures = &pictures;
    return std::unique_ptr<ep::ExportRenderer>(std::move(r));
  };
  std::uint64_t frames = 0;
  // The processor time of the whole export, its own and its ffmpeg children's: on a shared
  // machine a steadier measure of what the sound costs than the wall clock.
  auto cpu_s = [] {
    struct rusage self {}, kids {};
    ::getrusage(RUSAGE_SELF, &self);
    ::getrusage(RUSAGE_CHILDREN, &kids);
    auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return secs(self.ru_utime) + secs(self.ru_stime) + secs(kids.ru_utime) + secs(kids.ru_stime);
  };
  // Both usage figures are totals since the process began; the start value has to be subtracted to
  // leave this run's share.
  const double cpu0 = cpu_s();
  for (auto _ : st) {
    auto r = ep::run_export_road(in, factory, [] { return false; }, [&](const ep::RenderProgress& p) {
      // The index counts from 0, so the number of frames is the last index plus one.
      if (p.kind == ep::RenderProgressKind::Frame) frames = p.frame_index + 1;
    });
    if (!r) st.SkipWithError(r.error().text().c_str());
  }
  // The file carries a sound track exactly when asked: the two runs differ in that alone.
  const bool has_sound = sh("ffprobe -v error -select_streams a -show_entries stream=index -of csv=p=0 " +
                            shq(in.output_path) + " | grep -q .");
  // ffprobe prints a line for each sound stream, and grep -q . succeeds on the first character it
  // sees.
  if (has_sound != with_sound) st.SkipWithError("the file's sound track is not as asked");
  st.counters["frames"] = static_cast<double>(frames);
  st.counters["cpu_s"] = (cpu_s() - cpu0) / static_cast<double>(st.iterations());
}
void BM_ExportWithSceneSound(benchmark::State& st) { export_sound_scene(st, true); }
void BM_ExportWithoutSound(benchmark::State& st) { export_sound_scene(st, false); }

// ---------------------------------------------------------------------------------------------
// The composition.

struct Composition {
  // Clip a serves twice: blurred on the main track and plain as the second overlay.
  fs::path a, b, c;
  std::string project;
  // Becomes true only if all three clips were encoded; the && chain stops at the first failure.
  bool ok = false;
  Composition() {
    fs::path dir = world().root;
    a = dir / "a.mp4", b = dir / "b.mp4", c = dir / "c.mp4";
    std::string ff = "ffmpeg -nostdin -loglevel error -y -f lavfi -i ";
    ok = sh(ff + "testsrc2=s=1920x1080:r=30:d=10 -c:v libx264 -preset veryfast -pix_fmt yuv420p " + shq(a.string())) &&
         sh(ff + "smptehdbars=s=1920x1080:r=30:d=10 -c:v libx264 -preset veryfast -pix_fmt yuv420p " + shq(b.string())) &&
         sh(ff + "rgbtestsrc=s=1920x1080:r=30:d=10 -c:v libx264 -preset veryfast -pix_fmt yuv420p " + shq(c.string()));
    // Both optional parts are pasted in as raw JSON. "extra" lands inside params and takes no
    // leading comma, while "effects" lands in the element itself and must begin with one.
    auto video = [](const char* id, const char* media, std::int64_t start, std::int64_t dur, const std::string& extra,
                    const std::string& effects = "") {
      return std::string("{\"type\":\"video\",\"id\":\"") + id + "\",\"name\":\"" + id + "\",\"mediaId\":\"" + media +
             "\",\"startTime\":" + std::to_string(start) + ",\"duration\":" + std::to_string(dur) + effects +
             ",\"params\":{" + extra + "}}";
    };
    // A gaussian blur of sigma 3 at 1080p.
    const std::string blur = R"(,"effects":[{"id":"g","type":"gaussian-blur","params":{"intensity":15}}])";
    // Positions are offsets of the clip's centre from the canvas centre. At half size the clip is
    // 960 × 540, its centre lies at 960 - 480 = 480, and so its left edge is at 0: the top left
    // quarter, as in the peers.
    const std::string half_tl = "\"transform.scaleX\":0.5,\"transform.scaleY\":0.5,\"transform.positionX\":-480,\"transform.positionY\":-270";
    // The centre is at 960 + 480 = 1440 and the left edge at 1440 - 480 = 960, which is the
    // x=960:y=540 of ffmpeg's overlay.
    const std::string half_br = "\"transform.scaleX\":0.5,\"transform.scaleY\":0.5,\"transform.positionX\":480,\"transform.positionY\":270";
    // The first clip runs from 0 to 5.5 s and this one from 4.5 to 10 s. The second they share is
    // the length of the cross-dissolve; move one and the other has to follow.
    std::string second = video("v2", "b", 4500000, 5500000, "");
    // The text ends in two braces, the first closing params and the last closing the element.
    // Inserting before the last one makes transitions a neighbour of params. Its duration is in
    // seconds, unlike the microseconds of startTime.
    second.insert(second.size() - 1, ",\"transitions\":[{\"type\":\"cross-dissolve\",\"duration\":1.0}]");
    // A text size is in ninetieths of the frame's height: 8 is the peers' 96 pixels at 1080p.
    project = "{\"metadata\":{\"id\":\"bench\",\"name\":\"B\",\"duration\":10000000},\"scenes\":[{\"id\":\"s\",\"name\":\"S\","
              "\"tracks\":{\"main\":{\"type\":\"video\",\"id\":\"m\",\"name\":\"M\",\"elements\":[" +
              video("v1", "a", 0, 5500000, "", blur) + "," + second +
              "]},\"overlay\":[{\"type\":\"video\",\"id\":\"o1\",\"name\":\"O1\",\"elements\":[" +
              video("v3", "c", 0, 10000000, half_tl) + "]},{\"type\":\"video\",\"id\":\"o2\",\"name\":\"O2\",\"elements\":[" +
              video("v4", "a", 0, 10000000, half_br) +
              "]},{\"type\":\"text\",\"id\":\"tt\",\"name\":\"T\",\"elements\":[{\"type\":\"text\",\"id\":\"t1\",\"name\":\"t\","
              "\"startTime\":0,\"duration\":10000000,\"params\":{\"content\":\"Vornelo export\",\"fontSize\":8,"
              "\"color\":\"#ffffff\"}}]}]}}],\"currentSceneId\":\"s\",\"settings\":{\"canvasSize\":{\"width\":1920,"
              "\"height\":1080},\"background\":{\"type\":\"color\",\"color\":\"#000000\"}}}";
  }
  // The keys have to match the mediaId values in the project text.
  std::map<std::string, std::string> media() const { return {{"a", a.string()}, {"b", b.string()}, {"c", c.string()}}; }
};
// The first call encodes the three clips, so the benchmarks make it ahead of their timed loops.
Composition& composition() {
  static Composition c;
  return c;
}

long rss_kib() { return bench_support::status_kib("VmRSS"); }

// The largest resident peak of any child waited for so far (the peers run last of their kind).
double children_peak_mib() {
  // On Linux ru_maxrss is in KiB, hence the division. It is the peak of the largest single child,
  // not a sum, and it never falls again during the process.
  rusage r{};
  getrusage(RUSAGE_CHILDREN, &r);
  return static_cast<double>(r.ru_maxrss) / 1024.0;
}

// The default renderer kept to one lane: the export as it runs where cores are few.
struct OneLane : ep::ExportRenderer {
  // Only render_frame is passed on. Whatever else the inner renderer overrides stays hidden behind
  // the base class's own answers.
  std::unique_ptr<ep::ExportRenderer> inner;
  compositor::FrameResult<ep::ExportFrame> render_frame(const ep::ExportFrameRequest& r) override {
    return inner->render_frame(r);
  }
};
ep::ExportRendererFactory one_lane_factory() {
  return []() -> compositor::Expected<std::unique_ptr<ep::ExportRenderer>, std::string> {
    // The first call returns the factory, the second runs it.
    auto inner = desktop::default_export_renderer_factory()();
    // A failure to make the renderer is handed on unchanged, so the caller sees the original
    // error.
    if (!inner) return compositor::Err{inner.error()};
    auto r = std::make_unique<OneLane>();
    r->inner = std::move(*inner);
    return std::unique_ptr<ep::ExportRenderer>(std::move(r));
  };
}

void composition_export(benchmark::State& st, const ep::ExportRendererFactory& factory) {
  Composition& c = composition();
  if (!c.ok) {
    st.SkipWithError("cannot make the clips");
    return;
  }
  ep::ExportRoadInput in;
  in.job_id = "bench";
  in.scene_id = "s";
  in.config = default_config();
  in.project = *json::parse_value(c.project);
  in.media_paths = c.media();
  in.output_path = (world().root / "composition.mp4").string();
  // Both are set anew in each iteration, so the memory counters describe the last one.
  long before = 0, peak = 0;
  std::uint64_t frames = 0;
  // Ours is this process and the encoder it runs as a child.
  bench_support::CpuTimer self, children(true);
  for (auto _ : st) {
    before = rss_kib();
    peak = before;
    std::atomic<bool> done{false};
    // While the sampler runs it alone writes peak. This thread reads it only after the join, so
    // the plain long needs no lock.
    std::thread sampler([&] {
      while (!done.load()) {
        peak = std::max(peak, rss_kib());
        // About fifty readings a second: a rise that comes and goes between two of them is not
        // seen.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    auto r = ep::run_export_road(in, factory, [] { return false; }, [&](const ep::RenderProgress& p) {
      if (p.kind == ep::RenderProgressKind::Frame) frames = p.frame_index + 1;
    });
    // Has to come before the join, which would otherwise wait for ever. The flag is made inside
    // the loop, so the next iteration starts with false.
    done = true;
    sampler.join();
    if (!r) st.SkipWithError(r.error().text().c_str());
  }
  // Taken from the progress reports, so it shows what the road really rendered and not a fixed
  // 300.
  st.counters["frames"] = static_cast<double>(frames);
  // The readings are in KiB. Growth is measured from just before the export, so the clips' project
  // and earlier benchmarks are not counted as its own.
  st.counters["rss_growth_MB"] = static_cast<double>(peak - before) / 1024.0;
  st.counters["peak_MB"] = static_cast<double>(peak) / 1024.0;
  st.counters["cpu_s"] = (self.cpu() + children.cpu()) / static_cast<double>(st.iterations());
}
void BM_CompositionExport(benchmark::State& st) { composition_export(st, desktop::default_export_renderer_factory()); }
void BM_CompositionExportOneLane(benchmark::State& st) { composition_export(st, one_lane_factory()); }

// The renderer's own share: the same 300 frames rendered and read back, nothing encoded.
void BM_CompositionRenderOnly(benchmark::State& st) {
  Composition& c = composition();
  auto factory = desktop::default_export_renderer_factory();
  // One renderer serves every frame and iteration, and it is made outside the timed loop.
  auto renderer = factory();
  if (!c.ok || !renderer) {
    st.SkipWithError("cannot make the clips or the renderer");
    return;
  }
  auto typed = project_model::deserialize_project_from_ref(*json::parse_value(c.project));
  auto media = c.media();
  std::string scene = "s";
  // A buffer that goes round: render_frame gets its address, and the finished frame's pixels are
  // moved back into it, so the next frame can reuse some 8 MB instead of allocating them.
  std::vector<std::uint8_t> spare;
  const bench_support::CpuTimer cpu;
  for (auto _ : st)
    for (int i = 0; i < 300; ++i) {
      // Times are whole multiples of 33,333 µs: the last frame, 299, is at 9,966,567, still inside
      // the 10 s.
      auto f = (*renderer)->render_frame({*typed, scene, std::int64_t(i) * 33333, media, W, H, &spare});
      if (!f) {
        st.SkipWithError(f.error().text.c_str());
        return;
      }
      spare = std::move(f->pixels);
    }
  st.counters["frames"] = 300;
  st.counters["cpu_s"] = cpu.cpu() / static_cast<double>(st.iterations());
}

void BM_CompositionFfmpegAlone(benchmark::State& st) {
  Composition& c = composition();
  fs::path raw = world().root / "composition.rgba";
  struct statvfs vfs;
  // Asks for 300 × 8,294,400 bytes plus 1 GB of room, about 3.5 GB in all, counted in doubles.
  // f_bavail is the space open to ordinary users. If statvfs itself fails, the check is passed
  // over and the run goes on.
  if (::statvfs(world().root.c_str(), &vfs) == 0 &&
      static_cast<double>(vfs.f_bavail) * vfs.f_frsize < 300.0 * kFrameBytes + 1e9) {
    std::cerr << "export-bench: not enough space for the 2.5 GB of raw frames in " << world().root << "\n";
    st.SkipWithError("not enough disk space for the raw frames");
    return;
  }
  {
    // The same 300 frames, rendered once beforehand.
    auto factory = desktop::default_export_renderer_factory();
    auto renderer = factory();
    if (!renderer) {
      st.SkipWithError(renderer.error().c_str());
      return;
    }
    auto typed = project_model::deserialize_project_from_ref(*json::parse_value(c.project));
    auto media = c.media();
    std::string scene = "s";
    // The surrounding block ends before the timed loop, which closes this stream and frees the
    // renderer: ffmpeg then reads a complete file, with no renderer holding memory beside it.
    std::ofstream out(raw, std::ios::binary);
    for (int i = 0; i < 300; ++i) {
      auto f = (*renderer)->render_frame({*typed, scene, std::int64_t(i) * 33333, media, W, H});
      if (!f) {
        st.SkipWithError(f.error().text.c_str());
        return;
      }
      out.write(reinterpret_cast<const char*>(f->pixels.data()), static_cast<std::streamsize>(f->pixels.size()));
    }
  }
  for (auto _ : st)
    if (!encode_alone(default_config(), raw, world().root / "alone-composition.mp4")) st.SkipWithError("ffmpeg failed");
  // Gives the 2.5 GB back at once, as the scratch folder is only cleared when the process ends.
  fs::remove(raw);
  st.counters["frames"] = 300;
}

// ffmpeg's one graph: the same files decoded, the blur, the cross-dissolve, the two overlays and
// the text composed, and encoded with the export's own encoder arguments, in one run.
void BM_CompositionFfmpegGraph(benchmark::State& st) {
  Composition& c = composition();
  if (!c.ok) {
    st.SkipWithError("cannot make the clips");
    return;
  }
  // Each main clip is cut to 5.5 s and its clock set back to 0. The fade begins at 4.5 s and lasts
  // 1 s, so the result is 5.5 + 5.5 - 1 = 10 s, or 300 frames. These numbers repeat those in
  // Composition and must change with them.
  const std::string graph =
      "[0:v]trim=end=5.5,setpts=PTS-STARTPTS,gblur=sigma=3[m1];"
      "[1:v]trim=end=5.5,setpts=PTS-STARTPTS[m2];"
      "[m1][m2]xfade=transition=fade:duration=1:offset=4.5[main];"
      "[2:v]scale=960:540[o1];[3:v]scale=960:540[o2];"
      "[main][o1]overlay=x=0:y=0[f1];[f1][o2]overlay=x=960:y=540[f2];"
      "[f2]drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf:text=Vornelo export:fontsize=96:"
      "fontcolor=white:x=(w-tw)/2:y=(h-th)/2[out]";
  const fs::path out = world().root / "graph-composition.mp4";
  // The encoder and its settings as the export passes them: everything from "-c:v" on.
  const auto args = ep::build_ffmpeg_args(default_config(), out.string());
  std::string line = "exec ffmpeg -nostdin -hide_banner -loglevel error -y";
  // The order fixes the graph's input numbers: a is 0, b is 1, c is 2, and a again is 3, opened a
  // second time for the unblurred overlay.
  for (const fs::path& f : {c.a, c.b, c.c, c.a}) line += " -i " + shq(f.string());
  line += " -filter_complex " + shq(graph) + " -map '[out]' -frames:v 300";
  // Turns true at "-c:v" and stays so. The arguments before it describe the raw frames on standard
  // input, which this run does not have; those after it are taken over, the output path among
  // them.
  bool from_codec = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    from_codec = from_codec || args[i] == "-c:v";
    if (from_codec) line += " " + shq(args[i]);
  }
  // Counts children only, since all the work is done in ffmpeg.
  bench_support::CpuTimer cpu(true);
  for (auto _ : st)
    if (!sh(line + " 2>/dev/null")) st.SkipWithError("ffmpeg failed");
  st.counters["frames"] = 300;
  st.counters["cpu_s"] = cpu.cpu() / static_cast<double>(st.iterations());
  st.counters["child_peak_MB"] = children_peak_mib();
}

void BM_CompositionMelt(benchmark::State& st) {
  // Asked first, so a machine without melt does not encode the clips just to skip the row.
  if (!on_path("melt")) {
    st.SkipWithError("melt is not installed: peer skipped");
    return;
  }
  Composition& c = composition();
  fs::path doc = world().root / "composition.mlt";
  // The stream is a temporary that closes at the end of this statement, so the document is on disk
  // before melt opens it. In and out points are inclusive: 0 to 164 is 165 frames, or 5.5 s. The
  // blank of 135 frames puts b at 4.5 s, the luma fade covers the 30 frames from 135 to 164, and
  // from 165 an affine transition shows b alone. Producer a2 opens clip a again without the blur
  // filter.
  std::ofstream(doc) << R"(<?xml version="1.0" encoding="utf-8"?>
<mlt>
  <profile width="1920" height="1080" frame_rate_num="30" frame_rate_den="1" progressive="1" sample_aspect_num="1"
           sample_aspect_den="1" display_aspect_num="16" display_aspect_den="9" colorspace="709"/>
  <producer id="a"><property name="resource">)" << c.a.string() << R"(</property>
    <filter><property name="mlt_service">avfilter.gblur</property><property name="av.sigma">3</property></filter></producer>
  <producer id="a2"><property name="resource">)" << c.a.string() << R"(</property></producer>
  <producer id="b"><property name="resource">)" << c.b.string() << R"(</property></producer>
  <producer id="c"><property name="resource">)" << c.c.string() << R"(</property></producer>
  <producer id="t"><property name="mlt_service">pango</property><property name="text">Vornelo export</property>
    <property name="size">96</property><property name="fgcolour">#ffffffff</property><property name="bgcolour">#00000000</property></producer>
  <playlist id="t0"><entry producer="a" in="0" out="164"/></playlist>
  <playlist id="t1"><blank length="135"/><entry producer="b" in="0" out="164"/></playlist>
  <playlist id="t2"><entry producer="c" in="0" out="299"/></playlist>
  <playlist id="t3"><entry producer="a2" in="0" out="299"/></playlist>
  <playlist id="t4"><entry producer="t" in="0" out="299"/></playlist>
  <tractor id="main" in="0" out="299">
    <multitrack><track producer="t0"/><track producer="t1"/><track producer="t2"/><track producer="t3"/><track producer="t4"/></multitrack>
    <transition in="135" out="164"><property name="mlt_service">luma</property><property name="a_track">0</property><property name="b_track">1</property></transition>
    <transition in="165" out="299"><property name="mlt_service">affine</property><property name="a_track">0</property><property name="b_track">1</property><property name="rect">0 0 1920 1080</property></transition>
    <transition><property name="mlt_service">affine</property><property name="a_track">0</property><property name="b_track">2</property><property name="rect">0 0 960 540</property><property name="always_active">1</property></transition>
    <transition><property name="mlt_service">affine</property><property name="a_track">0</property><property name="b_track">3</property><property name="rect">960 540 960 540</property><property name="always_active">1</property></transition>
    <transition><property name="mlt_service">affine</property><property name="a_track">0</property><property name="b_track">4</property><property name="always_active">1</property></transition>
  </tractor>
</mlt>
)";
  fs::path out = world().root / "melt.mp4";
  bench_support::CpuTimer cpu(true);
  // real_time=-1 keeps melt from dropping frames to hold playback speed, and an=1 leaves out
  // sound.
  for (auto _ : st)
    if (!sh("melt -quiet " + shq(doc.string()) + " -consumer avformat:" + shq(out.string()) +
            " vcodec=libx264 vb=6000k pix_fmt=yuv420p an=1 real_time=-1 >/dev/null 2>&1"))
      st.SkipWithError("melt failed");
  st.counters["frames"] = 300;
  st.counters["cpu_s"] = cpu.cpu() / static_cast<double>(st.iterations());
  st.counters["child_peak_MB"] = children_peak_mib();
}
}  // namespace

// Wall time is used because much of the work happens in child processes and other threads, which
// this thread's processor time would miss.
BENCHMARK(BM_RoadFromMemory)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FfmpegAloneFromMemoryFrames)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ExportWithSceneSound)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ExportWithoutSound)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_CompositionExport)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_CompositionExportOneLane)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
// Rows run in the order registered here. child_peak_MB is a maximum over every child so far, so
// moving a row can change what the graph and melt rows report.
BENCHMARK(BM_CompositionFfmpegGraph)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_CompositionRenderOnly)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_CompositionFfmpegAlone)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_CompositionMelt)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The scratch folder goes when the statics are destroyed, after main has returned.
BENCHMARK_MAIN();
