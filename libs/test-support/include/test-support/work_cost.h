#pragma once
// How much work a piece of code does, for tests that guard against a blow-up (a pattern that
// backtracks over the rest of the text from every start, a decoder that makes up a whole
// picture) without asserting a time: a busy machine stretches the wall clock of every run, so a
// bound in milliseconds fails on two loaded cores while the code is as good as ever.
//
// What is measured is the CPU time of the calling thread (the time it ran, not the time it
// waited for a core), and only ever compared with another run of the same code in the same
// process: the growth from a small input to a large one, or a reference doing the ordinary work.
// Each figure is the best of several runs, since a busy machine only ever adds to one (caches
// taken by other work, a migration) and never takes away.

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <limits>
#include <string>

namespace test_support {

// Seconds this thread has run so far.
inline double thread_cpu_seconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Seconds all threads of this process have run so far, in user and system code: the work of a
// call that runs on threads of its own (a decoder's, a library's pool), which the waiting for a
// core on a loaded machine does not add to.
inline double process_cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The least CPU time of this thread that f took over `runs` runs, in seconds.
template <class F>
double least_cpu_seconds(F&& f, int runs = 3) {
  double best = std::numeric_limits<double>::infinity();
  for (int i = 0; i < runs; ++i) {
    const double start = thread_cpu_seconds();
    f();
    best = std::min(best, thread_cpu_seconds() - start);
  }
  return best;
}

// The least CPU time of the whole process that f took over `runs` runs, in seconds: for work on
// threads the call starts or wakes (a library's pool).
template <class F>
double least_process_cpu_seconds(F&& f, int runs = 3) {
  double best = std::numeric_limits<double>::infinity();
  for (int i = 0; i < runs; ++i) {
    const double start = process_cpu_seconds();
    f();
    best = std::min(best, process_cpu_seconds() - start);
  }
  return best;
}

// The process's peak resident memory in bytes (VmHWM), or 0 when it cannot be read.
inline std::size_t peak_resident_bytes() {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word)
    if (word == "VmHWM:") {
      std::size_t kib = 0;
      status >> kib;
      return kib * 1024;
    }
  return 0;
}

// How far the peak resident memory rose above what the process held when f began, in bytes:
// the memory a call touched (a picture it filled), which no load on the machine changes. The
// peak is first brought down to the memory now held, as the kernel allows through clear_refs.
template <class F>
std::size_t peak_resident_growth(F&& f) {
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  const std::size_t before = peak_resident_bytes();
  f();
  const std::size_t after = peak_resident_bytes();
  return after > before ? after - before : 0;
}

// How many times the work per unit of size grows from `small` to `large`: the work of one
// run(large) against that of large / small runs of run(small), the same amount of input in
// pieces. Work in proportion to the size gives about 1 (up to 2, as a large input fits the
// caches less well); work that grows with the square of the size gives large / small, with
// sixteen times the size 16 and more: far apart for the noise of a loaded machine, and both
// sides last about as long. The sizes take turns, so that both see the same machine, after one
// run of the large size that takes what happens once (patterns compiled on first use).
template <class F>
double work_growth(F&& run, std::size_t small, std::size_t large, int rounds = 3) {
  const std::size_t pieces = std::max<std::size_t>(1, large / std::max<std::size_t>(1, small));
  run(large);
  double a = std::numeric_limits<double>::infinity(), b = a;
  for (int i = 0; i < rounds; ++i) {
    a = std::min(a, least_cpu_seconds([&] {
                   for (std::size_t p = 0; p < pieces; ++p) run(small);
                 }, 2));
    b = std::min(b, least_cpu_seconds([&] { run(large); }, 2));
  }
  return b / std::max(a, 1e-9);
}

}  // namespace test_support
