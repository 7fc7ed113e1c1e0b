// The inference commands' two measured paths against their peers in the same run:
//  - an embed reply of 1,000 vectors x 768 numbers: the command's read, f32 narrowing and
//    shortest-f32 writing (and the whole exchange from a loopback fake), against nlohmann's
//    parse and dump of the same body;
//  - transcription of a 60 s spoken fixture through the shipped server (warm), against
//    pocketsphinx_continuous on the same 16 kHz file; both as real-time factors.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>

#include "http-client/fake_server.h"
#include "local-ai/inference_http.h"
#include "local-ai/inference_requests.h"
#include "local-ai/env_vars.h"
#include "process/process.h"
#include "../support/run_support.h"
#include "local-ai/transcription.h"

namespace {
namespace fs = std::filesystem;

// Measures three things: reading and rewriting a large embed reply, fetching that reply over
// loopback, and transcribing speech. The embed benchmarks share one canned body, built on the
// first call and kept. The transcription pair shares the Speech fixture, which is made when the
// first of them runs and whose folder is removed at exit. The server benchmark spawns a child
// process, polls it until it is healthy, makes one untimed request, and then times the rest by
// hand; its peer runs as a new process in each iteration. Where tools or models are missing, the
// transcription benchmarks report themselves as skipped.
const std::string& embed_reply() {
  static const std::string body = [] {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::string s = R"({"embeddings":[)";
    char buf[32];
    for (int v = 0; v < 1000; ++v) {
      s += v ? ",[" : "[";
      for (int i = 0; i < 768; ++i) {
        // Seventeen significant digits bring a double back exactly, which is more than an f32
        // holds, so the narrowing has real work to do. The longest output, a comma, a sign, the
        // digits and an exponent, is about 24 characters and fits the buffer.
        std::snprintf(buf, sizeof buf, "%s%.17g", i ? "," : "", d(rng));
        s += buf;
      }
      s += "]";
    }
    s += R"(],"dim":768})";
    return s;
  }();
  return body;
}

void BM_EmbedReplyCommand(benchmark::State& state) {
  const std::string& body = embed_reply();
  for (auto _ : state) {
    auto r = local_ai::read_reply(body, local_ai::read_embed_result);
    std::string out = local_ai::write_embed_result(*r);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_EmbedReplyCommand)->Unit(benchmark::kMillisecond);

void BM_EmbedReplyNlohmann(benchmark::State& state) {
  const std::string& body = embed_reply();
  for (auto _ : state) {
    auto j = nlohmann::json::parse(body);
    std::string out = j.dump();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_EmbedReplyNlohmann)->Unit(benchmark::kMillisecond);

void BM_EmbedWholeExchange(benchmark::State& state) {
  // The library may call this function several times while it settles on an iteration count; being
  // static, the server is started once and the route is merely set again.
  static http::testing::FakeServer server;
  server.on("/embed", {200, {}, embed_reply()});
  local_ai::Timings t;
  // The request holds one short text, so the time is dominated by the large canned reply and not
  // by sending.
  local_ai::EmbedPayload p{{"a"}, "query"};
  for (auto _ : state) {
    auto r = local_ai::embed(static_cast<std::uint16_t>(server.port()), p, t);
    if (!r) state.SkipWithError(r.error().c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * embed_reply().size()));
}
BENCHMARK(BM_EmbedWholeExchange)->Unit(benchmark::kMillisecond);

// The 60 s fixture, spoken by espeak-ng and resampled to 16 kHz mono.
struct Speech {
  // The constructor does the work: it makes a folder named after the process id, so that parallel
  // runs do not collide, and sets ok when both tools exit with 0. Users must check ok before they
  // touch the wav path.
  fs::path dir, wav;
  double seconds = 0;
  bool ok = false;
  Speech() {
    dir = fs::temp_directory_path() / ("vornelo-bench-speech-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path raw = dir / "raw.wav";
    wav = dir / "speech16k.wav";
    std::string text;
    // Ten words fourteen times over is 140 words, a little above a minute at the 130 words a
    // minute asked for below. The text goes to the shell in single quotes, so it must not contain
    // an apostrophe.
    for (int i = 0; i < 14; ++i) text += "open the project then close the window and save everything. ";
    // The second command reads what the first one wrote, and && keeps it from running if the
    // speech could not be made.
    ok = std::system(("espeak-ng -s 130 -w '" + raw.string() + "' '" + text + "'").c_str()) == 0 &&
         std::system(("ffmpeg -nostdin -v error -y -i '" + raw.string() + "' -ar 16000 -ac 1 '" + wav.string() + "'").c_str()) == 0;
    // The length is a constant, not read from the file. Both rtf counters are worked out from it,
    // so a change to the text or the speaking rate must change it too.
    seconds = 60.3;
  }
  ~Speech() {
    // The error_code overload reports failure without throwing, which matters in a destructor.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};
Speech& speech() {
  static Speech s;
  return s;
}

using bench_support::run_ok;

void BM_TranscribeShippedServer(benchmark::State& state) {
  Speech& sp = speech();
  fs::path python = fs::path(VORNELO_SIDECAR_SOURCE_DIR) / ".venv/bin/python3";
  if (!sp.ok || !fs::exists(python)) {
    state.SkipWithError("needs espeak-ng, ffmpeg and the sidecar interpreter (scripts/setup)");
    return;
  }
  std::uint16_t port = static_cast<std::uint16_t>(http::testing::closed_port());
  process::SpawnOptions spec;
  spec.program = python.string();
  spec.args = {(fs::path(VORNELO_SIDECAR_SOURCE_DIR) / "inference_server.py").string(), "--port", std::to_string(port),
               "--host", "127.0.0.1", "--model-dir", (sp.dir / "models").string(), "--adapter", "a",
               "--vision-adapter", "v"};
  int spawn_error = 0;
  auto server = process::Child::spawn(spec, spawn_error);
  bool up = false;
  // At most 300 tries with a 50 ms pause before each, so about 15 s plus the time of the requests;
  // the loop ends at the first 200 reply.
  for (int i = 0; i < 300 && !up; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    http::Client c;
    auto o = c.get(local_ai::inference_url(port, "/health"));
    up = o.ok() && o.response->status == 200;
  }
  std::string body = local_ai::transcribe_body(sp.wav.string(), std::nullopt, true);
  // One full round: send, check the status, read the reply and write the transcription out again.
  // A transport error, a status other than 200 or an unreadable reply gives false. The warm-up
  // call and the timed calls both go through here, so they do the same work.
  auto once = [&] {
    auto o = local_ai::post_inference(port, "/transcribe", body, std::chrono::minutes(10));
    if (!o.ok() || o.status != 200) return false;
    auto r = local_ai::read_reply(o.response->body, local_ai::read_transcribe_response);
    if (!r) return false;
    benchmark::DoNotOptimize(local_ai::write_transcription(*r));
    return true;
  };
  if (!up || !once()) {  // the first call loads the decoder: the server is warm afterwards
    state.SkipWithError("the shipped server did not transcribe");
  } else {
    for (auto _ : state) {
      auto t0 = std::chrono::steady_clock::now();
      if (!once()) state.SkipWithError("transcription failed");
      // With manual timing this value is what the library counts, so the start-up, the polling and
      // the warm-up call stay out of the result.
      state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    // The inverted rate is elapsed time divided by speech length times iterations: three rounds of
    // 6 s each give 18 / (3 x 60.3), about 0.1. Below 1 is faster than real time.
    state.counters["rtf"] = benchmark::Counter(sp.seconds, benchmark::Counter::kIsIterationInvariantRate |
                                                               benchmark::Counter::kInvert);
  }
  // Reached on the skipped path as well, so a server that came up but failed to transcribe is
  // stopped too. The wait after the signal reaps the child.
  if (server) {
    server->kill(SIGTERM);
    server->wait(spawn_error);
  }
}
BENCHMARK(BM_TranscribeShippedServer)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_TranscribePocketsphinxContinuous(benchmark::State& state) {
  Speech& sp = speech();
  const std::string m = "/usr/share/pocketsphinx/model/en-us";
  if (!sp.ok || !fs::exists(m)) {
    state.SkipWithError("needs espeak-ng, ffmpeg and pocketsphinx (scripts/setup)");
    return;
  }
  for (auto _ : state) {
    // A new process is started for each iteration, so loading the models is part of this time,
    // unlike the warm server's.
    if (!run_ok("pocketsphinx_continuous", {"-infile", sp.wav.string(), "-hmm", m + "/en-us", "-lm", m + "/en-us.lm.bin",
                                            "-dict", m + "/cmudict-en-us.dict", "-logfn", "/dev/null", "-time", "yes"}))
      state.SkipWithError("pocketsphinx_continuous failed");
  }
  state.counters["rtf"] =
      benchmark::Counter(sp.seconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// The counter divides by the time chosen here. Without real time it would use this process's own
// CPU time, which is close to nothing while the child works.
BENCHMARK(BM_TranscribePocketsphinxContinuous)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
