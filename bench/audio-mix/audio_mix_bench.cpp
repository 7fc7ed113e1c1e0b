// The scene mixer against ffmpeg's own filter graph doing the same mix, in the same run: a
// 10-minute scene of 8 audio tracks, each with clips at mixed speeds (resampled and
// pitch-kept), fades and volume keys, over 70 s tone files at 44.1 kHz. The peer is the graph a
// person would write for this mix: each clip read from its file's start and cut with atrim, its
// speed, its volume keys, afade for the fades, adelay to its place and amix with normalize=0.
// Both of the mixer's roads run: in process (the one taken) and its own ffmpeg graph.
// Counters: wall time per mix and peak resident memory: for an ffmpeg run its own (through
// /usr/bin/time, set as the mixer's ffmpeg), for the in-process mix the whole benchmark
// process's during the mix (its peak reset first), so ours carries the benchmark's own
// memory too.
//
// Following an edit: the same scene, one clip at 5:00 made louder, the playhead two seconds into
// it. Ours is the time until the block under the playhead is mixed (the scene planned, its block
// keys compared with the ones at hand, that block rendered), on each road; the peer is the
// whole scene mixed again, which is what Play would otherwise wait for.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../support/process_memory.h"
#include "audio-mix/mix_blocks.h"
#include "audio-mix/mix_graph.h"
#include "audio-mix/mix_render.h"
#include "process/process.h"

namespace fs = std::filesystem;
namespace pm = project_model;
using namespace audio_mix;

namespace {
constexpr std::int64_t S = 1'000'000;
constexpr int kTracks = 8;
constexpr std::int64_t kScene = 600 * S;
constexpr std::int64_t kClip = 10 * S;

struct Fixture {
  fs::path dir;
  fs::path time_log;
  fs::path wrapper;
  std::map<std::string, std::string> paths;
  pm::Project project;
  bool ok = false;
};

bool sh(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

double rate_of(int track, int clip) {
  static const double rates[] = {1.0, 1.5, 0.75, 2.0, 1.25};
  return rates[(track + clip) % 5];
}

Fixture make_fixture(std::int64_t scene_ticks) {
  Fixture f;
  char tmpl[] = "/tmp/vornelo-mix-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) return f;
  f.dir = tmpl;
  f.time_log = f.dir / "time.log";
  f.wrapper = f.dir / "ffmpeg-timed";
  std::ofstream(f.wrapper) << "#!/bin/sh\nexec /usr/bin/time -a -f %M -o '" << f.time_log.string()
                           << "' ffmpeg \"$@\"\n";
  fs::permissions(f.wrapper, fs::perms::owner_all);
  pm::Scene scene;
  scene.id = "s";
  scene.tracks.main = pm::Track{pm::VideoTrack{}};
  for (int t = 0; t < kTracks; ++t) {
    const std::string id = "m" + std::to_string(t);
    const std::string path = (f.dir / (id + ".wav")).string();
    if (!sh("ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=" + std::to_string(200 + 110 * t) +
            ":sample_rate=44100:duration=70 -c:a pcm_s16le '" + path + "'"))
      return f;
    f.paths[id] = path;
    pm::AudioTrack track;
    track.id = "t" + std::to_string(t);
    for (int c = 0; c * kClip < scene_ticks; ++c) {
      pm::AudioElement a;
      a.id = "a" + std::to_string(t) + "-" + std::to_string(c);
      a.name = "Clip [fade_in=0.500] [fade_out=1.000]";
      a.startTime = c * kClip;
      a.duration = kClip;
      a.trimStart = (c % 6) * S;
      a.mediaId = id;
      a.retime = pm::RetimeConfig{rate_of(t, c), (t + c) % 2 == 0, {}, {}};
      a.params["volume"] = 0.2;
      pm::ElementAnimations anims;
      pm::ScalarAnimationKey k1, k2, k3;
      k1.id = "k1", k1.time = 0, k1.value = 0.2;
      k2.id = "k2", k2.time = 4 * S, k2.value = 0.05;
      k3.id = "k3", k3.time = 8 * S, k3.value = 0.15;
      anims.channels["volume"].keys = {k1, k2, k3};
      a.animations = anims;
      track.elements.push_back(pm::TimelineElement{a});
    }
    scene.tracks.audio.push_back(pm::Track{track});
  }
  f.project.scenes.push_back(scene);
  f.project.currentSceneId = "s";
  f.project.metadata.duration = scene_ticks;
  f.ok = true;
  return f;
}

Fixture& fixture() {
  static Fixture f = make_fixture(kScene);
  return f;
}


std::string num(double v) {
  std::ostringstream o;
  o.precision(9);
  o << v;
  return o.str();
}

// The textbook graph of the same mix.
std::vector<std::string> peer_args(const Fixture& f, const std::string& script, const std::string& out) {
  std::vector<std::string> args{"-nostdin", "-v", "error", "-y"};
  std::string graph;
  int n = 0;
  for (const pm::Track& track : f.project.scenes[0].tracks.audio) {
    for (const pm::TimelineElement& e : track.elements()) {
      const auto& a = std::get<pm::AudioElement>(e.kind);
      const double r = a.retime->rate;
      const bool keep = a.retime->maintainPitch.value_or(false);
      args.insert(args.end(), {"-i", f.paths.at(*a.mediaId)});
      const double from = static_cast<double>(a.trimStart) / S, len = r * static_cast<double>(a.duration) / S;
      std::string c = "[" + std::to_string(n) + ":a]atrim=start=" + num(from) + ":duration=" + num(len) +
                      ",asetpts=PTS-STARTPTS,pan=stereo|c0=c0|c1=c0,aresample=48000";
      c += keep ? ",atempo=" + num(r) : ",asetrate=" + std::to_string(std::llround(48000 * r)) + ",aresample=48000";
      // Volume keys 0.2 → 0.05 → 0.15 at 0, 4 and 8 s, linear.
      c += ",volume='if(lt(t,4),0.2-0.15*t/4,if(lt(t,8),0.05+0.1*(t-4)/4,0.15))':eval=frame";
      c += ",afade=t=in:d=0.5,afade=t=out:st=" + num(static_cast<double>(a.duration) / S - 1) + ":d=1";
      c += ",adelay=delays=" + std::to_string(a.startTime / 1000) + ":all=1";
      graph += c + "[c" + std::to_string(n) + "];\n";
      ++n;
    }
  }
  for (int i = 0; i < n; ++i) graph += "[c" + std::to_string(i) + "]";
  graph += "amix=inputs=" + std::to_string(n) + ":normalize=0:duration=longest,atrim=end=" +
           std::to_string(kScene / S) + "[mix]";
  std::ofstream(script) << graph;
  args.insert(args.end(), {"-filter_complex_script", script, "-map", "[mix]", "-c:a", "pcm_s16le", "-ar", "48000",
                           "-ac", "2", "-f", "wav", out});
  return args;
}

long last_peak_kib(const fs::path& log) {
  std::ifstream in(log);
  long v = 0, last = 0;
  while (in >> v) last = v;
  return last;
}

void BM_SceneMix(benchmark::State& state, MixRoad road) {
  Fixture& f = fixture();
  if (!f.ok) {
    state.SkipWithError("fixture failed");
    return;
  }
  ::setenv("FFMPEG_PATH", f.wrapper.c_str(), 1);
  const std::string out = (f.dir / "ours.wav").string();
  long peak = 0;
  for (auto _ : state) {
    bench_support::reset_peak();
    auto r = mix_scene_to_file(f.project, std::nullopt, f.paths, out, nullptr, road);
    if (!r) {
      state.SkipWithError(r.error().c_str());
      break;
    }
    peak = std::max(peak, road == MixRoad::InProcess ? bench_support::status_kib("VmHWM") : last_peak_kib(f.time_log));
  }
  ::unsetenv("FFMPEG_PATH");
  state.counters["peak_MiB"] = static_cast<double>(peak) / 1024;
}

void BM_FfmpegGraphPeer(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.ok) {
    state.SkipWithError("fixture failed");
    return;
  }
  const std::string out = (f.dir / "peer.wav").string(), script = (f.dir / "peer.graph").string();
  long peak = 0;
  for (auto _ : state) {
    process::SpawnOptions o;
    o.program = f.wrapper.string();
    o.args = peer_args(f, script, out);
    o.out = process::Stdio::Null;
    o.err = process::Stdio::Pipe;
    int err = 0;
    auto r = process::run_captured(o, err);
    if (!r || !r->status.success()) {
      state.SkipWithError(r ? r->err.c_str() : "spawn failed");
      break;
    }
    peak = std::max(peak, last_peak_kib(f.time_log));
  }
  state.counters["peak_MiB"] = static_cast<double>(peak) / 1024;
}

constexpr std::int64_t kBlock = 5 * S;
constexpr std::int64_t kEditAt = 300 * S, kPlayhead = kEditAt + 2 * S;

// The clip at 5:00 on the fourth track, its middle volume key at a gain not used before.
void edit_clip(Fixture& f, int n) {
  auto& track = std::get<pm::AudioTrack>(f.project.scenes[0].tracks.audio[3].kind);
  auto& a = std::get<pm::AudioElement>(track.elements[static_cast<std::size_t>(kEditAt / kClip)].kind);
  a.animations->channels["volume"].keys[1].value = 0.06 + 0.001 * n;
}

void BM_EditFollowBlockAtPlayhead(benchmark::State& state, MixRoad road) {
  Fixture& f = fixture();
  if (!f.ok) {
    state.SkipWithError("fixture failed");
    return;
  }
  const std::string out = (f.dir / "block.wav").string();
  // The keys at hand before the edit: every block of the scene as it was.
  auto first = mix_scene_block(f.project, std::nullopt, f.paths, kBlock, 0, {}, out);
  if (!first) {
    state.SkipWithError(first.error().c_str());
    return;
  }
  std::set<std::string> known;
  for (const MixBlock& b : first->blocks) known.insert(b.key);
  static int n = 0;  // a gain not used by an earlier run either
  for (auto _ : state) {
    state.PauseTiming();
    edit_clip(f, n++);
    state.ResumeTiming();
    auto r = mix_scene_block(f.project, std::nullopt, f.paths, kBlock, kPlayhead, known, out, nullptr, road);
    if (!r || !r->index || r->blocks[*r->index].start != kEditAt) {
      state.SkipWithError(r ? "the playhead's block was not the one mixed" : r.error().c_str());
      break;
    }
  }
  state.counters["blocks"] = static_cast<double>(first->blocks.size());
}

void BM_EditFollowWholeScenePeer(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.ok) {
    state.SkipWithError("fixture failed");
    return;
  }
  const std::string out = (f.dir / "whole.wav").string();
  int n = 100;
  for (auto _ : state) {
    state.PauseTiming();
    edit_clip(f, n++);
    state.ResumeTiming();
    auto r = mix_scene_to_file(f.project, std::nullopt, f.paths, out);
    if (!r) {
      state.SkipWithError(r.error().c_str());
      break;
    }
  }
}
}  // namespace

BENCHMARK_CAPTURE(BM_SceneMix, InProcess, MixRoad::InProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_SceneMix, FfmpegRoad, MixRoad::FfmpegProgram)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_FfmpegGraphPeer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_EditFollowBlockAtPlayhead, InProcess, MixRoad::InProcess)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_EditFollowBlockAtPlayhead, FfmpegRoad, MixRoad::FfmpegProgram)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(BM_EditFollowWholeScenePeer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_MAIN();
