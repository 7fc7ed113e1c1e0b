// The audio preview block, the keying colour, the subject crop and multicam sync against peers
// doing the same work, measured in the same run: ffmpeg cutting the same block of sound, ffmpeg
// extracting the same frames, nlohmann::json::parse of the same frame text, and ffmpeg decoding
// the same recordings. The media are generated at start-up (lavfi) into a temporary directory.
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "audio-analysis/audio_preview.h"
#include "cv-analysis/subject_detection.h"
#include "desktop/env.h"
#include "desktop/headless.h"

namespace fs = std::filesystem;

namespace {

// Times four desktop commands, called in-process through a headless app with JSON text, beside
// ffmpeg or nlohmann::json doing comparable work. main runs generate() first, because it creates
// the temporary folder and sets the paths below, which the benchmarks and app() read. The app is
// made on first use and then shared. Command replies are checked inside the loops, and a wrong one
// marks the benchmark as failed with the reply as its message. The folder is deleted after the
// last benchmark.
fs::path g_dir;
std::string wav48, hd10, rec_a, rec_b;
// Commands are built by appending straight to this string, so the trailing space is needed.
// -nostdin keeps ffmpeg from reading the terminal.
const std::string kFf = "ffmpeg -nostdin -hide_banner -loglevel error -y ";
// One preview block of 1,024 frames at 44.1 kHz, about 23.22 ms.
constexpr double kBlockSeconds = 1024.0 / 44100.0;

int sh(const std::string& cmd) { return std::system(cmd.c_str()); }

void generate() {
  // mkdtemp overwrites the six X characters in place, so it needs a writable string and not a
  // literal.
  std::string tmpl = (fs::path("/tmp") / "vornelo-frame-sound-bench-XXXXXX").string();
  g_dir = ::mkdtemp(tmpl.data());
  wav48 = (g_dir / "ten-minutes.wav").string();
  hd10 = (g_dir / "hd10.mp4").string();
  rec_a = (g_dir / "a.wav").string();
  rec_b = (g_dir / "b.wav").string();
  // Half a second of noise with a fixed seed, so both recordings carry the same sound. The delay
  // is in milliseconds: 20000 and 21000 place it one second apart, and that second is what the
  // multicam benchmark expects back. Both files are then padded to 60 s.
  const std::string noise = "-f lavfi -i anoisesrc=d=0.5:r=48000:a=0.8:seed=3 -af adelay=delays=";
  const std::vector<std::string> cmds = {
      kFf + "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=600 -f lavfi -i "
            "sine=frequency=660:sample_rate=48000:duration=600 -filter_complex amerge=inputs=2 " + wav48,
      kFf + "-f lavfi -i testsrc2=s=1920x1080:r=25:d=10 -c:v libx264 -preset ultrafast -pix_fmt yuv420p " + hd10,
      kFf + noise + "20000:all=1,apad=whole_dur=60 " + rec_a,
      kFf + noise + "21000:all=1,apad=whole_dur=60 " + rec_b,
  };
  for (const auto& c : cmds)
    if (sh(c) != 0) {
      // Without the media the figures would mean nothing, so the program stops here, before a
      // benchmark has run.
      std::cerr << "could not generate: " << c << "\n";
      std::exit(1);
    }
}

desktop::HeadlessApp& app() {
  static desktop::HeadlessApp h = [] {
    // HOME is pointed into the temporary folder before the app is made, so whatever the app keeps
    // under HOME goes away with that folder.
    fs::create_directories(g_dir / "home");
    desktop::Env env = desktop::Env::from_process();
    env.vars["HOME"] = (g_dir / "home").string();
    auto a = desktop::make_headless_app(env);
    desktop::setup_headless(a.app);
    return a;
  }();
  return h;
}

// Bytes a shell command writes on its standard output.
std::size_t drain(const std::string& cmd) {
  // Reads until the command closes its output and gives the byte count. A pipe that cannot be
  // opened counts as 0, the same as a command that wrote nothing.
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return 0;
  char buf[65536];
  std::size_t n = 0, r;
  while ((r = std::fread(buf, 1, sizeof buf, p)) > 0) n += r;
  ::pclose(p);
  return n;
}

// ---------------------------------------------------------------------------------------------
// Audio preview: consecutive 1024-frame blocks of a 10-minute 48 kHz stereo WAV.

std::string preview_args(double seconds, std::uint64_t index) {
  // A minimal project with one audio element that spans the whole ten-minute file. Times are in
  // ticks of a millionth of a second, so 600 s is 600000000. The media time is cut to a whole
  // tick: block 1 starts at 300.02321995 s and is sent as 300023219.
  return R"({"args":{"project":{"metadata":{"id":"p","name":"P","duration":0,"createdAt":"","updatedAt":""},)"
         R"("scenes":[{"id":"s","name":"S","isMain":true,"createdAt":"","updatedAt":"","bookmarks":[],)"
         R"("tracks":{"overlay":[],"main":{"type":"video","id":"m","name":"Main","elements":[]},)"
         R"("audio":[{"type":"audio","id":"t","name":"A","muted":false,"elements":[{"type":"audio","id":"e","name":"long",)"
         R"("startTime":0,"duration":600000000,"sourceType":"upload","mediaId":"long"}]}]}}],"currentSceneId":"s",)"
         R"("settings":{"fps":{"numerator":30,"denominator":1},"canvasSize":{"width":64,"height":36},)"
         R"("background":{"type":"color","color":"#000000"}},"version":1},"mediaPaths":{"long":")" + wav48 +
         R"("},"mediaTimeTicks":)" + std::to_string(static_cast<long long>(seconds * 1e6)) +
         R"(,"frameIndex":)" + std::to_string(index) + "}}";
}

void BM_PreviewFirstBlock(benchmark::State& state) {
  for (auto _ : state) {
    // Clearing the cache in each iteration makes every block a first block, with nothing kept from
    // the one before.
    audio_analysis::clear_preview_cache();
    auto a = desktop::call_command(app().app, "audio_preview_frame", preview_args(300, 0));
    if (a.body.size() != 8224) state.SkipWithError(a.body.c_str());
  }
}
void BM_PreviewNextBlocks(benchmark::State& state) {
  // The block at 300 s is fetched outside the loop, so the timed ones follow on from a block
  // already served.
  benchmark::DoNotOptimize(desktop::call_command(app().app, "audio_preview_frame", preview_args(300, 0)));
  std::uint64_t k = 1;
  for (auto _ : state) {
    // Time and index advance together, as in playback. With the 200 iterations set below, the last
    // block starts near 304.6 s, well inside the file.
    auto a = desktop::call_command(app().app, "audio_preview_frame", preview_args(300 + k * kBlockSeconds, k));
    if (a.body.size() != 8224) state.SkipWithError(a.body.c_str());
    ++k;
  }
}
void BM_PreviewFfmpegPeer(benchmark::State& state) {
  std::uint64_t k = 1;
  for (auto _ : state) {
    const std::string t = std::to_string(300 + k * kBlockSeconds);
    // -ss stands before -i, so ffmpeg seeks in the input and does not decode the 300 s before it.
    // The 0.0232 s asked for is about 1,023 frames, just under one block.
    const std::size_t n = drain("ffmpeg -nostdin -hide_banner -loglevel error -ss " + t + " -t 0.0232 -i " + wav48 +
                                " -f f32le -ac 2 -ar 44100 -");
    if (n == 0) state.SkipWithError("ffmpeg wrote nothing");
    ++k;
  }
}

// ---------------------------------------------------------------------------------------------
// Keying from a file: a 1920 x 1080 H.264 clip at 10 times.

void BM_KeyFromFileCommand(benchmark::State& state) {
  for (auto _ : state)
    for (int i = 0; i < 10; ++i) {
      // The ten times run from 0.3 s to 8.4 s in steps of 0.9 s, inside the 10 s clip. The peer
      // uses the same formula, so a change here belongs there too.
      auto a = desktop::call_command(app().app, "cv_detect_background",
                                     R"({"args":{"mediaPath":")" + hd10 + R"(","seconds":)" + std::to_string(i * 0.9 + 0.3) + "}}");
      if (!a.ok()) state.SkipWithError(a.body.c_str());
    }
}
// Starts one ffmpeg per time, and each sends a full RGBA frame of 1920 x 1080 x 4 = 8,294,400
// bytes through the pipe.
void BM_KeyFromFileFfmpegPeer(benchmark::State& state) {
  for (auto _ : state)
    for (int i = 0; i < 10; ++i)
      benchmark::DoNotOptimize(drain("ffmpeg -nostdin -hide_banner -loglevel error -ss " + std::to_string(i * 0.9 + 0.3) +
                                     " -i " + hd10 + " -frames:v 1 -f rawvideo -pix_fmt rgba -"));
}

// ---------------------------------------------------------------------------------------------
// Subject crop: 8 frames of 1280 x 720.

struct CropFrames {
  // The same frames in two forms: raw bytes for the direct call, and JSON text for the command and
  // the parser.
  std::vector<std::uint8_t> pixels;
  std::string text;
};
const CropFrames& crop_frames() {
  static const CropFrames f = [] {
    CropFrames c;
    const std::size_t w = 1280, h = 720;
    c.pixels.resize(8 * w * h * 4);
    for (std::size_t k = 0; k < 8; ++k)
      for (std::size_t i = 0; i < w * h; ++i) {
        const std::size_t x = i % w;
        // Squares of 8 pixels alternate between bright and dark: in the top row x = 0 to 7 gives
        // 20 and x = 8 to 15 gives 230, and the order swaps 8 rows further down.
        const auto v = static_cast<std::uint8_t>((x / 8 + k * 16 + (i / w) / 8) % 2 ? 230 : 20);
        std::uint8_t* p = &c.pixels[(k * w * h + i) * 4];
        p[0] = v, p[1] = static_cast<std::uint8_t>(v / 2), p[2] = 60, p[3] = 255;
      }
    // A byte takes at most three digits and a comma, so four characters per value hold the numbers
    // without the string having to grow.
    c.text.reserve(c.pixels.size() * 4);
    c.text = R"({"args":{"frames":[)";
    for (std::size_t k = 0; k < 8; ++k) {
      c.text += k ? ",{\"rgba\":[" : "{\"rgba\":[";
      for (std::size_t i = 0; i < w * h * 4; ++i) {
        if (i) c.text += ',';
        c.text += std::to_string(c.pixels[k * w * h * 4 + i]);
      }
      c.text += "],\"width\":1280,\"height\":720,\"seconds\":" + std::to_string(k) + "}";
    }
    c.text += R"(],"targetAspect":"9:16"}})";
    return c;
  }();
  return f;
}
void BM_SubjectCropCommand(benchmark::State& state) {
  const auto& f = crop_frames();
  for (auto _ : state) {
    auto a = desktop::call_command(app().app, "cv_infer_subject_crop", f.text);
    if (!a.ok()) state.SkipWithError(a.body.c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.text.size()));
}
// Runs the crop on the raw pixels, without JSON or the command table, so the gap to the command's
// time shows what the transfer costs.
void BM_SubjectCropOnly(benchmark::State& state) {
  const auto& f = crop_frames();
  for (auto _ : state) benchmark::DoNotOptimize(cv_analysis::infer_subject_crop(f.pixels, 1280, 720, 8, "9:16"));
}
void BM_SubjectCropNlohmannParse(benchmark::State& state) {
  const auto& f = crop_frames();
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(f.text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.text.size()));
}

// ---------------------------------------------------------------------------------------------
// Multicam: two 60 s recordings.

void BM_MulticamCommand(benchmark::State& state) {
  for (auto _ : state) {
    auto a = desktop::call_command(app().app, "multicam_sync_offsets",
                                   R"({"args":{"mediaPaths":[")" + rec_a + R"(",")" + rec_b + R"("]}})");
    // The exact text is compared, so the number format counts as well as the value. The second
    // recording has its noise one second later, hence 1.0.
    if (a.body != R"({"offsetsSeconds":[0.0,1.0]})") state.SkipWithError(a.body.c_str());
  }
}
void BM_MulticamFfmpegPeer(benchmark::State& state) {
  for (auto _ : state)
    for (const auto* f : {&rec_a, &rec_b})
      benchmark::DoNotOptimize(drain("ffmpeg -nostdin -hide_banner -loglevel error -i " + *f + " -f f32le -"));
}

}  // namespace

BENCHMARK(BM_PreviewFirstBlock)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PreviewNextBlocks)->Unit(benchmark::kMillisecond)->Iterations(200);
// The peers work in child processes, whose CPU time is not counted here; compare the wall time
// column.
BENCHMARK(BM_PreviewFfmpegPeer)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_KeyFromFileCommand)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_KeyFromFileFfmpegPeer)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SubjectCropCommand)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SubjectCropOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SubjectCropNlohmannParse)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_MulticamCommand)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MulticamFfmpegPeer)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
  // Must come before the benchmarks run, since the paths are empty strings until then.
  generate();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(g_dir, ec);
  return 0;
}
