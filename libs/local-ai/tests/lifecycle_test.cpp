// Stopping children, the media server's on-demand start and client, leftover reaping by the
// child record, and descriptors across many spawns.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>

#include <thread>

#include "fixture.h"
#include "http-client/fake_server.h"
#include "local-ai/child_record.h"
#include "local-ai/media_client.h"
#include "local-ai/shutdown.h"
#include "local-ai/sidecar_launch.h"

using namespace local_ai;
using namespace std::chrono_literals;
namespace ts = local_ai::test_support;
namespace fs = std::filesystem;
using ts::Line;

namespace {
// Drives real child processes and a fake HTTP server through the sidecar code, then checks
// captured log lines, the child record and whether a pid still runs. Every test builds its own
// ts::Fixture, sets its behaviour and timings, and passes the result of services() to the calls
// under test. Children come from the two spawn functions, which also record them, or from start(),
// which runs a program by absolute path with no usable PATH and adds nothing to the record. The
// reaping tests edit the record themselves to stand in for owners that have ended.
process::Child start(const std::string& program, std::vector<std::string> args) {
  process::SpawnOptions o;
  o.program = program;
  o.args = std::move(args);
  o.env = std::vector<std::string>{"PATH=/nonexistent"};
  int err = 0;
  auto c = process::Child::spawn(o, err);
  EXPECT_TRUE(c) << process::os_error_text(err);
  return std::move(*c);
}
}  // namespace

TEST(Shutdown, ChildThatIgnoresSigtermIsKilledAfterThreeSeconds) {
  ts::Fixture f;
  f.behaviour(R"({"ignore_term":true})");
  auto s = f.services();
  auto child = spawn_media_server(s);
  ASSERT_TRUE(child);
  // The child must be running its script before it is signalled; a SIGTERM that came earlier could
  // end it by the default action, and the kill path would never be taken.
  ASSERT_TRUE(f.capture.wait_for("[media] listening"));
  // The pid is copied now because the child is moved into terminate_child below.
  pid_t pid = child->pid();
  auto t0 = std::chrono::steady_clock::now();
  terminate_child(std::move(child).value(), "media server", s);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Thirty polls a tenth of a second apart never end sooner than 3 s; a busy machine only adds to
  // each, so the later bound is far off, yet well short of a kill that never comes until the
  // child's own 30 s.
  EXPECT_GT(secs, 2.9);
  EXPECT_LT(secs, 20.0);
  auto own = f.capture.without_forwarded();
  // The whole list is compared, so a missing, extra or swapped line fails the test.
  EXPECT_EQ(own, (std::vector<Line>{{'o', "[zephrak] Shutting down media server (SIGTERM)..."},
                                    {'e', "[zephrak] media server did not exit within 3s of SIGTERM; killing it"}}));
  EXPECT_EQ(::kill(pid, 0), -1);  // reaped: not even a zombie is left
  // The entry has to go with the process, or a later run would find a pid on record that no longer
  // belongs to a child.
  EXPECT_TRUE(ChildRecord(f.record).entries().empty());
}

// The slots are filled in the order media, image, inference, while the expected stop order is
// inference, media, image. The log therefore can't match merely because children are stopped in
// the order they were started.
TEST(Shutdown, StopSidecarsInOrderAndQuickExitHasNoKillLine) {
  ts::Fixture f;
  f.fast();
  f.behaviour("{}");
  auto s = f.services();
  {
    auto m = spawn_media_server(s);
    ASSERT_TRUE(m);
    f.media_child.entry = SlotEntry{std::move(m).value(), std::chrono::steady_clock::now()};
    // A plain sleep is enough for the image slot: it dies of SIGTERM at once, so no line about
    // killing may follow.
    f.image_child.entry = SlotEntry{start("/bin/sleep", {"30"}), std::chrono::steady_clock::now()};
    auto i = spawn_inference_server(s);
    ASSERT_TRUE(i);
    f.inference_child.entry = SlotEntry{std::move(i).value(), std::chrono::steady_clock::now()};
  }
  LlamaReapInput none;
  none.log = Log{};
  stop_sidecars(s, none);
  std::vector<std::string> own;
  // The spawns above log their own "Starting Python" lines to the same capture; dropping them
  // leaves just the lines of the stop.
  for (auto& l : f.capture.without_forwarded())
    if (l.text.find("Starting Python") == std::string::npos) own.push_back(l.text);
  EXPECT_EQ(own, (std::vector<std::string>{"[zephrak] Shutting down inference server (SIGTERM)...",
                                           "[zephrak] Shutting down media server (SIGTERM)...",
                                           "[zephrak] Shutting down image sidecar (SIGTERM)..."}));
  // Each slot is emptied as part of the stop, which is why the second call below adds nothing and
  // the count stays at three.
  EXPECT_FALSE(f.inference_child.entry || f.media_child.entry || f.image_child.entry);
  stop_sidecars(s, none);  // a second call finds nothing
  EXPECT_EQ(f.capture.count("Shutting down"), 3u);
}

TEST(MediaClient, TenConcurrentCallersStartOneServer) {
  ts::Fixture f;
  f.fast();
  // Half a second before listening keeps the server unready while the other threads arrive, so the
  // calls really overlap with the start.
  f.behaviour(R"({"listen_after":0.5})");
  auto s = f.services();
  std::vector<std::thread> callers;
  std::vector<std::optional<std::string>> errs(10);
  // The loop index is captured by value because it changes while the threads run. Each thread
  // writes only its own element of a vector sized beforehand, so errs needs no lock.
  for (int i = 0; i < 10; ++i) callers.emplace_back([&, i] { errs[i] = ensure_media_server(s); });
  for (auto& t : callers) t.join();
  // An empty optional means success; the text is read only when the check fails and there is one.
  for (auto& e : errs) EXPECT_FALSE(e) << *e;
  // One start line, one listening child and one record entry together rule out a second server
  // that was launched and then lost the race for the port.
  EXPECT_EQ(f.capture.count("[zephrak] Media server started on demand (port " + std::to_string(f.media_port) + ")"), 1u);
  EXPECT_EQ(f.capture.count("[media] listening"), 1u);
  EXPECT_EQ(ChildRecord(f.record).entries().size(), 1u);
}

TEST(MediaClient, NeverReadyExitedAndShuttingDown) {
  ts::Fixture f;
  f.fast();
  // Five attempts have to take at least 500 ms, as checked below, so a child that exits at once
  // does not cut the probing short.
  f.support.timings.media_ready_attempts = 5;
  fs::remove(f.scripts / "media_server.py");  // the interpreter starts and exits at once
  auto s = f.services();
  auto t0 = std::chrono::steady_clock::now();
  auto e = ensure_media_server(s);
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, "Media server did not become ready on port " + std::to_string(f.media_port));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 500ms);
  // The exited child is noticed at the next call, collected and replaced. On a busy machine the
  // interpreter may still be starting when the five probes are over: its end is waited for.
  pid_t first = f.media_child.entry->child.pid();
  // The failed start leaves its child in the slot, which is how the pid could be read. The child
  // must not be collected here, since finding and collecting it is the job of the next
  // ensure_media_server.
  ASSERT_TRUE(ts::waits_to_be_collected(first));
  ts::write_text(f.scripts / "media_server.py", *ts::read_text(fs::path(LOCAL_AI_TEST_DIR) / "stand_in_sidecar.py"));
  // At a tenth of a second each, 150 attempts give the restored script about 15 s to begin
  // listening, where five gave it half a second.
  f.support.timings.media_ready_attempts = 150;
  EXPECT_FALSE(ensure_media_server(s));
  EXPECT_NE(f.media_child.entry->child.pid(), first);
  // Two, because the line is logged for a launch and not for readiness: the first attempt, which
  // never became ready, counts as well.
  EXPECT_EQ(f.capture.count("Media server started on demand"), 2u);

  ts::Fixture g;
  g.shutting_down = true;
  auto gs = g.services();
  // The optional is compared with the text directly, so an empty one, which would mean success,
  // fails here.
  EXPECT_EQ(ensure_media_server(gs), "App is shutting down");
}

TEST(MediaClient, PostsAndTheirErrors) {
  ts::Fixture f;
  http::testing::FakeServer fake;
  // With the port pointing at the fake server and /health answering 200, the readiness check
  // passes and no Python child is needed for the posts.
  f.media_port = static_cast<std::uint16_t>(fake.port());
  fake.on("/health", {200, {}, ""});
  // These bytes are not valid UTF-8, so the check below also shows that a reply body comes back
  // unaltered.
  fake.on("/t2i", {200, {}, "\xff\xd8jpeg", "image/jpeg"});
  fake.on("/i2i", {404, {}, "nope"});
  fake.on("/canvas-animate", {301, {{"Location", "/x"}}, ""});
  fake.on("/t2m", {422, {}, R"({"detail":"too long"})"});
  fake.on("/upscale", {200, {}, R"({"output_path":"/o.png"})"});
  // The status is 200 but the body breaks off, so the failure appears while reading the response
  // and not while sending the request.
  fake.on("/cut", {200, {}, std::string(5000, 'x'), "application/octet-stream", 0ms, 0ms, true});
  auto s = f.services();
  json::Value body = {{"width", 8}, {"prompt", "p"}, {"height", 4}};
  auto ok = post_media_server(s, "/t2i", body);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(*ok, "\xff\xd8jpeg");
  auto seen = fake.seen();
  // The keys were given as width, prompt, height and arrive sorted, without spaces.
  EXPECT_EQ(seen.back().body, R"({"height":4,"prompt":"p","width":8})");
  EXPECT_EQ(seen.back().headers.find("Content-Type")->second, "application/json");
  std::string base = "http://127.0.0.1:" + std::to_string(f.media_port);
  EXPECT_EQ(post_media_server(s, "/i2i", body).error(),
            "Media server error: HTTP status client error (404 Not Found) for url (" + base + "/i2i)");
  EXPECT_TRUE(post_media_server(s, "/canvas-animate", body));  // a 3xx not followed is success
  EXPECT_EQ(post_media_server(s, "/cut", body).error(),
            "Failed to read response: request or response body error for url (" + base + "/cut)");
  // The JSON variant returns the server's own detail text for an error status, where the plain
  // post to /i2i above reports the status and the URL.
  EXPECT_EQ(post_media_server_json(s, "/t2m", body, 900).error(), "too long");
  EXPECT_EQ(*post_media_server_json(s, "/upscale", body, 1800), R"({"output_path":"/o.png"})");
  // Nothing listening: the transport text.
  ts::Fixture g;
  g.fast();
  g.support.timings.media_ready_attempts = 1;
  // With no usable PATH and the virtual environment's interpreter removed, the on-demand start
  // fails before any request. The post hands back that start error as it is, with no request
  // prefix.
  g.env["PATH"] = "/nonexistent";
  fs::remove(g.scripts / ".venv/bin/python3");
  auto gs = g.services();
  EXPECT_EQ(post_media_server(gs, "/t2i", body).error(), "Python 3 not found. Please install Python 3.14 or later.");
}

TEST(MediaClient, TimedOutPostIsARequestFailure) {
  ts::Fixture f;
  http::testing::FakeServer fake;
  f.media_port = static_cast<std::uint16_t>(fake.port());
  // The reply comes after 2.5 s, well past this one-second limit. The path matters:
  // /canvas-animate uses the short time-out, whereas /t2i would use the longer one.
  f.support.timings.media_short_timeout = std::chrono::seconds(1);
  fake.on("/health", {200, {}, ""});
  fake.on("/canvas-animate", {200, {}, "late", "video/mp4", 2500ms});
  auto s = f.services();
  auto r = post_media_server(s, "/canvas-animate", json::Value::object());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Media server request failed: error sending request for url (http://127.0.0.1:" +
                           std::to_string(f.media_port) + "/canvas-animate)");
}

TEST(Reaping, OnlyRecordedChildrenOfGoneInstancesAreSignalled) {
  ts::Fixture f;
  f.behaviour("{}");
  auto s = f.services();
  ChildRecord record(f.record);
  // A program instance that has ended, and one that still runs.
  process::Child gone = start("/bin/true", {});
  ts::ended(gone);
  // The start time is made up, so even if the system hands this pid to a new process, the pair of
  // pid and start time does not name a running instance.
  ProcessId gone_id{gone.pid(), 12345};
  process::Child live = start("/bin/sleep", {"30"});
  // The real start time is read here, so this pair does name a process that is running.
  ProcessId live_id{live.pid(), *base::process_start(live.pid())};

  auto orphan = spawn_media_server(s);          // recorded; re-owned below by the gone instance
  auto other = spawn_inference_server(s);       // recorded; owned by the live instance
  ASSERT_TRUE(orphan && other);
  // It has the same script name and the same kind of arguments as a real sidecar but is never
  // recorded, so its command line alone must not get it signalled.
  process::Child lookalike = start("/usr/bin/python3", {(f.scripts / "inference_server.py").string(), "--port",
                                               std::to_string(ts::free_port()), "--host", "127.0.0.1"});
  process::Child reused = start("/bin/sleep", {"30"});  // a recorded pid whose start time no longer matches
  // Returning true keeps an entry; the callback is used only to change owners. The new owners must
  // reach the record itself, because the reap below tells the two sidecars apart by them.
  record.filter([&](RecordEntry& e) {
    if (e.child.pid == orphan->pid()) e.owner = gone_id;
    if (e.child.pid == other->pid()) e.owner = live_id;
    return true;
  });
  // The pid is right and the start time is off by one, as when a pid has passed to another process
  // since it was recorded.
  record.add({"inference_server.py", {reused.pid(), *base::process_start(reused.pid()) + 1}, "/bin/sleep", "", gone_id});
  ASSERT_EQ(record.entries().size(), 3u);

  ts::Capture cap;
  reap_orphaned_sidecars(record, cap.log());
  // Only the orphan is counted. The entry with the wrong start time is dropped from the record
  // without being reported as reaped.
  EXPECT_EQ(cap.lines(),
            (std::vector<Line>{{'o', "[zephrak] Reaped 1 orphaned media_server.py process(es) from a previous run"}}));
  auto st = ts::ended(*orphan);  // SIGTERM ends it (handled, or before its handler was set)
  EXPECT_TRUE(st.success() || (!st.exited && st.signal == SIGTERM)) << process::exit_status_text(st);
  auto left = record.entries();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].child.pid, other->pid());
  // A signal sent by mistake needs a moment to take effect, so the survivors are not checked at
  // once.
  std::this_thread::sleep_for(100ms);
  // Each survives for its own reason: other has a running owner, lookalike is not in the record,
  // reused has a different start time, and live is itself the owner.
  for (process::Child* c : {&other.value(), &lookalike, &reused, &live}) EXPECT_TRUE(ts::running(*c)) << c->pid();
}

TEST(Reaping, LlamaServerOnlyWhenRecordedAndStillTheSame) {
  ts::Fixture f;
  fs::path pid_file = f.root / "run" / "llama_server.pid";
  ChildRecord record(f.record);
  LlamaReapInput in;
  in.pid_file = pid_file;
  in.record_path = f.record;
  in.timings.llama_poll = 20ms;
  ts::Capture cap;
  in.log = cap.log();
  // Named in the pid file but never recorded: left alone, the file removed.
  process::Child stranger = start("/bin/sleep", {"30"});
  ts::write_text(pid_file, std::to_string(stranger.pid()) + "\n");
  reap_llama_server(in);
  EXPECT_FALSE(fs::exists(pid_file));
  EXPECT_TRUE(ts::running(stranger));
  // Recorded with its start time and executable: reaped.
  record.add(*describe_child(stranger.pid(), "llama-server", ""));
  ts::write_text(pid_file, std::to_string(stranger.pid()));
  reap_llama_server(in);
  // A non-zero signal shows that the process was killed and did not simply reach the end of its
  // sleep.
  EXPECT_NE(ts::ended(stranger).signal, 0);
  // The capture covers both calls, so this also shows that leaving the unrecorded process alone
  // logs nothing.
  EXPECT_EQ(cap.lines(), (std::vector<Line>{{'o', "[zephrak] Reaping llama-server pid " + std::to_string(stranger.pid()) +
                                                      " (from " + pid_file.string() + ")"}}));
  EXPECT_TRUE(record.entries().empty());
  // A pid of 2^32 + P never reaches P.
  process::Child p = start("/bin/sleep", {"30"});
  record.add(*describe_child(p.pid(), "llama-server", ""));
  // For P = 1000 the file holds 4294968296, whose low 32 bits are 1000. P is recorded first, so a
  // parser that cut the number down to 32 bits would find a valid entry and kill it.
  ts::write_text(pid_file, std::to_string((1ull << 32) + static_cast<unsigned>(p.pid())));
  reap_llama_server(in);
  EXPECT_TRUE(ts::running(p));
}

