#include "editor-commands/bookmarks.h"

#include <gtest/gtest.h>

#include <limits>

#include "editor-commands/dispatch.h"
#include "editor-commands/handlers.h"
#include "scene_builder.h"

namespace {

using namespace scene_builder;
namespace ec = editor_commands;
namespace ep = editor_protocol;


TEST(BookmarkGrid, Steps) {
  EXPECT_EQ(ec::bookmark_grid_step(30, 1), 33'333u);
  EXPECT_EQ(ec::bookmark_grid_step(25, 1), 40'000u);
  EXPECT_EQ(ec::bookmark_grid_step(24000, 1001), 41'708u);
  EXPECT_EQ(ec::bookmark_grid_step(0, 1), 0u);
  EXPECT_EQ(ec::bookmark_grid_step(30, 0), 0u);
  EXPECT_EQ(ec::bookmark_grid_step(4'000'000, 1), 0u);  // finer than a tick
  EXPECT_EQ(ec::bookmark_grid_step(1, 4294967295u), 4'294'967'295'000'000u);
}

TEST(BookmarkGrid, Snapping) {
  struct Case {
    std::int64_t t;
    std::uint32_t n, m;
    std::int64_t expected;
  } cases[] = {
      {50'000, 30, 1, 66'666},  // 1 x 33,333 + 16,667, and 2 x 16,667 >= 33,333
      {16'666, 30, 1, 0},        {16'667, 30, 1, 33'333},  // half-way and above round up
      {-10, 30, 1, 0},           {-16'666, 30, 1, 0},
      {-16'667, 30, 1, -33'333},  // 16,666 above -33,333: the nearer point
      {-20'000, 30, 1, -33'333},  // floor division: a truncating one would give 0
      {-33'333, 30, 1, -33'333}, {-50'000, 30, 1, -66'666},
      {33'333, 30, 1, 33'333},   {20'000, 25, 1, 40'000},
      {19'999, 25, 1, 0},        {12345, 0, 1, 12345},
      {12345, 30, 0, 12345},     {-7, 4'000'000, 1, -7},  // a zero step leaves times as given
      {kMax, 30, 1, kMax},                                // the grid point past the limit saturates
      {kMin, 30, 1, kMin},       {kMax, 1, 4294967295u, 9'221'294'782'365'000'000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ec::snap_bookmark_time(c.t, c.n, c.m), c.expected)
        << c.t << " at " << c.n << "/" << c.m;
  }
}

std::string marks(const pm::Scene& s) {
  std::string out;
  for (const auto& b : s.bookmarks) {
    out += (out.empty() ? "" : " ") + std::to_string(b.time);
    if (b.note) out += "'" + *b.note + "'";
    if (b.label) out += "#" + *b.label;
  }
  return out;
}

pm::Bookmark mark(std::int64_t t, std::optional<std::string> label = {}) {
  pm::Bookmark b;
  b.time = t;
  b.label = std::move(label);
  return b;
}

TEST(Bookmarks, Commands) {
  Env env;
  const pm::FrameRate fps{30, 1};
  pm::Scene s;
  s.bookmarks = {mark(99'999, "c"), mark(10, "off-grid"), mark(33'333, "a")};  // out of order
  auto add = [&](std::int64_t t) { return selection(ec::add_bookmark(s, {t}, fps, env.ctx)); };
  EXPECT_EQ(add(50'000), "none");
  // The whole list comes out in time order (stable).
  EXPECT_EQ(marks(s), "10#off-grid 33333#a 66666 99999#c");
  EXPECT_EQ(add(60'000), "none");  // snaps to 66,666 too: no second bookmark
  EXPECT_EQ(marks(s), "10#off-grid 33333#a 66666 99999#c");

  // A bookmark off the grid cannot be reached: 10 snaps to 0.
  ASSERT_TRUE(ec::remove_bookmark(s, {10}, fps, env.ctx));
  ASSERT_TRUE(ec::rename_bookmark(s, {10, "x"}, fps, env.ctx));
  EXPECT_EQ(marks(s), "10#off-grid 33333#a 66666 99999#c");

  ASSERT_TRUE(ec::rename_bookmark(s, {40'000, ""}, fps, env.ctx));  // 33,333; empty note kept
  EXPECT_EQ(marks(s), "10#off-grid 33333''#a 66666 99999#c");
  ASSERT_TRUE(ec::rename_bookmark(s, {123'456'789, "none there"}, fps, env.ctx));
  EXPECT_EQ(marks(s), "10#off-grid 33333''#a 66666 99999#c");

  // Move the first-listed reachable one past the last: it becomes the last entry.
  EXPECT_EQ(selection(ec::move_bookmark(s, {33'000, 200'000}, fps, env.ctx)), "none");
  EXPECT_EQ(marks(s), "10#off-grid 66666 99999#c 199998''#a");
  // Onto a time another bookmark has: both kept, in list order (the sort is stable).
  ASSERT_TRUE(ec::move_bookmark(s, {66'666, 100'000}, fps, env.ctx));
  EXPECT_EQ(marks(s), "10#off-grid 99999 99999#c 199998''#a");
  // Remove takes every bookmark at the snapped time.
  EXPECT_EQ(selection(ec::remove_bookmark(s, {99'999}, fps, env.ctx)), "none");
  EXPECT_EQ(marks(s), "10#off-grid 199998''#a");
  // A move from a time without bookmark changes nothing.
  ASSERT_TRUE(ec::move_bookmark(s, {0, 5}, fps, env.ctx));
  EXPECT_EQ(marks(s), "10#off-grid 199998''#a");
}

TEST(Bookmarks, NegativeTimesAndNoGrid) {
  Env env;
  pm::Scene s;
  ASSERT_TRUE(ec::add_bookmark(s, {-20'000}, {30, 1}, env.ctx));
  ASSERT_TRUE(ec::add_bookmark(s, {-10}, {30, 1}, env.ctx));
  EXPECT_EQ(marks(s), "-33333 0");
  ASSERT_TRUE(ec::add_bookmark(s, {17}, {0, 1}, env.ctx));  // no frame rate: as given
  EXPECT_EQ(marks(s), "-33333 0 17");
  ASSERT_TRUE(ec::remove_bookmark(s, {17}, {30, 0}, env.ctx));
  EXPECT_EQ(marks(s), "-33333 0");
}

ep::EditorCommand add_command(std::int64_t t) {
  return ep::EditorCommand{ep::CommandKind::AddBookmark, ep::AddBookmarkParams{t}};
}
ep::EditorCommand batch_of(ep::BatchParams b) { return ep::EditorCommand{ep::CommandKind::Batch, std::move(b)}; }

// A batch takes a run of addBookmark items at once; the list must come out exactly as applying
// them one by one gives it: out-of-order and off-grid bookmarks already there, repeats within
// the run and with the list, negative times.
TEST(Bookmarks, ARunInOneBatchEqualsOneByOne) {
  Env env;
  const pm::FrameRate fps{30, 1};
  pm::Scene one, run;
  one.bookmarks = {mark(99'999, "c"), mark(10, "off-grid"), mark(33'333, "a"), mark(10, "twin")};
  run.bookmarks = one.bookmarks;
  std::vector<ep::EditorCommand> items;
  for (std::int64_t t : {50'000, 60'000, 99'999, -20'000, 0, 1'000'000, 5, 33'300, 700'000}) {
    items.push_back(add_command(t));
    ASSERT_TRUE(ec::add_bookmark(one, {t}, fps, env.ctx));
  }
  ASSERT_TRUE(ec::add_bookmarks(run, items, fps));
  EXPECT_EQ(marks(run), marks(one));
  // Nothing new: the list is left exactly as it was, unsorted.
  pm::Scene same;
  same.bookmarks = {mark(66'666), mark(0)};
  std::vector<ep::EditorCommand> repeats{add_command(66'666), add_command(1)};
  ASSERT_TRUE(ec::add_bookmarks(same, repeats, fps));
  EXPECT_EQ(marks(same), "66666 0");
}

// The size of one command is counted through its nested batches; past the cap it is refused
// before anything is applied.
TEST(Batches, TooManyCommandsAreRefusedBeforeApplying) {
  ep::BatchParams inner;
  inner.commands = {add_command(0), add_command(33'333)};
  ep::BatchParams outer;
  outer.commands = {add_command(1), batch_of(inner), batch_of(inner)};
  EXPECT_EQ(ec::count_commands(batch_of(outer), 100), 8u);  // 1 + 1 + 2 * 3

  Env env;
  pm::Project project;
  project.currentSceneId = "s1";
  project.scenes.emplace_back().id = "s1";
  project.settings.fps = {30, 1};
  ep::EditorCommand huge = batch_of({});
  auto& items = std::get<ep::BatchParams>(huge.payload).commands;
  items.assign(ec::kMaxBatchCommands, add_command(0));
  auto refused = ec::apply_command(project, huge, env.ctx);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "batch too large: more than 1000000 commands");
  EXPECT_TRUE(project.scenes[0].bookmarks.empty());
  // The batch itself counts as one: one item fewer is exactly at the cap.
  items.pop_back();
  EXPECT_EQ(ec::count_commands(huge, ec::kMaxBatchCommands), ec::kMaxBatchCommands);
}

}  // namespace
