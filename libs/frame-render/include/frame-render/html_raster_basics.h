#pragma once
// The page size and the failures of the html/css pages: all the web engine's module shares with
// the renderer.

#include <cstdint>

namespace frame_render {

inline constexpr std::uint32_t kHtmlRasterSize = 512;

// Why a page gave no picture. Both are refusals the caller reports; a page that simply draws
// nothing is not a failure but a transparent bitmap.
enum class HtmlRasterFailure {
  TookTooLong,  // past the time limit: the engine's page was torn down
  NoDisplay,    // the engine needs a display and this process has none (a headless export)
};

}  // namespace frame_render
