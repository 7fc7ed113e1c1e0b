#pragma once
// Project settings: frame rate, canvas size and mode, remembered sizes, and the background.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "project-model/rules.h"

namespace project_model {

struct FrameRate {
  std::uint32_t numerator = 0;
  std::uint32_t denominator = 0;
  friend bool operator==(const FrameRate&, const FrameRate&) = default;
};

struct CanvasSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const CanvasSize&, const CanvasSize&) = default;
};

enum class CanvasSizeMode : std::uint8_t { Preset, Custom };
inline constexpr std::array<std::string_view, 2> kCanvasSizeModeWords = {"preset", "custom"};

// A solid background; "transparent" means no background colour.
struct BackgroundColor {
  std::string color;
  friend bool operator==(const BackgroundColor&, const BackgroundColor&) = default;
};

// A blurred backdrop; the value is the blur strength.
struct BackgroundBlur {
  double blurIntensity = 0;
  friend bool operator==(const BackgroundBlur&, const BackgroundBlur&) = default;
};

enum class BackgroundKind : std::uint8_t { Color, Blur };
inline constexpr std::array<std::string_view, 2> kBackgroundKindWords = {"color", "blur"};

// A union tagged by "type"; the variant index is the BackgroundKind.
struct Background {
  using Color = BackgroundColor;
  using Blur = BackgroundBlur;
  std::variant<BackgroundColor, BackgroundBlur> kind;

  BackgroundKind type() const { return static_cast<BackgroundKind>(kind.index()); }
  friend bool operator==(const Background&, const Background&) = default;
};

struct ProjectSettings {
  FrameRate fps{30, 1};
  CanvasSize canvasSize;
  std::optional<CanvasSizeMode> canvasSizeMode;
  std::optional<CanvasSize> lastCustomCanvasSize;
  std::optional<CanvasSize> originalCanvasSize;
  Background background;
  // The gain of the whole mix (linear); absent is 1 and is never written, so older files
  // read and write as they were.
  std::optional<double> masterVolume;
  friend bool operator==(const ProjectSettings&, const ProjectSettings&) = default;
};

// Readers. The mode of the Ctx decides the kept-copy differences: at project level these are
// read direct; inside editor command payloads they may be read kept (then the background tag
// also takes the index 0 or 1, and a surplus array item says "2 elements in sequence").
FrameRate read_frame_rate(Node n, Ctx c);
CanvasSize read_canvas_size(Node n, Ctx c);
CanvasSizeMode read_canvas_size_mode(Node n, Ctx c);
Background read_background(Node n, Ctx c);
ProjectSettings read_project_settings(Node n, Ctx c);

// Writers (keys in byte order).
void write_frame_rate(json::Writer& w, const FrameRate& v);
void write_canvas_size(json::Writer& w, const CanvasSize& v);
void write_background(json::Writer& w, const Background& v);
void write_project_settings(json::Writer& w, const ProjectSettings& v);

inline std::string_view to_word(CanvasSizeMode m) { return word_of(kCanvasSizeModeWords, m); }
inline std::string_view to_word(BackgroundKind k) { return word_of(kBackgroundKindWords, k); }

}  // namespace project_model
