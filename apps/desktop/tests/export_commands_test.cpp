// Direct exports and the disk sink through the real command table: real ffmpeg, fake renderers
// through the export renderer factory.
#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <chrono>
#include <future>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "commands/export_commands.h"
#include "desktop/dispatcher.h"
#include "json/json.h"
#include "shell_test_support.h"
#include "test-support/tools.h"

using namespace desktop;
namespace ep = export_pipeline;
namespace fs = std::filesystem;

using shell_test::SetEnv;

namespace {
using test_support::have_ffmpeg;

// Solid frames of the frame's index; `delay_ms` per frame.
struct CountingRenderer : ep::ExportRenderer {
  // Zero renders at once. With 20 ms a 300-frame export draws for at least 6 s, long enough for a
  // test to poll, cancel or collide with it while it runs.
  int delay_ms = 0;
  compositor::FrameResult<ep::ExportFrame> render_frame(const ep::ExportFrameRequest& r) override {
    if (delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    // All four channels carry the same byte, so alpha varies with the picture. The time is in
    // microseconds and 33333 is about one frame at 30 fps: a time of 100000 gives 3. The cast
    // wraps at 256, so in a 10 s export values repeat after frame 255.
    ep::ExportFrame f{r.width, r.height, std::vector<std::uint8_t>(std::size_t(r.width) * r.height * 4,
                                                                   static_cast<std::uint8_t>(r.time / 33333))};
    return f;
  }
};
// The delay is captured by value because the returned factory outlives this call. Each invocation
// builds its own renderer, so jobs don't share one.
ep::ExportRendererFactory counting(int delay_ms = 0) {
  return [delay_ms]() -> compositor::Expected<std::unique_ptr<ep::ExportRenderer>, std::string> {
    auto r = std::make_unique<CountingRenderer>();
    r->delay_ms = delay_ms;
    // The step to the base pointer type is spelled out, which leaves just the wrap into the
    // Expected to implicit conversion.
    return std::unique_ptr<ep::ExportRenderer>(std::move(r));
  };
}

// Builds a project with one scene "s" whose tracks hold no elements, so the fake renderer needs no
// media. `duration` is in microseconds: 1000000 is 30 frames at 30 fps, 100000 is 3. `current` may
// name a scene that isn't there, and `id` ends up in the job id. Nothing is escaped, so both must
// be plain JSON text.
std::string project(std::int64_t duration, std::string_view current = "s", std::string_view id = "p1") {
  return "{\"metadata\":{\"id\":\"" + std::string(id) + "\",\"name\":\"P\",\"duration\":" + std::to_string(duration) +
         "},\"scenes\":[{\"id\":\"s\",\"name\":\"S\",\"tracks\":{\"main\":{\"type\":\"video\",\"id\":\"t1\","
         "\"name\":\"T\",\"elements\":[]},\"overlay\":[]}}],\"currentSceneId\":\"" +
         std::string(current) +
         "\",\"settings\":{\"canvasSize\":{\"width\":64,\"height\":36},\"background\":{\"type\":\"color\","
         "\"color\":\"#203040\"}}}";
}
// Left without its closing brace so that config() can append fields; `extra` therefore has to
// begin with a comma.
const char* kConfigHead = R"({"width":64,"height":36,"fps":{"numerator":30,"denominator":1},"format":"mp4","quality":"low")";
std::string config(std::string_view extra = "") { return std::string(kConfigHead) + std::string(extra) + "}"; }
// `extra` lands inside "args", beside project and config, and also needs its leading comma. Fields
// of the config itself go through config() instead.
std::string start_args(const std::string& project_text, const std::string& config_text, std::string_view extra = "") {
  return "{\"args\":{\"project\":" + project_text + ",\"config\":" + config_text + std::string(extra) + "}}";
}

// Runs commands against a started headless app in a temporary home, with the fake renderer in
// place of the real one. Tests that need a job to stay alive install a slower factory themselves.
class ExportCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here skips the test body but still runs TearDown, with `h` not yet filled.
    // That is why TearDown tests `h.app` first.
    ASSERT_TRUE(have_ffmpeg()) << test_support::not_installed("ffmpeg") << " (and ffprobe)";
    h = shell_test::started_app(home);
    fs::create_directories(home.root / "tmp");
    // Exports that name no output go to the temporary folder, so TMPDIR is pointed into the test's
    // home and DefaultOutputsFollowUniqueIds can predict the path. The folder is created first.
    tmp.emplace("TMPDIR", (home.root / "tmp").string());
    set_export_renderer_factory(counting());
  }
  void TearDown() override {
    // Workers may still be drawing when a test ends early. They are cancelled, with up to 10 s to
    // wind down, before the home folder they write into is removed with the fixture.
    if (h.app) {
      if (auto state = try_app_state(*h.app)) stop_export_jobs(*state, std::chrono::seconds(10));
    }
    // The factory is set through a free function and not through the app, so it would otherwise
    // carry over into the next test of this process.
    set_export_renderer_factory(nullptr);
  }
  Answer raw(std::string_view name, const std::string& args) { return call_command(h.app, name, args); }
  // For commands expected to succeed. An error is recorded without ending the test and comes back
  // as JSON null, so later lookups fail as comparisons; text that doesn't parse gives a default
  // value.
  json::Value call(std::string_view name, const std::string& args) {
    auto a = raw(name, args);
    EXPECT_TRUE(a.ok()) << name << ": " << a.body;
    auto v = json::parse_value(a.ok() ? a.body : "null");
    return v ? *v : json::Value();
  }
  // The mirror of call(): records a failure if the command succeeds, and returns the raw text so
  // that a message can be compared exactly.
  std::string error_of(std::string_view name, const std::string& args) {
    auto a = raw(name, args);
    EXPECT_FALSE(a.ok()) << name << " answered " << a.body;
    return a.body;
  }
  // Skips parsing, so key order and number format can be checked as sent.
  std::string poll_text(const std::string& id) { return raw("export_poll", "{\"jobId\":\"" + id + "\"}").body; }
  // Polls until the job ends; the last snapshot.
  json::Value wait_end(const std::string& id) {
    // Up to 3000 waits of 10 ms, about 30 s. A failed poll isn't an object and ends the loop at
    // once; a timeout returns a default value, which then fails the caller's status check.
    for (int i = 0; i < 3000; ++i) {
      auto v = call("export_poll", "{\"jobId\":\"" + id + "\"}");
      if (!v.is_object() || v["status"] != "running") return v;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
  }
  // Counts the jobs in the app's direct-export registry, reading the size while the lock is held.
  // Jobs of the render queue are checked through list_render_queue instead.
  std::size_t registered() {
    auto state = try_app_state(*h.app);
    auto lock = state->export_jobs.lock();
    return lock->size();
  }
  // Members are destroyed in reverse order: the TMPDIR setting goes first, then the app, and the
  // home folder last, so the app doesn't outlive the files it uses.
  shell_test::TempHome home;
  HeadlessApp h;
  std::optional<SetEnv> tmp;
};
}  // namespace

TEST_F(ExportCommands, StartPollComplete) {
  const fs::path out = home.root / "out.mp4";
  auto started = call("export_start", start_args(project(1000000), config(), ",\"outputPath\":\"" + out.string() + "\""));
  const std::string id = started["jobId"].get<std::string>();
  // `rfind(text, 0)` can match at position 0 alone, which makes it a prefix test. "p1" is the
  // project's id; what follows varies from run to run and isn't compared.
  EXPECT_EQ(id.rfind("export-p1-", 0), 0u);
  EXPECT_EQ(started["outputPath"], out.string());
  // Right after the start: running, the counters as the worker has them, no size, no error.
  auto first = call("export_poll", "{\"jobId\":\"" + id + "\"}");
  // How far the worker has got by now is a matter of timing, and with a zero delay it may even be
  // done. So just the path and the missing error are compared.
  EXPECT_EQ(first["outputPath"], out.string());
  EXPECT_FALSE(first.contains("error"));
  auto end = wait_end(id);
  ASSERT_EQ(end["status"], "complete") << end.dump();
  // Compared as text to pin the key order, the form 1.0 for the progress and the absence of an
  // "error" key. One second at 30 fps gives 30 of 30 frames, and bytesWritten must equal the size
  // on disk.
  EXPECT_EQ(poll_text(id), "{\"jobId\":\"" + id + "\",\"status\":\"complete\",\"progress\":1.0,\"frameIndex\":30,"
                           "\"frameTotal\":30,\"outputPath\":\"" + out.string() + "\",\"bytesWritten\":" +
                           std::to_string(fs::file_size(out)) + "}");
  // Cancelling a finished job answers null and changes nothing.
  EXPECT_EQ(raw("export_cancel", "{\"jobId\":\"" + id + "\"}").body, "null");
  EXPECT_EQ(call("export_poll", "{\"jobId\":\"" + id + "\"}")["status"], "complete");
}

TEST_F(ExportCommands, DefaultOutputsFollowUniqueIds) {
  const std::string args = start_args(project(100000, "s", "same"), config());
  // Identical arguments twice in a row: without a tie-break both jobs could get the same id, and
  // with it the same default file.
  auto a = call("export_start", args);
  auto b = call("export_start", args);
  const std::string ida = a["jobId"].get<std::string>(), idb = b["jobId"].get<std::string>();
  ASSERT_NE(ida, idb);
  // A longer second id means both starts got the same base id and the second took a suffix. If the
  // clock moved on between them the ids differ without one, so the suffix is checked just in this
  // case.
  if (idb.size() > ida.size()) {
    EXPECT_EQ(idb, ida + "-2");  // the same second
  }
  for (const auto& [id, v] : {std::pair{ida, a}, std::pair{idb, b}}) {
    // The default path is TMPDIR plus a name built from the job id, so unique ids are what keeps
    // two unnamed exports of one project apart.
    EXPECT_EQ(v["outputPath"], (home.root / "tmp" / ("vornelo-export-" + id + ".mp4")).string());
    EXPECT_EQ(wait_end(id)["status"], "complete");
    EXPECT_TRUE(fs::exists(v["outputPath"].get<std::string>()));
  }
}

TEST_F(ExportCommands, RequestFields) {
  // No sceneId: the project's current scene, which here does not exist.
  auto missing = call("export_start", start_args(project(100000, "gone"), config()));
  auto end = wait_end(missing["jobId"].get<std::string>());
  EXPECT_EQ(end["status"], "error");
  EXPECT_EQ(end["error"], "scene not found: gone");
  // includeAudio false keeps the config's audio; the request's WAV path replaces the config's.
  const std::string wav = (home.root / "none.wav").string();
  // A WAV that doesn't exist serves as the probe. The error shows that audio stayed on despite
  // includeAudio false, and its file name shows which path won: the config's would have been
  // reported as elsewhere.wav.
  auto audio = call("export_start",
                    start_args(project(100000), config(R"(,"exportWithAudio":true,"audioWavPath":"/elsewhere.wav")"),
                               ",\"includeAudio\":false,\"audioWavPath\":\"" + wav + "\",\"sceneId\":\"s\""));
  // These requests name no outputPath, and the missing WAV ends the job with an error. In
  // RefusalsLeaveNoJob a request that names one is refused at the start.
  EXPECT_EQ(wait_end(audio["jobId"].get<std::string>())["error"], "audio file not found: none.wav");
  // includeAudio true turns audio on; null optional texts count as absent.
  auto forced = call("export_start", start_args(project(100000), config(R"(,"audioWavPath":")" + wav + "\""),
                                                ",\"includeAudio\":true,\"sceneId\":null,\"outputPath\":null"));
  EXPECT_EQ(wait_end(forced["jobId"].get<std::string>())["error"], "audio file not found: none.wav");
}

TEST_F(ExportCommands, RefusalsLeaveNoJob) {
  // `want` is compared as a prefix, so a case can leave out the tail of a parser's message. The
  // project lasts one microsecond because no case should get as far as a frame.
  struct Case {
    std::string args;
    std::string want;
  } cases[] = {
      {start_args(project(1), config(R"(,"crf":64)")), "unsupported export configuration: crf 64 out of range (max 63)"},
      {start_args("{\"metadata\":{}}", config()), "invalid project: "},
      {"{\"args\":{\"config\":" + config() + "}}",
       "invalid args `args` for command `export_start`: missing field `project`"},
      {"{\"args\":{\"project\":" + project(1) + ",\"config\":" + config(R"(,"quality":"veryHigh")") + "}}",
       "invalid args `args` for command `export_start`: "},
      // Found before a job starts, so the dialog can say so: the output is a folder, or its
      // folder is missing; the WAV is not there.
      {start_args(project(1), config(), ",\"outputPath\":\"" + home.root.string() + "\""),
       "io error: " + home.root.filename().string() + " is a folder; choose a file name inside it"},
      {start_args(project(1), config(), ",\"outputPath\":\"" + (home.root / "nowhere" / "o.mp4").string() + "\""),
       "io error: the output folder nowhere does not exist"},
      {start_args(project(1), config(R"(,"exportWithAudio":true,"audioWavPath":"/nonexistent/mix.wav")"),
                  ",\"outputPath\":\"" + (home.root / "o.mp4").string() + "\""),
       "audio file not found: mix.wav"},
      // Only the formats and sizes the export knows.
      {"{\"args\":{\"project\":" + project(1) + R"(,"config":{"width":64,"height":36,"fps":{"numerator":30,"denominator":1},"format":"../../x","quality":"low"}}})",
       "invalid args `args` for command `export_start`: "},
      {start_args(project(1), R"({"width":99999,"height":99999,"fps":{"numerator":30,"denominator":1},"format":"mp4","quality":"low"})"),
       "unsupported export configuration: resolution 99999\u00d799999 exceeds the libx264 ceiling of 4096\u00d72304"},
      {start_args(project(1), R"({"width":0,"height":36,"fps":{"numerator":30,"denominator":1},"format":"mp4","quality":"low"})"),
       "unsupported export configuration: resolution 0\u00d736 has no pixels"},
      // A NUL names no file: refused before any frame, not after the last.
      {start_args(project(1), config(), ",\"outputPath\":\"" + home.root.string() + "/a\\u0000b.mp4\""),
       "the output path holds a NUL character"},
  };
  for (const auto& k : cases) {
    std::string e = error_of("export_start", k.args);
    EXPECT_EQ(e.rfind(k.want, 0), 0u) << e;
  }
  // Checked after the whole table: a refused start must not leave an entry that could be polled,
  // or that would block its output path.
  EXPECT_EQ(registered(), 0u);
  // Poll and cancel answer an unknown id with the same error. Cancelling a known job that has
  // ended is different: it succeeds with null, as StartPollComplete shows.
  EXPECT_EQ(error_of("export_poll", R"({"jobId":"export-x-1"})"), "export job not found: export-x-1");
  EXPECT_EQ(error_of("export_cancel", R"({"jobId":"export-x-1"})"), "export job not found: export-x-1");
}

// Output names ffmpeg would read as an option or a protocol, given relative to the working
// folder: each becomes that folder's file, named so in the answer.
TEST_F(ExportCommands, RelativeOutputNamesAreFilesOfTheWorkingFolder) {
  const fs::path folder = home.root / "work";
  fs::create_directories(folder);
  const fs::path before = fs::current_path();
  // The working folder belongs to the whole process, so the old one is kept and put back at the
  // end. The checks in between are non-fatal, so a failed one doesn't jump over that.
  fs::current_path(folder);
  for (std::string name : {"-y.mp4", "a:b.mp4", "./sub/../c.mp4"}) {
    // The folder has to exist for "./sub/../c.mp4" to resolve on disk as well as in text.
    if (name.find("sub") != std::string::npos) fs::create_directories(folder / "sub");
    auto started = call("export_start", start_args(project(100000), config(), ",\"outputPath\":\"" + name + "\""));
    // The answer holds an absolute, tidied path: work/./sub/../c.mp4 becomes work/c.mp4. For
    // "-y.mp4" and "a:b.mp4" the folder in front is what stops ffmpeg from reading the name as
    // something else.
    const fs::path want = (folder / name).lexically_normal();
    EXPECT_EQ(started["outputPath"], want.string()) << name;
    auto end = wait_end(started["jobId"].get<std::string>());
    EXPECT_EQ(end["status"], "complete") << name << ": " << end.dump();
    EXPECT_TRUE(fs::is_regular_file(want)) << want;
  }
  fs::current_path(before);
}

// A named pipe as a project's media never holds the command on the window's thread: with no
// writer, opening it for reading would wait for ever.
TEST_F(ExportCommands, APipeAsMediaIsRefusedAtOnce) {
  // Named like a picture, so nothing in the project gives it away; the kind of file has to be
  // looked up before it is opened.
  const fs::path pipe = home.root / "picture.png";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // One image element refers to media "pic", which the mediaPaths of the request map to the pipe.
  const std::string doc =
      R"({"metadata":{"id":"p1","name":"P","duration":1000000},"scenes":[{"id":"s","name":"S","tracks":{"main":)"
      R"({"type":"video","id":"m","name":"M","elements":[{"type":"image","id":"i","name":"I","startTime":0,)"
      R"("duration":1000000,"mediaId":"pic"}]},"overlay":[]}}],"currentSceneId":"s","settings":{"canvasSize":)"
      R"({"width":64,"height":36},"background":{"type":"color","color":"#203040"}}})";
  const std::string media = ",\"mediaPaths\":{\"pic\":\"" + pipe.string() + "\"}";
  const std::string out = ",\"outputPath\":\"" + (home.root / "o.mp4").string() + "\"";
  for (const char* command : {"export_start", "enqueue_export"}) {
    // The same fields in both shapes: export_start takes them directly under "args",
    // enqueue_export as one entry of a "jobs" list.
    const std::string args = std::string(command) == "export_start"
                                 ? start_args(doc, config(), out + media)
                                 : "{\"args\":{\"jobs\":[{\"project\":" + doc + ",\"config\":" + config() + out +
                                       media + "}]}}";
    // The command runs on another thread so that this one can time it. launch::async matters: a
    // deferred call would start only at get() and make the timed wait meaningless.
    auto answer = std::async(std::launch::async, [&] { return raw(command, args); });
    if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      // Let the blocked open return, so that the test ends.
      const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
      ADD_FAILURE() << command << " waited on the pipe";
      if (fd >= 0) ::close(fd);
    }
    const Answer a = answer.get();
    EXPECT_FALSE(a.ok()) << command;
    // The message names the file without its folder, and both commands must word it alike.
    EXPECT_EQ(a.body, "io error: media file cannot be read: picture.png (not a file)") << command;
  }
  // The refusal comes before a job is registered, so there is nothing to poll or clean up.
  EXPECT_EQ(registered(), 0u);
}

TEST_F(ExportCommands, CancelLeavesNoFileAndShutdownStopsTheRest) {
  // 10 s at 30 fps is 300 frames; at 20 ms apiece the export needs at least 6 s, so the cancel
  // below arrives in the middle.
  set_export_renderer_factory(counting(20));
  const fs::path out = home.root / "cancel.mp4";
  auto started = call("export_start", start_args(project(10000000), config(), ",\"outputPath\":\"" + out.string() + "\""));
  const std::string id = started["jobId"].get<std::string>();
  for (int i = 0; i < 500; ++i) {
    auto v = call("export_poll", "{\"jobId\":\"" + id + "\"}");
    // Waits until three frames are counted, so the cancel hits an export that is really under way.
    // The loop gives up after 500 waits of 10 ms, about 5 s.
    if (v["frameIndex"].get<std::uint64_t>() >= 3) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(raw("export_cancel", "{\"jobId\":\"" + id + "\"}").body, "null");
  auto end = wait_end(id);
  EXPECT_EQ(end["status"], "cancelled");
  EXPECT_FALSE(end.contains("error"));
  // A cancelled job is not a failed one: it carries no error text, and no size because there is no
  // file.
  EXPECT_FALSE(end.contains("bytesWritten"));
  EXPECT_FALSE(fs::exists(out));

  // A running export at exit is cancelled and its partial file removed.
  auto other = call("export_start", start_args(project(10000000), config(), ",\"outputPath\":\"" + out.string() + "\""));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Takes the way out used at exit. The poll right after it has no wait of its own, so by the time
  // this returns the job must already report its final status.
  stop_export_jobs(*try_app_state(*h.app), std::chrono::seconds(10));
  EXPECT_EQ(call("export_poll", "{\"jobId\":\"" + other["jobId"].get<std::string>() + "\"}")["status"], "cancelled");
  std::vector<fs::path> left;
  // Looks in the folder of the output itself, where an unfinished export would leave a file with
  // "partial" in its name. Subfolders are not searched.
  for (auto& e : fs::directory_iterator(home.root))
    if (e.path().filename().string().find("partial") != std::string::npos) left.push_back(e.path());
  EXPECT_TRUE(left.empty());
}

TEST_F(ExportCommands, ASecondExportToTheSameFileIsRefusedWhileTheFirstRuns) {
  // The delay keeps the first export alive through the checks up to its cancel: 300 frames at 20
  // ms are at least 6 s.
  set_export_renderer_factory(counting(20));
  const fs::path out = home.root / "same.mp4";
  const std::string at = ",\"outputPath\":\"" + out.string() + "\"";
  auto state = try_app_state(*h.app);
  // No job, no question. The same call is made in three states: idle, running and cancelled.
  EXPECT_EQ(running_export_question(*state), std::nullopt);
  auto first = call("export_start", start_args(project(10000000), config(), at));
  const std::string id = first["jobId"].get<std::string>();
  // Closing the window now would stop it, so the close asks first.
  EXPECT_EQ(running_export_question(*state), std::optional<std::string>("An export is running. Quit and stop it?"));
  // The refusal names the job that holds the file and the bare file name. It doesn't depend on
  // what is exported, as this project is shorter than the first.
  EXPECT_EQ(error_of("export_start", start_args(project(1000000), config(), at)),
            id + " is already writing to same.mp4; wait for it to end or choose another file");
  // The render queue refuses it too, and queues nothing.
  EXPECT_EQ(error_of("enqueue_export", "{\"args\":{\"jobs\":[{\"project\":" + project(1000000) +
                                           ",\"config\":" + config() + at + "}]}}"),
            id + " is already writing to same.mp4; wait for it to end or choose another file");
  EXPECT_EQ(call("list_render_queue", "{}").size(), 0u);
  // Still the first job alone: the refused start added nothing to the registry.
  EXPECT_EQ(registered(), 1u);
  raw("export_cancel", "{\"jobId\":\"" + id + "\"}");
  // Cancelled, it is only winding down: closing the window asks nothing more, even before it ends.
  EXPECT_EQ(running_export_question(*state), std::nullopt);
  // The wait matters for the next start. A cancelled job holds its output path until its worker
  // has ended, even though the quit question has already gone.
  EXPECT_EQ(wait_end(id)["status"], "cancelled");
  // Once it has ended the file can be written again.
  set_export_renderer_factory(counting());
  auto again = call("export_start", start_args(project(100000), config(), at));
  EXPECT_EQ(wait_end(again["jobId"].get<std::string>())["status"], "complete");
  EXPECT_TRUE(fs::exists(out));
}

TEST_F(ExportCommands, PoisonedSnapshotIsReported) {
  set_export_renderer_factory(counting(20));
  auto started = call("export_start", start_args(project(10000000), config(),
                                                ",\"outputPath\":\"" + (home.root / "p.mp4").string() + "\""));
  const std::string id = started["jobId"].get<std::string>();
  // Keeps hold of the job itself, because once the snapshot is poisoned a poll can no longer tell
  // when the worker ends. The check after it covers both a failed lookup and an empty pointer.
  auto job = find_export_job(try_app_state(*h.app)->export_jobs, id);
  ASSERT_TRUE(job && *job);
  (*job)->snapshot->poison();
  EXPECT_EQ(error_of("export_poll", "{\"jobId\":\"" + id + "\"}"), "export job snapshot lock poisoned");
  // The worker stops on its own and leaves no partial file.
  for (int i = 0; i < 500 && !(*job)->finished->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE((*job)->finished->load());
  EXPECT_FALSE(fs::exists(home.root / "p.mp4"));
}

TEST_F(ExportCommands, DiskSink) {
  const fs::path nested = home.root / "a" / "b" / "c" / "out.bin";
  // None of the folders a, b and c exist yet; opening creates them along with an empty file.
  auto h0 = call("export_file_open", "{\"path\":\"" + nested.string() + "\"}");
  EXPECT_EQ(h0, "disk-sink-0");
  EXPECT_TRUE(fs::exists(nested));
  // Position 10 lies past the end of the empty file, so the gap reads as ten zero bytes and the
  // file grows to 13.
  EXPECT_EQ(raw("export_file_write", R"({"handle":"disk-sink-0","bytes":[1,2,3],"position":10})").body, "null");
  EXPECT_EQ(shell_test::read(nested), std::string(10, '\0') + "\x01\x02\x03");
  // Writes may go back over earlier bytes, and the later one wins. The empty write at 50 must not
  // stretch the file, which stays at 13 bytes.
  call("export_file_write", R"({"handle":"disk-sink-0","bytes":[9],"position":0})");
  call("export_file_write", R"({"handle":"disk-sink-0","bytes":[8],"position":0})");
  call("export_file_write", R"({"handle":"disk-sink-0","bytes":[],"position":50})");
  EXPECT_EQ(shell_test::read(nested)[0], '\x08');
  EXPECT_EQ(fs::file_size(nested), 13u);
  // 256 is one more than a byte holds, and a position can't be negative. Both are refused while
  // the arguments are read, so the file keeps its size.
  EXPECT_EQ(error_of("export_file_write", R"({"handle":"disk-sink-0","bytes":[256],"position":0})")
                .rfind("invalid args `bytes` for command `export_file_write`: ", 0),
            0u);
  EXPECT_EQ(error_of("export_file_write", R"({"handle":"disk-sink-0","bytes":[1],"position":-1})")
                .rfind("invalid args `position` for command `export_file_write`: ", 0),
            0u);
  EXPECT_EQ(fs::file_size(nested), 13u);
  EXPECT_EQ(raw("export_file_close", R"({"handle":"disk-sink-0"})").body, "null");
  // Closing removes the handle, so a second close and a late write fail alike, each under its own
  // command's name.
  EXPECT_EQ(error_of("export_file_close", R"({"handle":"disk-sink-0"})"), "export_file_close: unknown handle disk-sink-0");
  EXPECT_EQ(error_of("export_file_write", R"({"handle":"disk-sink-0","bytes":[1],"position":0})"),
            "export_file_write: unknown handle disk-sink-0");

  // Opening truncates at once; the next handle has the next number.
  shell_test::write(home.root / "big.bin", std::string(1 << 20, 'x'));
  // The number moves on to 1 although handle 0 is closed, so a stale handle can't reach a newer
  // file.
  EXPECT_EQ(call("export_file_open", "{\"path\":\"" + (home.root / "big.bin").string() + "\"}"), "disk-sink-1");
  EXPECT_EQ(fs::file_size(home.root / "big.bin"), 0u);

  // Blanks alone count as empty, yet a real path keeps its trailing space, as the next case shows.
  // The refused open uses up no number: the following one gets disk-sink-2.
  EXPECT_EQ(error_of("export_file_open", R"({"path":"   "})"), "export_file_open: empty path");
  const fs::path spaced = home.root / "trailing ";
  EXPECT_EQ(call("export_file_open", "{\"path\":\"" + spaced.string() + "\"}"), "disk-sink-2");
  EXPECT_TRUE(fs::exists(spaced));
  shell_test::write(home.root / "file", "x");
  // "file" is a regular file, so it can't serve as the parent folder.
  EXPECT_EQ(error_of("export_file_open", "{\"path\":\"" + (home.root / "file" / "x").string() + "\"}")
                .rfind("export_file_open: create dir failed: ", 0),
            0u);
  EXPECT_EQ(error_of("export_file_open", "{\"path\":\"" + home.root.string() + "\"}")
                .rfind("export_file_open: open failed for " + home.root.string() + ": Is a directory", 0),
            0u);
  // Writes to this Linux device fail as if the disk were full; systems without it skip the case.
  // The error has to come back from the write itself, not first at close.
  if (::access("/dev/full", W_OK) == 0) {
    EXPECT_EQ(call("export_file_open", R"({"path":"/dev/full"})"), "disk-sink-3");
    EXPECT_EQ(error_of("export_file_write", R"({"handle":"disk-sink-3","bytes":[1,2],"position":0})"),
              "export_file_write: write failed: No space left on device");
  }
}

// The assistant's queued export through the back end as the page runs it: the translation gives
// an enqueue_export job that the render queue runs to a file, and the cancel command the
// assistant's Cancel sends for that job stops a running one before its end.
TEST_F(ExportCommands, AnExportTheAssistantQueuedRunsAndItsCancelStopsIt) {
  // Takes the command the translation returns and passes its arguments on unchanged, as the page
  // would. Failures are EXPECTs with an empty id as the fallback, since ASSERT macros can't be
  // used in a function that returns a value.
  auto queued_job = [&](std::int64_t duration) {
    auto carried = call("agent_planned_edits", R"({"args":{"planned":{"kind":"exportVideo","format":"mp4","quality":"low"},)"
                                               R"("project":)" + project(duration) + R"(,"context":{"queueExport":true}}})");
    EXPECT_EQ(carried["run"].size(), 1u) << carried.dump();
    EXPECT_EQ(carried["run"][0]["cmd"], "enqueue_export");
    auto ids = call("enqueue_export", carried["run"][0]["args"].dump());
    EXPECT_EQ(ids.size(), 1u) << ids.dump();
    return ids.empty() ? std::string() : ids[0].get<std::string>();
  };
  // Returns the queue's current entry for the id, or a default value if it isn't listed, which
  // wait_status treats as not there yet.
  auto queue_job = [&](const std::string& id) {
    for (auto& j : call("list_render_queue", "{}"))
      if (j["id"] == id) return j;
    return json::Value();
  };
  // Returns as soon as the job has one of the wanted statuses, otherwise the last entry seen.
  // Callers list the other end states too, so that a failure shows at once and not after the
  // deadline.
  auto wait_status = [&](const std::string& id, std::initializer_list<const char*> want) {
    // A deadline that only a status that never comes reaches: a loaded machine takes its time.
    json::Value j;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2); std::chrono::steady_clock::now() < until;) {
      j = queue_job(id);
      for (const char* w : want)
        if (j.is_object() && j["status"] == w) return j;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return j;
  };
  const std::string done_id = queued_job(1000000);
  // The queue spells its status "canceled", while direct exports report "cancelled"; the two are
  // not interchangeable in comparisons.
  auto done = wait_status(done_id, {"done", "failed", "canceled"});
  ASSERT_EQ(done["status"], "done") << done.dump();
  EXPECT_EQ(done["label"], "Assistant export");
  // The planned edit names no output file, so the path is read from the finished entry.
  ASSERT_TRUE(done["outputPath"].is_string());
  EXPECT_GT(fs::file_size(done["outputPath"].get<std::string>()), 0u);

  set_export_renderer_factory(counting(20));  // 10 s at 30 fps: 6 s of frames
  const std::string long_id = queued_job(10000000);
  // Cancelling has to hit a job that is being drawn. One still waiting in the queue would show
  // nothing about stopping a worker.
  auto running = wait_status(long_id, {"running"});
  ASSERT_EQ(running["status"], "running") << running.dump();
  EXPECT_EQ(raw("cancel_render_job", "{\"jobId\":\"" + long_id + "\"}").body, "true");
  auto stopped = wait_status(long_id, {"canceled", "done", "failed"});
  EXPECT_EQ(stopped["status"], "canceled") << stopped.dump();
  // Stopped, not run to its end: the frames it drew, not the time it took, show it.
  EXPECT_LT(stopped["frameIndex"].get<std::uint64_t>(), stopped["frameTotal"].get<std::uint64_t>()) << stopped.dump();
}

// The export's renderer fills a spare buffer handed back by the writer as it is: every byte of
// the recycled frame is overwritten (no stale pixels of an earlier frame) and no fresh memory is
// taken; a spare of another size is resized to the frame.
TEST(ExportRenderer, ASpareBufferIsFilledWholeInPlace) {
  // Uses the real renderer, not the fake. Where none can be made on this machine, the test is
  // skipped.
  auto made = default_export_renderer_factory()();
  if (!made) GTEST_SKIP() << made.error();
  // The first star opens the Expected, the second the unique_ptr it holds. `made` owns the
  // renderer and must outlive this reference.
  ep::ExportRenderer& r = **made;
  const std::string text = project(1000000);
  auto typed = project_model::deserialize_project_from_ref(*json::parse_value(text));
  ASSERT_TRUE(typed) << typed.error();
  const std::string scene = "s";
  const std::map<std::string, std::string> media;
  // No spare is given here, so this frame is the reference for the two below.
  auto fresh = r.render_frame({*typed, scene, 0, media, 64, 36});
  ASSERT_TRUE(fresh) << fresh.error();
  ASSERT_EQ(fresh->pixels.size(), 64u * 36u * 4u);
  // The empty scene shows its background #203040, so byte 0 is red and byte 2 is blue.
  EXPECT_EQ(fresh->pixels[0], 0x20);
  EXPECT_EQ(fresh->pixels[2], 0x40);
  // One spare of exactly 9216 bytes, the size of the frame, and one that is far too small.
  for (std::size_t spare_bytes : {std::size_t{64 * 36 * 4}, std::size_t{16}}) {
    // 0xAB differs from the background's colour bytes, so a colour byte left unwritten would show
    // up in the comparison with the fresh frame.
    std::vector<std::uint8_t> spare(spare_bytes, 0xAB);
    const std::uint8_t* memory = spare.data();
    auto again = r.render_frame({*typed, scene, 0, media, 64, 36, &spare});
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->width, 64u);
    EXPECT_EQ(again->height, 36u);
    EXPECT_EQ(again->pixels, fresh->pixels) << spare_bytes;
    // The address is compared for the fitting spare alone; the 16-byte one has to grow, and
    // growing may move it.
    if (spare_bytes == fresh->pixels.size()) {
      EXPECT_EQ(again->pixels.data(), memory);
    }
  }
}

namespace {
// The default renderer held to a number of lanes, whatever the machine's cores.
struct HeldLanes : ep::ExportRenderer {
  std::unique_ptr<ep::ExportRenderer> inner;
  std::uint32_t lanes = 1;
  compositor::FrameResult<ep::ExportFrame> render_frame(const ep::ExportFrameRequest& r) override {
    return inner->render_frame(r);
  }
  // This number is what the wrapper changes; the drawing itself goes straight to the inner
  // renderer.
  std::uint32_t render_lanes() const override { return lanes; }
};
// Each call builds a separate inner renderer, so two lanes don't share one. If the inner can't be
// made, its message is passed on.
ep::ExportRendererFactory held_lanes(std::uint32_t lanes) {
  return [lanes]() -> compositor::Expected<std::unique_ptr<ep::ExportRenderer>, std::string> {
    auto inner = default_export_renderer_factory()();
    if (!inner) return compositor::Err{inner.error()};
    auto r = std::make_unique<HeldLanes>();
    r->inner = std::move(*inner);
    r->lanes = lanes;
    return std::unique_ptr<ep::ExportRenderer>(std::move(r));
  };
}
}  // namespace

// Frames rendered side by side on two renderers are the frames one renderer makes, byte for
// byte and in order: a moving clip, a scaled copy of it with a blur, a cross-dissolve and a text.
TEST(ExportRenderer, TwoLanesExportTheFramesOneLaneExports) {
  ASSERT_TRUE(have_ffmpeg()) << test_support::not_installed("ffmpeg") << " (and ffprobe)";
  if (auto probe = default_export_renderer_factory()(); !probe) GTEST_SKIP() << probe.error();
  shell_test::TempHome home;
  const fs::path clip = home.root / "clip.mkv";
  // FFV1 is lossless, so the source frames are exact: 30 different pictures of 64 x 36.
  const auto made = test_support::ffmpeg_fixture({"-f", "lavfi", "-i", "testsrc2=s=64x36:r=30:d=1", "-c:v", "ffv1", clip.string()});
  ASSERT_TRUE(made) << made.why;
  // `more` is spliced in after the duration, so it has to begin with a comma or be empty.
  auto video = [](const char* id, std::int64_t start, std::int64_t duration, const std::string& more) {
    return std::string(R"({"type":"video","id":")") + id + R"(","name":"v","mediaId":"m","startTime":)" +
           std::to_string(start) + ",\"duration\":" + std::to_string(duration) + more + "}";
  };
  // Clip a covers 0 to 0.6 s and b 0.4 to 1.0 s, so they overlap for the 0.2 s of the dissolve.
  // The half-size blurred copy c and the text lie over the full second.
  const std::string text =
      "{\"metadata\":{\"id\":\"p\",\"name\":\"P\",\"duration\":1000000},\"scenes\":[{\"id\":\"s\",\"name\":\"S\","
      "\"tracks\":{\"main\":{\"type\":\"video\",\"id\":\"t1\",\"name\":\"T\",\"elements\":[" +
      video("a", 0, 600000, "") + "," +
      video("b", 400000, 600000, R"(,"transitions":[{"type":"cross-dissolve","duration":0.2}])") +
      "]},\"overlay\":[{\"type\":\"video\",\"id\":\"t2\",\"name\":\"O\",\"elements\":[" +
      video("c", 0, 1000000,
            R"(,"effects":[{"id":"g","type":"gaussian-blur","params":{"intensity":10}}],)"
            R"("params":{"transform.scaleX":0.5,"transform.scaleY":0.5,"transform.positionX":12})") +
      "]},{\"type\":\"text\",\"id\":\"t3\",\"name\":\"X\",\"elements\":[{\"type\":\"text\",\"id\":\"x\",\"name\":\"x\","
      "\"startTime\":0,\"duration\":1000000,\"params\":{\"content\":\"Lanes\",\"color\":\"#ffff00\"}}]}]}}],"
      "\"currentSceneId\":\"s\",\"settings\":{\"canvasSize\":{\"width\":64,\"height\":36},\"background\":{\"type\":"
      "\"color\",\"color\":\"#203040\"}}}";
  // Runs the export directly, without app or job registry, and returns the decoded pixels of the
  // whole film. The lane count goes into the file names so the two runs don't overwrite each
  // other.
  auto exported = [&](std::uint32_t lanes) {
    ep::ExportRoadInput in;
    in.job_id = "lanes-" + std::to_string(lanes);
    in.scene_id = "s";
    in.output_path = (home.root / (in.job_id + ".mov")).string();
    in.config.width = 64, in.config.height = 36, in.config.fps = {30, 1};
    in.config.format = ep::ExportFormat::Mov;
    // PNG is lossless, so a difference after decoding comes from the rendered frames and not from
    // the encoder.
    in.config.videoCodec = "png";
    in.project = *json::parse_value(text);
    in.media_paths = {{"m", clip.string()}};
    auto r = ep::run_export_road(in, held_lanes(lanes), [] { return false; }, [](const ep::RenderProgress&) {});
    EXPECT_TRUE(r) << (r ? "" : r.error().text());
    const fs::path raw = home.root / (in.job_id + ".rgba");
    const auto decoded = test_support::ffmpeg_fixture({"-i", in.output_path, "-f", "rawvideo", "-pix_fmt", "rgba", raw.string()});
    EXPECT_TRUE(decoded) << decoded.why;
    std::ifstream f(raw, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  };
  const std::string one = exported(1), two = exported(2);
  // 30 frames of 9216 bytes are 276480. Without this check two empty results would count as equal.
  ASSERT_EQ(one.size(), 30u * 64 * 36 * 4);
  // Compared as a plain condition, because EXPECT_EQ would print both pixel strings on a mismatch.
  EXPECT_TRUE(one == two) << "the frames differ";
}
