/*
 * Checks the replaceable sources of ids and time that the editor relies on, and the Guarded
 * wrapper around shared state. Ids and timestamps are compared with exact textual forms, since
 * they end up as text in projects.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>
#include <stdexcept>

#include "editor-commands/guarded.h"
#include "editor-commands/seams.h"

namespace editor_commands {
namespace {

TEST(Seams, RandomIdsAreVersion4Texts) {
  RandomIdSource ids;
  std::set<std::string> seen;
  // The fixed 4 is the UUID version, and the digit from 89ab carries the variant bits.
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  for (int i = 0; i < 200; ++i) {
    std::string id = ids.new_id();
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
  // With every bit set, the forced bits show up: byte 6 turns from ff to 4f and byte 8 from ff to
  // bf.
  const unsigned char ones[16] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                  0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  EXPECT_EQ(uuid_v4_text(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
}

TEST(Seams, UtcTimestamps) {
  using namespace std::chrono;
  auto at = [](std::int64_t ms) { return system_clock::time_point(milliseconds(ms)); };
  EXPECT_EQ(utc_timestamp(at(0)), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(utc_timestamp(at(1709622489012)), "2024-03-05T07:08:09.012Z");
  EXPECT_EQ(utc_timestamp(at(951782400000)), "2000-02-29T00:00:00.000Z");  // 400-year leap
  EXPECT_EQ(utc_timestamp(at(4107542399999)), "2100-02-28T23:59:59.999Z");  // no leap in 2100
  // Times before the epoch are clamped to it rather than printed as 1969.
  EXPECT_EQ(utc_timestamp(at(-5000)), "1970-01-01T00:00:00.000Z");
  // Milliseconds are truncated.
  EXPECT_EQ(utc_timestamp(system_clock::time_point(microseconds(1999))),
            "1970-01-01T00:00:00.001Z");
}

// An exception from the callback reaches the caller and also poisons the value for good. Later
// calls return false without running their callback, so callers must check the result.
TEST(Guarded, StaysPoisonedAfterAHolderFailed) {
  Guarded<int> g(1);
  EXPECT_TRUE(g.with([](int& v) { v = 2; }));
  EXPECT_THROW(g.with([](int&) { throw std::runtime_error("boom"); }), std::runtime_error);
  EXPECT_TRUE(g.poisoned());
  bool ran = false;
  EXPECT_FALSE(g.with([&](int&) { ran = true; }));
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace editor_commands
