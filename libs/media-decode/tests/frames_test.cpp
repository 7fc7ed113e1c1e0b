// Frames from real ffmpeg processes on the generated media, with a logging wrapper as FFMPEG_PATH
// to see every start.
#include <sys/time.h>
#include <utime.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "media-decode/frames.h"
#include "media_test_support.h"

using namespace media_decode;
using namespace media_test;

namespace {

class Frames : public ::testing::Test {
 protected:
  void SetUp() override { reset_media_caches(); }
  void TearDown() override { reset_media_caches(); }

  // ffmpeg and ffprobe through logging wrappers; each start adds a line "PID ARGS...".
  void log_tools() {
    ffmpeg_.emplace("FFMPEG_PATH", logging_tool(dir_, "ffmpeg", "ffmpeg").string());
    ffprobe_.emplace("FFPROBE_PATH", logging_tool(dir_, "ffprobe", "ffprobe").string());
  }
  std::vector<std::string> starts() { return lines_of(dir_ / "ffmpeg.log"); }
  std::vector<std::string> probes() { return lines_of(dir_ / "ffprobe.log"); }

  ScratchDir dir_;
  std::optional<EnvVar> ffmpeg_, ffprobe_;
};

// Frame n of the exact fixture: every pixel (n, 0, 255 - n, 255).
void expect_frame(const jsonio::Result<VideoFrame>& f, int n, std::uint32_t w = 32, std::uint32_t h = 16) {
  ASSERT_TRUE(f) << f.error();
  ASSERT_EQ(f->width, w);
  ASSERT_EQ(f->height, h);
  ASSERT_EQ(f->rgba.size(), std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < f->rgba.size(); i += 4) {
    ASSERT_EQ(f->rgba[i], n) << "pixel " << i / 4;
    ASSERT_EQ(f->rgba[i + 1], 0);
    ASSERT_EQ(f->rgba[i + 2], 255 - n);
    ASSERT_EQ(f->rgba[i + 3], 255);
  }
}

bool has_arg_pair(const std::string& line, const std::string& a, const std::string& b) {
  return line.find(" " + a + " " + b + " ") != std::string::npos;
}

}  // namespace

TEST_F(Frames, ProbesTheFixture) {
  REQUIRE_MEDIA(clip, "frames30.nut");
  REQUIRE_MEDIA(ntsc, "frames2997.nut");
  auto info = probe_media(clip);
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->width, 32u);
  EXPECT_EQ(info->height, 16u);
  EXPECT_EQ(info->fps, 30.0);
  EXPECT_NEAR(info->duration, 3.0, 0.05);
  auto i2 = probe_media(ntsc);
  ASSERT_TRUE(i2);
  EXPECT_EQ(i2->fps, 30000.0 / 1001);
}

TEST_F(Frames, SequentialReadsUseOneFfmpegAndSmallJumpsSkip) {
  REQUIRE_MEDIA(clip, "frames30.nut");
  log_tools();
  expect_frame(read_video_frame_at(clip, 0.0), 0);
  ASSERT_EQ(starts().size(), 1u);
  EXPECT_TRUE(has_arg_pair(starts()[0], "-ss", "0.000000")) << starts()[0];
  for (int n = 1; n <= 10; ++n) expect_frame(read_video_frame_at(clip, n / 30.0), n);
  EXPECT_EQ(starts().size(), 1u);
  // n + 5: skips 4 frames, same process.
  expect_frame(read_video_frame_at(clip, 15 / 30.0), 15);
  EXPECT_EQ(starts().size(), 1u);
  EXPECT_EQ(decoder_pool_entries().at(0).next_frame, 16);
  // n - 1: behind the stream, a new ffmpeg seeking to it.
  expect_frame(read_video_frame_at(clip, 14 / 30.0), 14);
  ASSERT_EQ(starts().size(), 2u);
  EXPECT_TRUE(has_arg_pair(starts()[1], "-ss", "0.466667")) << starts()[1];
  // n + 31 (30 frames skipped) is still the same process; n + 32 restarts.
  expect_frame(read_video_frame_at(clip, 45 / 30.0), 45);
  EXPECT_EQ(starts().size(), 2u);
  expect_frame(read_video_frame_at(clip, 77 / 30.0), 77);
  ASSERT_EQ(starts().size(), 3u);
  EXPECT_TRUE(has_arg_pair(starts()[2], "-ss", "2.566667")) << starts()[2];
  // Only one stream for the file, and the replaced processes are gone.
  ASSERT_EQ(decoder_pool_entries().size(), 1u);
  for (std::size_t i = 0; i < 2; ++i) EXPECT_TRUE(process_gone(std::stoi(starts()[i])));
  EXPECT_EQ(probes().size(), 1u);
}

TEST_F(Frames, RoundingAt2997AndHalfFrames) {
  REQUIRE_MEDIA(ntsc, "frames2997.nut");
  REQUIRE_MEDIA(clip, "frames30.nut");
  expect_frame(read_video_frame_at(ntsc, 1.0), 30);
  expect_frame(read_video_frame_at(clip, 1.0 / 60), 1);
  expect_frame(read_video_frame_at(clip, 0.0), 0);  // behind: restarts at frame 0
}

TEST_F(Frames, CacheHitsStartNothingAndEveryCallGetsItsOwnBytes) {
  REQUIRE_MEDIA(clip, "frames30.nut");
  log_tools();
  auto a = read_video_frame_at(clip, 0.5);
  expect_frame(a, 15);
  auto pool_before = decoder_pool_entries();
  a->rgba.assign(a->rgba.size(), 7);  // the caller's own copy
  auto b = read_video_frame_at(clip, 0.5);
  expect_frame(b, 15);
  EXPECT_EQ(starts().size(), 1u);
  EXPECT_EQ(decoder_pool_entries().at(0).next_frame, pool_before.at(0).next_frame);  // no pipe read
  EXPECT_EQ(frame_cache_size(), 1u);
}

TEST_F(Frames, OneFileMoreThanThePoolHoldsEvictsTheLeastRecentlyUsed) {
  REQUIRE_MEDIA(clip, "frames30.nut");
  log_tools();
  std::vector<std::string> files;
  const int n = static_cast<int>(POOL_CAPACITY) + 1;
  for (int i = 0; i < n; ++i) {
    files.push_back((dir_ / ("clip" + std::to_string(i) + ".nut")).string());
    fs::copy_file(clip, files.back());
  }
  for (const auto& f : files) expect_frame(read_video_frame_at(f, 0.0), 0);
  ASSERT_EQ(starts().size(), std::size_t(n));
  auto pids = [&] {
    std::vector<pid_t> out;
    for (const auto& l : starts()) out.push_back(std::stoi(l));
    return out;
  }();
  EXPECT_EQ(decoder_pool_entries().size(), POOL_CAPACITY);
  EXPECT_TRUE(process_gone(pids[0]));
  for (int i = 1; i < n; ++i) EXPECT_FALSE(process_gone(pids[i])) << i;
  // The first file again, uncached: a new ffmpeg, and the second file's goes.
  expect_frame(read_video_frame_at(files[0], 0.1), 3);
  ASSERT_EQ(starts().size(), std::size_t(n) + 1);
  EXPECT_TRUE(process_gone(pids[1]));
  EXPECT_FALSE(process_gone(pids[2]));
}

TEST_F(Frames, PastTheEndFailsAndLeavesNoStream) {
  REQUIRE_MEDIA(clip, "frames30.nut");
  auto f = read_video_frame_at(clip, 10.0);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error(), "ffmpeg stream ended at frame 300 (32x16): failed to fill whole buffer");
  EXPECT_TRUE(decoder_pool_entries().empty());
  EXPECT_EQ(frame_cache_size(), 0u);
  // A stream that reaches the end while in the pool: restarted once, then dropped.
  expect_frame(read_video_frame_at(clip, 88 / 30.0), 88);
  ASSERT_EQ(decoder_pool_entries().size(), 1u);
  pid_t old = decoder_pool_entries()[0].pid;
  expect_frame(read_video_frame_at(clip, 89 / 30.0), 89);
  // The clip's end, where the next clip is cut in, shows its last frame.
  expect_frame(read_video_frame_at(clip, 90 / 30.0), 89);
  EXPECT_TRUE(decoder_pool_entries().empty());
  EXPECT_TRUE(process_gone(old));
  f = read_video_frame_at(clip, 92 / 30.0);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error(), "ffmpeg stream ended at frame 92 (32x16): failed to fill whole buffer");
}

// Sampling many times in one pass: one ffmpeg, started at the first wanted frame; every time
// gets what a single read gives it (a shared frame twice, the bad times their errors), in the
// order of the frames; the pool and the cache stay as they were.
TEST_F(Frames, ManyTimesInOnePass) {
  REQUIRE_MEDIA(clip, "frames30.nut");
  log_tools();
  const std::vector<double> times = {2.0, 0.2, 0.2, -1.0, 10.0, 45 / 30.0, NAN};
  std::vector<std::size_t> order;
  std::vector<std::optional<jsonio::Result<VideoFrame>>> got(times.size());
  read_video_frames_at(clip, times, [&](std::size_t i, jsonio::Result<VideoFrame> f) {
    order.push_back(i);
    got.at(i) = std::move(f);
  });
  EXPECT_EQ(order, (std::vector<std::size_t>{3, 6, 1, 2, 5, 0, 4}));
  expect_frame(*got[0], 60);
  expect_frame(*got[1], 6);
  expect_frame(*got[2], 6);
  expect_frame(*got[5], 45);
  EXPECT_EQ(got[3]->error(), "invalid seek time: -1");
  EXPECT_EQ(got[6]->error(), "invalid seek time: NaN");
  EXPECT_EQ(got[4]->error(), "ffmpeg stream ended at frame 300 (32x16): failed to fill whole buffer");
  ASSERT_EQ(starts().size(), 1u);
  EXPECT_TRUE(has_arg_pair(starts()[0], "-ss", "0.200000")) << starts()[0];
  EXPECT_TRUE(process_gone(std::stoi(starts()[0])));
  EXPECT_TRUE(decoder_pool_entries().empty());
  EXPECT_EQ(frame_cache_size(), 0u);
  // Every frame of the file: more than one sum of ffmpeg's expression takes.
  std::vector<double> all;
  for (int n = 0; n < 90; ++n) all.push_back(n / 30.0);
  int seen = 0;
  read_video_frames_at(clip, all, [&](std::size_t i, jsonio::Result<VideoFrame> f) {
    EXPECT_EQ(i, static_cast<std::size_t>(seen++));
    expect_frame(f, static_cast<int>(i));
  });
  EXPECT_EQ(seen, 90);
  // A real codec: the same bytes as single reads.
  REQUIRE_MEDIA(turned, "rotated.mp4");
  const std::vector<double> some = {0.0, 0.3, 0.7};
  std::vector<FrameBytes> pass(some.size());
  read_video_frames_at(turned, some, [&](std::size_t i, jsonio::Result<VideoFrame> f) {
    ASSERT_TRUE(f) << f.error();
    pass[i] = std::move(f->rgba);
  });
  for (std::size_t i = 0; i < some.size(); ++i) {
    auto one = read_video_frame_at(turned, some[i]);
    ASSERT_TRUE(one) << one.error();
    EXPECT_TRUE(one->rgba == pass[i]) << "time " << some[i];
  }
  std::vector<std::string> missing;
  read_video_frames_at((dir_ / "none.mp4").string(), some, [&](std::size_t, jsonio::Result<VideoFrame> f) { missing.push_back(f.error()); });
  EXPECT_EQ(missing, std::vector<std::string>(3, "video file not found: " + (dir_ / "none.mp4").string()));
}

TEST_F(Frames, TruncatedFileDecodesUpToTheDamage) {
  REQUIRE_MEDIA(clip, "frames30.nut");
  std::string bytes = read_file(clip);
  fs::path cut = dir_ / "cut.nut";
  write_file(cut, bytes.substr(0, bytes.size() / 2));
  expect_frame(read_video_frame_at(cut.string(), 0.0), 0);
  auto f = read_video_frame_at(cut.string(), 2.9);
  ASSERT_FALSE(f);
  EXPECT_TRUE(starts_with(f.error(), "ffmpeg stream ended at frame 87 (32x16): ")) << f.error();
  EXPECT_TRUE(decoder_pool_entries().empty());
}

TEST_F(Frames, RotatedVideoHasTheShownSize) {
  REQUIRE_MEDIA(turned, "rotated.mp4");
  auto info = open_video_source(turned);
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->width, 32u);
  EXPECT_EQ(info->height, 64u);
  // Every one of the ten frames lines up on the pipe, the end shows the last of them, and a
  // time further on is past the end.
  for (int n = 0; n <= 10; ++n) {
    auto f = read_video_frame_at(turned, n / 10.0);
    ASSERT_TRUE(f) << n << ": " << f.error();
    EXPECT_EQ(f->rgba.size(), 32u * 64u * 4u);
  }
  EXPECT_FALSE(read_video_frame_at(turned, 1.3));
}

TEST_F(Frames, AnEditedFileIsProbedAgainAndGetsANewStream) {
  REQUIRE_MEDIA(clip, "frames30.nut");
  log_tools();
  fs::path copy = dir_ / "edit.nut";
  fs::copy_file(clip, copy);
  expect_frame(read_video_frame_at(copy.string(), 0.0), 0);
  ASSERT_TRUE(open_video_source(copy.string()));
  EXPECT_EQ(probes().size(), 1u);
  struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimes(copy.c_str(), times), 0);
  expect_frame(read_video_frame_at(copy.string(), 0.0), 0);
  EXPECT_EQ(probes().size(), 2u);
  EXPECT_EQ(starts().size(), 2u);
  EXPECT_EQ(decoder_pool_entries().size(), 2u);  // the old version's stream stays until evicted
  // The same file by another spelling of its path is the same file.
  expect_frame(read_video_frame_at((dir_.path().string() + "//./edit.nut"), 1 / 30.0), 1);
  EXPECT_EQ(starts().size(), 2u);
  EXPECT_EQ(probes().size(), 2u);
}

TEST_F(Frames, BadInput) {
  REQUIRE_MEDIA(clip, "frames30.nut");
  REQUIRE_MEDIA(notes, "notes.mp4");
  std::string d = dir_.path().string();
  EXPECT_EQ(read_video_frame_at(d, 0).error(), "video file not found: " + d);
  EXPECT_EQ(open_video_source(d + "/missing.mp4").error(), "video file not found: " + d + "/missing.mp4");
  EXPECT_EQ(read_video_frame_at(clip, -1).error(), "invalid seek time: -1");
  EXPECT_EQ(read_video_frame_at(clip, std::nan("")).error(), "invalid seek time: NaN");
  EXPECT_EQ(read_video_frame_at(notes, 0).error(), "ffprobe failed for " + notes + ": ");
  expect_frame(read_video_frame_at(clip, -0.0), 0);
  {
    // A tool that cannot be started.
    fs::path not_exec = dir_ / "not-exec";
    write_file(not_exec, "#!/bin/sh\n");
    EnvVar ffmpeg("FFMPEG_PATH", not_exec.string());
    auto f = read_video_frame_at(clip, 1.5);
    ASSERT_FALSE(f);
    EXPECT_TRUE(starts_with(f.error(), "failed to spawn ffmpeg: Permission denied")) << f.error();
    EXPECT_EQ(decoder_pool_entries().size(), 1u);  // the old entry stays
    EnvVar ffprobe("FFPROBE_PATH", not_exec.string());
    EXPECT_TRUE(starts_with(probe_media(clip).error(), "failed to run ffprobe: Permission denied"));
  }
}

TEST_F(Frames, FfprobeOutputFaults) {
  REQUIRE_MEDIA(clip, "frames30.nut");
  fs::path bad = fake_tool(dir_, "ffprobe", "printf '{\"streams\":[\\377]}'");
  {
    EnvVar e("FFPROBE_PATH", bad.string());
    EXPECT_EQ(probe_media(clip).error(),
              "ffprobe stdout was not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 12");
  }
  fs::path fails = fake_tool(dir_, "ffprobe2", "printf '  bad \\377 input\\n' >&2; exit 1");
  {
    EnvVar e("FFPROBE_PATH", fails.string());
    EXPECT_EQ(probe_media(clip).error(), "ffprobe failed for " + clip + ": bad \xEF\xBF\xBD input");
  }
  fs::path flood = fake_tool(dir_, "ffprobe3",
                             "head -c 100000 /dev/zero | tr '\\0' e >&2; printf '{\"streams\":[{\"codec_type\":\"video\","
                             "\"width\":4,\"height\":2}]}'; head -c 100000 /dev/zero | tr '\\0' ' '");
  {
    EnvVar e("FFPROBE_PATH", flood.string());
    auto info = probe_media(clip);
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->width, 4u);
  }
}

TEST_F(Frames, UnusableStructuresHaveTheirEffects) {
  REQUIRE_MEDIA(clip, "frames30.nut");
  log_tools();
  expect_frame(read_video_frame_at(clip, 0.0), 0);
  mark_unusable_for_test(MediaStructure::DecoderPool);
  expect_frame(read_video_frame_at(clip, 0.0), 0);  // a cache hit is still served
  EXPECT_EQ(read_video_frame_at(clip, 0.1).error(), "decoder pool lock poisoned");
  reset_media_caches();
  mark_unusable_for_test(MediaStructure::ProbeCache);
  ASSERT_TRUE(open_video_source(clip));
  ASSERT_TRUE(open_video_source(clip));
  EXPECT_EQ(probes().size(), 3u);  // every call probes
  mark_unusable_for_test(MediaStructure::FrameCache);
  expect_frame(read_video_frame_at(clip, 0.0), 0);
  EXPECT_EQ(frame_cache_size(), 0u);
}

TEST(FrameCacheStore, BoundsByCountAndBytes) {
  reset_media_caches();
  auto frame = [](std::size_t bytes) {
    auto f = std::make_shared<VideoFrame>();
    f->rgba.resize(bytes);
    return std::shared_ptr<const VideoFrame>(f);
  };
  auto key = [](std::int64_t i) { return FrameCacheKey{"/v.mp4", 1, 2, i}; };
  for (int i = 0; i < 33; ++i) store_cached_frame(key(i), frame(16));
  EXPECT_EQ(frame_cache_size(), 32u);
  EXPECT_FALSE(frame_cache_holds(key(0)));
  EXPECT_TRUE(frame_cache_holds(key(1)));
  // Storing again moves a key to the back.
  store_cached_frame(key(1), frame(16));
  store_cached_frame(key(100), frame(16));
  EXPECT_TRUE(frame_cache_holds(key(1)));
  EXPECT_FALSE(frame_cache_holds(key(2)));
  // Exactly the byte limit is cached (and pushes everything else out); one more byte is not.
  store_cached_frame(key(200), frame(FRAME_CACHE_MAX_BYTES));
  EXPECT_TRUE(frame_cache_holds(key(200)));
  EXPECT_EQ(frame_cache_size(), 1u);
  store_cached_frame(key(201), frame(FRAME_CACHE_MAX_BYTES + 1));
  EXPECT_FALSE(frame_cache_holds(key(201)));
  EXPECT_TRUE(frame_cache_holds(key(200)));
  reset_media_caches();
}

TEST_F(Frames, ConcurrentReadersEachGetTheRightFrame) {
  REQUIRE_MEDIA(clip, "frames30.nut");
  fs::path other = dir_ / "other.nut";
  fs::copy_file(clip, other);
  expect_frame(read_video_frame_at(clip, 0.0), 0);
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  auto check = [&](const std::string& path, int n) {
    auto f = read_video_frame_at(path, n / 30.0);
    if (!f || f->rgba.size() != 32u * 16u * 4u || f->rgba[0] != n || f->rgba[2] != 255 - n) ++wrong;
  };
  // One sequential reader per file, and one reader of a cached frame beside them.
  threads.emplace_back([&] {
    for (int n = 1; n < 20; ++n) check(clip, n);
  });
  threads.emplace_back([&] {
    for (int n = 0; n < 20; ++n) check(other.string(), n);
  });
  threads.emplace_back([&] {
    for (int i = 0; i < 50; ++i) check(clip, 0);
  });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_LE(decoder_pool_entries().size(), 2u);
}

// Clips cut one after the other on a timeline: every frame of a source, at its own rate and
// through its container's time base, decodes; the time where the clip ends (the cut) gives its
// last frame, never an error that would render black.
TEST_F(Frames, EveryFrameUpToTheCutAtEveryRateAndTimeBase) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg missing";
  struct Clip {
    const char* rate;
    double fps;
    const char* name;
    const char* codec;
  } clips[] = {
      {"25", 25, "c25.nut", "-c:v ffv1"},
      {"30000/1001", 30000.0 / 1001, "c2997.mp4", "-c:v libx264rgb -qp 0"},
      {"30", 30, "c30.mkv", "-c:v ffv1"},
      {"60", 60, "c60.mov", "-c:v ffv1"},
  };
  // One ffmpeg makes them all: on a loaded machine every start costs most of a second.
  std::string inputs, outputs;
  int at = 0;
  for (const auto& c : clips) {
    inputs += std::string(" -f lavfi -i \"nullsrc=s=32x16:r=") + c.rate + ":d=1,format=gbrp,geq=r='N':g='0':b='255-N'\"";
    outputs += " -map " + std::to_string(at++) + " " + c.codec + " '" + (dir_.path() / c.name).string() + "'";
  }
  const std::string cmd = "ffmpeg -nostdin -loglevel error -y" + inputs + outputs;
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  for (const auto& c : clips) {
    const fs::path file = dir_.path() / c.name;
    const int frames = static_cast<int>(std::ceil(c.fps - 1e-9));
    SCOPED_TRACE(c.name);
    // A timeline at 30 fps: its frames map to the nearest source frame; at the cut, the last.
    for (int k = 0; k <= 30; ++k) {
      const int want = std::min<int>(frames - 1, static_cast<int>(std::llround(k / 30.0 * c.fps)));
      expect_frame(read_video_frame_at(file.string(), k / 30.0), want);
    }
    // Every frame of the source, sampled in one pass.
    std::vector<double> times;
    for (int n = 0; n < frames; ++n) times.push_back(n / c.fps);
    int seen = 0;
    read_video_frames_at(file.string(), times, [&](std::size_t i, jsonio::Result<VideoFrame> f) {
      expect_frame(f, static_cast<int>(i));
      ++seen;
    });
    EXPECT_EQ(seen, frames);
    reset_media_caches();
  }
}

TEST(FrameFitSize, ScalesDownIntoTheBoxAspectKept) {
  struct Case {
    std::uint32_t w, h;
    FrameFit fit;
    std::uint32_t want_w, want_h;
  } cases[] = {
      {1920, 1080, {640, 360}, 640, 360},  {1920, 1080, {0, 0}, 1920, 1080},  {320, 180, {640, 360}, 320, 180},
      {1080, 1920, {640, 360}, 203, 360},  {1920, 1080, {640, 640}, 640, 360}, {1, 1000, {10, 10}, 1, 10},
      {1920, 1080, {1920, 1080}, 1920, 1080},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fitted_frame_size(c.w, c.h, c.fit), std::make_pair(c.want_w, c.want_h))
        << c.w << "x" << c.h << " into " << c.fit.width << "x" << c.fit.height;
}

TEST_F(Frames, AFrameFittedIntoABoxIsScaledByFfmpegAndKeptApart) {
  REQUIRE_MEDIA(clip, "frames30.nut");
  log_tools();
  expect_frame(read_video_frame_at(clip, 5 / 30.0, FrameFit{16, 16}), 5, 16, 8);
  ASSERT_EQ(starts().size(), 1u);
  EXPECT_NE(starts()[0].find("scale=16:8"), std::string::npos) << starts()[0];
  // The full size is another stream and another cache entry, never the scaled frame.
  expect_frame(read_video_frame_at(clip, 5 / 30.0), 5);
  EXPECT_EQ(starts().size(), 2u);
  expect_frame(read_video_frame_at(clip, 6 / 30.0, FrameFit{16, 16}), 6, 16, 8);
  EXPECT_EQ(starts().size(), 2u);
  EXPECT_EQ(decoder_pool_entries().size(), 2u);
}

// Layers of different files seek at the same time: each decoder start waits (up to a few
// seconds) for the other's, which only a pool that starts them one after the other never gives.
TEST_F(Frames, StreamsOfDifferentFilesStartAtTheSameTime) {
  REQUIRE_MEDIA(clip, "frames30.nut");
  fs::path other = dir_ / "other.nut";
  fs::copy_file(clip, other);
  const fs::path marks = dir_ / "marks";
  fs::create_directories(marks);
  const std::string script = "touch " + (marks / "$$").string() + "; i=0; while [ $(ls " + marks.string() +
                             " | wc -l) -lt 2 ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i+1)); done; "
                             "if [ $i -lt 50 ]; then echo met >> " + (dir_ / "meetings").string() + "; fi; exec ffmpeg \"$@\"";
  EnvVar tool("FFMPEG_PATH", fake_tool(dir_, "ffmpeg", script).string());
  std::atomic<int> wrong{0};
  auto check = [&](const std::string& path, int n) {
    auto f = read_video_frame_at(path, n / 30.0);
    if (!f || f->rgba.size() != 32u * 16u * 4u || f->rgba[0] != n) ++wrong;
  };
  std::thread first([&] { check(clip, 40); });
  std::thread second([&] { check(other.string(), 60); });
  first.join();
  second.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(lines_of(dir_ / "meetings").size(), 2u);
  EXPECT_EQ(decoder_pool_entries().size(), 2u);
}
