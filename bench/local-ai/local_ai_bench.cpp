// The local services' two hot paths against their peers in the same run:
//  - 1,000 GET /health on loopback, a fresh client per request, against one curl process
//    fetching the same URL 1,000 times with a fresh connection each;
//  - 100 MB of 80-byte lines forwarded with a prefix into a file, against sed on the same stream.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "http-client/fake_server.h"
#include "http-client/http.h"
#include "local-ai/forwarders.h"
#include "local-ai/env_vars.h"
#include "process/process.h"
#include "../support/run_support.h"

namespace {
// Compares an HTTP client and a line forwarder with curl and sed. The health pair talks to one
// in-process fake server, shared through server(), which starts it and sets its route on first
// use. The forwarding pair runs the same shell pipeline as its source and writes to a temporary
// file, which is removed after the loop. Rates are worked out from wall time, because the peers do
// their work in child processes.
constexpr int kRequests = 1000;
// 104,857,600 bytes, which is exactly 1,310,720 lines of 80 bytes, so the cut made by head falls
// on a line end. Keep the total a multiple of the line length when changing either.
constexpr long kForwardBytes = 100L * 1024 * 1024;
const std::string kLine(79, 'x');  // 79 characters and the line feed

http::testing::FakeServer& server() {
  static http::testing::FakeServer s;
  // The initialiser of a static runs once, so the route is set a single time however often
  // server() is called.
  static bool once = [] {
    s.on("/health", {200, {}, R"({"status":"ok","text_model_loaded":false,"vision_model_loaded":false})"});
    return true;
  }();
  (void)once;
  return s;
}

using bench_support::run_ok;

void BM_HealthFreshClient(benchmark::State& state) {
  std::string url = server().url("/health");
  for (auto _ : state) {
    for (int i = 0; i < kRequests; ++i) {
      http::Request r;
      r.url = url;
      r.headers = {{"Connection", "close"}};
      auto out = http::Client().send(r);
      if (!out.ok()) state.SkipWithError("request failed");
    }
  }
  state.counters["req/s"] = benchmark::Counter(double(kRequests) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_HealthCurlProcess(benchmark::State& state) {
  // curl expands the bracket range itself, so one process makes 1,000 requests from this single
  // URL.
  std::string url = server().url("/health") + "?n=[1-" + std::to_string(kRequests) + "]";
  for (auto _ : state) {
    if (!run_ok("/usr/bin/curl", {"-s", "-o", "/dev/null", "-H", "Connection: close", url}))
      state.SkipWithError("curl failed");
  }
  state.counters["req/s"] = benchmark::Counter(double(kRequests) * state.iterations(), benchmark::Counter::kIsRate);
}

std::string writer_command() {
  // yes repeats the line without end; it stops when head has its bytes and closes the pipe.
  return "yes '" + kLine + "' | head -c " + std::to_string(kForwardBytes);
}

void BM_ForwardLines(benchmark::State& state) {
  std::string out_path = (std::filesystem::temp_directory_path() / "vornelo-forward-bench.txt").string();
  for (auto _ : state) {
    process::SpawnOptions o;
    o.program = "/bin/sh";
    o.args = {"-c", writer_command()};
    o.out = process::Stdio::Pipe;
    o.err = process::Stdio::Pipe;
    int err = 0;
    auto child = process::Child::spawn(o, err);
    int fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::close(child->take_stderr());
    // The descriptor is closed right after this call, so the forwarding must be finished when it
    // returns.
    local_ai::forward_child_output(child->take_stdout(), "[inference]", [fd](std::string_view t) {
      if (::write(fd, t.data(), t.size()) < 0) std::abort();
    });
    ::close(fd);
    // Waiting comes after the output is drained; the other way round, the child would block on a
    // full pipe and not exit.
    child->wait(err);
  }
  std::filesystem::remove(out_path);
  // Counts the source bytes without the added prefix, in millions: 104.8576 MB an iteration. The
  // sed peer counts the same way.
  state.counters["MB/s"] =
      benchmark::Counter(double(kForwardBytes) / 1e6 * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_ForwardLinesSed(benchmark::State& state) {
  std::string out_path = (std::filesystem::temp_directory_path() / "vornelo-forward-bench-sed.txt").string();
  for (auto _ : state) {
    if (!run_ok("/bin/sh", {"-c", writer_command() + " | sed 's/^/[inference] /' > " + out_path}))
      state.SkipWithError("sed failed");
  }
  std::filesystem::remove(out_path);
  state.counters["MB/s"] =
      benchmark::Counter(double(kForwardBytes) / 1e6 * state.iterations(), benchmark::Counter::kIsRate);
}
}  // namespace

BENCHMARK(BM_HealthFreshClient)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_HealthCurlProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ForwardLines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ForwardLinesSed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_MAIN();
