/*
 * Checks the two halves of keeping a window size: initial_window_size picks the start size from a
 * built-in size, an optional kept one and an optional screen area, and parse_window_size reads
 * back what window_size_text wrote or refuses it.
 */
#include "desktop/window_size.h"

#include <gtest/gtest.h>

namespace desktop {
namespace {

TEST(WindowSize, StartSizeFromTheKeptSizeOrTheScreen) {
  const WindowSize fallback{1280, 720};
  struct Case {
    const char* what;
    std::optional<WindowSize> saved, area;
    WindowSize want;
  };
  // Nine tenths of 1366x768 is about 1229x691, below 1280x720, so that row expects the built-in
  // size; 1600x1000 gives 1440x900.
  const Case cases[] = {
      {"a large screen gives nine tenths of it", std::nullopt, WindowSize{1600, 1000}, {1440, 900}},
      {"a screen barely larger keeps the built-in size", std::nullopt, WindowSize{1366, 768}, {1280, 720}},
      {"a screen smaller than the built-in size bounds it", std::nullopt, WindowSize{1024, 600}, {1024, 600}},
      {"no screen known", std::nullopt, std::nullopt, {1280, 720}},
      {"the kept size wins over the screen's", WindowSize{900, 700}, WindowSize{1600, 1000}, {900, 700}},
      {"a kept size larger than the screen now is fitted", WindowSize{2400, 1400}, WindowSize{1600, 1000}, {1600, 1000}},
      {"a kept size too small to use is ignored", WindowSize{200, 100}, WindowSize{1600, 1000}, {1440, 900}},
  };
  for (const auto& c : cases) EXPECT_EQ(initial_window_size(fallback, c.saved, c.area), c.want) << c.what;
}

TEST(WindowSize, KeptTextReadsBackAndDamagedTextIsRefused) {
  EXPECT_EQ(parse_window_size(window_size_text({1440, 900})), (WindowSize{1440, 900}));
  EXPECT_EQ(parse_window_size("800 600"), (WindowSize{800, 600}));
  // Covers missing, extra, negative, zero, oversized and non-numeric fields; 99999999999 does not
  // fit 32 bits.
  for (const char* bad : {"", "800", "800x600", "800 600 1", "-800 600", "0 600", "800 99999999999", "abc def", "800 600\n\n"})
    EXPECT_FALSE(parse_window_size(bad)) << bad;
}

}  // namespace
}  // namespace desktop
