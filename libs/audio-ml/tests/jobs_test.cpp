// The audio jobs against real children: stand-in sidecar scripts, the shipped separation
// sidecar with a stand-in model package, a stub ffmpeg and the real ffmpeg.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "audio-ml/jobs.h"
#include "process/process.h"
#include "test-support/temp_dir.h"

namespace audio_ml {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The sink captures this, so a Recorded must outlive whatever emits into it. The mutex is needed
// because progress lines come from a forwarder that may still run while the test body reads the
// events.
struct Recorded {
  std::mutex m;
  std::vector<std::pair<std::string, std::string>> events;
  EventSink sink() {
    return [this](const std::string& e, const std::string& p) {
      std::lock_guard<std::mutex> hold(m);
      events.emplace_back(e, p);
    };
  }
  // Returns copies in order of arrival, so a test can index and compare them without holding the
  // lock while more events come in.
  std::vector<std::pair<std::string, std::string>> named(const std::string& name) {
    std::lock_guard<std::mutex> hold(m);
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& e : events)
      if (e.first == name) out.push_back(e);
    return out;
  }
  // Waits until an event of that name arrived (the forwarder is not joined).
  std::string wait_for(const std::string& name, std::chrono::milliseconds limit = 5000ms) {
    // Polls every 5 ms until the limit. Running out of time gives an empty string and not a
    // failure, so the caller has to assert on the answer.
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      auto got = named(name);
      if (!got.empty()) return got.front().second;
      std::this_thread::sleep_for(5ms);
    }
    return "";
  }
};

// Debian's interpreter when there is one: a version manager's shim costs seconds a start.
std::string python() { return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// A file that cannot be opened reads as an empty string, so a missing record shows up as a failed
// comparison in the test.
std::string read_text(const fs::path& p) {
  std::ifstream f(p);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Gives each test its own temporary directory, registry and event record. The context only points
// at jobs_ and, through the sink, at rec_. It is declared last so that it is destroyed before
// them.
class AudioJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test_support::make_temp_dir("audio-ml");
    ctx_.jobs = &jobs_;
    ctx_.emit = rec_.sink();
  }
  // Environment variables belong to the whole process, so one left set would steer the children of
  // the next test. TearDown also runs after a failed ASSERT, which a reset at the end of a test
  // body would not.
  void TearDown() override {
    ::unsetenv("FFMPEG_PATH");
    ::unsetenv("PYTHONPATH");
    ::unsetenv("STANDIN_DEMUCS_SLEEP");
    ::unsetenv("STANDIN_DEMUCS_FAIL");
    ::unsetenv("STANDIN_DEMUCS_STEMS");
    test_support::remove_temp_dir(dir_);
  }
  // The temporary stream closes at the end of its statement, so the text is on disk before a child
  // opens it. Only the ffmpeg stubs need the executable bit, since they are started directly;
  // Python scripts are handed to the interpreter.
  fs::path script(const std::string& name, const std::string& body, bool executable = false) {
    fs::path p = dir_ / name;
    std::ofstream(p) << body;
    if (executable) fs::permissions(p, fs::perms::owner_all);
    return p;
  }
  // The fields are filled by position, so their order must match StemJobRequest. Each request gets
  // a new cancel flag, and in.wav need not exist because the scripts used with it never open it.
  StemJobRequest request(const fs::path& sidecar, const std::string& id = "stems-1") {
    return StemJobRequest{python(), sidecar.native(), "in.wav", "htdemucs", dir_.native(), id,
                          std::make_shared<std::atomic<bool>>(false), rec_.sink()};
  }
  // A 1 s stereo 48 kHz sine made by ffmpeg.
  fs::path sine(const std::string& name, int freq, double seconds = 1.0) {
    // Files land in dir_ under the given name, so a repeated name overwrites the earlier one (-y).
    // A failed run is recorded by EXPECT and the path is still returned, so later assertions may
    // fail as a consequence.
    fs::path p = dir_ / name;
    int err = 0;
    process::SpawnOptions o;
    o.program = "ffmpeg";
    o.args = {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
              "sine=frequency=" + std::to_string(freq) + ":sample_rate=48000:duration=" + std::to_string(seconds),
              "-ac", "2", p.native()};
    auto r = process::run_captured(o, err);
    EXPECT_TRUE(r && r->status.success()) << (r ? r->err : "");
    return p;
  }
  fs::path dir_;
  JobRegistry jobs_;
  Recorded rec_;
  AudioMlContext ctx_;
};

// ---- registry -------------------------------------------------------------------------------

TEST_F(AudioJobs, RegistryLifeCycle) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  // An unknown id is an ordinary false, not an error; the error arm is kept for a poisoned
  // registry, as the last line of this test shows.
  EXPECT_FALSE(*jobs_.cancel("mix-1"));
  auto id = jobs_.register_new("mix", 1, flag);
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, "mix-1");
  // A second job in the same millisecond gets the next free one instead of replacing the first.
  auto second = jobs_.register_new("mix", 1, std::make_shared<std::atomic<bool>>(false));
  EXPECT_EQ(*second, "mix-2");
  EXPECT_TRUE(*jobs_.cancel("mix-1"));
  // Cancelling only raises the flag and leaves the entry in place, so a repeated cancel still
  // finds the job. The entry goes away with remove, after which both calls answer false.
  EXPECT_TRUE(*jobs_.cancel("mix-1"));
  EXPECT_TRUE(flag->load());
  EXPECT_TRUE(*jobs_.remove("mix-1"));
  EXPECT_FALSE(*jobs_.cancel("mix-1"));
  EXPECT_FALSE(*jobs_.remove("mix-1"));
  EXPECT_TRUE(jobs_.contains("mix-2"));
  // mix-2 is still registered at this point, so without the poisoning the next cancel would answer
  // true.
  jobs_.poison_for_test();
  EXPECT_EQ(jobs_.cancel("mix-2").error(), "audio_ml jobs poisoned");
}

// ---- the separation runner with stand-in sidecars --------------------------------------------

TEST_F(AudioJobs, RunnerReadsTheLastResultLine) {
  const std::string ok = R"({"ok":true,"stems":{"vocals":"/v.wav"}})";
  struct Case {
    std::string body;  // python source
    std::string want;  // the manifest's stems, or the start of the error
  } cases[] = {
      {"import sys\nprint('log')\nprint('" + ok + "')\nprint('after')\nprint()\n", "vocals=/v.wav"},
      {"print('{\"ok\":true,\"stems\":{\"a\":\"1\"}}')\nprint('" + ok + "')\n", "vocals=/v.wav"},
      {"import sys\nprint('" + ok + "')\nsys.exit(3)\n", "vocals=/v.wav"},
      {"import sys\nsys.stdout.write('x' * 1000000 + '\\n')\nprint('" + ok + "')\n", "vocals=/v.wav"},
      {"print('{\"ok\":false}')\n", "error: stem separation unavailable (unknown): "},
      {"print('{\"ok\":false,\"error\":\"e\",\"detail\":\"d\"}')\n", "error: stem separation unavailable (e): d"},
      {"pass\n", "error: bad sidecar output: "},
      {"print('" + ok + " tail')\n", "error: bad sidecar output: "},
      {"print('{\"ok\":true,\"ok\":true}')\n", "error: bad sidecar output: duplicate field `ok`"},
  };
  // Numbers the scripts s0.py, s1.py and so on, so each row runs from its own file.
  int n = 0;
  for (const auto& c : cases) {
    auto r = run_audio_ml_job(request(script("s" + std::to_string(n++) + ".py", c.body)));
    std::string got;
    if (r)
      for (auto& [k, v] : r->stems) got += k + "=" + v;
    else
      got = "error: " + r.error();
    // rfind with position 0 yields 0 only when got begins with want. This lets the error rows
    // leave out the JSON reader's own wording and position.
    EXPECT_EQ(got.rfind(c.want, 0), 0u) << c.body << " -> " << got;
  }
}

// The script writes four lines: the arguments, an empty one, one holding the byte 0xff, and
// "later". Only the first two may become events. The carriage return is stripped with the line
// end, while the empty line is still forwarded with an empty log.
TEST_F(AudioJobs, ArgumentsAndProgressLines) {
  // Echoes its arguments on standard error, then a line that is not UTF-8, then one more.
  auto s = script("args.py",
                  "import sys\n"
                  "sys.stderr.write('\\x1f'.join(sys.argv[1:]) + '\\r\\n\\n')\n"
                  "sys.stderr.flush()\n"
                  "sys.stderr.buffer.write(b'bad \\xff line\\nlater\\n')\n"
                  "print('{\"ok\":true}')\n");
  auto r = run_audio_ml_job(request(s, "stems-9"));
  ASSERT_TRUE(r) << r.error();
  // The job can return before the forwarder has delivered its lines. The pause gives the expected
  // events time to arrive, and also gives a wrong third one time to show itself.
  std::this_thread::sleep_for(300ms);
  auto progress = rec_.named("audio_ml:progress");
  ASSERT_EQ(progress.size(), 2u);  // forwarding stopped at the line that is not UTF-8
  const std::string root = dir_.native();
  EXPECT_EQ(progress[0].second, R"({"jobId":"stems-9","kind":"separate_stems","log":"separate\u001f--input)"
                                R"(\u001fin.wav\u001f--model\u001fhtdemucs\u001f--out\u001f)" + root + "\"}");
  EXPECT_EQ(progress[1].second, R"({"jobId":"stems-9","kind":"separate_stems","log":""})");
  // Without an output directory the --out pair is left out altogether, not passed with an empty
  // value.
  EXPECT_EQ(stem_sidecar_args("a", "m", std::nullopt), (std::vector<std::string>{"separate", "--input", "a", "--model", "m"}));
}

// The script prints its process id first, so its first progress event tells the test both that the
// child is running and which process to look for afterwards.
TEST_F(AudioJobs, CancelKillsTheSidecarWithinThePoll) {
  auto s = script("slow.py", "import os, sys, time\nprint(os.getpid(), file=sys.stderr, flush=True)\ntime.sleep(30)\n");
  auto req = request(s);
  // Filled by the worker thread and read only after join, which makes the hand-over free of a
  // race. The optional also shows whether the job returned at all.
  std::optional<json::Result<StemManifest>> out;
  std::thread t([&] { out.emplace(run_audio_ml_job(req)); });
  std::string first = rec_.wait_for("audio_ml:progress");
  ASSERT_FALSE(first.empty());
  // The 7 skips the characters of "log":" including both outer quotes, and stoi stops at the
  // closing quote: a log of "4711" gives 4711.
  pid_t pid = std::stoi(first.substr(first.find("\"log\":\"") + 7));
  auto t0 = std::chrono::steady_clock::now();
  // The flag is a shared pointer inside the request, so storing through the test's own req reaches
  // the running job.
  req.cancel->store(true);
  t.join();
  auto waited = std::chrono::steady_clock::now() - t0;
  ASSERT_TRUE(out && !*out);
  EXPECT_EQ(out->error(), "cancelled");
  // Long before the sidecar's own end at 30 s: the cancel was seen at a poll, not at its exit
  // (the margin is for a loaded machine, where a poll and a kill may wait seconds for a core).
  EXPECT_LT(waited, 15s);
  // Signal 0 delivers nothing and only asks whether the process exists. A killed child that nobody
  // has waited for would still answer 0, so a non-zero result shows that it was waited for too.
  EXPECT_NE(::kill(pid, 0), 0);      // killed and reaped
}

// Neither the script nor the interpreter exists. The error must come from starting the
// interpreter, with the system's text for a missing file behind the prefix.
TEST_F(AudioJobs, SpawnFailure) {
  auto req = request(dir_ / "none.py");
  req.interpreter = (dir_ / "no-such-python").native();
  auto r = run_audio_ml_job(req);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("failed to spawn stem sidecar: No such file or directory", 0), 0u) << r.error();
}

// ---- the separation job with the shipped sidecar ---------------------------------------------

class Separation : public AudioJobs {
 protected:
  // The cache lies inside the test's temporary directory, so each test starts with an empty one
  // and a cached answer can only come from an earlier call in the same test.
  StemJobSetup setup() {
    StemJobSetup s;
    s.python = python();
    s.scripts_dir = VORNELO_SHIPPED_SIDECARS;
    s.cache_dir = dir_ / "cache";
    return s;
  }
  void with_stand_in() { ::setenv("PYTHONPATH", AUDIO_ML_TEST_DIR "/stand_in", 1); }
};

TEST_F(Separation, SeparatesThenAnswersFromTheCache) {
  with_stand_in();
  // A fifth of a second is enough here, as the test looks at files, fields and events and not at
  // the sound.
  fs::path input = sine("song.wav", 440, 0.2);
  auto first = run_stem_job(ctx_, setup(), input.native(), std::nullopt);
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(first->ok);
  EXPECT_FALSE(first->cached);
  EXPECT_EQ(first->model, "htdemucs");
  // The input was made at 48000 Hz, so the reported rate is that of the stems and not of the
  // source file.
  EXPECT_EQ(first->sampleRate, 44100u);
  ASSERT_EQ(first->stems.size(), 4u);
  for (auto& [name, path] : first->stems) EXPECT_TRUE(fs::exists(path)) << name;
  ASSERT_TRUE(first->stemsDir);
  EXPECT_EQ(fs::path(*first->stemsDir).parent_path(), dir_ / "cache" / "audio-ml" / "stems");
  EXPECT_TRUE(fs::exists(fs::path(*first->stemsDir) / "manifest.json"));
  // The work directory may be missing or empty after a success; what must not remain is an entry
  // inside it.
  EXPECT_FALSE(fs::exists(dir_ / "cache" / "audio-ml" / "work") && !fs::is_empty(dir_ / "cache" / "audio-ml" / "work"));
  // The done event, keys in byte order.
  auto done = rec_.named("audio_ml:done");
  ASSERT_EQ(done.size(), 1u);
  // The comparison stops after "stems-" because the rest of the id is not known to the test. The
  // prefix still proves that cacheKey comes before jobId.
  EXPECT_EQ(done[0].second.rfind("{\"cacheKey\":\"" + *first->cacheKey + "\",\"jobId\":\"stems-", 0), 0u) << done[0].second;
  EXPECT_NE(done[0].second.find("\"kind\":\"separate_stems\",\"stems\":{\"bass\":"), std::string::npos);
  EXPECT_FALSE(jobs_.contains("stems-0"));

  // Same input, same model and same cache directory as before, so this call must find the stored
  // manifest and return the very same paths.
  auto again = run_stem_job(ctx_, setup(), input.native(), std::nullopt);
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(again->cached);
  EXPECT_EQ(again->stems, first->stems);
  auto answer = isolate_voice_answer(*again);
  ASSERT_TRUE(answer);
  // Unlike the done event, this answer does not sort its keys: vocalsPath comes first and cacheKey
  // last.
  EXPECT_EQ(*answer, "{\"vocalsPath\":\"" + again->stems["vocals"] + "\",\"stemsDir\":\"" + *again->stemsDir +
                         "\",\"cacheKey\":\"" + *again->cacheKey + "\"}");
}

TEST_F(Separation, FailuresSaySoPlainly) {
  fs::path input = sine("take.wav", 440, 0.2);
  struct Case {
    const char* fail;       // STANDIN_DEMUCS_FAIL, or null for no stand-in at all
    std::string path;
    std::string want;
  } cases[] = {
      {nullptr, input.native(),
       "stem separation unavailable (model not installed): install the demucs Python package into the sidecar "
       "environment to separate stems with htdemucs"},
      {"", (dir_ / "gone.wav").native(), "stem separation unavailable (input not found): " + (dir_ / "gone.wav").native()},
      {"exception", input.native(), "stem separation unavailable (separation failed): the stand-in was told to fail"},
      {"network", input.native(), "stem separation unavailable (model not installed): the htdemucs weights could not be fetched: "},
      {"status", input.native(), "stem separation unavailable (separation failed): "},
  };
  // The row order does not matter for PYTHONPATH, since each pass sets or unsets it.
  // STANDIN_DEMUCS_FAIL keeps its last value after the loop, which is why it is removed before the
  // three-stem run below.
  for (const auto& c : cases) {
    if (c.fail) {
      with_stand_in();
      ::setenv("STANDIN_DEMUCS_FAIL", c.fail, 1);
    } else {
      ::unsetenv("PYTHONPATH");
    }
    // Without this the errors of earlier rows would add up, and the check for exactly one error
    // event would fail from the second row on.
    rec_.events.clear();
    auto r = run_stem_job(ctx_, setup(), c.path, std::nullopt);
    ASSERT_FALSE(r) << c.want;
    EXPECT_EQ(r.error().rfind(c.want, 0), 0u) << r.error();
    auto errors = rec_.named("audio_ml:error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].second.find("\"kind\":\"separate_stems\""), std::string::npos);
  }
  // Only three stems and no vocals: the job succeeds, the voice isolation does not.
  with_stand_in();
  ::unsetenv("STANDIN_DEMUCS_FAIL");
  ::setenv("STANDIN_DEMUCS_STEMS", "drums,bass,other", 1);
  // Passing a model name also shows that the caller's choice replaces the htdemucs used when none
  // is given.
  auto r = run_stem_job(ctx_, setup(), sine("novocals.wav", 330, 0.2).native(), std::string("hdemucs_mmi"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->model, "hdemucs_mmi");
  EXPECT_EQ(isolate_voice_answer(*r).error(), "vocals stem not produced");
}

// Each block takes a fresh setup and breaks one thing, so the message belongs to that step alone.
// The input "x" does not exist either, yet no error mentions it: the setup is checked first.
TEST_F(Separation, PreparationFailuresRegisterNothing) {
  auto s = setup();
  s.python.reset();
  EXPECT_EQ(run_stem_job(ctx_, s, "x", std::nullopt).error(), "Python 3 not found");
  s = setup();
  s.scripts_dir = dir_ / "nowhere";
  EXPECT_EQ(run_stem_job(ctx_, s, "x", std::nullopt).error(), "stem sidecar missing: " + (dir_ / "nowhere/stems.py").native());
  s = setup();
  // cache_dir holds either a path or an error, and the error's text is appended to the job's own
  // message.
  s.cache_dir = json::Error{"no home"};
  EXPECT_EQ(run_stem_job(ctx_, s, "x", std::nullopt).error(), "failed to resolve app cache dir: no home");
  s = setup();
  // A regular file stands where the cache directory should be, so creating anything beneath it
  // fails with the system's error 20.
  std::ofstream(dir_ / "file") << "x";
  s.cache_dir = dir_ / "file";
  EXPECT_EQ(run_stem_job(ctx_, s, "x", std::nullopt).error(), "Not a directory (os error 20)");
  // These failures are only returned. Even the error event is absent, in contrast to failures of a
  // job that has started.
  EXPECT_TRUE(rec_.events.empty());
}

TEST_F(Separation, PanickedWorkerEmitsNothing) {
  with_stand_in();
  // This replacement never calls the function it is given, so no sidecar runs. A returned string
  // stands for the panic message; an empty optional would mean that the work finished.
  ctx_.run_blocking = [](const std::function<void()>&) -> std::optional<std::string> { return "boom"; };
  auto r = run_stem_job(ctx_, setup(), sine("p.wav", 440, 0.1).native(), std::nullopt);
  EXPECT_EQ(r.error(), "stem task panicked: boom");
  EXPECT_TRUE(rec_.events.empty());
}

// ---- ffmpeg jobs with a stub ffmpeg ----------------------------------------------------------

TEST_F(AudioJobs, MixWithAStubFfmpeg) {
  fs::path stems = dir_ / "stems";
  fs::create_directories(stems);
  // One byte is enough, since the stems only have to exist: the stub records its arguments and
  // never opens the inputs.
  std::ofstream(stems / "vocals.wav") << "x";
  std::ofstream(stems / "bass.wav") << "x";
  fs::path record = dir_ / "args.txt";
  // The stub writes one argument per line and then fails with status 1. The spaces around boom are
  // deliberate: the expected error has none, so the text from standard error must be trimmed.
  auto stub = script("ffmpeg-stub", "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + record.native() +
                                        "'\necho '  boom ' >&2\nexit 1\n", true);
  ::setenv("FFMPEG_PATH", stub.c_str(), 1);
  // A fixed clock makes the names predictable: 42 gives the job id mix-42 and, with no output path
  // passed, the file remix-mix-42.wav in the stems directory.
  ctx_.now_ms = [] { return std::uint64_t{42}; };
  auto r = run_stem_mix_job(ctx_, stems.native(), std::nullopt, {{"vocals", 0.5f}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "ffmpeg failed (exit status: 1): boom");
  const std::string out = (stems / "remix-mix-42.wav").native();
  // Vocals come before bass, as in the mix order and not by alphabet. Bass is missing from the
  // given volumes and gets 1.0000. normalize=0 keeps amix from scaling the inputs down, so the
  // volumes hold as given.
  EXPECT_EQ(read_text(record), "-hide_banner\n-y\n-i\n" + (stems / "vocals.wav").native() + "\n-i\n" +
                                   (stems / "bass.wav").native() +
                                   "\n-filter_complex\n[0:a]volume=0.5000[s0];[1:a]volume=1.0000[s1];[s0][s1]amix="
                                   "inputs=2:normalize=0[mix]\n-map\n[mix]\n" + out + "\n");
  std::lock_guard<std::mutex> hold(rec_.m);
  ASSERT_EQ(rec_.events.size(), 2u);
  EXPECT_EQ(rec_.events[0].second, R"({"jobId":"mix-42","kind":"set_stem_mix","progress":0.0})");
  EXPECT_EQ(rec_.events[1].first, "audio_ml:error");
  EXPECT_EQ(rec_.events[1].second, R"({"error":"ffmpeg failed (exit status: 1): boom","jobId":"mix-42","kind":"set_stem_mix"})");
  // The lock on rec_.m is still held here, so this call must fail before it emits: the sink would
  // lock the same mutex. A directory that does not exist gives the same message as one without
  // stems.
  EXPECT_EQ(run_stem_mix_job(ctx_, (dir_ / "empty").native(), std::nullopt, {}).error(),
            "no stem files found in " + (dir_ / "empty").native());
}

TEST_F(AudioJobs, CancelAMixFromItsProgressEvent) {
  fs::path stems = dir_ / "stems";
  fs::create_directories(stems);
  std::ofstream(stems / "other.wav") << "x";
  fs::path pidfile = dir_ / "pid";
  // The shell writes its own id and then becomes sleep through exec, keeping that id. Killing the
  // recorded process therefore ends the sleep itself and leaves no child behind.
  auto stub = script("ffmpeg-slow", "#!/bin/sh\necho $$ > '" + pidfile.native() + "'\nexec sleep 30\n", true);
  ::setenv("FFMPEG_PATH", stub.c_str(), 1);
  // The interface cancels with the id of the first progress event.
  ctx_.emit = [this](const std::string& e, const std::string& p) {
    rec_.sink()(e, p);
    if (e == "audio_ml:progress") {
      // The 9 skips "jobId":" and the next line cuts at the closing quote, so a payload starting
      // {"jobId":"mix-7" yields mix-7.
      std::string id = p.substr(p.find("\"jobId\":\"") + 9);
      id = id.substr(0, id.find('"'));
      // Cancelling from another thread lets the emit call return at once, so the job can go on to
      // start the stub. The 300 ms give the stub time to write its process id, and the id is
      // copied because the callback has ended by then.
      std::thread([this, id] {
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(*jobs_.cancel(id));
      }).detach();
    }
  };
  auto t0 = std::chrono::steady_clock::now();
  auto r = run_stem_mix_job(ctx_, stems.native(), (dir_ / "out.wav").native(), {});
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 15s);  // long before the stand-in's own end at 30 s
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "cancelled");
  pid_t pid = std::stoi(read_text(pidfile));
  EXPECT_NE(::kill(pid, 0), 0);
  auto errors = rec_.named("audio_ml:error");
  // A cancelled job reports once, as an error with the text "cancelled", and sends no done event.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].second.find("\"error\":\"cancelled\""), std::string::npos);
  EXPECT_EQ(rec_.named("audio_ml:done").size(), 0u);
}

TEST_F(AudioJobs, VoiceChangerChecksBeforeItStarts) {
  // The preset is unknown too, yet the message is about the audio: the file is checked before the
  // parameters.
  EXPECT_EQ(run_voice_changer_job(ctx_, (dir_ / "gone.wav").native(), {{}, {}, {}, std::string("alien")}, std::nullopt).error(),
            "audio not found: " + (dir_ / "gone.wav").native());
  std::ofstream(dir_ / "v.wav") << "x";
  // The message shows the name trimmed but with its capital letter kept.
  EXPECT_EQ(run_voice_changer_job(ctx_, (dir_ / "v.wav").native(), {{}, {}, {}, std::string(" Alien ")}, std::nullopt).error(),
            "Unknown voice-changer preset: Alien");
  // The second and third values are present but 1.0, and that does not count as custom parameters.
  EXPECT_EQ(run_voice_changer_job(ctx_, (dir_ / "v.wav").native(), {{}, 1.0f, 1.0f, {}}, std::nullopt).error(),
            "voice changer needs a preset or custom params");
  EXPECT_TRUE(rec_.events.empty());
}

// ---- real ffmpeg ------------------------------------------------------------------------------

// Duration in seconds by ffprobe.
double duration_of(const fs::path& p) {
  int err = 0;
  process::SpawnOptions o;
  o.program = "ffprobe";
  // These writer options drop the section wrapper and the key, leaving a bare number that stod can
  // read.
  o.args = {"-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1", p.native()};
  o.out = process::Stdio::Pipe;
  auto r = process::run_captured(o, err);
  // A failed probe gives -1, which lies outside the tolerance of the callers, so they fail without
  // a check of their own.
  return r && r->status.success() ? std::stod(r->out) : -1;
}

// The strongest frequency between 100 and 1000 Hz of the first channel, 1 Hz steps.
double peak_hz(const fs::path& p) {
  int err = 0;
  process::SpawnOptions o;
  o.program = "ffmpeg";
  // Asks for raw 32-bit floats in one channel on standard output. At 8000 samples a second,
  // frequencies up to 4000 Hz survive, well above the 1000 Hz searched.
  o.args = {"-v", "error", "-i", p.native(), "-ac", "1", "-ar", "8000", "-f", "f32le", "-"};
  o.out = process::Stdio::Pipe;
  auto r = process::run_captured(o, err);
  if (!r || !r->status.success()) return -1;
  // Four bytes make one sample, and the division drops an incomplete one at the end. Copying the
  // bytes avoids reading floats from a badly aligned buffer.
  std::vector<float> s(r->out.size() / 4);
  std::memcpy(s.data(), r->out.data(), s.size() * 4);
  // The middle half, away from the filters' start and end.
  std::size_t from = s.size() / 4, to = s.size() * 3 / 4;
  double best = 0, best_hz = 0;
  // Correlates the samples with a sine and a cosine at each whole frequency. A one-second clip
  // leaves 4000 samples in the middle half, so half a second decides how sharp the peak is, about
  // 2 Hz to either side.
  for (int hz = 100; hz <= 1000; ++hz) {
    // The angle per sample: for 440 Hz it is 2π × 440 / 8000, about 0.3456.
    double re = 0, im = 0, w = 2 * M_PI * hz / 8000.0;
    for (std::size_t i = from; i < to; ++i) {
      re += s[i] * std::cos(w * i);
      im += s[i] * std::sin(w * i);
    }
    // Adding both squares makes the result independent of the phase. The root is left out since
    // only the order matters.
    double m = re * re + im * im;
    // Only a strictly larger value wins, so equal peaks keep the lower frequency and pure silence
    // returns 0.
    if (m > best) best = m, best_hz = hz;
  }
  return best_hz;
}

TEST_F(AudioJobs, RealFfmpegRendersEveryChainKind) {
  fs::path input = sine("v.wav", 440);
  // The expected peaks follow from the 440 Hz input: 440 × 2^(-6/12) is about 311, 440 × 2^(7/12)
  // about 659 and 440 × 2^(9/12) about 740. The phone preset leaves the pitch alone.
  struct Case {
    const char* preset;
    double hz;  // expected peak, 0 for "not checked"
  } cases[] = {{"deep", 311}, {"chipmunk", 659}, {"helium", 740}, {"robot", 0}, {"phone", 440}};
  for (const auto& c : cases) {
    auto r = run_voice_changer_job(ctx_, input.native(), {{}, {}, {}, std::string(c.preset)}, std::nullopt);
    ASSERT_TRUE(r) << c.preset << ": " << r.error();
    EXPECT_EQ(fs::path(r->outputPath).parent_path(), dir_);
    // With no output path the file is placed beside the input and named from its stem "v", "-vc-"
    // and the job id, which itself begins with "vc-". That explains the doubled part.
    EXPECT_EQ(fs::path(r->outputPath).filename().native().rfind("v-vc-vc-", 0), 0u);
    // The pitch may change but the length may not, so the one second of the input must come out
    // again.
    EXPECT_NEAR(duration_of(r->outputPath), 1.0, 0.05) << c.preset;
    if (c.hz > 0) {
      EXPECT_NEAR(peak_hz(r->outputPath), c.hz, 6) << c.preset;
    }
    auto done = rec_.named("audio_ml:done");
    ASSERT_FALSE(done.empty());
    // Events pile up over the rows, so the last one belongs to this row. The filter is compared
    // unescaped, which holds as long as its text has no character that JSON must escape.
    EXPECT_EQ(done.back().second.rfind("{\"filter\":\"" + r->filter + "\",\"jobId\":\"vc-", 0), 0u);
  }
  // A custom shift of an octave up.
  auto up = run_voice_changer_job(ctx_, input.native(), {12.0f, {}, {}, {}}, (dir_ / "up.wav").native());
  ASSERT_TRUE(up) << up.error();
  // Twelve semitones are 2^(12/12) = 2, written with six decimals; the 440 Hz input then peaks at
  // 880.
  EXPECT_EQ(up->filter, "rubberband=pitch=2.000000:formant=preserved");
  EXPECT_NEAR(peak_hz(dir_ / "up.wav"), 880, 6);

  // The mix: vocals muted, bass kept, so only the bass frequency is heard.
  fs::path stems = dir_ / "stems";
  fs::create_directories(stems);
  // The tone is rendered outside the stems directory and copied in under a stem name, because the
  // mix finds its inputs by file name.
  fs::copy_file(sine("a.wav", 600), stems / "vocals.wav");
  fs::copy_file(sine("b.wav", 200), stems / "bass.wav");
  auto mix = run_stem_mix_job(ctx_, stems.native(), std::nullopt, {{"vocals", 0.0f}});
  ASSERT_TRUE(mix) << mix.error();
  EXPECT_EQ(fs::path(*mix).filename().native().rfind("remix-mix-", 0), 0u);
  EXPECT_NEAR(duration_of(*mix), 1.0, 0.05);
  EXPECT_NEAR(peak_hz(*mix), 200, 3);
}

}  // namespace
}  // namespace audio_ml
