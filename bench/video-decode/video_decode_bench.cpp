// Probing, video frames, audio decoding and waveforms against ffmpeg and ffprobe doing the
// same work, measured in the same run. The media are generated at start-up into a temporary
// directory (lavfi sources).
//
// video-decode-bench --rss FILE prints the peak resident memory of decode_audio on FILE next to
// the size of its mono result (run in a fresh process so the peak is the decode's own).
#include <sys/resource.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "video-decode/frames.h"
#include "video-decode/probe.h"
#include "audio-decode/audio.h"
#include "audio-decode/waveform.h"
#include "process/process.h"

#include "../support/cpu_time.h"

namespace fs = std::filesystem;

namespace {

fs::path g_dir;
std::string clip, aac60, flac60;
std::vector<std::string> layers;  // the three clips of the preview's composition

// Runs a tool and reads its standard output whole (dropped); the peer of each benchmark.
std::size_t run_tool(const std::string& program, std::vector<std::string> args) {
  process::SpawnOptions o;
  o.program = program;
  o.args = std::move(args);
  o.out = process::Stdio::Pipe;
  int err = 0;
  auto child = process::Child::spawn(o, err);
  if (!child) return 0;
  std::size_t total = 0;
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(child->stdout_fd(), buf, sizeof buf);
    if (n <= 0) break;
    total += static_cast<std::size_t>(n);
  }
  child->wait(err);
  return total;
}

void generate(const std::vector<std::string>& args) {
  std::vector<std::string> a = {"-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
  a.insert(a.end(), args.begin(), args.end());
  process::SpawnOptions o;
  o.program = "ffmpeg";
  o.args = a;
  int err = 0;
  auto r = process::run_captured(o, err);
  if (!r || !r->status.success()) {
    std::cerr << "cannot generate bench media\n";
    std::exit(1);
  }
}

void make_media() {
  char tmpl[] = "/tmp/vornelo-bench-XXXXXX";
  g_dir = ::mkdtemp(tmpl);
  clip = (g_dir / "clip1080.mp4").string();
  aac60 = (g_dir / "stereo60.mp4").string();
  flac60 = (g_dir / "stereo60.flac").string();
  generate({"-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30:d=4", "-c:v", "libx264", "-pix_fmt", "yuv420p", clip});
  const char* sources[] = {"testsrc2=s=1920x1080:r=30:d=3", "testsrc2=s=1920x1080:r=30:d=3,hue=h=120",
                           "testsrc2=s=1920x1080:r=30:d=3,negate"};
  for (int i = 0; i < 3; ++i) {
    layers.push_back((g_dir / ("layer" + std::to_string(i) + ".mp4")).string());
    generate({"-f", "lavfi", "-i", sources[i], "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
              layers.back()});
  }
  const std::string stereo =
      "aevalsrc=exprs='0.4*sin(2*PI*220*t)*abs(sin(3*t))|0.4*sin(2*PI*330*t)*abs(cos(2*t))':s=48000:d=60";
  generate({"-f", "lavfi", "-i", stereo, "-c:a", "aac", "-b:a", "160k", aac60});
  generate({"-f", "lavfi", "-i", stereo, "-c:a", "flac", flac60});
}

// Probing.
void BM_probe_media(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(video_decode::probe_media(clip));
}
void BM_ffprobe_peer(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(run_tool("ffprobe", video_decode::ffprobe_args(clip)));
}

std::string fifty_stream_report() {
  std::string r = R"({"streams":[)";
  for (int i = 0; i < 50; ++i) {
    if (i) r += ",";
    r += R"({"index":)" + std::to_string(i) + R"(,"codec_name":"h264","codec_type":")" + (i < 49 ? "audio" : "video") +
         R"(","width":1920,"height":1080,"r_frame_rate":"30000/1001","avg_frame_rate":"30000/1001",)"
         R"("disposition":{"default":1,"dub":0,"original":0},"tags":{"language":"und","handler_name":"Handler"},)"
         R"("side_data_list":[{"side_data_type":"Display Matrix","rotation":0}]})";
  }
  return r + R"(],"format":{"filename":"x.mp4","nb_streams":50,"duration":"12.345000","tags":{"a":"b"}}})";
}
void BM_parse_ffprobe_output_50_streams(benchmark::State& s) {
  const std::string report = fifty_stream_report();
  for (auto _ : s) benchmark::DoNotOptimize(video_decode::parse_ffprobe_output(report));
  s.SetItemsProcessed(s.iterations());
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * report.size()));
}

// Frame streams: every frame (or every second frame) of the clip in order, from a cold pool.
void frames_in_order(benchmark::State& s, int step) {
  const int frames = 120;
  for (auto _ : s) {
    video_decode::reset_media_caches();
    for (int n = 0; n < frames; n += step) {
      auto f = video_decode::read_video_frame_at(clip, n / 30.0);
      if (!f) {
        s.SkipWithError(f.error().c_str());
        return;
      }
      benchmark::DoNotOptimize(f->rgba.data());
    }
  }
  s.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(s.iterations() * (frames / step)),
                                                  benchmark::Counter::kIsRate);
}
void BM_read_video_frame_at_sequential(benchmark::State& s) { frames_in_order(s, 1); }
void BM_read_video_frame_at_every_second(benchmark::State& s) { frames_in_order(s, 2); }
void BM_ffmpeg_rawvideo_peer(benchmark::State& s) {
  for (auto _ : s)
    benchmark::DoNotOptimize(run_tool("ffmpeg", {"-hide_banner", "-loglevel", "error", "-i", clip, "-f", "rawvideo",
                                                 "-pix_fmt", "rgba", "pipe:1"}));
  s.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(s.iterations() * 120), benchmark::Counter::kIsRate);
}

std::vector<double> scrub_times() {
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> frame(0, 119);
  std::vector<double> t;
  for (int i = 0; i < 30; ++i) t.push_back(frame(rng) / 30.0);
  return t;
}
void BM_read_video_frame_at_scrub30(benchmark::State& s) {
  auto times = scrub_times();
  bench_support::CpuTimer cpu;
  for (auto _ : s) {
    video_decode::reset_media_caches();
    for (double t : times) benchmark::DoNotOptimize(video_decode::read_video_frame_at(clip, t));
  }
  bench_support::report_cpu(s, cpu);
  s.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(s.iterations() * 30), benchmark::Counter::kIsRate);
}
// ffmpeg seeks once per run, so each seek is a run of its own; ours opens the file once for the
// thirty seeks. All runs but one have their start-up (the program, opening and probing the file:
// a run that decodes no frame) taken off, wall and CPU alike, so both sides open the file once.
void BM_ffmpeg_scrub30_peer(benchmark::State& s) {
  auto times = scrub_times();
  auto seek_run = [](const std::string& at, const char* frames) {
    return run_tool("ffmpeg", {"-hide_banner", "-loglevel", "error", "-ss", at, "-i", clip, "-frames:v", frames, "-f",
                               "rawvideo", "-pix_fmt", "rgba", "pipe:1"});
  };
  double cpu = 0;
  for (auto _ : s) {
    bench_support::CpuTimer start(true);
    benchmark::DoNotOptimize(seek_run("0", "0"));
    const double start_wall = start.wall(), start_cpu = start.cpu();
    bench_support::CpuTimer all(true);
    for (double t : times) {
      auto n = static_cast<std::int64_t>(t * 30 + 0.5);
      benchmark::DoNotOptimize(seek_run(video_decode::seek_text(n, 30), "1"));
    }
    const double others = static_cast<double>(times.size() - 1);
    s.SetIterationTime(std::max(all.wall() - others * start_wall, 1e-9));
    cpu += std::max(all.cpu() - others * start_cpu, 0.0);
  }
  s.counters["cpu_ms"] = cpu * 1000 / static_cast<double>(s.iterations());
  s.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(s.iterations() * 30), benchmark::Counter::kIsRate);
}

// The decoding side of the preview's composition: three 1080p H.264 clips, each frame of each
// fitted into a 640 x 360 monitor, the three decoded at the same time as the renderer asks for
// them (a thread per layer and frame), every frame in order; against ffmpeg decoding and scaling
// the same three clips in one run.
void BM_three_layers_640x360_in_order(benchmark::State& s) {
  const video_decode::FrameFit monitor{640, 360};
  for (auto _ : s) {
    video_decode::reset_media_caches();
    for (const auto& l : layers) benchmark::DoNotOptimize(video_decode::open_video_source(l));
    const auto t0 = std::chrono::steady_clock::now();
    for (int n = 0; n < 90; ++n) {
      std::vector<std::future<bool>> got;
      for (const auto& l : layers)
        got.push_back(std::async(std::launch::async, [&l, n, monitor] {
          return video_decode::shared_video_frame_at(l, n / 30.0, monitor).ok();
        }));
      for (auto& g : got)
        if (!g.get()) {
          s.SkipWithError("a frame failed");
          return;
        }
    }
    s.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / 90);
  }
}
void BM_ffmpeg_three_layers_640x360_peer(benchmark::State& s) {
  for (auto _ : s) {
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
    for (const auto& l : layers) args.insert(args.end(), {"-i", l});
    args.insert(args.end(), {"-filter_complex",
                             "[0:v]scale=640:360:flags=area+accurate_rnd+full_chroma_int,format=rgba[a];"
                             "[1:v]scale=640:360:flags=area+accurate_rnd+full_chroma_int,format=rgba[b];"
                             "[2:v]scale=640:360:flags=area+accurate_rnd+full_chroma_int,format=rgba[c]",
                             "-map", "[a]", "-f", "rawvideo", "pipe:1", "-map", "[b]", "-f", "rawvideo", "/dev/null",
                             "-map", "[c]", "-f", "rawvideo", "/dev/null"});
    benchmark::DoNotOptimize(run_tool("ffmpeg", args));
    s.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / 90);
  }
}
// Seeks anywhere in those clips at the monitor's size, the three layers at once.
void BM_three_layers_640x360_seek(benchmark::State& s) {
  const video_decode::FrameFit monitor{640, 360};
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> pick(0, 89);
  for (auto _ : s) {
    video_decode::reset_media_caches();
    for (const auto& l : layers) benchmark::DoNotOptimize(video_decode::shared_video_frame_at(l, 0, monitor));
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) {
      const int n = pick(rng);
      std::vector<std::future<bool>> got;
      for (const auto& l : layers)
        got.push_back(std::async(std::launch::async, [&l, n, monitor] {
          return video_decode::shared_video_frame_at(l, n / 30.0, monitor).ok();
        }));
      for (auto& g : got) benchmark::DoNotOptimize(g.get());
    }
    s.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / 20);
  }
}

// Audio.
void decode(benchmark::State& s, const std::string& path) {
  for (auto _ : s) {
    auto a = audio_decode::decode_audio(path);
    if (!a) {
      s.SkipWithError(a.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(a->samples.data());
  }
}
void ffmpeg_f32(benchmark::State& s, const std::string& path) {
  for (auto _ : s)
    benchmark::DoNotOptimize(
        run_tool("ffmpeg", {"-hide_banner", "-loglevel", "error", "-i", path, "-f", "f32le", "-ac", "1", "pipe:1"}));
}
void BM_decode_audio_aac60(benchmark::State& s) { decode(s, aac60); }
void BM_ffmpeg_f32le_aac60_peer(benchmark::State& s) { ffmpeg_f32(s, aac60); }
void BM_decode_audio_flac60(benchmark::State& s) { decode(s, flac60); }
void BM_ffmpeg_f32le_flac60_peer(benchmark::State& s) { ffmpeg_f32(s, flac60); }

// Waveforms.
// Ours and its like: decoding the file and reducing it to a thousand columns of peaks
// (showwavespic draws the same columns; full statistics per block would be another job).
void BM_decode_audio_and_waveform_aac60(benchmark::State& s) {
  bench_support::CpuTimer cpu;
  for (auto _ : s) {
    auto a = audio_decode::decode_audio(aac60);
    auto w = audio_decode::compute_waveform(a->samples, a->samples.size(), static_cast<std::uint32_t>(a->sample_rate), 1000);
    benchmark::DoNotOptimize(w.peaks.data());
  }
  bench_support::report_cpu(s, cpu);
}
// Start-up taken off as ours has none: a run that opens and probes the file and decodes nothing.
void BM_ffmpeg_showwavespic_peer(benchmark::State& s) {
  std::string out = (g_dir / "wave.png").string();
  double cpu = 0;
  for (auto _ : s) {
    bench_support::CpuTimer start(true);
    benchmark::DoNotOptimize(run_tool(
        "ffmpeg", {"-hide_banner", "-loglevel", "error", "-i", aac60, "-frames:a", "0", "-f", "null", "-"}));
    const double start_wall = start.wall(), start_cpu = start.cpu();
    bench_support::CpuTimer all(true);
    benchmark::DoNotOptimize(run_tool("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-i", aac60,
                                                 "-filter_complex", "showwavespic=s=1000x200", "-frames:v", "1", out}));
    s.SetIterationTime(std::max(all.wall() - start_wall, 1e-9));
    cpu += std::max(all.cpu() - start_cpu, 0.0);
  }
  s.counters["cpu_ms"] = cpu * 1000 / static_cast<double>(s.iterations());
}

int rss_mode(const char* path) {
  auto a = audio_decode::decode_audio(path);
  if (!a) {
    std::cerr << a.error() << "\n";
    return 1;
  }
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  double mono = static_cast<double>(a->samples.size() * sizeof(float)) / (1024 * 1024);
  double peak = static_cast<double>(ru.ru_maxrss) / 1024;
  std::printf("mono result %.1f MiB, peak resident %.1f MiB, ratio %.2f\n", mono, peak, peak / mono);
  return 0;
}

}  // namespace

BENCHMARK(BM_probe_media)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(BM_ffprobe_peer)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(BM_parse_ffprobe_output_50_streams)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_read_video_frame_at_sequential)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_read_video_frame_at_every_second)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ffmpeg_rawvideo_peer)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_read_video_frame_at_scrub30)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_ffmpeg_scrub30_peer)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();
BENCHMARK(BM_three_layers_640x360_in_order)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_ffmpeg_three_layers_640x360_peer)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_three_layers_640x360_seek)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();
BENCHMARK(BM_decode_audio_aac60)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ffmpeg_f32le_aac60_peer)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_decode_audio_flac60)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ffmpeg_f32le_flac60_peer)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_decode_audio_and_waveform_aac60)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ffmpeg_showwavespic_peer)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

int main(int argc, char** argv) {
  process::ignore_sigpipe();
  if (argc == 3 && std::string(argv[1]) == "--rss") return rss_mode(argv[2]);
  make_media();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(g_dir, ec);
  return 0;
}
