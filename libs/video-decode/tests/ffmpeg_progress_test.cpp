// The one ffmpeg encode that reports progress, with stand-in tools through FFMPEG_PATH: what its
// progress lines give, how it ends, and the proxy job that runs on it.
#include "video-decode/ffmpeg_progress.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <thread>
#include <variant>

#include "base/process_mark.h"
#include "video-decode/proxy_job.h"
#include "video-decode/proxy_partial.h"
#include "media_test_support.h"
#include "test-support/unprivileged.h"

namespace {
namespace md = video_decode;
using End = process::MessagesRun::End;
using media_test::EnvVar;
using media_test::ScratchDir;

struct Seen {
  std::vector<double> progress;
  std::function<void(double)> hook() {
    return [this](double p) { progress.push_back(p); };
  }
};

TEST(FfmpegProgress, LinesBecomeSharesOfTheDuration) {
  ScratchDir dir;
  // Not UTF-8, N/A, negative, past the duration (with a carriage return), half, then the end;
  // a last line without its newline still counts.
  EnvVar tool("FFMPEG_PATH", media_test::fake_tool(dir, "ffmpeg",
                                                   "printf 'out_time_us=\\377\\377\\nout_time_us=N/A\\nout_time_us=-5\\n'\n"
                                                   "printf 'out_time_us=999999999\\r\\nout_time_us=1000000\\n'\n"
                                                   "printf 'speed=1x\\nprogress=end\\nout_time_us=1500000'\n")
                                     .string());
  std::atomic<bool> cancel{false};
  Seen seen;
  auto run = md::run_ffmpeg_progress({"-i", "x"}, 2'000'000, cancel, seen.hook());
  EXPECT_EQ(run.end, End::Exited);
  EXPECT_TRUE(run.status.success());
  EXPECT_EQ(md::ffmpeg_progress_failure(run), std::nullopt);
  EXPECT_EQ(seen.progress, (std::vector<double>{0.0, 0.0, 0.999, 0.5, 1.0, 0.75}));
}

TEST(FfmpegProgress, FailuresSayWhatHappened) {
  ScratchDir dir;
  std::atomic<bool> cancel{false};
  {
    EnvVar tool("FFMPEG_PATH", media_test::fake_tool(dir, "fails", "echo '  bad data  ' >&2\nexit 3").string());
    auto run = md::run_ffmpeg_progress({}, 1'000'000, cancel, nullptr);
    EXPECT_EQ(md::ffmpeg_progress_failure(run), "ffmpeg exited with exit status: 3: bad data");
  }
  {
    // Messages that are not UTF-8 are left out; only the tail is kept.
    EnvVar tool("FFMPEG_PATH", media_test::fake_tool(dir, "binary", "printf 'x\\377' >&2\nkill -9 $$").string());
    auto run = md::run_ffmpeg_progress({}, 1'000'000, cancel, nullptr);
    EXPECT_EQ(md::ffmpeg_progress_failure(run), "ffmpeg exited with signal: 9 (SIGKILL): ");
    EnvVar chatty("FFMPEG_PATH", media_test::fake_tool(dir, "chatty", "head -c 100000 /dev/zero | tr '\\0' a >&2\necho end >&2\nexit 1").string());
    run = md::run_ffmpeg_progress({}, 1'000'000, cancel, nullptr, 64);
    EXPECT_EQ(run.messages.size(), 64u);
    EXPECT_EQ(run.messages.substr(60), "end\n");
  }
  {
    // A tool that cannot be started.
    media_test::write_file(dir / "not-executable", "#!/bin/sh\n");
    EnvVar tool("FFMPEG_PATH", (dir / "not-executable").string());
    auto run = md::run_ffmpeg_progress({}, 1'000'000, cancel, nullptr);
    EXPECT_EQ(run.end, End::NotStarted);
    EXPECT_EQ(md::ffmpeg_progress_failure(run), "failed to spawn ffmpeg: Permission denied (os error 13)");
  }
}

TEST(FfmpegProgress, ACancelEndsTheChildWithinItsPollEvenWhenQuiet) {
  ScratchDir dir;
  const auto pid_file = dir / "pid";
  EnvVar tool("FFMPEG_PATH",
              media_test::fake_tool(dir, "slow", "echo $$ > '" + pid_file.string() + "'\nexec sleep 30").string());
  std::atomic<bool> cancel{false};
  std::thread raise([&] {
    while (!std::filesystem::exists(pid_file) || media_test::read_file(pid_file).empty())
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    cancel = true;
  });
  const auto t0 = std::chrono::steady_clock::now();
  auto run = md::run_ffmpeg_progress({}, 1'000'000, cancel, nullptr);
  raise.join();
  EXPECT_EQ(run.end, End::Cancelled);
  EXPECT_EQ(md::ffmpeg_progress_failure(run), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  EXPECT_TRUE(media_test::process_gone(std::stoi(media_test::read_file(pid_file))));
}

TEST(ProxyCache, MakesOnceReusesAndLeavesNoPartial) {
  REQUIRE_MEDIA(clip, "plain.mp4");
  ScratchDir dir;
  const auto source = dir / "clip.mp4";
  std::filesystem::copy_file(clip, source);
  md::ProxyCache cache(dir / "proxies");
  std::atomic<bool> cancel{false};
  md::ProxySpec spec;
  spec.longEdge = 160;

  // A failing ffmpeg: its text, no partial, nothing recorded.
  {
    EnvVar tool("FFMPEG_PATH", media_test::fake_tool(dir, "fails", "echo nope >&2\nexit 1").string());
    auto failed = cache.make(source, spec, cancel, nullptr);
    ASSERT_TRUE(std::holds_alternative<md::ProxyError>(failed));
    EXPECT_EQ(std::get<md::ProxyError>(failed).display(), "proxy ffmpeg error: ffmpeg exited with exit status: 1: nope");
    for (auto& e : std::filesystem::directory_iterator(cache.dir()))
      EXPECT_EQ(e.path().filename().string().find(".partial."), std::string::npos) << e.path();
    EXPECT_TRUE(cache.load_registry().entries.empty());
  }

  Seen seen;
  auto made = cache.make(source, spec, cancel, seen.hook());
  ASSERT_TRUE(std::holds_alternative<md::ProxyMade>(made)) << std::get<md::ProxyError>(made).display();
  const auto proxy = std::get<md::ProxyMade>(made);
  EXPECT_FALSE(proxy.reused);
  EXPECT_GT(std::filesystem::file_size(proxy.proxy), 0u);
  ASSERT_GE(seen.progress.size(), 2u);
  EXPECT_EQ(seen.progress.front(), 0.0);
  EXPECT_EQ(seen.progress.back(), 1.0);
  auto reg = cache.load_registry();
  ASSERT_EQ(reg.entries.count(md::path_text(source)), 1u);
  EXPECT_EQ(reg.entries.at(md::path_text(source)).proxyPath, md::path_text(proxy.proxy));

  // Again: reused without ffmpeg.
  {
    EnvVar tool("FFMPEG_PATH", media_test::fake_tool(dir, "never", "exit 9").string());
    auto again = cache.make(source, spec, cancel, nullptr);
    ASSERT_TRUE(std::holds_alternative<md::ProxyMade>(again));
    EXPECT_TRUE(std::get<md::ProxyMade>(again).reused);
    // A source of another size under the same name and time is made again (here: by the stand-in,
    // which fails).
    reg = cache.load_registry();
    reg.entries.at(md::path_text(source)).sourceSize += 1;
    ASSERT_EQ(cache.save_registry(reg), std::nullopt);
    auto stale = cache.make(source, spec, cancel, nullptr);
    ASSERT_TRUE(std::holds_alternative<md::ProxyError>(stale));
    EXPECT_EQ(std::get<md::ProxyError>(stale).kind, md::ProxyError::Kind::Ffmpeg);
  }

  // A partial a killed run left is removed; a finished proxy stays.
  media_test::write_file(cache.dir() / "old.partial.mp4", "half");
  cache.remove_partials();
  EXPECT_FALSE(std::filesystem::exists(cache.dir() / "old.partial.mp4"));
  EXPECT_TRUE(std::filesystem::exists(proxy.proxy));

  // A registry that cannot be saved (a cache folder the user may not write) fails the job, as a
  // proxy the registry does not record is never played; the proxy stays for the next job.
  std::filesystem::remove(cache.registry_file());
  ASSERT_EQ(::chmod(cache.dir().c_str(), 0555), 0);
  auto unrecorded = test_support::as_unprivileged(dir.path(), [&] {
    auto r = cache.make(source, spec, cancel, nullptr);
    auto* e = std::get_if<md::ProxyError>(&r);
    return e ? e->display() : std::string("made");
  });
  ASSERT_EQ(::chmod(cache.dir().c_str(), 0755), 0);
  EXPECT_EQ(unrecorded, "proxy io error: the proxy was made but not recorded: failed to write proxy registry: "
                        "Permission denied (os error 13)");
  auto recorded = cache.make(source, spec, cancel, nullptr);
  ASSERT_TRUE(std::holds_alternative<md::ProxyMade>(recorded)) << std::get<md::ProxyError>(recorded).display();
  EXPECT_TRUE(std::get<md::ProxyMade>(recorded).reused);
  EXPECT_EQ(cache.load_registry().entries.count(md::path_text(source)), 1u);
}

TEST(ProxyCache, APartialNamesItsWriterAndStaysWhileTheWriterRuns) {
  const base::ProcessMark writer{123, 456};
  const auto partial = md::proxy_partial_path("/c/clip.c531fe7e2ae04cd0.mp4", writer);
  EXPECT_EQ(partial, std::filesystem::path("/c/clip.c531fe7e2ae04cd0.123-456.partial.mp4"));
  EXPECT_EQ(md::proxy_partial_writer(partial.filename().string()), writer);
  for (const char* none : {"clip.c531fe7e2ae04cd0.partial.mp4", "clip.12-.partial.mp4", "clip.0-5.partial.mp4",
                           "clip.12-5-6.partial.mp4", "12-5.partial.mp4", "clip.12-5.mp4"})
    EXPECT_EQ(md::proxy_partial_writer(none), std::nullopt) << none;

  // A start beside another process that is making a proxy: only the partials of ended writers
  // (and those of an older program, which names none) go.
  ScratchDir dir;
  md::ProxyCache cache(dir / "proxies");
  std::filesystem::create_directories(cache.dir());
  const auto me = base::this_process();
  ASSERT_NE(me.start, 0u);
  const auto name = [&](const base::ProcessMark& m) {
    return md::proxy_partial_path(cache.dir() / "clip.0123456789abcdef.mp4", m);
  };
  const auto living = name(me);
  const auto reused_id = name({me.pid, me.start + 1});  // a later process under an ended one's id
  const auto gone = name({0x7ffffff0, 1});
  const auto older = cache.dir() / "clip.0123456789abcdef.partial.mp4";
  const auto whole = cache.dir() / "clip.0123456789abcdef.mp4";
  for (const auto& p : {living, reused_id, gone, older, whole}) media_test::write_file(p, "half");
  EXPECT_EQ(cache.remove_partials(), 3u);
  EXPECT_TRUE(std::filesystem::exists(living));
  EXPECT_TRUE(std::filesystem::exists(whole));
  for (const auto& p : {reused_id, gone, older}) EXPECT_FALSE(std::filesystem::exists(p)) << p;
}

}  // namespace
