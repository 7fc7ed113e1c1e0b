#pragma once
// Element masks and track mattes.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "project-model/rules.h"

namespace project_model {

// One mask of an element. `type` is free text ("rectangle", "ellipse", "freeform", "split" are
// the shapes frame rendering knows); `params` holds the shape's settings.
struct ElementMask {
  std::string id;
  std::string type;
  FreeMap params;
  friend bool operator==(const ElementMask&, const ElementMask&) = default;
};

enum class TrackMatteMode : std::uint8_t { Alpha, Luma, AlphaInvert, LumaInvert };
inline constexpr std::array<std::string_view, 4> kTrackMatteModeWords = {"alpha", "luma",
                                                                         "alphaInvert", "lumaInvert"};

struct TrackMatteConfig {
  std::optional<std::string> sourceElementId;
  std::optional<std::string> sourceTrackId;
  TrackMatteMode mode = TrackMatteMode::Alpha;
  std::optional<bool> hideSource;  // true, false and absent are three states
  friend bool operator==(const TrackMatteConfig&, const TrackMatteConfig&) = default;
};

// Read kept (they only occur inside elements).
ElementMask read_element_mask(Node n, Ctx c);
std::vector<ElementMask> read_element_masks(Node n, Ctx c);
TrackMatteMode read_track_matte_mode(Node n, Ctx c);
TrackMatteConfig read_track_matte(Node n, Ctx c);

void write_element_mask(json::Writer& w, const ElementMask& v);
void write_track_matte(json::Writer& w, const TrackMatteConfig& v);

inline std::string_view to_word(TrackMatteMode m) { return word_of(kTrackMatteModeWords, m); }

}  // namespace project_model
