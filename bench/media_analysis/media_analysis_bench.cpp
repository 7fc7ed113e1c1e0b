// Media analysis against ffmpeg's own filters doing the same work, measured in the same run:
// silence (silencedetect), scene cuts (scdet and the scene score), the frame transfer of
// cv_detect_scene_changes (nlohmann::json::parse of the same text) and the vision sampling of
// smart_autocut_ranges (ffmpeg extracting the same scaled frames). The media are generated at
// start-up (lavfi) into a temporary directory; the agreement with the peers is printed first.
//
// media-analysis-bench --rss-frames prints the peak resident memory of one 48-frame call;
// media-analysis-bench --rss-silence FILE that of audio_detect_silence on FILE.
#include <sys/resource.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "audio-analysis/silence_detection.h"
#include "commands/analysis_commands.h"
#include "cv-analysis/image_resize.h"
#include "cv-analysis/scene_detection.h"
#include "desktop/env.h"
#include "desktop/headless.h"
#include "video-decode/frames.h"
#include "audio-decode/audio.h"
#include "media-library/base64.h"

namespace fs = std::filesystem;

namespace {

// Times silence detection, scene cuts, frame transfer and vision sampling beside ffmpeg filters or
// nlohmann::json. A normal run goes through generate(), which makes the media and fills the
// globals below, then print_agreement(), which compares the results with ffmpeg's and with the
// known answers, and then the benchmarks. The two memory flags return before media are made: peak
// memory does not fall again within a process, so that figure needs a process that has done little
// else. The app is created on first use inside g_dir, which therefore has to be set earlier.
fs::path g_dir;
std::string wav10, cuts60, hd100;
// Silent stretches of the 10-minute file: 1 s at every 60 s mark from 30 s on.
std::vector<std::pair<double, double>> kSilences;

int sh(const std::string& cmd) { return std::system(cmd.c_str()); }
// A file that cannot be opened gives an empty string, which the log readers below turn into an
// empty list.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
const std::string kFf = "ffmpeg -nostdin -hide_banner -loglevel error -y ";

void generate() {
  std::string tmpl = (fs::path("/tmp") / "vornelo-analysis-bench-XXXXXX").string();
  g_dir = ::mkdtemp(tmpl.data());
  wav10 = (g_dir / "tone10.wav").string();
  cuts60 = (g_dir / "cuts60.mp4").string();
  hd100 = (g_dir / "hd100.mp4").string();
  std::string enable;
  for (int k = 0; k < 10; ++k) {
    // The stretches are 30 to 31 s, 90 to 91 s and so on up to 570 to 571 s. The same numbers go
    // to kSilences and to the filter, so the known answer cannot drift from the file.
    const double a = 30 + 60.0 * k, b = a + 1;
    kSilences.push_back({a, b});
    // The between() terms are added up, so the sum is non-zero inside one of the stretches, and
    // there the volume is set to 0.
    enable += (k ? "+" : "") + ("between(t," + std::to_string(a) + "," + std::to_string(b) + ")");
  }
  sh(kFf + "-f lavfi -i \"sine=frequency=440:sample_rate=48000:duration=600\" -af \"volume=enable='" + enable +
     "':volume=0\" -ac 1 -c:a pcm_s16le " + wav10);
  // Twelve 5 s segments of strongly different colours with a moving test pattern on top.
  const char* colours[] = {"black", "white", "blue", "yellow", "red", "white", "black", "yellow", "blue", "white", "red", "yellow"};
  std::string inputs, chain;
  for (int k = 0; k < 12; ++k) {
    inputs += "-f lavfi -i \"color=c=" + std::string(colours[k]) + ":s=1280x720:r=25:d=5\" ";
    // Collects the labels [0:v] to [11:v] for the concat filter. The test pattern is added after
    // them as input 12, and n=12 below must match, so the number of colours is fixed in several
    // places.
    chain += "[" + std::to_string(k) + ":v]";
  }
  // The pattern moves right at 80 pixels a second and jumps back after 12.5 s. Its left edge stays
  // below 1,000, so with its 256 pixels of width it remains inside the 1,280 pixel frame. The
  // motion gives the detectors change that is not a cut.
  sh(kFf + inputs + "-f lavfi -i \"testsrc2=s=256x144:r=25:d=60\" -filter_complex \"" + chain +
     "concat=n=12:v=1:a=0[bg];[bg][12:v]overlay=x='mod(t*80,1000)':y=60[v]\" -map \"[v]\" -c:v libx264 -preset veryfast "
     "-pix_fmt yuv420p " + cuts60);
  sh(kFf + "-f lavfi -i \"testsrc2=s=1920x1080:r=25:d=100\" -c:v libx264 -preset ultrafast -pix_fmt yuv420p " + hd100);
}

// ---------------------------------------------------------------------------------------------
// Silence.

std::vector<std::pair<double, double>> ffmpeg_silences(const std::string& file) {
  const fs::path log = g_dir / "silencedetect.txt";
  // The filter reports through ffmpeg's log on standard error, so that stream is redirected and
  // the log level is not lowered here, as it is in the timed runs.
  sh("ffmpeg -nostdin -hide_banner -i " + file + " -af silencedetect=n=-30dB:d=0.35 -f null - 2> " + log.string());
  std::vector<std::pair<double, double>> out;
  const std::string text = slurp(log);
  std::regex start_re("silence_start: ([0-9.]+)"), end_re("silence_end: ([0-9.]+)");
  // Starts are collected first with NAN as their end, then the ends are filled in by position. A
  // start without an end keeps NAN, and since a comparison with NAN is false, print_agreement()
  // then says NO.
  for (auto it = std::sregex_iterator(text.begin(), text.end(), start_re); it != std::sregex_iterator(); ++it)
    out.push_back({std::stod((*it)[1]), NAN});
  std::size_t i = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), end_re); it != std::sregex_iterator(); ++it, ++i)
    if (i < out.size()) out[i].second = std::stod((*it)[1]);
  return out;
}

void BM_SilenceCommand(benchmark::State& state) {
  desktop::AudioDetectSilenceArgs a;
  a.audioPath = wav10;
  for (auto _ : state) benchmark::DoNotOptimize(desktop::run_audio_detect_silence(a, desktop::analysis_media()));
}
void BM_SilenceFfmpegSilencedetect(benchmark::State& state) {
  for (auto _ : state)
    sh("ffmpeg -nostdin -hide_banner -loglevel error -i " + wav10 + " -af silencedetect=n=-30dB:d=0.35 -f null -");
}
void BM_DetectSilenceOnly(benchmark::State& state) {
  // Decoding is done before the loop, so the time is that of the detection alone, and the item
  // rate is samples per second.
  auto audio = audio_decode::decode_audio(wav10);
  for (auto _ : state)
    benchmark::DoNotOptimize(audio_analysis::detect_silence(audio->samples, audio->sample_rate,
                                                            audio_analysis::SilenceParams::defaults(), audio->duration_secs));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * audio->samples.size()));
}

// ---------------------------------------------------------------------------------------------
// Scene cuts: the back end's road at 4 samples per second, 160 pixels wide.

std::vector<cv_analysis::SceneCut> backend_scene_cuts(const std::string& file) {
  auto info = video_decode::open_video_source(file);
  if (!info) return {};
  std::vector<double> times;
  // Four times a second from 0 up to, but not including, the duration: a 60 s clip gives 240
  // times, the last at 59.75 s.
  for (int k = 0; k * 0.25 < info->duration; ++k) times.push_back(k * 0.25);
  std::vector<std::uint8_t> pixels;
  std::size_t got = 0;
  cv_analysis::FrameSize size{};
  // One decoding pass; each frame is brought down as it arrives, so only one is held at full size.
  video_decode::read_video_frames_at(file, times, [&](std::size_t i, json::Result<video_decode::VideoFrame> f) {
    // Frames are taken in unbroken order. If frame 5 cannot be read, got stays at 5 and the later
    // ones are refused too, so the pixels stay in step with the front of the time list.
    if (!f || i != got) return;
    // The height follows the clip's shape: 1280 x 720 becomes 160 x 90, or 57,600 bytes of RGBA a
    // frame.
    size = {160, static_cast<std::uint32_t>(std::lround(160.0 * f->height / f->width))};
    auto small = cv_analysis::resize_triangle({f->rgba.data(), f->rgba.size()}, f->width, f->height, size.width, size.height);
    pixels.insert(pixels.end(), small.begin(), small.end());
    ++got;
  });
  // Drops the times that have no frame, so that pixels and times describe the same number of
  // frames.
  times.resize(got);
  return cv_analysis::detect_scene_changes(pixels, size.width, size.height, times, 0.42, 0.72, 1.2);
}

std::vector<double> scdet_times(const std::string& file) {
  const fs::path log = g_dir / "scdet.txt";
  // As with silencedetect, the times are read from the log, so the log level stays at its default
  // here.
  sh("ffmpeg -nostdin -hide_banner -i " + file + " -vf scdet=threshold=10 -f null - 2> " + log.string());
  std::vector<double> out;
  const std::string text = slurp(log);
  std::regex re("lavfi\\.scd\\.time: ([0-9.]+)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
    out.push_back(std::stod((*it)[1]));
  return out;
}

void BM_SceneCutsBackend(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(backend_scene_cuts(cuts60));
}
void BM_SceneCutsFfmpegScdet(benchmark::State& state) {
  for (auto _ : state) sh("ffmpeg -nostdin -hide_banner -loglevel error -i " + cuts60 + " -vf scdet=threshold=10 -f null -");
}
void BM_SceneCutsFfmpegSelectScene(benchmark::State& state) {
  for (auto _ : state)
    sh("ffmpeg -nostdin -hide_banner -loglevel error -i " + cuts60 + " -vf \"select='gt(scene,0.3)',showinfo\" -f null -");
}

// ---------------------------------------------------------------------------------------------
// Frame transfer: 48 frames of 320 × 180 as JSON through the command table.

std::string frames_json() {
  std::string s = R"({"args":{"frames":[)";
  for (int k = 0; k < 48; ++k) {
    s += k ? ",{" : "{";
    s += R"("rgba":[)";
    // 230,400 numbers a frame and 11,059,200 over the 48 frames, which makes the text large enough
    // for parsing to weigh in the result.
    for (int i = 0; i < 320 * 180 * 4; ++i) {
      if (i) s += ',';
      // The mask keeps the value a byte and varies the digit count: in frame 0, i = 36 gives 252
      // and i = 37 gives 259 & 255 = 3.
      s += std::to_string((i * 7 + k * 31) & 255);
    }
    s += R"(],"width":320,"height":180,"seconds":)" + std::to_string(k * 1.5) + "}";
  }
  return s + "]}}";
}

desktop::HeadlessApp& app() {
  static desktop::HeadlessApp h = [] {
    // g_dir must be set by now; main sees to that through generate(), or directly for
    // --rss-frames.
    fs::create_directories(g_dir / "home");
    desktop::Env env = desktop::Env::from_process();
    env.vars["HOME"] = (g_dir / "home").string();
    auto a = desktop::make_headless_app(env);
    desktop::setup_headless(a.app);
    return a;
  }();
  return h;
}

void BM_FrameTransferCommand(benchmark::State& state) {
  // The text is built before the loop, so its cost is not in the measured time.
  const std::string text = frames_json();
  for (auto _ : state) benchmark::DoNotOptimize(desktop::call_command(app().app, "cv_detect_scene_changes", text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
void BM_FrameTransferNlohmannParse(benchmark::State& state) {
  const std::string text = frames_json();
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The interface's road: ffmpeg sampling 4 frames per second at 160 pixels wide through
// execute_ffmpeg into a reserved temporary file, read back with read_temp_media (base64), and
// the frames sent to cv_detect_scene_changes as JSON, each step through the command table.
std::size_t interface_scene_cuts(const std::string& file) {
  auto& a = app().app;
  // An empty byte list reserves a file with the wanted extension; the reply is its path as a JSON
  // string, hence the parse below.
  auto tmp = desktop::call_command(a, "write_temp_media", R"({"bytes":[],"ext":"rgba"})");
  if (!tmp.ok()) return 0;
  const std::string path = nlohmann::json::parse(tmp.body).get<std::string>();
  // -2 lets ffmpeg pick an even height that keeps the shape, so the 1280 x 720 clip comes out at
  // 160 x 90. The quotes protect paths with spaces, but not ones with an apostrophe.
  nlohmann::json cmd = {{"payload", {{"command", "ffmpeg -y -nostdin -i '" + file + "' -an -vf fps=4,scale=160:-2 -f rawvideo -pix_fmt rgba '" + path + "'"}}}};
  auto run = desktop::call_command(a, "execute_ffmpeg", cmd.dump());
  if (!run.ok()) return 0;
  auto back = desktop::call_command(a, "read_temp_media", nlohmann::json({{"path", path}}).dump());
  // Removed before the reply is checked, so the file goes away whether or not it could be read.
  fs::remove(path);
  if (!back.ok()) return 0;
  auto decoded = media_library::base64_decode(nlohmann::json::parse(back.body)["data"].get<std::string>());
  if (!decoded) return 0;
  const std::string& bytes = *decoded;
  // Bytes in one 160 x 90 RGBA frame. Raw video has no headers, so this fixed size is the sole
  // means of telling frames apart, and the function fits 16:9 clips.
  const std::size_t per = 160 * 90 * 4;
  std::string text = R"({"args":{"frames":[)";
  // Takes whole frames and leaves out a partial one at the end.
  for (std::size_t k = 0; (k + 1) * per <= bytes.size(); ++k) {
    text += k ? ",{\"rgba\":[" : "{\"rgba\":[";
    for (std::size_t i = 0; i < per; ++i) {
      if (i) text += ',';
      // Where char is signed, a byte such as 0xF0 would be written as -16 instead of 240 without
      // this cast.
      text += std::to_string(static_cast<unsigned char>(bytes[k * per + i]));
    }
    text += R"(],"width":160,"height":90,"seconds":)" + std::to_string(k * 0.25) + "}";
  }
  text += "]}}";
  auto cuts = desktop::call_command(a, "cv_detect_scene_changes", text);
  // Failures along the way give 0 as well, so the caller's check against the known number of cuts
  // catches them.
  return cuts.ok() ? nlohmann::json::parse(cuts.body).size() : 0;
}

void BM_SceneCutsInterfaceRoad(benchmark::State& state) {
  // Twelve segments meet at 11 joints.
  for (auto _ : state)
    if (interface_scene_cuts(cuts60) != 11) state.SkipWithError("the interface's road did not find the 11 cuts");
}

// ---------------------------------------------------------------------------------------------
// Vision sampling: 48 reads of a 100 s 1920 × 1080 clip scaled to 320 × 180.

void BM_VisionSamplingCommand(benchmark::State& state) {
  desktop::SmartAutocutRangesArgs a;
  a.mode = "vision";
  a.videoPath = hd100;
  for (auto _ : state) {
    // Clears what earlier iterations left in the media caches, so that each one pays for its own
    // decoding.
    video_decode::reset_media_caches();
    benchmark::DoNotOptimize(desktop::run_smart_autocut_ranges(a, desktop::analysis_media()));
  }
}
// One frame per 1.5 s, stopped after 48, so ffmpeg covers about the first 72 s of the clip.
void BM_VisionSamplingFfmpeg(benchmark::State& state) {
  for (auto _ : state)
    sh("ffmpeg -nostdin -hide_banner -loglevel error -i " + hd100 +
       " -vf fps=1/1.5,scale=320:-1 -frames:v 48 -f rawvideo -pix_fmt rgba -y /dev/null");
}

long peak_rss_kib() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  // The highest resident size so far, which Linux gives in KiB. It does not go down when memory is
  // released.
  return u.ru_maxrss;
}

void print_agreement() {
  auto audio = audio_decode::decode_audio(wav10);
  desktop::AudioDetectSilenceArgs a;
  a.audioPath = wav10;
  auto ours = desktop::run_audio_detect_silence(a, desktop::analysis_media());
  auto theirs = ffmpeg_silences(wav10);
  // About 0.043 s plus 0.05 s, so 0.093 s of slack at each end of a range.
  const double tol = 2048.0 / 48000 + 0.05;
  // Equal counts are required first, which keeps the indexing of both lists in range in the loop
  // below.
  bool ok = ours && ours->size() == kSilences.size() && theirs.size() == kSilences.size();
  for (std::size_t i = 0; ok && i < ours->size(); ++i)
    ok = std::fabs((*ours)[i].start - theirs[i].first) <= tol && std::fabs((*ours)[i].end - theirs[i].second) <= tol;
  std::cerr << "silence: ours " << (ours ? ours->size() : 0) << " ranges, silencedetect " << theirs.size()
            << ", known " << kSilences.size() << "; within " << tol << " s: " << (ok ? "yes" : "NO") << "\n";

  auto cuts = backend_scene_cuts(cuts60);
  auto sc = scdet_times(cuts60);
  std::size_t found_ours = 0, found_scdet = 0, extra = 0, close = 0;
  // The known cuts lie at 5, 10 and so on up to 55 s.
  for (int k = 1; k < 12; ++k) {
    const double t = 5.0 * k;
    bool o = false, s = false;
    // Our allowance is one sampling step of 0.25 s; scdet sees the full 25 fps, so it gets 0.05 s,
    // a little over one frame.
    for (auto& c : cuts) o |= std::fabs(c.seconds - t) <= 0.25;
    for (double x : sc) s |= std::fabs(x - t) <= 0.05;
    // Counts a known cut as close when one of ours and one of scdet's both match it and also lie
    // within 0.25 s of each other. With 10.25 and 9.96 around the cut at 10 s both are found, but
    // they are 0.29 s apart and not close.
    for (auto& c : cuts)
      for (double x : sc)
        if (std::fabs(c.seconds - t) <= 0.25 && std::fabs(x - t) <= 0.05 && std::fabs(c.seconds - x) <= 0.25) {
          ++close;
          // Leaves both loops at once, so a known cut adds at most one to close.
          goto next;
        }
  next:
    found_ours += o;
    found_scdet += s;
  }
  for (auto& c : cuts) {
    bool known = false;
    for (int k = 1; k < 12; ++k) known |= std::fabs(c.seconds - 5.0 * k) <= 0.25;
    // Cuts of ours that lie near none of the known ones, which is to say false alarms.
    extra += !known;
  }
  std::cerr << "scene cuts: 11 known; ours found " << found_ours << " (" << cuts.size() << " in all, " << extra
            << " other), scdet found " << found_scdet << " (" << sc.size() << " in all); ours within 0.25 s of scdet: "
            << close << "\n";
}

}  // namespace

// For the ffmpeg rows the wall time column is the one to compare, since the work of the child
// processes is not in this process's CPU time.
BENCHMARK(BM_SilenceCommand)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SilenceFfmpegSilencedetect)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DetectSilenceOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneCutsBackend)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SceneCutsFfmpegScdet)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SceneCutsFfmpegSelectScene)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SceneCutsInterfaceRoad)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FrameTransferCommand)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FrameTransferNlohmannParse)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_VisionSamplingCommand)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_VisionSamplingFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--rss-frames") {
    g_dir = fs::temp_directory_path();
    const std::string text = frames_json();
    // Taken after the text is built, so the rise printed below comes from making the app and from
    // the call, not from the text.
    const long before = peak_rss_kib();
    auto a = desktop::call_command(app().app, "cv_detect_scene_changes", text);
    std::cout << "json text " << text.size() / 1024 << " KiB; peak RSS before the call " << before
              << " KiB, after " << peak_rss_kib() << " KiB (" << (a.ok() ? "ok" : a.body) << ")\n";
    return 0;
  }
  if (argc == 3 && std::string(argv[1]) == "--rss-silence") {
    desktop::AudioDetectSilenceArgs a;
    a.audioPath = argv[2];
    // Calls the function directly, without app(), so the app's own memory is not in the figure.
    auto r = desktop::run_audio_detect_silence(a, desktop::analysis_media());
    std::cout << "ranges " << (r ? r->size() : 0) << "; peak RSS " << peak_rss_kib() << " KiB\n";
    return 0;
  }
  generate();
  // Goes to standard error, apart from the benchmark table, and runs before the timing starts.
  print_agreement();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // With an error_code a failed clean-up does not throw and the program still ends with 0.
  std::error_code ec;
  fs::remove_all(g_dir, ec);
  return 0;
}
