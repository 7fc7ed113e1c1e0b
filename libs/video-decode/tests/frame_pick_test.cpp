#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "video-decode/frame_pick.h"

using namespace video_decode;

namespace {
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
}  // namespace

TEST(FramePick, ThresholdsFollowTheSixDecimalStartRoundedToTheTimeBase) {
  struct Case {
    std::int64_t n;
    double fps;
    std::int64_t start_micros;
    int num, den;
    std::int64_t want;
  } cases[] = {
      {1, 30, 0, 1, 1000, 33},                // Matroska's milliseconds: 33.333 ms
      {2, 30, 0, 1, 1000, 67},                // 66.667 ms, rounded up as the muxer rounds frame 2
      {30, 30000.0 / 1001, 0, 1, 30000, 30030},
      {15, 30000.0 / 1001, 0, 1, 1000, 501},  // exactly 500.5 ms: halves away from zero
      {0, 30, 21333, 1, 15360, 328},          // a file that starts late (audio first)
      {1, 25, 0, 1, 90000, 3600},
      {0, 30, -5000, 1, 1000, -5},            // a negative start, rounded away from zero
      {3, 30, -5000, 1, 1000, 95},
      {-4, 30, 0, 1, 1000, 0},                // negative frames count as 0
      {kMax, 30, 0, 1, 90000, 830103483316929823},  // the largest frame, in range
      {kMax, 30, 0, 1, 90000000, kMax},             // saturated, never wrapped
      {kMax, 30, kMin, 1, 1000, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(frame_threshold(c.n, c.fps, c.start_micros, c.num, c.den), c.want)
        << "frame " << c.n << " at " << c.fps << " in " << c.num << "/" << c.den;
  EXPECT_EQ(frame_start_micros(1, 30), 33333);
  EXPECT_EQ(frame_start_micros(2, 3), 666667);
  EXPECT_EQ(frame_start_micros(30, 30000.0 / 1001), 1001000);
  EXPECT_EQ(frame_start_micros(-5, 30), 0);
  EXPECT_EQ(frame_start_micros(kMax, 30), kMax);
}

TEST(FramePick, LimitsLieHalfAFrameAfterTheThreshold) {
  struct Case {
    std::int64_t n;
    double fps;
    std::int64_t start_micros;
    int num, den;
    std::int64_t want;
  } cases[] = {
      {1, 30, 0, 1, 1000, 50},          // 33.333 ms and half a frame
      {31, 30, 0, 1, 1000, 1050},       // the frame of 1.033 s: until 1.050 s
      {30, 30, 0, 1, 15360, 15616},
      {0, 30, 21333, 1, 15360, 584},    // a file that starts late
      {25, 25, 0, 1, 90000, 91800},
      {-4, 30, 0, 1, 1000, 17},         // negative frames count as 0
      {kMax, 30, 0, 1, 90000000, kMax}, // saturated, never wrapped
  };
  for (const auto& c : cases)
    EXPECT_EQ(frame_limit(c.n, c.fps, c.start_micros, c.num, c.den), c.want)
        << "frame " << c.n << " at " << c.fps << " in " << c.num << "/" << c.den;
  // Each limit lies between the frame's own threshold and the next one's, whatever the rate.
  for (double fps : {23.976, 25.0, 30000.0 / 1001, 60.0, 120.0})
    for (std::int64_t n : {0, 1, 7, 1000, 123456}) {
      const std::int64_t limit = frame_limit(n, fps, 0, 1, 90000);
      EXPECT_GT(limit, frame_threshold(n, fps, 0, 1, 90000)) << fps << " " << n;
      EXPECT_LT(limit, frame_threshold(n + 1, fps, 0, 1, 90000)) << fps << " " << n;
    }
}

TEST(FramePick, PlanTakesTheFrameShownDecodesOnOrSeeks) {
  const ForwardReach reach{20, 300};
  using S = ReadStep;
  struct Case {
    const char* what;
    std::vector<std::int64_t> kept;
    std::optional<std::int64_t> before;
    bool at_start, ended;
    std::int64_t limit;
    std::optional<std::int64_t> keyframe;
    ReadStep step;
    std::size_t take;
    bool last;
  } cases[] = {
      {"fresh decoder", {}, {}, true, false, 100, {}, S::Decode, 0, false},
      {"nothing since a seek", {}, {}, false, false, 100, {}, S::Seek, 0, false},
      {"a file without frames", {}, {}, true, true, 100, {}, S::End, 0, false},
      {"a seek that found nothing", {}, {}, false, true, 100, {}, S::Seek, 0, false},
      {"the frame before the next one", {90, 100, 110}, {}, false, false, 100, {}, S::Take, 0, false},
      {"between two kept frames", {90, 110}, {}, false, false, 100, {}, S::Take, 0, false},
      {"a slow part: held until the next", {900, 1000, 1100}, {}, false, false, 1034, {}, S::Take, 1, false},
      {"a seek landed past the limit", {105, 110}, {}, false, false, 100, {}, S::Seek, 0, false},
      {"the file starts after it", {105, 110}, {}, true, false, 100, {}, S::Take, 0, false},
      {"the frame shown is no longer kept", {105, 110}, 95, false, false, 100, {}, S::Seek, 0, false},
      {"the last frame, held", {50, 60}, {}, false, true, 100, {}, S::Take, 1, true},
      {"a short way ahead", {50, 60}, {}, false, false, 100, {}, S::Decode, 0, false},
      {"far ahead, no index", {50, 60}, {}, false, false, 400, {}, S::Jump, 0, false},
      {"the keyframe is near", {50, 60}, {}, false, false, 1000, 70, S::Decode, 0, false},
      {"a keyframe to skip to", {50, 60}, {}, false, false, 100, 90, S::Jump, 0, false},
      {"no keyframe after the decoder", {50, 60}, {}, false, false, 10000, 40, S::Decode, 0, false},
  };
  for (const auto& c : cases) {
    const DecoderPlace at{c.kept, c.before, c.at_start, c.ended};
    const ReadPlan plan = plan_read(at, c.limit, c.keyframe, reach);
    EXPECT_EQ(plan.step, c.step) << c.what;
    if (c.step == S::Take) {
      EXPECT_EQ(plan.take, c.take) << c.what;
      EXPECT_EQ(plan.last, c.last) << c.what;
    }
  }
  // A seek for a frame that may lie behind still names the first kept frame, for a decoder that
  // has no earlier place left to look.
  const std::vector<std::int64_t> late = {105, 110};
  const ReadPlan p = plan_read({late, std::nullopt, false, false}, 100, std::nullopt, reach);
  EXPECT_TRUE(p.found);
  EXPECT_EQ(p.take, 0u);
}

TEST(FramePick, SeeksGoFurtherBackEachAttemptWithoutWrapping) {
  EXPECT_EQ(seek_target(1000, 0, 100), 1000);
  EXPECT_EQ(seek_target(1000, 1, 100), 900);
  EXPECT_EQ(seek_target(1000, 2, 100), 800);
  EXPECT_EQ(seek_target(1000, 3, 100), 600);
  EXPECT_EQ(seek_target(1000, 200, 100), kMin);
  EXPECT_EQ(seek_target(kMin + 5, 1, 100), kMin);
  EXPECT_EQ(seek_target(1000, 1, 0), 999);  // a step of at least one unit
}

TEST(FramePick, DisplayRotationsTurnAsFfmpegTurnsThem) {
  struct Case {
    double rotation;
    int turns;
  } cases[] = {{-90, 1}, {90, 3}, {180, 2}, {-180, 2}, {270, 1}, {-270, 3}, {0, 0},
               {45, 0},  {-89.6, 1}, {-90.4, 1}, {-90.7, 0}, {360, 0}, {NAN, 0}, {INFINITY, 0}};
  for (const auto& c : cases) EXPECT_EQ(clockwise_turns(c.rotation), c.turns) << c.rotation;
}

TEST(FramePick, TheVideoStreamFfmpegWouldPick) {
  using C = StreamCandidate;
  struct Case {
    const char* what;
    std::vector<C> streams;
    std::optional<std::size_t> want;
  } cases[] = {
      {"the larger picture", {{64, 32}, {128, 64}}, 1},
      {"the first on a tie", {{64, 32}, {64, 32}}, 0},
      {"cover art counts least", {{1920, 1080, false, true}, {64, 32}}, 1},
      {"only cover art", {{1920, 1080, false, true}}, 0},
      {"a default stream counts more", {{64, 32, true}, {1920, 1080}}, 0},
      {"no size yet", {{0, 0}}, std::nullopt},
      {"no stream", {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(pick_video_stream(c.streams), c.want) << c.what;
}

TEST(FramePick, TurnsAndMirrorsMovePixelsWhereTheyBelong) {
  // A 3 x 2 picture whose pixel values are their positions in reading order.
  std::vector<std::uint32_t> in = {0, 1, 2, 3, 4, 5};
  auto shown = [&](int turns, bool mirror) {
    std::vector<std::uint32_t> out(in.size(), 99);
    orient_rgba(reinterpret_cast<const std::uint8_t*>(in.data()), 3, 2, {turns, mirror},
                reinterpret_cast<std::uint8_t*>(out.data()));
    return out;
  };
  EXPECT_EQ(shown(0, false), in);
  EXPECT_EQ(shown(1, false), (std::vector<std::uint32_t>{3, 0, 4, 1, 5, 2}));  // 2 wide, 3 high
  EXPECT_EQ(shown(2, false), (std::vector<std::uint32_t>{5, 4, 3, 2, 1, 0}));
  EXPECT_EQ(shown(3, false), (std::vector<std::uint32_t>{2, 5, 1, 4, 0, 3}));
  EXPECT_EQ(shown(0, true), (std::vector<std::uint32_t>{2, 1, 0, 5, 4, 3}));  // left and right change places
  EXPECT_EQ(shown(1, true), (std::vector<std::uint32_t>{5, 2, 4, 1, 3, 0}));
  EXPECT_EQ(shown(2, true), (std::vector<std::uint32_t>{3, 4, 5, 0, 1, 2}));  // top and bottom
  EXPECT_EQ(shown(3, true), (std::vector<std::uint32_t>{0, 3, 1, 4, 2, 5}));  // the transpose
  // Larger than one tile: a quarter turn there and back again is the picture itself, and so is
  // a mirrored turn done twice.
  const std::uint32_t w = 70, h = 45;
  std::vector<std::uint32_t> big(w * h), once(w * h), back(w * h);
  for (std::uint32_t i = 0; i < w * h; ++i) big[i] = i * 2654435761u;
  auto orient = [](const std::vector<std::uint32_t>& from, std::uint32_t fw, std::uint32_t fh, Orientation o,
                   std::vector<std::uint32_t>& to) {
    orient_rgba(reinterpret_cast<const std::uint8_t*>(from.data()), fw, fh, o,
                reinterpret_cast<std::uint8_t*>(to.data()));
  };
  orient(big, w, h, {1, false}, once);
  orient(once, h, w, {3, false}, back);
  EXPECT_EQ(back, big);
  EXPECT_EQ(once[0], big[(h - 1) * w]);  // the bottom-left corner comes to the top left
  orient(big, w, h, {3, true}, once);
  orient(once, h, w, {3, true}, back);
  EXPECT_EQ(back, big);
  EXPECT_EQ(once[1], big[w]);  // transposed: the second pixel of the first row is the first of the second row
}

// The display matrices cameras and editors write (16.16, the last column 2.30), read whole.
TEST(FramePick, ADisplayMatrixIsReadWithItsMirror) {
  constexpr std::int32_t one = 65536, w = 1 << 30;
  struct Case {
    const char* what;
    std::int32_t m[9];
    Orientation want;
  } cases[] = {
      {"identity", {one, 0, 0, 0, one, 0, 0, 0, w}, {0, false}},
      {"a quarter turn clockwise", {0, one, 0, -one, 0, 0, 0, 0, w}, {1, false}},
      {"half a turn", {-one, 0, 0, 0, -one, 0, 0, 0, w}, {2, false}},
      {"a quarter turn counterclockwise", {0, -one, 0, one, 0, 0, 0, 0, w}, {3, false}},
      // The angle alone reads it as half a turn.
      {"a front camera's mirror", {-one, 0, 0, 0, one, 0, 0, 0, w}, {0, true}},
      {"upside down mirrored", {one, 0, 0, 0, -one, 0, 0, 0, w}, {2, true}},
      {"the transpose", {0, one, 0, one, 0, 0, 0, 0, w}, {3, true}},
      {"the other diagonal", {0, -one, 0, -one, 0, 0, 0, 0, w}, {1, true}},
      {"scaled, mirrored", {-2 * one, 0, 0, 0, 3 * one, 0, 0, 0, w}, {0, true}},
      {"no picture at all", {0, 0, 0, 0, 0, 0, 0, 0, w}, {0, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(matrix_orientation(c.m), c.want) << c.what;
}
