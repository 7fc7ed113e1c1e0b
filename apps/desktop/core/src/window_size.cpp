#include "desktop/window_size.h"

#include <algorithm>
#include <charconv>

namespace desktop {

namespace {
// Below this a window cannot show the editor's panels, the monitor and the timeline at once.
constexpr int kSmallest = 640;
constexpr int kSmallestHeight = 400;
constexpr int kLargest = 1 << 15;

WindowSize fit(WindowSize s, std::optional<WindowSize> area) {
  if (area && area->width > 0 && area->height > 0) {
    s.width = std::min(s.width, area->width);
    s.height = std::min(s.height, area->height);
  }
  return s;
}
}  // namespace

WindowSize initial_window_size(WindowSize fallback, std::optional<WindowSize> saved,
                               std::optional<WindowSize> work_area) {
  if (saved && saved->width >= kSmallest && saved->height >= kSmallestHeight) return fit(*saved, work_area);
  if (!work_area || work_area->width <= 0 || work_area->height <= 0) return fallback;
  // Nine tenths of the work area, so the window's frame and the panel stay visible.
  WindowSize big{work_area->width * 9 / 10, work_area->height * 9 / 10};
  return fit({std::max(fallback.width, big.width), std::max(fallback.height, big.height)}, work_area);
}

std::optional<WindowSize> parse_window_size(std::string_view text) {
  WindowSize s;
  const char* p = text.data();
  const char* end = p + text.size();
  auto r = std::from_chars(p, end, s.width);
  if (r.ec != std::errc() || r.ptr == end || *r.ptr != ' ') return std::nullopt;
  r = std::from_chars(r.ptr + 1, end, s.height);
  if (r.ec != std::errc()) return std::nullopt;
  std::string_view rest(r.ptr, static_cast<std::size_t>(end - r.ptr));
  if (!(rest.empty() || rest == "\n")) return std::nullopt;
  if (s.width <= 0 || s.height <= 0 || s.width > kLargest || s.height > kLargest) return std::nullopt;
  return s;
}

std::string window_size_text(WindowSize s) {
  return std::to_string(s.width) + " " + std::to_string(s.height) + "\n";
}

}  // namespace desktop
