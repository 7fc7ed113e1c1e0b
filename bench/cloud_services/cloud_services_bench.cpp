// Downloads of a 256 MiB body from a loopback peer, against the curl program fetching the same
// address in the same run, with the growth of the peak resident size (the body streams to disk);
// and the mapping of a 1,000-hit stock video reply served by a loopback peer, against a plain
// parse and dump of the same body.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>

#include "cloud-services/loopback_peer.h"
#include "cloud-services/media_download.h"
#include "cloud-services/stock_media.h"
#include "process/process.h"

namespace fs = std::filesystem;
using cloud_services::testing::LoopbackPeer;
using cloud_services::testing::Reply;

namespace {
// 268,435,456 bytes, a whole number of the 1 MiB blocks the peer sends. That is what keeps the
// streamed body equal to its Content-Length.
constexpr std::size_t kBig = std::size_t{256} << 20;

long peak_rss_kib() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  // Linux gives this in KiB. It is a high-water mark that does not fall again, so a difference of
  // two readings shows only growth beyond any earlier peak of the process.
  return u.ru_maxrss;
}

LoopbackPeer& file_peer() {
  // Allocated and not deleted, so the peer stays up for every benchmark that asks for it and takes
  // no part in destruction at exit.
  static LoopbackPeer* peer = [] {
    auto* p = new LoopbackPeer;
    Reply r(200, {{"Content-Type", "video/mp4"}, {"Content-Length", std::to_string(kBig)}});
    // The peer lives in the process whose memory is being measured. Sending one static block 256
    // times keeps the body itself out of that figure, and a failed write ends the stream early.
    r.stream = [](const auto& write) {
      static const std::string block(1 << 20, 'v');
      for (std::size_t sent = 0; sent < kBig; sent += block.size())
        if (!write(block.data(), block.size())) return false;
      return true;
    };
    p->on("/big.mp4", r);
    return p;
  }();
  return *peer;
}

fs::path scratch() {
  static fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("vornelo-bench-" + std::to_string(::getpid()));
    fs::create_directories(d);
    fs::permissions(d, fs::perms::owner_all);
    return d;
  }();
  return dir;
}

void BM_DownloadMedia(benchmark::State& state) {
  std::string url = file_peer().origin() + "/big.mp4";
  // Read after file_peer() has started the peer, so the cost of setting it up is not counted as
  // growth.
  long before = peak_rss_kib();
  for (auto _ : state) {
    auto r = cloud_services::download_media(url, scratch());
    if (!r) {
      state.SkipWithError(r.error().c_str());
      return;
    }
    // Removing the file each time keeps one copy on disk at most. The removal is inside the timed
    // loop here and in the curl case, so both sides pay for it.
    fs::remove(*r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBig));
  state.counters["peak_rss_growth_MiB"] = static_cast<double>(peak_rss_kib() - before) / 1024.0;
}
BENCHMARK(BM_DownloadMedia)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_CurlProgram(benchmark::State& state) {
  std::string url = file_peer().origin() + "/big.mp4";
  fs::path out = scratch() / "curl.out";
  for (auto _ : state) {
    process::SpawnOptions o;
    o.program = "curl";
    o.args = {"-s", "-o", out.string(), url};
    int err = 0;
    auto c = process::run_captured(o, err);
    // Two failures are told apart: no result at all, and a curl that ran but exited with an error.
    if (!c || !c->status.success()) {
      state.SkipWithError("curl failed");
      return;
    }
    fs::remove(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBig));
}
// The transfer runs in a child process, so wall time is the measure that covers it.
BENCHMARK(BM_CurlProgram)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

std::string pexels_reply() {
  std::string s = "{\"page\":1,\"per_page\":1000,\"videos\":[";
  // Ids run from 1000 to 1999 and durations cycle from 5 to 44: hit 39 gets 44 and hit 40 gets 5
  // again. Each hit offers an sd and an hd file, so the mapping has a choice to make.
  for (int i = 0; i < 1000; ++i) {
    if (i) s += ',';
    s += R"({"id":)" + std::to_string(1000 + i) + R"(,"width":1920,"height":1080,"duration":)" + std::to_string(5 + i % 40) +
         R"(,"image":"https://images.example/videos/)" + std::to_string(i) + R"(/preview.jpg","user":{"id":7,"name":"A"},)"
         R"("video_files":[{"id":1,"quality":"sd","file_type":"video/mp4","width":640,"height":360,"link":"https://v.example/)" +
         std::to_string(i) + R"(/sd.mp4"},{"id":2,"quality":"hd","file_type":"video/mp4","width":1920,"height":1080,)"
         R"("link":"https://v.example/)" + std::to_string(i) + R"(/hd.mp4"}],"video_pictures":[{"id":1,"picture":"p"}]})";
  }
  return s + "]}";
}

LoopbackPeer& stock_peer() {
  static LoopbackPeer* peer = [] {
    auto* p = new LoopbackPeer;
    p->on("/videos/search", Reply(200, {}, pexels_reply()));
    return p;
  }();
  return *peer;
}

void BM_FetchMediaMapping(benchmark::State& state) {
  std::string o = stock_peer().origin();
  // All eight addresses point at the loopback peer, so the request stays on this machine.
  cloud_services::Endpoints e{o, o, o, o, o, o, o, o};
  for (auto _ : state) {
    auto r = cloud_services::fetch_stock_media(e, "pexels", "key", "sea", 1000, "video");
    // The size check stops a short or partly mapped reply from being timed as a good one. The time
    // includes the loopback request as well as the mapping.
    if (!r || r->size() != 1000) {
      state.SkipWithError("mapping failed");
      return;
    }
    benchmark::DoNotOptimize(r->data());
  }
}
BENCHMARK(BM_FetchMediaMapping)->Unit(benchmark::kMillisecond);

void BM_NlohmannParseDump(benchmark::State& state) {
  // Built outside the loop, so this baseline holds only the parse and the dump, with no request.
  std::string body = pexels_reply();
  for (auto _ : state) {
    auto v = nlohmann::json::parse(body);
    std::string out = v.dump();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_NlohmannParseDump)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
