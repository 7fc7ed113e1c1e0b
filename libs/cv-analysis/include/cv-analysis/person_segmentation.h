#pragma once
// The background to key out of a frame, guessed from its four corner pixels: a green screen, a
// white wall, or else the mean corner colour.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace cv_analysis {

enum class KeyMethod : std::uint8_t { CornerChroma, GreenScreen, WhiteWall };
std::string_view key_method_name(KeyMethod m);  // "corner_chroma", "green_screen", "white_wall"

struct KeyBackground {
  std::string color;  // "#RRGGBB", upper-case
  double tolerance = 0;
  KeyMethod method = KeyMethod::CornerChroma;
  friend bool operator==(const KeyBackground&, const KeyBackground&) = default;
};

// None for a zero size or fewer than width x height x 4 bytes.
std::optional<KeyBackground> detect_key_background(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                   std::uint32_t height);

// {"color":…,"tolerance":…,"method":…}, or null for none.
std::string write_key_background(const std::optional<KeyBackground>& k);

}  // namespace cv_analysis
