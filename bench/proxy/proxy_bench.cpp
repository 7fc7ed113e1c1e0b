// Proxies against their peers in the same run: generate_proxy from the command to "proxy:done"
// against ffmpeg run directly with the same argument list, and resolve_media_paths over 1,000
// paths against a bare parse of the same registry text.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "desktop/headless.h"
#include "video-decode/proxy.h"
#include "process/process.h"

namespace fs = std::filesystem;
namespace md = video_decode;

namespace {
// The state the four benchmarks share: a temporary root, an app set up inside it, one real clip to
// encode, and 1,000 registered proxies both on disk and as text.
struct World {
  fs::path root;
  desktop::HeadlessApp h;
  fs::path clip;
  std::string paths_args;
  std::string registry_text;
  World() {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/vornelo-proxy-bench-XXXXXX";
    root = ::mkdtemp(tmpl);
    fs::create_directories(root / "home");
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    // The variables above must be set before this call, so that the environment the app is given
    // points into root and not at the user's own folders.
    h = desktop::make_headless_app(desktop::Env::from_process());
    desktop::setup_headless(h.app);
    clip = root / "big.mp4";
    // Makes 5 s at 25 fps, 125 frames. The single quotes keep the path one shell word.
    std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=1920x1080:r=25:d=5 "
                      "-c:v libx264 -preset ultrafast '" + clip.string() + "'";
    if (std::system(cmd.c_str()) != 0) std::abort();
    // 1,000 sources with their proxies, all registered.
    fs::path media = root / "media", cache = root / "cache/com.vornelo.desktop/proxies";
    fs::create_directories(media);
    fs::create_directories(cache);
    md::ProxyRegistry reg;
    // The command's JSON is put together by hand. The first path gets no comma and later ones do,
    // giving "clip0.mov","clip1.mov" and so on, each with its full path.
    paths_args = R"({"mode":"preview","paths":[)";
    for (int i = 0; i < 1000; ++i) {
      fs::path s = media / ("clip" + std::to_string(i) + ".mov"), p = cache / ("clip" + std::to_string(i) + ".mp4");
      // The temporary stream closes at the end of the statement, so the file is complete before
      // its time and size are read for the entry below: "source0" gives 7 bytes, "source999" gives
      // 9.
      std::ofstream(s) << "source" << i;
      std::ofstream(p) << "proxy";
      reg.entries[s.string()] = {s.string(), md::source_mtime_secs(s), *md::source_size(s), p.string(), {}, 1};
      paths_args += (i ? ",\"" : "\"") + s.string() + "\"";
    }
    paths_args += "]}";
    // The same registry goes to the cache folder for the app and into a string for
    // BM_ParseRegistry1000, so both benchmarks deal with the same 1,000 entries.
    md::save_proxy_registry(cache / "proxy-registry.json", reg);
    registry_text = md::write_proxy_registry(reg);
  }
  ~World() { fs::remove_all(root); }
};
// Built on first use and destroyed at normal exit, which removes the temporary root.
World& world() {
  static World w;
  return w;
}

void BM_GenerateProxyCommand(benchmark::State& st) {
  World& w = world();
  fs::path cache = w.root / "cache/com.vornelo.desktop/proxies";
  for (auto _ : st) {
    st.PauseTiming();
    // Deletes only what earlier rounds made from big.mp4. rfind with position 0 is a prefix test:
    // "big.mp4" matches, "clip7.mp4" does not, so the registered proxies stay.
    for (auto& f : fs::directory_iterator(cache))
      if (f.path().filename().string().rfind("big.", 0) == 0) fs::remove(f.path());
    // Events of earlier rounds are still in the list. Scanning from this count keeps an old
    // "proxy:done" from ending the new round at once.
    std::size_t seen = w.h.platform->events().size();
    st.ResumeTiming();
    auto a = desktop::call_command(w.h.app, "generate_proxy", R"({"sourcePath":")" + w.clip.string() + R"("})");
    if (!a.ok()) st.SkipWithError(a.body.c_str());
    // The answer does not mark the end of the work, so the event list is polled, which can add
    // about a millisecond to a round. An error event ends the wait as well.
    for (bool done = false; !done;) {
      auto ev = w.h.platform->events();
      for (std::size_t i = seen; i < ev.size(); ++i)
        if (ev[i].first == "proxy:done" || ev[i].first == "proxy:error") done = true;
      if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}
// Real time is reported because the benchmark thread mostly sleeps while the proxy is made; its
// own CPU time would leave that work out.
BENCHMARK(BM_GenerateProxyCommand)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_FfmpegDirect(benchmark::State& st) {
  World& w = world();
  fs::path out = w.root / "direct.mp4";
  auto args = md::build_proxy_ffmpeg_args(w.clip, out, md::default_proxy_spec());
  for (auto _ : st) {
    process::SpawnOptions o;
    o.program = "ffmpeg";
    // The first entry of the list is dropped because the program is named separately in o.program.
    o.args.assign(args.begin() + 1, args.end());
    o.out = process::Stdio::Pipe;
    o.err = process::Stdio::Pipe;
    int err = 0;
    auto r = process::run_captured(o, err);
    if (!r || !r->status.success()) st.SkipWithError("ffmpeg failed");
  }
}
BENCHMARK(BM_FfmpegDirect)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ResolveMediaPaths1000(benchmark::State& st) {
  World& w = world();
  for (auto _ : st) {
    auto a = desktop::call_command(w.h.app, "resolve_media_paths", w.paths_args);
    // The sources end in .mov, so "clip999.mp4" can only appear if the last path was answered with
    // its proxy.
    if (!a.ok() || a.body.find("clip999.mp4") == std::string::npos) st.SkipWithError("no proxy served");
    benchmark::DoNotOptimize(a);
  }
  st.SetItemsProcessed(st.iterations() * 1000);
}
BENCHMARK(BM_ResolveMediaPaths1000)->Unit(benchmark::kMillisecond);

// Parses from memory, with no command call and no file access, as the floor to hold
// BM_ResolveMediaPaths1000 against.
void BM_ParseRegistry1000(benchmark::State& st) {
  World& w = world();
  for (auto _ : st) {
    auto r = json::read_text(w.registry_text, md::read_proxy_registry);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ParseRegistry1000)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
