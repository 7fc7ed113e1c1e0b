#pragma once
// The export settings record: frame size, rate, container, quality, encoder, audio, HDR, alpha
// and rate control. Plain data; readers and the writer keep the declaration order.

#include <cstdint>
#include <optional>
#include <string>

#include "json/json.h"

namespace export_pipeline {

enum class ExportFormat : std::uint8_t { Mp4, Webm, Gif, M4a, Mov };
enum class ExportQuality : std::uint8_t { Low, Medium, High, VeryHigh };
enum class HdrMode : std::uint8_t { None, Hlg, Hdr10 };
enum class RateControl : std::uint8_t { Quality, Bitrate, Crf };

struct FrameRate {
  std::uint32_t numerator = 0;
  std::uint32_t denominator = 0;
  bool operator==(const FrameRate&) const = default;
};

struct ExportConfig {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  FrameRate fps;
  ExportFormat format = ExportFormat::Mp4;
  ExportQuality quality = ExportQuality::Medium;
  std::optional<std::string> videoCodec;
  bool exportWithAudio = false;
  std::optional<std::string> audioWavPath;
  HdrMode hdr = HdrMode::None;
  std::optional<std::string> masterDisplay;
  std::optional<std::uint32_t> maxCll;
  std::optional<std::uint32_t> maxFall;
  bool alpha = false;
  RateControl rateControl = RateControl::Quality;
  std::optional<std::uint32_t> bitrateKbps;
  std::optional<std::uint32_t> crf;
  std::optional<std::uint32_t> maxrateKbps;
  std::optional<std::uint32_t> bufsizeKbps;
  bool operator==(const ExportConfig&) const = default;
};

const char* to_text(ExportFormat f);
const char* to_text(ExportQuality q);
const char* to_text(HdrMode h);
const char* to_text(RateControl r);

// Record readers (the profile comes with the context).
ExportConfig read_export_config(json::Node n, json::Ctx c);
FrameRate read_frame_rate(json::Node n, json::Ctx c);

// Every key in declaration order, null for absent optional values.
void write_export_config(json::Writer& w, const ExportConfig& config);

}  // namespace export_pipeline
