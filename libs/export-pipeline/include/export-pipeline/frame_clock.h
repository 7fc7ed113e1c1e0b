#pragma once
// The export's frame clock, its fallback colour and the solid fallback frame.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compositor-records/expected.h"
#include "export-pipeline/export_config.h"
#include "export-pipeline/export_error.h"
#include "project-model/project.h"

namespace export_pipeline {

// What the encoder reads on its standard input.
enum class EncoderInput : std::uint8_t {
  Rgba,     // width × height × 4 bytes, rows top to bottom
  // "yuv420p": the planes Y (width × height), U, V (width / 2 × height / 2 each), rows top to
  // bottom, BT.709 in limited range. Width and height even.
  Yuv420p,
};
// The bytes of one frame of that input.
constexpr std::size_t encoder_frame_bytes(EncoderInput input, std::uint32_t width, std::uint32_t height) {
  const std::size_t pixels = static_cast<std::size_t>(width) * height;
  return input == EncoderInput::Rgba ? pixels * 4 : pixels + 2 * (static_cast<std::size_t>(width / 2) * (height / 2));
}

// One picture for the encoder, in the encoder's input.
struct ExportFrame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
  EncoderInput input = EncoderInput::Rgba;
};

// Where frame `index` (0 or more) starts at numerator/denominator fps, in ticks:
// ceil(index × denominator × 1000000 / numerator), in integers. The page's playhead, splits and
// inserts keep to the same starts (its table of cases is this module's tests/frame_starts.json).
std::int64_t frame_start_ticks(std::int64_t index, std::uint32_t numerator, std::uint32_t denominator);

// The frame times of a scene at numerator/denominator fps, in ticks: i × step for every whole
// step inside the project's duration. SceneNotFound comes before InvalidFrameRate.
compositor::Expected<std::vector<std::int64_t>, ExportError> export_frame_times(
    const project_model::Project& project, std::string_view scene_id, std::uint32_t numerator,
    std::uint32_t denominator);

// The times t with start <= t and t < end, for the bounds given.
std::vector<std::int64_t> select_frame_times(const std::vector<std::int64_t>& times,
                                             std::optional<std::int64_t> start, std::optional<std::int64_t> end);

// The shared colour reader (base::parse_css_color) packed: red in the low byte, then green, blue,
// alpha; no text, or one it cannot read, is opaque black.
std::uint32_t parse_background_color(const std::optional<std::string_view>& text);
// The project's fallback colour: the colour of a colour background, opaque black for a blur.
std::uint32_t project_fallback_color(const project_model::Project& project);

// width × height pixels of the packed colour, in `input` (its alpha dropped in Yuv420p).
ExportFrame solid_frame(const ExportConfig& config, std::uint32_t color, EncoderInput input = EncoderInput::Rgba);

// The BT.709 limited-range Y, U and V of an RGB colour, rounded, as ffmpeg converts it.
std::array<std::uint8_t, 3> bt709_limited_yuv(std::uint8_t r, std::uint8_t g, std::uint8_t b);

}  // namespace export_pipeline
