// Media looked up in the interface's path map and the project's asset list, and the timing an
// asset records.
#include "render-resolve/media_lookup.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "support.h"

namespace render_resolve {
namespace {

using namespace rr_test;

TEST(FindMediaAsset, MapFirstThenTheFirstAssetWithATextPath) {
  const auto list = assets(
      R"([7,{"id":"m","localPath":5},{"id":"x","localPath":"/x"},{"id":"m","local_path":"/lp"},{"id":"m","localPath":"/a"},{"id":"m","localPath":"/b"}])");
  struct Case {
    std::string_view id;
    MediaPaths paths;
    std::optional<std::string> want;
  } cases[] = {
      {"m", {{"m", "/map"}}, "/map"},
      {"m", {}, "/a"},
      {"m", {{"other", "/o"}}, "/a"},
      {"none", {}, std::nullopt},
      // An identifier is a key only: it never becomes part of a path.
      {"../m", {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_media_asset(c.id, list, c.paths), c.want) << c.id;
  EXPECT_EQ(find_media_asset("m", {}, {}), std::nullopt);
}

TEST(RecordedMediaClock, OnlyTheFirstEntryOfTheIdCounts) {
  struct Case {
    std::string_view list;
    std::optional<MediaClock> want;
  } cases[] = {
      {R"([{"id":"m","duration":2.5,"fps":25}])", MediaClock{2500000, 40000}},
      {R"([{"id":"m","duration":2}])", MediaClock{2000000, 0}},
      {R"([{"id":"m","duration":2,"fps":0}])", MediaClock{2000000, 0}},
      {R"([{"id":"m","duration":2,"fps":"30"}])", MediaClock{2000000, 0}},
      {R"([{"id":"m","duration":1e-7,"fps":1e9}])", MediaClock{0, 1}},  // rounded, one tick at least
      {R"([{"id":"x","duration":9},{"id":"m","duration":1}])", MediaClock{1000000, 0}},
      // The first entry of the id decides, with or without a usable duration.
      {R"([{"id":"m","duration":0},{"id":"m","duration":3}])", std::nullopt},
      {R"([{"id":"m","duration":-1}])", std::nullopt},
      {R"([{"id":"m","duration":"2"},{"id":"m","duration":3}])", std::nullopt},
      {R"([{"id":"m"}])", std::nullopt},
      {R"([])", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(recorded_media_clock("m", assets(c.list)), c.want) << c.list;
}

TEST(MediaClockOf, SecondsAndFrameRate) {
  EXPECT_EQ(media_clock(1.5, 30), (MediaClock{1500000, 33333}));
  EXPECT_EQ(media_clock(0, 0), MediaClock{});
  EXPECT_EQ(media_clock(-2, -30), MediaClock{});
  EXPECT_EQ(media_clock(std::nan(""), std::numeric_limits<double>::infinity()), MediaClock{});
  EXPECT_EQ(media_clock(1e300, 1e-300).duration, std::numeric_limits<Ticks>::max());  // saturating
}

}  // namespace
}  // namespace render_resolve
