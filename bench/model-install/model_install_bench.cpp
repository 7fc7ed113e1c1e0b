// download_file_resumable of a 256 MiB file from a loopback server against `curl -s -o FILE` of
// the same file in the same run; the member check plus staged unpacking of a zstd tar (10,000
// small files and one 256 MiB file) against a bare `tar --zstd -xf`; get_local_model_status with
// nothing and with everything installed.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "model-install/archive.h"
#include "model-install/status.h"
#include "model-install/text_model_download.h"
#include "stand_ins.h"

namespace fs = std::filesystem;
namespace mi = model_install;

namespace {
// 268,435,456 bytes. The shift is done in size_t.
constexpr std::size_t kBig = std::size_t{256} << 20;

// Starts the server on first use and never deletes it, so both download benchmarks fetch the same
// body and it is generated only once.
mi_test::Server& file_server() {
  static mi_test::Server* server = [] {
    auto* s = new mi_test::Server;
    s->on("/big", mi_test::serve({.body = mi_test::pattern(kBig, 7), .piece = 1 << 20}));
    return s;
  }();
  return *server;
}

// Large scratch files stay in the working directory (run from the build directory), never /tmp.
fs::path scratch() {
  // The folder is fixed at the first call, from the working directory at that moment. main deletes
  // it after the last benchmark.
  static fs::path dir = [] {
    fs::path d = fs::current_path() / "model-install-bench-scratch";
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// On Linux ru_maxrss is in KiB and is a high-water mark for the whole process: it never falls, so
// only its growth says something about one benchmark.
long peak_rss_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void BM_DownloadResumable(benchmark::State& state) {
  auto& server = file_server();
  mi_test::Capture cap;
  auto s = mi_test::fast_setup(cap, server.base());
  auto client = *mi::build_model_download_client();
  fs::path dest = scratch() / "big.gguf";
  // Read after file_server() has built its 256 MiB body, which lives in this same process and
  // would otherwise count as the download's memory.
  long rss_before = peak_rss_kib();
  for (auto _ : state) {
    // Without this the next pass would find a complete file and could resume instead of
    // downloading. It stays outside the timed span.
    fs::remove(dest);
    auto t = std::chrono::steady_clock::now();
    auto err = mi::download_file_resumable(s, client, server.url("/big"), dest, 0, 3184);
    state.SetIterationTime(seconds_since(t));
    if (err) state.SkipWithError(err->c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBig));
  // KiB to MiB: a growth of 2048 reads as 2. It reads 0 if the process had already peaked higher
  // before this benchmark.
  state.counters["peak_rss_growth_MiB"] = static_cast<double>(peak_rss_kib() - rss_before) / 1024.0;
  fs::remove(dest);
}
BENCHMARK(BM_DownloadResumable)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DownloadCurlPeer(benchmark::State& state) {
  auto& server = file_server();
  fs::path dest = scratch() / "big.curl";
  // curl -o overwrites its target, so no removal is needed between passes. The time includes
  // starting a shell and curl.
  std::string line = "curl -s -o '" + dest.string() + "' '" + server.url("/big") + "'";
  for (auto _ : state) {
    auto t = std::chrono::steady_clock::now();
    if (std::system(line.c_str()) != 0) state.SkipWithError("curl failed");
    state.SetIterationTime(seconds_since(t));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBig));
  fs::remove(dest);
}
BENCHMARK(BM_DownloadCurlPeer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Packs the archive on first use, before either caller starts its clock, and hands both extraction
// benchmarks the same file.
const fs::path& bench_archive() {
  static fs::path archive = [] {
    fs::path src = scratch() / "archive-src";
    // i / 500 spreads the files over 20 folders of 500, d0 to d19: f1234 goes into d2.
    for (int i = 0; i < 10000; ++i) mi_test::write_file(src / ("d" + std::to_string(i / 500)) / ("f" + std::to_string(i)), "small file");
    mi_test::write_file(src / "weights.bin", mi_test::pattern(kBig, 3));
    fs::path a = scratch() / "m.tar.zst";
    const auto made = test_support::run_fixture_tool("tar", {"-I", "zstd -1 -T0", "-cf", a.string(), "-C", src.string(), "."});
    if (!made) std::fprintf(stderr, "%s\n", made.why.c_str());
    // The unpacked source is over 256 MiB and no longer needed once packed.
    fs::remove_all(src);
    return a;
  }();
  return archive;
}

void BM_CheckedStagedExtract(benchmark::State& state) {
  const fs::path& archive = bench_archive();
  local_ai::EnvVars env{{"PATH", "/usr/bin:/bin"}};
  fs::path work = scratch() / "checked";
  for (auto _ : state) {
    // Each pass starts with an empty folder and its own copy of the archive, so nothing an earlier
    // extraction left or changed carries over. Clearing and copying are done before the clock
    // starts.
    fs::remove_all(work);
    fs::create_directories(work);
    fs::copy_file(archive, work / "m.tar.zst");
    auto t = std::chrono::steady_clock::now();
    // The arguments name the archive, an intermediate tar path and the output folder, all inside
    // work, so one remove_all clears them.
    auto err = mi::extract_archive(work / "m.tar.zst", work / "m.tar.tar", work / "out", mi::catalogue_extraction_texts(), env);
    state.SetIterationTime(seconds_since(t));
    if (err) state.SkipWithError(err->c_str());
  }
  fs::remove_all(work);
}
BENCHMARK(BM_CheckedStagedExtract)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_BareTarPeer(benchmark::State& state) {
  const fs::path& archive = bench_archive();
  fs::path work = scratch() / "bare";
  for (auto _ : state) {
    fs::remove_all(work);
    // tar -C needs a folder that already exists. The shared archive is only read here, so it needs
    // no copy.
    fs::create_directories(work / "out");
    auto t = std::chrono::steady_clock::now();
    if (auto run = test_support::run_fixture_tool("tar", {"--zstd", "-xf", archive.string(), "-C", (work / "out").string()}); !run)
      state.SkipWithError(run.why.c_str());
    state.SetIterationTime(seconds_since(t));
  }
  fs::remove_all(work);
}
BENCHMARK(BM_BareTarPeer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// The models folder exists but is empty, which times the status call when there is nothing to
// find.
void BM_StatusNothingInstalled(benchmark::State& state) {
  fs::path models = scratch() / "empty-models";
  fs::create_directories(models);
  for (auto _ : state) benchmark::DoNotOptimize(mi::get_local_model_status(models, {}, scratch() / "home"));
}
BENCHMARK(BM_StatusNothingInstalled)->Unit(benchmark::kMicrosecond);

// Lays out model folders and empty files under the expected names; no real weights are needed to
// time the call.
void BM_StatusAllInstalled(benchmark::State& state) {
  fs::path models = scratch() / "full-models";
  for (auto d : {"transformer", "qwen3", "models-dir"}) fs::create_directories(models / "flux-klein" / d);
  for (auto n : {"acestep-5Hz-lm-1.gguf", "acestep-v15-x.gguf", "Qwen3-Embedding-0.6B.gguf", "vae-a.gguf"})
    mi_test::write_file(models / "ace-step" / n, "");
  mi_test::write_file(models / "real-esrgan/RealESRGAN_x4plus.pth", "");
  for (auto _ : state) benchmark::DoNotOptimize(mi::get_local_model_status(models, {}, scratch() / "home"));
}
BENCHMARK(BM_StatusAllInstalled)->Unit(benchmark::kMicrosecond);

}  // namespace

// Written out instead of BENCHMARK_MAIN so that the scratch folder can be deleted at the end. That
// must wait until all benchmarks have run, because the archive and the folder are made once and
// shared.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(scratch());
  return 0;
}
