// Proxies through the real command table: real ffmpeg on small generated clips, and fake
// programs through FFMPEG_PATH for slow, failing and odd runs.
#include <sys/stat.h>
#include <utime.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "commands/proxy_commands.h"
#include "desktop/dispatcher.h"
#include "json/json.h"
#include "process/process.h"
#include "shell_test_support.h"
#include "test-support/temp_dir.h"
#include "test-support/tools.h"

using namespace desktop;
namespace fs = std::filesystem;
namespace md = video_decode;

using shell_test::SetEnv;

namespace {
// The clips every test reads, made once; why ffmpeg could not make them, if it could not.
struct Media {
  fs::path dir;
  std::string failure;
};
// The clips are made on the first call and kept for the whole run. A failing ffmpeg doesn't throw
// here: the reason lands in `failure`, and SetUp turns it into a failed assertion for each fixture
// test.
const Media& media() {
  static const Media made = [] {
    // `d` is static so that the exit handler needs no capture, as atexit takes a plain function
    // pointer. It is built before the handler is registered, so the handler runs before `d` is
    // destroyed.
    static const fs::path d = test_support::make_temp_dir("vornelo-proxy-media");
    std::atexit([] { test_support::remove_temp_dir(d); });
    Media m{d, {}};
    // clip.mp4 has video and sound, 2 s at 25 fps, so about 50 frames. big.mp4 is 0.4 s of
    // 1920x1080 without sound, for the scaling test. tone.m4a has sound only, for the probe
    // failure.
    const std::vector<std::vector<std::string>> clips = {
        {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=2", "-f", "lavfi", "-i", "sine=d=2", "-c:v", "libx264",
         "-preset", "ultrafast", "-c:a", "aac", "-shortest", (d / "clip.mp4").string()},
        {"-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=25:d=0.4", "-c:v", "libx264", "-preset", "ultrafast",
         (d / "big.mp4").string()},
        {"-f", "lavfi", "-i", "sine=d=1", (d / "tone.m4a").string()},
    };
    // The loop goes on after a failure but keeps the first reason only.
    for (const auto& args : clips)
      if (auto clip = test_support::ffmpeg_fixture(args); !clip && m.failure.empty()) m.failure = clip.why;
    return m;
  }();
  return made;
}
const fs::path& media_dir() { return media().dir; }

std::string text_of(const json::Value& v, const char* key) { return v.at(key).get<std::string>(); }

// Writes an executable shell script and returns its path, ready for FFMPEG_PATH. The body needs
// its own final newline.
fs::path script(const fs::path& dir, const std::string& name, const std::string& body) {
  fs::path p = dir / name;
  shell_test::write(p, "#!/bin/sh\n" + body);
  fs::permissions(p, fs::perms::owner_all);
  return p;
}

// Each test gets a fresh home directory with an app started in it. Tests send commands as JSON
// text through `call` or `error_of`, then follow the job through the events that the platform
// object has recorded.
class ProxyCommands : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running, so the bodies can rely on the clips.
  // It has to come before the copy, which would throw if clip.mp4 had not been made.
  void SetUp() override {
    h = shell_test::started_app(home);
    clip = media_dir() / "clip.mp4";
    ASSERT_TRUE(media().failure.empty()) << media().failure;
    // Each test works on its own copy, so its modification time is its own.
    fs::copy_file(clip, home.root / "clip.mp4");
    clip = home.root / "clip.mp4";
  }
  fs::path cache() const { return home.root / "home/.cache/com.vornelo.desktop/proxies"; }
  // A wrong kind of answer is recorded as a failure but doesn't stop the test: the caller then
  // gets JSON null, which `start` and ProjectBatch check for with is_object().
  json::Value call(std::string_view name, const std::string& args) {
    auto a = call_command(h.app, name, args);
    EXPECT_EQ(a.kind, Answer::Kind::Json) << name << ": " << a.body;
    auto v = json::parse_value(a.ok() ? a.body : "null");
    return v ? *v : json::Value();
  }
  std::string error_of(std::string_view name, const std::string& args) {
    auto a = call_command(h.app, name, args);
    EXPECT_EQ(a.kind, Answer::Kind::Error) << a.body;
    return a.body;
  }
  // The events of one job up to and including its last one.
  std::vector<std::pair<std::string, json::Value>> wait_job(const std::string& id, int seconds = 60) {
    // Each round filters the whole event list again from the start, so `mine` keeps the order of
    // the events and holds none twice. Any event of the job not named proxy:progress counts as its
    // end. After the deadline the events found so far are returned, possibly without a final one.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      std::vector<std::pair<std::string, json::Value>> mine;
      bool ended = false;
      for (auto& [name, payload] : h.platform->events()) {
        auto v = json::parse_value(payload);
        if (!v || text_of(*v, "jobId") != id) continue;
        mine.emplace_back(name, *v);
        if (name != "proxy:progress") ended = true;
      }
      if (ended || std::chrono::steady_clock::now() > deadline) return mine;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // `spec` is raw JSON, null by default. The path is pasted between quotes as it is, so it must
  // not hold characters that JSON would need escaped. A refused command gives an empty id.
  std::string start(const fs::path& src, const std::string& spec = "null") {
    auto v = call("generate_proxy", R"({"sourcePath":")" + src.string() + R"(","spec":)" + spec + "}");
    return v.is_object() ? text_of(v, "jobId") : std::string();
  }
  // Gives a fixed text when the job didn't end in proxy:error, so it can serve both in comparisons
  // and as the message of a failed assertion.
  static std::string last_error(const std::vector<std::pair<std::string, json::Value>>& ev) {
    if (ev.empty() || ev.back().first != "proxy:error") return "(no error)";
    return text_of(ev.back().second, "error");
  }
  bool has_partial() const {
    // A directory_iterator on a missing directory throws, and the cache may not exist before a
    // first proxy is made.
    if (!fs::exists(cache())) return false;
    for (auto& e : fs::directory_iterator(cache()))
      if (e.path().string().find(".partial.") != std::string::npos) return true;
    return false;
  }
  // Waits up to ten seconds for a job's ffmpeg to have its partial file.
  bool await_partial() const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!has_partial() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return has_partial();
  }
  // Members are destroyed in reverse order, so `h` goes before the home directory it works in.
  shell_test::TempHome home;
  HeadlessApp h;
  fs::path clip;
};
}  // namespace

TEST_F(ProxyCommands, RealProxyThenReuseAndResolve) {
  // The raw text is kept because the order of the keys is checked on it. This call also leaves
  // `spec` out altogether, where `start` sends null.
  auto raw = call_command(h.app, "generate_proxy", R"({"sourcePath":")" + clip.string() + R"("})");
  ASSERT_TRUE(raw.ok()) << raw.body;
  // The answer's keys in their order.
  std::size_t at = 0;
  // Each search begins where the last key was found, so a key that comes too early in the text is
  // not found and fails the test.
  for (const char* k : {"{\"jobId\":\"proxy-clip-", "\"sourcePath\":", "\"proxyPath\":", "\"ffmpegArgs\":[\"ffmpeg\"",
                        "\"cached\":false}"}) {
    std::size_t f = raw.body.find(k, at);
    ASSERT_NE(f, std::string::npos) << k << " in " << raw.body;
    at = f;
  }
  auto v = *json::parse_value(raw.body);
  EXPECT_EQ(v.at("cached"), false);
  const std::string id = text_of(v, "jobId"), proxy = text_of(v, "proxyPath");
  EXPECT_EQ(id.rfind("proxy-clip-", 0), 0u) << id;
  EXPECT_EQ(fs::path(proxy).parent_path(), cache());
  ASSERT_EQ(v.at("ffmpegArgs").size(), 29u);
  // The answer names the finished file as the output, although the run itself writes to a
  // .partial. file first. The fake programs below rely on the output being the last argument.
  EXPECT_EQ(v.at("ffmpegArgs").back(), proxy);

  auto ev = wait_job(id);
  // The least a full run reports is progress 0, progress 1 twice and then proxy:done. With six
  // events, the loop below checks numbers 1 and 2, which must be under 1.0.
  ASSERT_GE(ev.size(), 4u);
  EXPECT_EQ(ev.front().second.at("progress").get<double>(), 0.0);
  ASSERT_EQ(ev.back().first, "proxy:done") << last_error(ev);
  EXPECT_EQ(ev.back().second.at("reused"), false);
  EXPECT_EQ(text_of(ev.back().second, "proxyPath"), proxy);
  EXPECT_EQ(ev[ev.size() - 2].second.at("progress").get<double>(), 1.0);
  EXPECT_EQ(ev[ev.size() - 3].second.at("progress").get<double>(), 1.0);
  for (std::size_t i = 1; i + 3 < ev.size(); ++i) EXPECT_LT(ev[i].second.at("progress").get<double>(), 1.0);
  EXPECT_FALSE(has_partial());

  // The proxy: H.264 at the source's own size (never enlarged), every frame a key frame.
  int err = 0;
  // The csv output carries no section names, so a frame's line starts with its key_frame flag. A 0
  // right after a newline is then a frame that depends on others.
  auto probe = process::run_captured(
      {"ffprobe",
       {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=codec_name,width,height:frame=key_frame",
        "-of", "csv=p=0", proxy},
       std::nullopt, std::nullopt, process::Stdio::Null, process::Stdio::Pipe, process::Stdio::Null},
      err);
  ASSERT_TRUE(probe);
  EXPECT_NE(probe->out.find("h264,320,240"), std::string::npos) << probe->out;
  EXPECT_NE(probe->out.find("1"), std::string::npos);
  EXPECT_EQ(probe->out.find("\n0"), std::string::npos) << "a frame that is not a key frame";

  // Again: cached, and the job reuses the proxy without starting ffmpeg.
  SetEnv ff("FFMPEG_PATH", script(home.root, "noff", "exit 9\n").string());
  v = call("generate_proxy", R"({"sourcePath":")" + clip.string() + R"("})");
  EXPECT_EQ(v.at("cached"), true);
  ev = wait_job(text_of(v, "jobId"));
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].second.at("progress").get<double>(), 1.0);
  EXPECT_EQ(ev[1].second.at("reused"), true);

  // Preview gets the proxy, export the source; toggling off and a changed source give the source.
  const std::string paths = R"({"paths":[")" + clip.string() + R"(","/other.mov"],"mode":)";
  auto r = call("resolve_media_paths", paths + R"("preview"})");
  EXPECT_EQ(text_of(r, clip.string().c_str()), proxy);
  EXPECT_EQ(text_of(r, "/other.mov"), "/other.mov");
  EXPECT_EQ(text_of(call("resolve_media_paths", paths + R"("export"})"), clip.string().c_str()), clip.string());
  // The mode is matched by case: only "export" picks the source here, and "Export" is treated like
  // preview.
  EXPECT_EQ(text_of(call("resolve_media_paths", paths + R"("Export"})"), clip.string().c_str()), proxy);
  // The command answers with the new state. Switching off keeps the proxy itself, as the same path
  // comes back once it is switched on again.
  EXPECT_EQ(call("toggle_proxies", R"({"enabled":false})"), false);
  EXPECT_EQ(text_of(call("resolve_media_paths", paths + R"("preview"})"), clip.string().c_str()), clip.string());
  EXPECT_EQ(call("toggle_proxies", R"({"enabled":true})"), true);
  EXPECT_EQ(text_of(call("resolve_media_paths", paths + R"("preview"})"), clip.string().c_str()), proxy);
  // Only the modification time changes, not the bytes, and that alone is enough for the proxy to
  // be passed over.
  struct utimbuf t{1600000000, 1600000000};
  ASSERT_EQ(::utime(clip.c_str(), &t), 0);
  EXPECT_EQ(text_of(call("resolve_media_paths", paths + R"("preview"})"), clip.string().c_str()), clip.string());
  EXPECT_EQ(call("resolve_media_paths", R"({"paths":[],"mode":""})").size(), 0u);
}

TEST_F(ProxyCommands, LargeSourceIsScaledDownAndProresHasItsList) {
  fs::path big = media_dir() / "big.mp4";
  ASSERT_TRUE(fs::exists(big));
  auto ev = wait_job(start(big));
  ASSERT_EQ(ev.back().first, "proxy:done") << last_error(ev);
  int err = 0;
  auto probe = process::run_captured({"ffprobe",
                                      {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height",
                                       "-of", "csv=p=0", text_of(ev.back().second, "proxyPath")},
                                      std::nullopt, std::nullopt, process::Stdio::Null, process::Stdio::Pipe,
                                      process::Stdio::Null},
                                     err);
  ASSERT_TRUE(probe);
  // The long edge goes from 1920 to 960 and the short one follows: 1080 * 960 / 1920 = 540.
  EXPECT_EQ(probe->out, "960,540\n");

  // Only the answer matters from here on. It holds the argument list whether or not the run
  // succeeds, so a failing program spares the encoding.
  SetEnv ff("FFMPEG_PATH", script(home.root, "noff", "exit 9\n").string());
  auto v = call("generate_proxy", R"({"sourcePath":")" + clip.string() + R"(","spec":{"longEdge":640,"codec":"prores"}})");
  EXPECT_EQ(v.at("ffmpegArgs").size(), 25u);
  EXPECT_EQ(fs::path(text_of(v, "proxyPath")).extension(), ".mov");
  // The outcome is not checked. The wait lets the job end while the fake program and its
  // environment variable are still in place.
  wait_job(text_of(v, "jobId"));
}

TEST_F(ProxyCommands, BadInputAndFailingRuns) {
  // A missing source fails at once.
  EXPECT_EQ(error_of("generate_proxy", R"({"sourcePath":"/no/such.mp4"})"), "proxy source not found: /no/such.mp4");
  EXPECT_EQ(error_of("generate_proxy", R"({"sourcePath":"/tmp","spec":{"longEdge":1,"codec":"vp9"}})").rfind(
                "invalid args `spec` for command `generate_proxy`: unknown variant `vp9`", 0),
            0u);
  // Sources that are not videos: the probe's text.
  shell_test::write(home.root / "notes.mp4", "just text");
  // Both files exist, so the command accepts them and hands out a job id. The failure comes later,
  // as the job's last event.
  for (fs::path p : {home.root / "notes.mp4", media_dir() / "tone.m4a"}) {
    auto ev = wait_job(start(p));
    EXPECT_EQ(last_error(ev).rfind("proxy probe failed: ", 0), 0u) << last_error(ev);
  }
  auto registry = cache() / "proxy-registry.json";
  // ffmpeg gives up: its messages, no partial, no entry.
  {
    // The for loop leaves the last argument, the output path, in `l`. The script writes that file
    // before failing, so the check for partials shows a removal and not just a file that was never
    // made. The message is expected without its outer spaces.
    SetEnv ff("FFMPEG_PATH", script(home.root, "fail", "for l; do :; done; echo x > \"$l\"\necho '  bad data  ' >&2\nexit 3\n").string());
    auto ev = wait_job(start(clip));
    EXPECT_EQ(last_error(ev), "proxy ffmpeg error: ffmpeg exited with exit status: 3: bad data");
    EXPECT_FALSE(has_partial());
    EXPECT_FALSE(fs::exists(registry));
  }
  // A full disk: the real ffmpeg under a tiny file-size limit.
  {
    // exec keeps the limit and lets ffmpeg's own end be the one reported. How it ends at the limit
    // can differ, so only the start of the message is compared.
    SetEnv ff("FFMPEG_PATH", script(home.root, "full", "ulimit -f 4\nexec ffmpeg \"$@\"\n").string());
    auto ev = wait_job(start(clip));
    EXPECT_EQ(last_error(ev).rfind("proxy ffmpeg error: ffmpeg exited with ", 0), 0u) << last_error(ev);
    EXPECT_FALSE(has_partial());
    EXPECT_FALSE(fs::exists(registry));
  }
}

TEST_F(ProxyCommands, CancelKillsFfmpegAndLeavesNothing) {
  fs::path pidfile = home.root / "pid";
  // The script never ends by itself, so only a kill can stop it. It writes its pid before the
  // partial, so once the partial is seen the pid file is complete.
  SetEnv ff("FFMPEG_PATH", script(home.root, "slow",
                               "echo $$ > '" + pidfile.string() +
                                   "'\nfor l; do :; done\necho part > \"$l\"\n"
                                   "while :; do echo out_time_us=1000; sleep 0.05; done\n")
                            .string());
  const std::string id = start(clip);
  ASSERT_TRUE(await_partial());
  EXPECT_EQ(call("cancel_proxy_job", R"({"jobId":")" + id + R"("})"), true);
  EXPECT_EQ(call("cancel_proxy_job", R"({"jobId":"proxy-never-1"})"), false);
  auto ev = wait_job(id);
  EXPECT_EQ(last_error(ev), "proxy generation cancelled");
  EXPECT_FALSE(has_partial());
  EXPECT_FALSE(fs::exists(cache() / "proxy-registry.json"));
  pid_t pid = std::stoi(shell_test::read(pidfile));
  // Signal 0 sends nothing and only asks whether the process exists. A killed process that nobody
  // has waited for still exists, so this also needs it to be reaped.
  EXPECT_NE(::kill(pid, 0), 0) << "ffmpeg still runs";
  // The id is gone once the job ended.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The last event can arrive shortly before the job's id is dropped, and until then cancelling
  // still answers true.
  while (call("cancel_proxy_job", R"({"jobId":")" + id + R"("})") == true && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(call("cancel_proxy_job", R"({"jobId":")" + id + R"("})"), false);
}

// A second start (a window beside a probe, or a probe beside the window) while a proxy is being
// written: the partial is a running process's, so the start leaves it and the proxy ends whole.
TEST_F(ProxyCommands, ASecondStartLeavesAProxyInFlightWhole) {
  const fs::path go = home.root / "go";
  // The script holds the job in mid-write until the `go` file appears, which lets the second app
  // start at a known point. It then appends to its output and reports the end.
  SetEnv ff("FFMPEG_PATH", script(home.root, "held",
                                  "for l; do :; done\necho part > \"$l\"\n"
                                  "while [ ! -e '" + go.string() + "' ]; do echo out_time_us=1000; sleep 0.05; done\n"
                                  "echo whole >> \"$l\"\necho progress=end\n")
                               .string());
  const std::string id = start(clip);
  ASSERT_TRUE(await_partial());
  auto second = shell_test::started_app(home);
  EXPECT_TRUE(has_partial());
  shell_test::write(go, "");
  auto ev = wait_job(id);
  ASSERT_EQ(ev.back().first, "proxy:done") << last_error(ev);
  // Both lines must be there. Had the second start deleted the partial, the append would have made
  // a new file holding only "whole".
  EXPECT_EQ(shell_test::read(text_of(ev.back().second, "proxyPath")), "part\nwhole\n");
  EXPECT_FALSE(has_partial());
}

TEST_F(ProxyCommands, TwoJobsForOnePathRunOneFfmpeg) {
  fs::path count = home.root / "starts";
  // Each run adds one line to the count file before the real ffmpeg takes over, so the file shows
  // how many runs there were.
  SetEnv ff("FFMPEG_PATH", script(home.root, "count", "echo x >> '" + count.string() + "'\nexec ffmpeg \"$@\"\n").string());
  const std::string a = start(clip), b = start(clip);
  EXPECT_NE(a, b);
  auto ea = wait_job(a), eb = wait_job(b);
  ASSERT_EQ(ea.back().first, "proxy:done") << last_error(ea);
  ASSERT_EQ(eb.back().first, "proxy:done") << last_error(eb);
  // One job made the proxy and the other reused it, in whichever order they got there.
  EXPECT_NE(ea.back().second.at("reused"), eb.back().second.at("reused"));
  EXPECT_EQ(shell_test::read(count), "x\n");
}

TEST_F(ProxyCommands, ProjectBatch) {
  EXPECT_EQ(error_of("generate_proxies_for_project", R"({"projectId":"../x"})"),
            R"(invalid projectId "../x": it must be a single path component)");
  fs::path media = home.data_dir() / "projects/p1/media";
  fs::create_directories(media);
  // Files in the media directory are picked by name and type: an id as the name and a video
  // extension in either case. The png has an id but is no video, and clip.mp4 is a video without
  // an id, so the count is 2.
  const std::string u1 = "0a1b2c3d-0000-4000-8000-000000000001", u2 = "0a1b2c3d-0000-4000-8000-000000000002";
  fs::copy_file(clip, media / (u1 + ".MP4"));
  fs::copy_file(media_dir() / "big.mp4", media / (u2 + ".mov"));
  shell_test::write(media / "0a1b2c3d-0000-4000-8000-000000000003.png", "png");
  shell_test::write(media / "clip.mp4", "not indexed");
  auto v = call("generate_proxies_for_project", R"({"projectId":"p1"})");
  ASSERT_TRUE(v.is_object());
  EXPECT_EQ(v.at("count"), 2);
  EXPECT_EQ(v.at("sources").at(0), (media / (u1 + ".MP4")).string());
  const std::string id = text_of(v, "batchJobId");
  EXPECT_EQ(id.rfind("proxy-batch-p1-", 0), 0u);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int done = 0;
  while (done < 2 && std::chrono::steady_clock::now() < deadline) {
    // The count restarts each round because the whole event list is read again. The batch id is
    // looked for in the raw payload text.
    done = 0;
    for (auto& [n, p] : h.platform->events())
      if (n == "proxy:done" && p.find(id) != std::string::npos) ++done;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(done, 2);
  // Both entries are in the registry.
  auto reg = md::load_proxy_registry(cache() / "proxy-registry.json");
  EXPECT_EQ(reg.entries.size(), 2u);
  // An empty project: a batch with no sources and no event.
  v = call("generate_proxies_for_project", R"({"projectId":"empty"})");
  // No directory was created for this project, and that counts as no sources, not as an error.
  EXPECT_EQ(v.at("count"), 0);
}

TEST(ProxyJobs, UniqueIdsAndWholeRegistryUpdates) {
  // The function returns the id it really registered, which callers must use from then on. A taken
  // id gets -2, then -3, and so on.
  Guarded<std::map<std::string, CancelFlag>> jobs;
  auto f = std::make_shared<std::atomic<bool>>(false);
  EXPECT_EQ(register_proxy_job(jobs, "proxy-a-1", f), "proxy-a-1");
  EXPECT_EQ(register_proxy_job(jobs, "proxy-a-1", f), "proxy-a-1-2");
  EXPECT_EQ(register_proxy_job(jobs, "proxy-a-1", f), "proxy-a-1-3");

  shell_test::TempHome home;
  auto h = shell_test::started_app(home);
  std::vector<std::thread> threads;
  // Each of the 8 threads adds 5 entries under its own paths: thread 3 writes /s30 to /s34. No two
  // paths are equal, so 40 entries must remain. If two threads could load the same registry and
  // save in turn, one entry would be lost.
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      for (int k = 0; k < 5; ++k)
        change_app_proxy_registry(h.app, [&](md::ProxyRegistry& r) {
          md::upsert_proxy_entry(r, {"/s" + std::to_string(i * 10 + k), 1, 2, "/p", {}, 3});
        });
    });
  for (auto& t : threads) t.join();
  auto reg = load_app_proxy_registry(h.app);
  ASSERT_TRUE(reg);
  EXPECT_EQ(reg->entries.size(), 40u);
}

// A program killed while a proxy was being made leaves its partial behind: the next start
// removes it and keeps the finished proxies.
TEST(ProxyJobs, AStartRemovesAKilledRunsPartialProxy) {
  shell_test::TempHome home;
  const fs::path cache = home.root / "home/.cache/com.vornelo.desktop/proxies";
  fs::create_directories(cache);
  // Both files must be in place before the app starts, as the cleaning happens at the start. That
  // is why this test doesn't use the fixture, whose SetUp starts an app first. No running process
  // is writing this partial, unlike the one in ASecondStartLeavesAProxyInFlightWhole.
  shell_test::write(cache / "clip-1-720p.partial.mp4", "half");
  shell_test::write(cache / "clip-1-720p.mp4", "whole");
  auto h = shell_test::started_app(home);
  EXPECT_FALSE(fs::exists(cache / "clip-1-720p.partial.mp4"));
  EXPECT_TRUE(fs::exists(cache / "clip-1-720p.mp4"));
}
