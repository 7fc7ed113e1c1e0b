// Frames decoded in process from the generated media, against ffmpeg's own output where the
// frame chosen or its colours matter; ffprobe through a logging wrapper to see every probe.
#include <sys/stat.h>
#include <sys/time.h>
#include <utime.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "video-decode/frames.h"
#include "test-support/tools.h"
#include "media_test_support.h"

using namespace video_decode;
using namespace media_test;

namespace {

class Frames : public ::testing::Test {
 protected:
  void SetUp() override { reset_media_caches(); }
  void TearDown() override { reset_media_caches(); }

  // ffprobe through a logging wrapper; each start adds a line "PID ARGS...".
  void log_probes() { ffprobe_.emplace("FFPROBE_PATH", logging_tool(dir_, "ffprobe", "ffprobe").string()); }
  std::vector<std::string> probes() { return lines_of(dir_ / "ffprobe.log"); }

  ScratchDir dir_;
  std::optional<EnvVar> ffprobe_;
};

// The pool's one entry (the test fails when there is not exactly one).
PoolEntryInfo only_entry() {
  auto e = decoder_pool_entries();
  EXPECT_EQ(e.size(), 1u);
  return e.empty() ? PoolEntryInfo{} : e[0];
}

// Frame n of the exact fixture: every pixel (n, 0, 255 - n, 255).
void expect_frame(const json::Result<VideoFrame>& f, int n, std::uint32_t w = 32, std::uint32_t h = 16) {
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

TEST_F(Frames, OneDecoderKeepsItsPlaceAndSeeksOnlyWhereItMust) {
  REQUIRE_MEDIA(clip, "frames30.nut");
  for (int n = 0; n <= 40; ++n) expect_frame(read_video_frame_at(clip, n / 30.0), n);
  const PoolEntryInfo first = only_entry();
  EXPECT_EQ(first.seeks, 0u);
  EXPECT_EQ(first.next_frame, 41);
  // Far behind (and out of the frame cache): a seek of the same decoder, never a new one.
  expect_frame(read_video_frame_at(clip, 3 / 30.0), 3);
  EXPECT_EQ(only_entry().decoder, first.decoder);
  EXPECT_EQ(only_entry().seeks, 1u);
  // Keyframes come every 12 frames and 60 is one: a jump ahead seeks straight to it.
  expect_frame(read_video_frame_at(clip, 60 / 30.0), 60);
  EXPECT_EQ(only_entry().seeks, 2u);
  EXPECT_EQ(only_entry().next_frame, 61);
  expect_frame(read_video_frame_at(clip, 61 / 30.0), 61);
  EXPECT_EQ(only_entry().seeks, 2u);
  EXPECT_EQ(only_entry().decoder, first.decoder);
}

// A long group of pictures with B-frames (one keyframe in 50): frames asked in any order are the
// frames in order, a jump within the group decodes on, and a player that drops frames (every
// second or third) is served without a seek.
TEST_F(Frames, AnyOrderOnALongGroupOfPictures) {
  const fs::path file = dir_ / "gop.mkv";
  ASSERT_TRUE(ffmpeg_made("-f lavfi -i \"nullsrc=s=32x16:r=25:d=4,format=gbrp,geq=r='N':g='0':b='255-N'\" "
                          "-c:v libx264rgb -qp 0 -g 50 -bf 3",
                          file));
  expect_frame(read_video_frame_at(file.string(), 0.0), 0);
  expect_frame(read_video_frame_at(file.string(), 30 / 25.0), 30);
  EXPECT_EQ(only_entry().seeks, 0u);  // the keyframe before 30 is frame 0, where the decoder stands
  for (int n = 32; n < 48; n += (n % 2 ? 3 : 2)) expect_frame(read_video_frame_at(file.string(), n / 25.0), n);
  EXPECT_EQ(only_entry().seeks, 0u);
  const int order[] = {99, 3, 51, 50, 49, 77, 0, 98, 52, 25, 74, 76, 75};
  for (int n : order) expect_frame(read_video_frame_at(file.string(), n / 25.0), n);
  EXPECT_GE(only_entry().seeks, 5u);
}

TEST_F(Frames, RoundingAt2997AndHalfFrames) {
  REQUIRE_MEDIA(ntsc, "frames2997.nut");
  REQUIRE_MEDIA(clip, "frames30.nut");
  expect_frame(read_video_frame_at(ntsc, 1.0), 30);
  expect_frame(read_video_frame_at(clip, 1.0 / 60), 1);
  expect_frame(read_video_frame_at(clip, 0.0), 0);  // behind: restarts at frame 0
}

TEST_F(Frames, CacheHitsDecodeNothingAndEveryCallGetsItsOwnBytes) {
  REQUIRE_MEDIA(clip, "frames30.nut");
  auto a = read_video_frame_at(clip, 0.5);
  expect_frame(a, 15);
  const PoolEntryInfo before = only_entry();
  a->rgba.assign(a->rgba.size(), 7);  // the caller's own copy
  auto b = read_video_frame_at(clip, 0.5);
  expect_frame(b, 15);
  EXPECT_EQ(only_entry().decoder, before.decoder);
  EXPECT_EQ(only_entry().next_frame, before.next_frame);  // nothing decoded
  EXPECT_EQ(frame_cache_size(), 1u);
}

// Frames asked for once, in order (an export's), stay out of the frame cache; the latest few
// are still shared with a layer that shows the same picture, and a frame the cache holds is
// served from it.
TEST_F(Frames, BriefFramesStayOutOfTheCacheAndTheLatestAreShared) {
  REQUIRE_MEDIA(clip, "frames30.nut");
  auto cached = shared_video_frame_at(clip, 0.0);
  ASSERT_TRUE(cached) << cached.error();
  std::vector<std::shared_ptr<const VideoFrame>> brief;
  for (int n = 1; n <= 10; ++n) {
    auto f = shared_video_frame_at(clip, n / 30.0, {}, FrameKeeping::Brief);
    ASSERT_TRUE(f) << f.error();
    EXPECT_EQ((*f)->rgba[0], n);
    brief.push_back(*f);
  }
  EXPECT_EQ(frame_cache_size(), 1u);  // the frame at 0 alone
  const PoolEntryInfo before = only_entry();
  auto latest = shared_video_frame_at(clip, 10 / 30.0, {}, FrameKeeping::Brief);
  ASSERT_TRUE(latest);
  EXPECT_EQ(latest->get(), brief.back().get());  // the same picture, not decoded again
  auto first = shared_video_frame_at(clip, 0.0, {}, FrameKeeping::Brief);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->get(), cached->get());
  EXPECT_EQ(only_entry().next_frame, before.next_frame);
}

TEST_F(Frames, OneFileMoreThanThePoolHoldsEvictsTheLeastRecentlyUsed) {
  REQUIRE_MEDIA(clip, "frames30.nut");
  std::vector<std::string> files;
  const int n = static_cast<int>(POOL_CAPACITY) + 1;
  for (int i = 0; i < n; ++i) {
    files.push_back((dir_ / ("clip" + std::to_string(i) + ".nut")).string());
    fs::copy_file(clip, files.back());
  }
  for (const auto& f : files) expect_frame(read_video_frame_at(f, 0.0), 0);
  auto held = [] {
    std::vector<std::string> out;
    for (const auto& e : decoder_pool_entries()) out.push_back(fs::path(e.identity.path).filename().string());
    return out;
  };
  auto holds = [&](int i) {
    auto h = held();
    return std::find(h.begin(), h.end(), "clip" + std::to_string(i) + ".nut") != h.end();
  };
  EXPECT_EQ(decoder_pool_entries().size(), POOL_CAPACITY);
  EXPECT_FALSE(holds(0));
  for (int i = 1; i < n; ++i) EXPECT_TRUE(holds(i)) << i;
  // The first file again, uncached: a decoder of its own again, and the second file's goes.
  expect_frame(read_video_frame_at(files[0], 0.1), 3);
  EXPECT_TRUE(holds(0));
  EXPECT_FALSE(holds(1));
  EXPECT_TRUE(holds(2));
}

TEST_F(Frames, PastTheEndFailsAndTheClipsEndHoldsItsLastFrame) {
  REQUIRE_MEDIA(clip, "frames30.nut");
  auto f = read_video_frame_at(clip, 10.0);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error(), "ffmpeg stream ended at frame 300 (32x16): failed to fill whole buffer");
  EXPECT_EQ(frame_cache_size(), 0u);
  // The decoder stays open: it seeks back for the next frame asked.
  expect_frame(read_video_frame_at(clip, 88 / 30.0), 88);
  const PoolEntryInfo at88 = only_entry();
  expect_frame(read_video_frame_at(clip, 89 / 30.0), 89);
  // The clip's end, where the next clip is cut in, shows its last frame.
  expect_frame(read_video_frame_at(clip, 90 / 30.0), 89);
  EXPECT_EQ(only_entry().decoder, at88.decoder);
  f = read_video_frame_at(clip, 92 / 30.0);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error(), "ffmpeg stream ended at frame 92 (32x16): failed to fill whole buffer");
  expect_frame(read_video_frame_at(clip, 0.0), 0);
}

// Sampling many times in one pass: every time gets what a single read gives it (a shared frame
// twice, the bad times their errors), in the order of the frames; the pool and the cache stay as
// they were.
TEST_F(Frames, ManyTimesInOnePass) {
  REQUIRE_MEDIA(clip, "frames30.nut");
  const std::vector<double> times = {2.0, 0.2, 0.2, -1.0, 10.0, 45 / 30.0, NAN};
  std::vector<std::size_t> order;
  std::vector<std::optional<json::Result<VideoFrame>>> got(times.size());
  read_video_frames_at(clip, times, [&](std::size_t i, json::Result<VideoFrame> f) {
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
  EXPECT_TRUE(decoder_pool_entries().empty());
  EXPECT_EQ(frame_cache_size(), 0u);
  // Every frame of the file: more than one sum of ffmpeg's expression takes.
  std::vector<double> all;
  for (int n = 0; n < 90; ++n) all.push_back(n / 30.0);
  int seen = 0;
  read_video_frames_at(clip, all, [&](std::size_t i, json::Result<VideoFrame> f) {
    EXPECT_EQ(i, static_cast<std::size_t>(seen++));
    expect_frame(f, static_cast<int>(i));
  });
  EXPECT_EQ(seen, 90);
  // A real codec: the same bytes as single reads.
  REQUIRE_MEDIA(turned, "rotated.mp4");
  const std::vector<double> some = {0.0, 0.3, 0.7};
  std::vector<FrameBytes> pass(some.size());
  read_video_frames_at(turned, some, [&](std::size_t i, json::Result<VideoFrame> f) {
    ASSERT_TRUE(f) << f.error();
    pass[i] = std::move(f->rgba);
  });
  for (std::size_t i = 0; i < some.size(); ++i) {
    auto one = read_video_frame_at(turned, some[i]);
    ASSERT_TRUE(one) << one.error();
    EXPECT_TRUE(one->rgba == pass[i]) << "time " << some[i];
  }
  std::vector<std::string> missing;
  read_video_frames_at((dir_ / "none.mp4").string(), some, [&](std::size_t, json::Result<VideoFrame> f) { missing.push_back(f.error()); });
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
  expect_frame(read_video_frame_at(cut.string(), 0.5), 15);
}

// Damage in the middle of a file (bytes overwritten every few hundred): whatever frame is asked,
// a whole frame of the shown size or the stream's error, never anything else.
TEST_F(Frames, DamagedBytesGiveWholeFramesOrTheStreamsError) {
  REQUIRE_MEDIA(shaky, "shaky.mp4");
  std::string bytes = read_file(shaky);
  for (std::size_t i = bytes.size() / 3; i < bytes.size(); i += 301) bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
  const fs::path bad = dir_ / "bad.mp4";
  write_file(bad, bytes);
  auto info = open_video_source(bad.string());
  ASSERT_TRUE(info) << "the damaged copy of shaky.mp4 lost its header, so it tests nothing: " << info.error();
  for (int n : {0, 29, 5, 17, 40, 2, 28}) {
    auto f = read_video_frame_at(bad.string(), n / 30.0);
    if (f) {
      EXPECT_EQ(f->rgba.size(), std::size_t{info->width} * info->height * 4) << n;
    } else {
      EXPECT_TRUE(starts_with(f.error(), "ffmpeg stream ended at frame " + std::to_string(n) + " ")) << f.error();
    }
  }
}

// The pixels ffmpeg writes for the same frames: its colour conversion, and the picture turned by
// its display rotation.
TEST_F(Frames, ThePixelsFfmpegGivesTurnedAsItTurnsThem) {
  REQUIRE_MEDIA(turned, "rotated.mp4");
  REQUIRE_MEDIA(plain, "plain.mp4");
  auto info = open_video_source(turned);
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->width, 32u);
  EXPECT_EQ(info->height, 64u);
  for (const std::string& file : {plain, turned}) {
    const fs::path raw = dir_ / "reference.rgba";
    ASSERT_TRUE(ffmpeg_made({"-i", file, "-f", "rawvideo", "-pix_fmt", "rgba", raw.string()}));
    const std::string want = read_file(raw);
    const std::size_t frame_bytes = 32u * 64u * 4u;
    ASSERT_EQ(want.size(), 10 * frame_bytes) << file;
    // Every one of the ten frames, the end showing the last of them.
    for (int n = 0; n <= 10; ++n) {
      auto f = read_video_frame_at(file, n / 10.0);
      ASSERT_TRUE(f) << n << ": " << f.error();
      ASSERT_EQ(f->rgba.size(), frame_bytes);
      const std::size_t at = std::size_t(std::min(n, 9)) * frame_bytes;
      EXPECT_TRUE(std::memcmp(f->rgba.data(), want.data() + at, frame_bytes) == 0) << file << " frame " << n;
    }
    EXPECT_FALSE(read_video_frame_at(file, 1.3));
  }
}

TEST_F(Frames, AnEditedFileIsProbedAgainAndGetsANewDecoder) {
  REQUIRE_MEDIA(clip, "frames30.nut");
  log_probes();
  fs::path copy = dir_ / "edit.nut";
  fs::copy_file(clip, copy);
  expect_frame(read_video_frame_at(copy.string(), 0.0), 0);
  ASSERT_TRUE(open_video_source(copy.string()));
  EXPECT_EQ(probes().size(), 1u);
  struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimes(copy.c_str(), times), 0);
  expect_frame(read_video_frame_at(copy.string(), 0.0), 0);
  EXPECT_EQ(probes().size(), 2u);
  EXPECT_EQ(decoder_pool_entries().size(), 2u);  // the old version's decoder stays until evicted
  // The same file by another spelling of its path is the same file.
  expect_frame(read_video_frame_at((dir_.path().string() + "//./edit.nut"), 1 / 30.0), 1);
  EXPECT_EQ(decoder_pool_entries().size(), 2u);
  EXPECT_EQ(probes().size(), 2u);
}

TEST_F(Frames, BadInput) {
  REQUIRE_MEDIA(clip, "frames30.nut");
  REQUIRE_MEDIA(notes, "notes.mp4");
  std::string d = dir_.path().string();
  EXPECT_EQ(read_video_frame_at(d, 0).error(), "not a file: " + d);
  EXPECT_EQ(open_video_source(d + "/missing.mp4").error(), "video file not found: " + d + "/missing.mp4");
  // A named pipe is there but is no file; it is refused before anything opens it.
  const std::string pipe = d + "/pipe.mp4";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(read_video_frame_at(pipe, 0).error(), "not a file: " + pipe);
  EXPECT_EQ(probe_media(pipe).error(), "not a file: " + pipe);
  EXPECT_EQ(probe_duration(pipe).error(), "not a file: " + pipe);
  EXPECT_EQ(read_video_frame_at(clip, -1).error(), "invalid seek time: -1");
  EXPECT_EQ(read_video_frame_at(clip, std::nan("")).error(), "invalid seek time: NaN");
  EXPECT_EQ(read_video_frame_at(notes, 0).error(), "ffprobe failed for " + notes + ": ");
  expect_frame(read_video_frame_at(clip, -0.0), 0);
  {
    // A probe that cannot be started.
    fs::path not_exec = dir_ / "not-exec";
    write_file(not_exec, "#!/bin/sh\n");
    EnvVar ffprobe("FFPROBE_PATH", not_exec.string());
    EXPECT_TRUE(starts_with(probe_media(clip).error(), "failed to run ffprobe: Permission denied"));
  }
  {
    // A file that ffprobe accepts (a stand-in says so) but that holds no video: the decoder's
    // reason in the stream's text, and no decoder kept.
    fs::path says_video = fake_tool(dir_, "ffprobe-video",
                                    "printf '{\"streams\":[{\"codec_type\":\"video\",\"width\":4,\"height\":2}]}'");
    EnvVar ffprobe("FFPROBE_PATH", says_video.string());
    reset_media_caches();
    auto f = read_video_frame_at(notes, 0);
    ASSERT_FALSE(f);
    EXPECT_TRUE(starts_with(f.error(), "ffmpeg stream ended at frame 0 (4x2): ")) << f.error();
    EXPECT_TRUE(decoder_pool_entries().empty());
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
  log_probes();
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
  ASSERT_TRUE(test_support::on_path("ffmpeg")) << test_support::not_installed("ffmpeg");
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
  std::vector<std::string> inputs, outputs;
  int at = 0;
  for (const auto& c : clips) {
    inputs.insert(inputs.end(), {"-f", "lavfi", "-i", std::string("nullsrc=s=32x16:r=") + c.rate + ":d=1,format=gbrp,geq=r='N':g='0':b='255-N'"});
    outputs.insert(outputs.end(), {"-map", std::to_string(at++)});
    for (auto& w : test_support::split_words(c.codec)) outputs.push_back(std::move(w));
    outputs.push_back((dir_.path() / c.name).string());
  }
  inputs.insert(inputs.end(), outputs.begin(), outputs.end());
  ASSERT_TRUE(ffmpeg_made(std::move(inputs)));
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
    read_video_frames_at(file.string(), times, [&](std::size_t i, json::Result<VideoFrame> f) {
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

TEST_F(Frames, AFrameFittedIntoABoxIsScaledAndKeptApart) {
  REQUIRE_MEDIA(clip, "frames30.nut");
  expect_frame(read_video_frame_at(clip, 5 / 30.0, FrameFit{16, 16}), 5, 16, 8);
  // The full size is another decoder and another cache entry, never the scaled frame.
  expect_frame(read_video_frame_at(clip, 5 / 30.0), 5);
  expect_frame(read_video_frame_at(clip, 6 / 30.0, FrameFit{16, 16}), 6, 16, 8);
  EXPECT_EQ(decoder_pool_entries().size(), 2u);
}

// Scaled frames are ffmpeg's area-averaged ones: a real picture scaled into the box matches
// ffmpeg's scale filter with the same flags.
TEST_F(Frames, ScaledFramesAreFfmpegsAreaAverage) {
  REQUIRE_MEDIA(shaky, "shaky.mp4");
  const fs::path raw = dir_ / "small.rgba";
  ASSERT_TRUE(ffmpeg_made({"-i", shaky, "-frames:v", "8", "-vf", "scale=32:18:flags=area+accurate_rnd+full_chroma_int", "-f",
                           "rawvideo", "-pix_fmt", "rgba", raw.string()}));
  const std::string want = read_file(raw);
  const std::size_t bytes = 32u * 18u * 4u;
  ASSERT_EQ(want.size(), 8 * bytes);
  for (int n = 0; n < 8; ++n) {
    auto f = read_video_frame_at(shaky, n / 30.0, FrameFit{32, 32});
    ASSERT_TRUE(f) << f.error();
    ASSERT_EQ(f->width, 32u);
    ASSERT_EQ(f->height, 18u);
    EXPECT_TRUE(std::memcmp(f->rgba.data(), want.data() + n * bytes, bytes) == 0) << "frame " << n;
  }
}

// Layers of different files open and decode at the same time: each decoder's opening waits
// (up to a few seconds) for the other's, which only a pool that opened them one after the other
// would never give.
TEST_F(Frames, DecodersOfDifferentFilesOpenAtTheSameTime) {
  REQUIRE_MEDIA(clip, "frames30.nut");
  fs::path other = dir_ / "other.nut";
  fs::copy_file(clip, other);
  ASSERT_TRUE(open_video_source(clip));
  ASSERT_TRUE(open_video_source(other.string()));
  std::mutex m;
  std::condition_variable arrived;
  int opening = 0, met = 0;
  set_decoder_open_hook_for_test([&](const std::string&) {
    std::unique_lock<std::mutex> hold(m);
    ++opening;
    arrived.notify_all();
    if (arrived.wait_for(hold, std::chrono::seconds(5), [&] { return opening >= 2; })) ++met;
  });
  std::atomic<int> wrong{0};
  auto check = [&](const std::string& path, int n) {
    auto f = read_video_frame_at(path, n / 30.0);
    if (!f || f->rgba.size() != 32u * 16u * 4u || f->rgba[0] != n) ++wrong;
  };
  std::thread first([&] { check(clip, 40); });
  std::thread second([&] { check(other.string(), 60); });
  first.join();
  second.join();
  set_decoder_open_hook_for_test(nullptr);
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(met, 2);
  EXPECT_EQ(decoder_pool_entries().size(), 2u);
}
