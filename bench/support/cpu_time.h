#pragma once
// CPU seconds beside wall time: this process's own (all its threads) and its waited-for
// children's, so that ours and a peer run as a child program are counted alike.
#include <sys/resource.h>

#include <chrono>

namespace bench_support {

inline double seconds_of(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

inline double cpu_seconds(int who) {
  rusage r{};
  getrusage(who, &r);
  return seconds_of(r.ru_utime) + seconds_of(r.ru_stime);
}

// Wall and CPU seconds from its start; `children` counts the programs waited for meanwhile
// instead of this process.
class CpuTimer {
 public:
  explicit CpuTimer(bool children = false)
      : who_(children ? RUSAGE_CHILDREN : RUSAGE_SELF), wall0_(std::chrono::steady_clock::now()), cpu0_(cpu_seconds(who_)) {}
  double wall() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0_).count(); }
  double cpu() const { return cpu_seconds(who_) - cpu0_; }

 private:
  int who_;
  std::chrono::steady_clock::time_point wall0_;
  double cpu0_;
};

}  // namespace bench_support

#include <algorithm>
#include <functional>

#include <benchmark/benchmark.h>

namespace bench_support {

// A peer program timed warm, as ours is: `run(n)` makes n frames in one child; a run of one
// frame (start-up, opening, the first frame) is taken from a run of `frames` + 1, leaving the
// cost of `frames` frames after the first. Sets the iteration's manual time to the wall
// seconds per frame and "cpu_ms" to the children's CPU per frame.
inline void time_warm_peer(benchmark::State& state, int frames, const std::function<bool(int)>& run) {
  double cpu = 0;
  for (auto _ : state) {
    CpuTimer one(true);
    const bool ok1 = run(1);
    const double wall1 = one.wall(), cpu1 = one.cpu();
    CpuTimer all(true);
    const bool ok_n = ok1 && run(frames + 1);
    if (!ok_n) {
      state.SkipWithError("the peer failed");
      return;
    }
    state.SetIterationTime(std::max(all.wall() - wall1, 1e-9) / frames);
    cpu += std::max(all.cpu() - cpu1, 0.0) / frames;
  }
  state.counters["cpu_ms"] = cpu * 1000 / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

// "cpu_ms": this process's CPU per iteration since `t` started (all threads, the GPU's
// software rasteriser included).
inline void report_cpu(benchmark::State& state, const CpuTimer& t) {
  state.counters["cpu_ms"] = t.cpu() * 1000 / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

}  // namespace bench_support
