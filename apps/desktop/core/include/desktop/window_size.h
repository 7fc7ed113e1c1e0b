#pragma once
// The main window's size at start: the size it had when it was last closed, else a size that
// uses most of the screen, never smaller than the built-in size unless the screen is, and never
// larger than the screen's work area.

#include <optional>
#include <string>
#include <string_view>

namespace desktop {

struct WindowSize {
  int width = 0;
  int height = 0;
  bool operator==(const WindowSize&) const = default;
};

// `fallback` is the built-in size; `work_area` what the screen leaves to windows, when known.
WindowSize initial_window_size(WindowSize fallback, std::optional<WindowSize> saved,
                               std::optional<WindowSize> work_area);

// The kept size as its file holds it ("{width} {height}\n"); none for anything else.
std::optional<WindowSize> parse_window_size(std::string_view text);
std::string window_size_text(WindowSize s);

}  // namespace desktop
