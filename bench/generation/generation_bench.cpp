// Generation's two measured paths, each against its peer in the same run:
//  - a 1920x1080, 5 s, 30 fps title card with two text layers and a fade, through
//    generate_canvas_animate and the shipped media server (started on demand, as the program
//    does), against the ffmpeg command line that server builds for it, run directly;
//  - make_media_payload on 8 MiB against `base64 -w0` of the same bytes (MB/s).
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "generation/canvas_animation.h"
#include "json/json.h"
#include "local-ai/media_client.h"
#include "local-ai/env_vars.h"
#include "process/process.h"
#include "../support/run_support.h"

namespace fs = std::filesystem;

namespace {
const fs::path kSidecars = VORNELO_SIDECAR_SOURCE_DIR;
const fs::path kPython = kSidecars / ".venv/bin/python3";

std::uint16_t free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(fd);
  return ntohs(a.sin_port);
}

using bench_support::run_ok;

generation::CanvasAnimateRequest card() {
  generation::CanvasAnimateRequest r;
  r.preset = "title";
  r.width = 1920;
  r.height = 1080;
  r.duration_seconds = 5;
  r.fps = 30;
  r.background_color = "#102040";
  r.scene_exit = "fade_out";
  r.layers = *json::parse_value(R"([{"type":"text","text":"Vornelo","fontSize":120,"color":"#ffffff","y":0.45},)"
                                  R"({"type":"text","text":"Title cards on your device","fontSize":48,"color":"#ffcc00",)"
                                  R"("y":0.6,"start":0.5}])");
  return r;
}

// The shipped server, started on demand by the client as the program starts it.
struct Media {
  local_ai::EnvVars env = local_ai::process_environment();
  fs::path models = fs::temp_directory_path() / "vornelo-bench-models";
  local_ai::ChildSlot a, b, c;
  std::atomic<bool> down{false};
  local_ai::Support support;
  std::uint16_t port = free_port();
  Media() {
    env["VORNELO_SIDECAR_DIR"] = kSidecars.string();
    support.scripts = local_ai::ScriptLocations::from_program(env);
    support.log = local_ai::Log{[](std::string_view) {}, [](std::string_view) {}};
  }
  ~Media() {
    if (b.entry) {
      b.entry->child.kill(SIGTERM);
      int err = 0;
      b.entry->child.wait(err);
    }
  }
  local_ai::Services services() { return {env, models, 0, port, a, b, c, {}, {}, down, support}; }
};

void BM_CanvasThroughCommandAndServer(benchmark::State& state) {
  if (!fs::exists(kPython)) return state.SkipWithError("no sidecar interpreter (scripts/setup makes it)");
  static Media m;
  auto s = m.services();
  auto req = card();
  // The server's start is not part of a render: it is started (and a first card made) before.
  if (auto r = generation::generate_canvas_animate(s, req); !r) return state.SkipWithError(r.error().c_str());
  for (auto _ : state) {
    auto r = generation::generate_canvas_animate(s, req);
    if (!r) return state.SkipWithError(r.error().c_str());
    benchmark::DoNotOptimize(r->data.data());
  }
}

// The argument list the server builds for the same body, asked of the server's own code.
std::vector<std::string> bare_command(const fs::path& folder) {
  fs::path out = folder / "argv.json";
  std::string code =
      "import json,sys\nsys.path.insert(0, sys.argv[1])\nimport media_server as m\n"
      "body=json.loads(sys.argv[2])\nargv,_=m.canvas_plan(body, m.font_file(), sys.argv[3])\n"
      "open(sys.argv[4],'w').write(json.dumps(argv))\n";
  run_ok(kPython.string(), {"-c", code, kSidecars.string(), json::to_text(generation::canvas_animate_body(card())),
                         folder.string(), out.string()});
  std::ifstream in(out);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto v = json::parse_value(text);
  if (!v || !v->is_array()) return {};
  return v->get<std::vector<std::string>>();
}

void BM_CanvasBareFfmpeg(benchmark::State& state) {
  if (!fs::exists(kPython)) return state.SkipWithError("no sidecar interpreter (scripts/setup makes it)");
  fs::path folder = fs::temp_directory_path() / ("vornelo-bench-canvas-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  auto argv = bare_command(folder);
  if (argv.empty()) return state.SkipWithError("the server's command line could not be read");
  std::vector<std::string> args(argv.begin() + 1, argv.end());
  for (auto _ : state)
    if (!run_ok(argv[0], args)) return state.SkipWithError("ffmpeg failed");
  fs::remove_all(folder);
}

const std::string& payload_bytes() {
  static const std::string bytes = [] {
    std::string b(8u << 20, '\0');
    std::mt19937 rng(7);
    for (auto& ch : b) ch = static_cast<char>(rng());
    return b;
  }();
  return bytes;
}

void BM_MakeMediaPayload(benchmark::State& state) {
  for (auto _ : state) {
    auto m = local_ai::make_media_payload(payload_bytes(), "image/jpeg");
    benchmark::DoNotOptimize(m.data.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(payload_bytes().size()));
}

void BM_Base64Program(benchmark::State& state) {
  fs::path file = fs::temp_directory_path() / ("vornelo-bench-b64-" + std::to_string(::getpid()));
  std::ofstream(file, std::ios::binary) << payload_bytes();
  for (auto _ : state)
    if (!run_ok("/bin/sh", {"-c", "base64 -w0 \"$0\" > /dev/null", file.string()}))
      return state.SkipWithError("base64 failed");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(payload_bytes().size()));
  fs::remove(file);
}
}  // namespace

// Wall time throughout: the peers' work is done in child processes.
BENCHMARK(BM_CanvasThroughCommandAndServer)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CanvasBareFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_MakeMediaPayload)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Base64Program)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
