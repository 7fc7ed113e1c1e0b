/*
 * Works out at which times an export draws its frames and what a plain background frame holds.
 * export_frame_times takes the scene's duration from its resolved plan and calls frame_start_ticks
 * for each frame; select_frame_times can then narrow that list to a range. On the colour side, CSS
 * text becomes one packed 32-bit value with red in the lowest byte, and solid_frame unpacks that
 * same layout into RGBA or YUV bytes. The functions keep no state between calls.
 */
#include "export-pipeline/frame_clock.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <variant>

#include "base/css_color.h"
#include "render-resolve/plan.h"

namespace export_pipeline {

// Rounds up by adding numerator - 1 before the division: frame 1 at 30/1 gives (1000000 + 29) / 30
// = 33334. The numerator must not be zero and the index must not be negative, since it is cast to
// unsigned. The 128-bit product keeps a large index from overflowing before it is divided.
std::int64_t frame_start_ticks(std::int64_t index, std::uint32_t numerator, std::uint32_t denominator) {
  const unsigned __int128 scaled =
      static_cast<unsigned __int128>(denominator) * 1000000u * static_cast<std::uint64_t>(index);
  return static_cast<std::int64_t>((scaled + numerator - 1) / numerator);
}

compositor::Expected<std::vector<std::int64_t>, ExportError> export_frame_times(
    const project_model::Project& project, std::string_view scene_id, std::uint32_t numerator,
    std::uint32_t denominator) {
  std::int64_t duration = 0;
  {
    // The plan is needed for its duration alone, so the inner scope drops it before the list is
    // built. An unknown scene is reported ahead of a bad rate.
    auto plan = render_resolve::resolve_scene_frame(project, scene_id);
    if (!plan) return compositor::Err{ExportError::scene_not_found(std::string(scene_id))};
    duration = plan->duration;
  }
  if (numerator == 0 || denominator == 0) return compositor::Err{ExportError::invalid_frame_rate()};
  // Adding half the numerator rounds the step to the nearest tick: 30/1 gives 1000015 / 30 =
  // 33333. When h is below the numerator the step would be 0 and the division for count would
  // fail, so such a rate is refused.
  const std::uint64_t h = static_cast<std::uint64_t>(denominator) * 1000000u + numerator / 2;
  if (h < numerator) return compositor::Err{ExportError::invalid_frame_rate()};
  const std::int64_t step = static_cast<std::int64_t>(h / numerator);
  std::vector<std::int64_t> times;
  if (duration <= 0) return times;
  // A tail shorter than one step gets no frame: 7000000 / 33333 gives 210 frames, the last
  // starting at 6966667.
  const std::int64_t count = duration / step;
  times.reserve(static_cast<std::size_t>(count));
  // Each frame is drawn at its own start, ceil(i × denominator × 1000000 / numerator): the time the
  // page puts the playhead, a split and an inserted clip on for that frame. Whole steps of the
  // rounded length drift off those starts (frame 210 at 30/1 fell at 6.99993 s, before a clip
  // starting at 7 s), so a clip began a frame late in the file and a cut differed from the monitor.
  for (std::int64_t i = 0; i < count; ++i) {
    const auto t = frame_start_ticks(i, numerator, denominator);
    // A step rounded down can make count slightly too large over a long duration; this keeps
    // starts at or past the end out of the list.
    if (t >= duration) break;
    times.push_back(t);
  }
  return times;
}

// The range includes start and excludes end, so two ranges that meet at one time share no frame. A
// missing bound leaves that side open.
std::vector<std::int64_t> select_frame_times(const std::vector<std::int64_t>& times,
                                             std::optional<std::int64_t> start, std::optional<std::int64_t> end) {
  std::vector<std::int64_t> out;
  out.reserve(times.size());
  for (auto t : times)
    if ((!start || *start <= t) && (!end || t < *end)) out.push_back(t);
  return out;
}

namespace {
constexpr std::uint32_t kOpaqueBlack = 0xFF000000u;
}  // namespace

// Missing or unreadable text gives opaque black. Otherwise red goes in the low byte and alpha in
// the high one, so opaque red is 0xFF0000FF.
std::uint32_t parse_background_color(const std::optional<std::string_view>& text) {
  const auto c = text ? base::parse_css_color(*text) : std::nullopt;
  if (!c) return kOpaqueBlack;
  return std::uint32_t{c->r} | (std::uint32_t{c->g} << 8) | (std::uint32_t{c->b} << 16) | (std::uint32_t{c->a} << 24);
}

std::uint32_t project_fallback_color(const project_model::Project& project) {
  if (const auto* c = std::get_if<project_model::BackgroundColor>(&project.settings.background.kind))
    return parse_background_color(std::string_view(c->color));
  return parse_background_color(std::nullopt);
}

// Luma spans 16 to 235 and chroma is centred on 128. White gives 235, 128, 128 and pure red gives
// 63, 102, 240. The divisors are 2 × (1 - 0.0722) and 2 × (1 - 0.2126), which scale each colour
// difference to ±0.5.
std::array<std::uint8_t, 3> bt709_limited_yuv(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const double R = r / 255.0, G = g / 255.0, B = b / 255.0;
  const double y = 0.2126 * R + 0.7152 * G + 0.0722 * B;
  auto byte = [](double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
  return {byte(16 + 219 * y), byte(128 + 224 * (B - y) / 1.8556), byte(128 + 224 * (R - y) / 1.5748)};
}

ExportFrame solid_frame(const ExportConfig& config, std::uint32_t color, EncoderInput input) {
  ExportFrame f{config.width, config.height, {}, input};
  if (input == EncoderInput::Yuv420p) {
    const auto yuv = bt709_limited_yuv(static_cast<std::uint8_t>(color), static_cast<std::uint8_t>(color >> 8),
                                       static_cast<std::uint8_t>(color >> 16));
    const std::size_t luma = static_cast<std::size_t>(config.width) * config.height;
    // The two chroma planes share what encoder_frame_bytes leaves after luma, so the frame's size
    // follows that function. Alpha has no place in this layout and is dropped.
    const std::size_t chroma = (encoder_frame_bytes(input, config.width, config.height) - luma) / 2;
    f.pixels.assign(luma, yuv[0]);
    f.pixels.insert(f.pixels.end(), chroma, yuv[1]);
    f.pixels.insert(f.pixels.end(), chroma, yuv[2]);
    return f;
  }
  const std::size_t pixels = static_cast<std::size_t>(config.width) * config.height;
  f.pixels.resize(pixels * 4);
  const std::uint8_t px[4] = {static_cast<std::uint8_t>(color), static_cast<std::uint8_t>(color >> 8),
                              static_cast<std::uint8_t>(color >> 16), static_cast<std::uint8_t>(color >> 24)};
  // resize has already filled the pixels with zeros, which is this colour.
  if (color == 0) return f;
  for (std::size_t i = 0; i < pixels; ++i) std::memcpy(f.pixels.data() + i * 4, px, 4);
  return f;
}

}  // namespace export_pipeline
