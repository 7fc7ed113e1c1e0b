// The audio jobs against their peers, in the same run: the voice changer and a four-stem mix
// through the job body against the bare ffmpeg command line; cancel latency of a separation and
// of an ffmpeg job; the progress forwarder against a plain line-reading loop over the same pipe.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "audio-ml/jobs.h"
#include "process/process.h"
#include "../support/run_support.h"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The directory is made on the first call and then shared by the benchmarks in this process. The
// pid in its name keeps two runs at the same time apart.
const fs::path& work() {
  static fs::path d = [] {
    fs::path p = fs::temp_directory_path() / ("audio-ml-bench-" + std::to_string(::getpid()));
    fs::create_directories(p);
    // This handler is registered before the construction of d completes, so at exit it runs after
    // d has been destroyed. That is why it builds the path again instead of reading d. The
    // error_code overload matters too: an exception leaving an exit handler would end in
    // std::terminate.
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(fs::temp_directory_path() / ("audio-ml-bench-" + std::to_string(::getpid())), ec);
    });
    return p;
  }();
  return d;
}

bool run(const std::string& program, std::vector<std::string> args) { return bench_support::run_ok(program, std::move(args)); }

// A 60 s 48 kHz stereo fixture and four stems of it.
const fs::path& fixture() {
  // A function-local static, so ffmpeg makes the minute of sound once. Callers ask for it before
  // their loops, which keeps that work out of the timings.
  static fs::path p = [] {
    fs::path f = work() / "long.wav";
    run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=60", "-ac", "2",
                   f.native()});
    fs::create_directories(work() / "stems");
    // The four stems are the same sound under different names. copy_file throws if the target
    // already exists, which holds here because the block runs once in a directory of this
    // process's own.
    for (const char* n : {"vocals", "drums", "bass", "other"}) fs::copy_file(f, work() / "stems" / (std::string(n) + ".wav"));
    return f;
  }();
  return p;
}

struct Sink {
  std::mutex m;
  std::size_t events = 0;
  // The closure captures this, so the Sink must outlive the job or context that holds it. The
  // mutex lets events arrive from a thread other than the benchmark's.
  audio_ml::EventSink fn() {
    return [this](const std::string&, const std::string&) {
      std::lock_guard<std::mutex> hold(m);
      ++events;
    };
  }
};

void BM_VoiceChangerJob(benchmark::State& state) {
  const fs::path& in = fixture();
  audio_ml::JobRegistry jobs;
  Sink sink;
  audio_ml::AudioMlContext ctx{&jobs, sink.fn(), {}, {}};
  for (auto _ : state) {
    auto r = audio_ml::run_voice_changer_job(ctx, in.native(), {{}, {}, {}, std::string("deep")},
                                             (work() / "vc.wav").native());
    if (!r) state.SkipWithError(r.error().c_str());
  }
}
void BM_VoiceChangerBareFfmpeg(benchmark::State& state) {
  const fs::path& in = fixture();
  auto chain = *audio_ml::voice_changer_preset("deep");
  // The arguments are built before the loop, so the loop times the child process alone. The gap to
  // BM_VoiceChangerJob, which uses the same preset name, is then what the job body adds.
  auto args = audio_ml::voice_changer_ffmpeg_args(in.native(), (work() / "vc-bare.wav").native(), chain);
  for (auto _ : state)
    if (!run("ffmpeg", args)) state.SkipWithError("ffmpeg failed");
}
void BM_StemMixJob(benchmark::State& state) {
  // Called for its side effect: it fills the stems directory that the mix reads.
  fixture();
  audio_ml::JobRegistry jobs;
  Sink sink;
  audio_ml::AudioMlContext ctx{&jobs, sink.fn(), {}, {}};
  for (auto _ : state) {
    auto r = audio_ml::run_stem_mix_job(ctx, (work() / "stems").native(), (work() / "mix.wav").native(), {{"vocals", 0.5f}});
    if (!r) state.SkipWithError(r.error().c_str());
  }
}
void BM_StemMixBareFfmpeg(benchmark::State& state) {
  fixture();
  auto list = audio_ml::stem_list((work() / "stems").native());
  auto args = audio_ml::build_stem_remix_args(*list, {{"vocals", 0.5f}}, (work() / "mix-bare.wav").native());
  for (auto _ : state)
    if (!run("ffmpeg", args)) state.SkipWithError("ffmpeg failed");
}

// Cancel latency: from setting the flag (what cancel_audio_ml_job does) to the job's answer.
void report_latency(benchmark::State& state, std::vector<double>& ms) {
  std::sort(ms.begin(), ms.end());
  if (ms.empty()) return;
  // With an even count this is the upper of the two middle values: 20 samples give ms[10], the
  // eleventh smallest. The index relies on the sort above.
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["max_ms"] = ms.back();
}
std::string python() { return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

void BM_CancelSeparation(benchmark::State& state) {
  fs::path slow = work() / "slow.py";
  // The flushed line on standard error tells the benchmark that the child is running, and the long
  // sleep means a quick return can come only from the cancel. The temporary stream closes at the
  // end of the statement, so the script is complete before it is run.
  std::ofstream(slow) << "import sys, time\nprint('started', file=sys.stderr, flush=True)\ntime.sleep(60)\n";
  std::vector<double> ms;
  for (auto _ : state) {
    std::atomic<bool> started{false};
    audio_ml::StemJobRequest r{python(), slow.native(), "in.wav", "htdemucs", work().native(), "stems-1",
                               std::make_shared<std::atomic<bool>>(false),
                               [&](const std::string&, const std::string&) { started = true; }};
    std::chrono::steady_clock::time_point t0;
    // The delay grows by 7 ms per sample, from 40 ms up to 40 + 7 * 19 = 173 ms, so the cancels
    // land at different points of the job's wait. Reading ms here is free of races because the
    // main thread appends to it only after the join.
    std::thread t([&] {
      while (!started) std::this_thread::sleep_for(1ms);
      // A moment into the poll, like a user's click.
      std::this_thread::sleep_for(std::chrono::milliseconds(40 + 7 * (ms.size() % 20)));
      t0 = std::chrono::steady_clock::now();
      r.cancel->store(true);
    });
    auto out = audio_ml::run_audio_ml_job(r);
    // Taken before the join, so the thread's own ending is not counted. t0 is read only after the
    // join, which makes the other thread's write visible.
    auto t1 = std::chrono::steady_clock::now();
    t.join();
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    if (out || out.error() != "cancelled") state.SkipWithError("not cancelled");
  }
  // The benchmark's own time also holds the child's start and the deliberate delay. The latency
  // itself is in these counters.
  report_latency(state, ms);
}
void BM_CancelFfmpegJob(benchmark::State& state) {
  fs::path stub = work() / "ffmpeg-slow";
  // exec replaces the shell with sleep under the same pid, so a signal sent to the child reaches
  // the sleeping process and not a shell waiting on it.
  std::ofstream(stub) << "#!/bin/sh\nexec sleep 60\n";
  fs::permissions(stub, fs::perms::owner_all);
  ::setenv("FFMPEG_PATH", stub.c_str(), 1);
  fixture();
  std::vector<double> ms;
  for (auto _ : state) {
    audio_ml::JobRegistry jobs;
    std::chrono::steady_clock::time_point t0;
    std::thread canceller;
    // The job picks its own id, so the sink has to learn it from the first progress event before
    // anything can be cancelled.
    audio_ml::AudioMlContext ctx{&jobs, [&](const std::string& e, const std::string& p) {
                                   if (e != "audio_ml:progress") return;
                                   // The searched key is 9 characters long, so adding 9 lands on
                                   // the first character of the id. In {"jobId":"x-1"} the key is
                                   // found at 1, the id starts at 10 and is cut at the next quote.
                                   std::string id = p.substr(p.find("\"jobId\":\"") + 9);
                                   id = id.substr(0, id.find('"'));
                                   // The id is captured by value because the sink returns before
                                   // the thread uses it. This needs exactly one progress event per
                                   // job: assigning over a joinable std::thread terminates the
                                   // program, and joining one that was not started throws.
                                   canceller = std::thread([&, id] {
                                     std::this_thread::sleep_for(std::chrono::milliseconds(60 + 3 * (ms.size() % 20)));
                                     t0 = std::chrono::steady_clock::now();
                                     (void)jobs.cancel(id);
                                   });
                                 },
                                 {}, {}};
    auto out = audio_ml::run_stem_mix_job(ctx, (work() / "stems").native(), (work() / "c.wav").native(), {});
    auto t1 = std::chrono::steady_clock::now();
    canceller.join();
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    if (out || out.error() != "cancelled") state.SkipWithError("not cancelled");
  }
  ::unsetenv("FFMPEG_PATH");
  report_latency(state, ms);
}

// 100,000 lines on a child's standard error.
process::Child chatty(int& fd) {
  process::SpawnOptions o;
  o.program = "sh";
  o.args = {"-c", "seq 1 100000 | sed 's/^/progress line /' >&2"};
  o.err = process::Stdio::Pipe;
  int err = 0;
  auto c = process::Child::spawn(o, err);
  fd = c->take_stderr();
  // *c is an lvalue, so the move is spelled out to take the Child out of its wrapper.
  return std::move(*c);
}
void BM_ForwardProgress(benchmark::State& state) {
  std::size_t lines = 0;
  for (auto _ : state) {
    int fd = -1;
    auto child = chatty(fd);
    Sink sink;
    audio_ml::forward_audio_ml_progress("stems-1", sink.fn(), fd);
    int err = 0;
    // The wait comes after the pipe has been read. These lines are far more than a pipe holds, so
    // a child that nobody reads from would block in its write and not exit.
    child.wait(err);
    lines += sink.events;
  }
  state.counters["lines_per_s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}
void BM_PlainLineLoop(benchmark::State& state) {
  std::size_t lines = 0;
  for (auto _ : state) {
    int fd = -1;
    auto child = chatty(fd);
    FILE* f = ::fdopen(fd, "r");
    // getline allocates this buffer and grows it as needed, reusing it from line to line, so one
    // free after the loop is enough.
    char* line = nullptr;
    std::size_t cap = 0;
    while (::getline(&line, &cap, f) > 0) ++lines;
    std::free(line);
    // Closes fd as well, since fdopen gave the descriptor to the stream.
    std::fclose(f);
    int err = 0;
    child.wait(err);
  }
  state.counters["lines_per_s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_VoiceChangerJob)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_VoiceChangerBareFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StemMixJob)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StemMixBareFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(5);
// Twenty iterations use each of the twenty delays once; the ffmpeg case below does the same.
BENCHMARK(BM_CancelSeparation)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_CancelFfmpegJob)->Unit(benchmark::kMillisecond)->Iterations(20);
// Much of the work happens in the child, which this thread's CPU time would miss, so the line rate
// is taken over wall time.
BENCHMARK(BM_ForwardProgress)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_PlainLineLoop)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
}  // namespace

BENCHMARK_MAIN();
