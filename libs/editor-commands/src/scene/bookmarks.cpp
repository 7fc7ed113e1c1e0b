// addBookmark, removeBookmark, renameBookmark, moveBookmark. A bookmark is identified by its
// time alone; every command snaps the time it is given to the grid before comparing. A missing
// bookmark is never an error.

#include "editor-commands/bookmarks.h"

#include <algorithm>
#include <unordered_set>
#include <variant>

#include "editor-commands/handlers.h"
#include "editor-commands/ticks.h"

namespace editor_commands {

using project_model::Bookmark;

std::uint64_t bookmark_grid_step(std::uint32_t n, std::uint32_t m) {
  if (n == 0 || m == 0) return 0;
  return (static_cast<std::uint64_t>(m) * 1'000'000 + n / 2) / n;
}

std::int64_t snap_bookmark_time(std::int64_t t, std::uint32_t n, std::uint32_t m) {
  const std::uint64_t step_u = bookmark_grid_step(n, m);
  // A step of 0 (no frame rate, or one too fine for the tick) cannot be divided by.
  if (step_u == 0) return t;
  const auto step = static_cast<std::int64_t>(step_u);  // at most about 4.3e15
  // The remainder of floor division, 0 <= r < step, also for negative times (C++ % truncates
  // toward zero, which would snap -20,000 to 0 at 30/1).
  std::int64_t r = t % step;
  if (r < 0) r += step;
  // Half-way rounds up. Near the 64-bit limits the grid point beyond saturates.
  if (2 * r >= step) return sat_add(t, step - r);
  return sat_sub(t, r);
}

namespace {

void sort_by_time(std::vector<Bookmark>& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const Bookmark& a, const Bookmark& b) { return a.time < b.time; });
}

}  // namespace

Outcome add_bookmark(Scene& scene, const ep::AddBookmarkParams& p, FrameRate fps, HandlerContext&) {
  const std::int64_t t = snap_bookmark_time(p.time, fps.numerator, fps.denominator);
  auto& list = scene.bookmarks;
  if (std::any_of(list.begin(), list.end(), [&](const Bookmark& b) { return b.time == t; }))
    return nothing_reported();
  Bookmark b;
  b.time = t;
  list.push_back(std::move(b));
  sort_by_time(list);
  return nothing_reported();
}

Outcome add_bookmarks(Scene& scene, std::span<const editor_protocol::EditorCommand> items,
                      FrameRate fps) {
  auto& list = scene.bookmarks;
  std::unordered_set<std::int64_t> times;
  times.reserve(list.size() + items.size());
  for (const Bookmark& b : list) times.insert(b.time);
  list.reserve(list.size() + items.size());
  bool added = false;
  for (const auto& item : items) {
    const auto& p = std::get<ep::AddBookmarkParams>(item.payload);
    const std::int64_t t = snap_bookmark_time(p.time, fps.numerator, fps.denominator);
    if (!times.insert(t).second) continue;
    Bookmark b;
    b.time = t;
    list.push_back(std::move(b));
    added = true;
  }
  // The new times are all distinct and new, so one stable sort orders the list exactly as a
  // sort after each of them would.
  if (added) sort_by_time(list);
  return nothing_reported();
}

Outcome remove_bookmark(Scene& scene, const ep::RemoveBookmarkParams& p, FrameRate fps,
                        HandlerContext&) {
  const std::int64_t t = snap_bookmark_time(p.time, fps.numerator, fps.denominator);
  std::erase_if(scene.bookmarks, [&](const Bookmark& b) { return b.time == t; });
  return nothing_reported();
}

Outcome rename_bookmark(Scene& scene, const ep::RenameBookmarkParams& p, FrameRate fps,
                        HandlerContext&) {
  const std::int64_t t = snap_bookmark_time(p.time, fps.numerator, fps.denominator);
  for (Bookmark& b : scene.bookmarks) {
    if (b.time == t) {
      b.note = p.note;  // present even when empty
      break;
    }
  }
  return nothing_reported();
}

Outcome move_bookmark(Scene& scene, const ep::MoveBookmarkParams& p, FrameRate fps,
                      HandlerContext&) {
  const std::int64_t from = snap_bookmark_time(p.fromTime, fps.numerator, fps.denominator);
  const std::int64_t to = snap_bookmark_time(p.toTime, fps.numerator, fps.denominator);
  auto& list = scene.bookmarks;
  for (Bookmark& b : list) {
    if (b.time == from) {
      b.time = to;
      sort_by_time(list);
      break;
    }
  }
  return nothing_reported();
}

}  // namespace editor_commands
