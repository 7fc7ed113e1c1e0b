/*
 * Checks the calculations and text rules behind frame reads and ffmpeg commands, with no media
 * file and no child process. Times become frame indices and indices become seek texts, two steps
 * that undo each other on whole frames: 2.5 s at 30 fps is frame 75, and frame 75 gives
 * "2.500000". Path comparison and hashing are checked together because the frame cache key builds
 * on the path. The tests share no state and can run in any order.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "video-decode/ffmpeg_run.h"
#include "video-decode/frames.h"

using namespace video_decode;

TEST(FramePlan, FrameIndexRoundsHalvesAwayAndSaturates) {
  // 1/60 s at 30 fps is 0.5 and rounds up to frame 1, while 0.049 s at 10 fps is 0.49 and stays at
  // 0. A product beyond the 64-bit range gives the largest index.
  struct Case {
    double seconds, fps;
    std::int64_t frame;
  } cases[] = {
      {0.0, 30, 0},
      {1.0 / 60, 30, 1},
      {1.0, 30000.0 / 1001, 30},
      {2.5, 30, 75},
      {0.049, 10, 0},
      {0.05, 10, 1},
      {1e300, 30, std::numeric_limits<std::int64_t>::max()},
      {-0.0, 30, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(frame_index_at(c.seconds, c.fps), c.frame) << c.seconds;
  // A rate of 0 means unknown and falls back to 30, which keeps later divisions by the rate valid.
  EXPECT_EQ(effective_fps(VideoInfo{1, 1, 0, 0}), 30.0);
  EXPECT_EQ(effective_fps(VideoInfo{1, 1, 25, 0}), 25.0);
}

TEST(FramePlan, SeekTextHasSixDecimals) {
  EXPECT_EQ(seek_text(0, 30), "0.000000");
  EXPECT_EQ(seek_text(75, 30), "2.500000");
  EXPECT_EQ(seek_text(1, 30), "0.033333");
  EXPECT_EQ(seek_text(2, 3), "0.666667");
  // A negative frame is treated as frame 0, so the text never carries a minus sign.
  EXPECT_EQ(seek_text(-5, 30), "0.000000");
  EXPECT_EQ(seek_text(30, 30000.0 / 1001), "1.001000");
  EXPECT_EQ(seek_text(4000000000LL, 1), "4000000000.000000");
}

TEST(FramePlan, InvalidSeekTexts) {
  EXPECT_EQ(invalid_seek_text(-1), "invalid seek time: -1");
  EXPECT_EQ(invalid_seek_text(-0.25), "invalid seek time: -0.25");
  EXPECT_EQ(invalid_seek_text(std::nan("")), "invalid seek time: NaN");
  EXPECT_EQ(invalid_seek_text(INFINITY), "invalid seek time: inf");
  EXPECT_EQ(invalid_seek_text(-INFINITY), "invalid seek time: -inf");
}

TEST(FramePlan, PathsAreEqualByComponents) {
  // Repeated slashes, inner dots and a trailing slash do not count, but a leading "./" does, and
  // ".." is not resolved.
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"a/b", "a//b", true},     {"a/b", "a/./b", true},    {"a/b/", "a/b", true},
      {"/x/y", "//x///y/", true}, {"/./x", "/x", true},     {"./a", "a", false},
      {"./a", "././a", true},    {"a/../b", "b", false},    {"A/b", "a/b", false},
      {"/a", "a", false},        {".", "./", true},         {"a/b.", "a/b", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
    if (c.same) {
      // Equal paths must hash alike, or a hashed lookup could miss an entry stored under another
      // spelling.
      EXPECT_EQ(path_hash(c.a), path_hash(c.b)) << c.a;
    }
  }
  FrameCacheKey k1{"/m/clip.mp4", 5, 10, 3}, k2{"/m//./clip.mp4/", 5, 10, 3}, k3{"/m/clip.mp4", 6, 10, 3};
  EXPECT_TRUE(k1 == k2);
  EXPECT_FALSE(k1 == k3);
}

TEST(WordSplitter, PosixQuotingWithoutExpansion) {
  using W = std::vector<std::string>;
  struct Case {
    const char* text;
    std::optional<W> words;
  } cases[] = {
      {"ffmpeg -i in.mp4 out.mp4", W{"ffmpeg", "-i", "in.mp4", "out.mp4"}},
      {"  ffmpeg \t -version \n ", W{"ffmpeg", "-version"}},
      {"ffmpeg -i 'my clip.mp4'", W{"ffmpeg", "-i", "my clip.mp4"}},
      {"ffmpeg -i \"my clip.mp4\"", W{"ffmpeg", "-i", "my clip.mp4"}},
      {"a 'x\\y' \"p\\\"q\\$r\\\\s\\`t\\u\"", W{"a", "x\\y", "p\"q$r\\s`t\\u"}},
      {"a\\ b c\\'d", W{"a b", "c'd"}},
      {"a \"x\\\ny\" p\\\nq", W{"a", "xy", "pq"}},
      {"a # comment 'unbalanced\nb", W{"a", "b"}},
      {"a#b c", W{"a#b", "c"}},
      {"a '' \"\" b", W{"a", "", "", "b"}},
      {"pre'mid'\"post\"x", W{"premidpostx"}},
      {"ffmpeg -i in.mp4 > log.txt", W{"ffmpeg", "-i", "in.mp4", ">", "log.txt"}},
      {"echo $HOME * ~ | ; &", W{"echo", "$HOME", "*", "~", "|", ";", "&"}},
      {"", W{}},
      {"# only a comment", W{}},
      {"a 'open", std::nullopt},
      {"a \"open", std::nullopt},
      {"a \"x\\", std::nullopt},
      {"a b\\", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(split_command_words(c.text), c.words) << c.text;
}
