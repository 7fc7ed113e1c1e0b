#pragma once
// One progress report of a run of the export road: the frame count once the frames are known,
// one report per frame handed to the encoder, and how the run ended.

#include <cstdint>
#include <string>

namespace export_pipeline {

enum class RenderProgressKind : std::uint8_t { Started, Frame, Done, Failed, Canceled };

struct RenderProgress {
  using Kind = RenderProgressKind;
  Kind kind = Kind::Started;
  std::uint64_t frame_index = 0;  // Frame: zero-based
  std::uint64_t frame_total = 0;  // Started, Frame
  std::int64_t time = 0;          // Frame: the frame's time in ticks
  double progress = 0;            // Frame: (frame_index + 1) / frame_total
  std::uint64_t bytes_written = 0;  // Done
  std::string message;              // Failed

  static RenderProgress started(std::uint64_t total) { return {Kind::Started, 0, total, 0, 0, 0, {}}; }
  static RenderProgress frame(std::uint64_t index, std::uint64_t total, std::int64_t t, double p) {
    return {Kind::Frame, index, total, t, p, 0, {}};
  }
  static RenderProgress done(std::uint64_t bytes) { return {Kind::Done, 0, 0, 0, 0, bytes, {}}; }
  static RenderProgress failed(std::string m) { return {Kind::Failed, 0, 0, 0, 0, 0, std::move(m)}; }
  static RenderProgress canceled() { return {Kind::Canceled, 0, 0, 0, 0, 0, {}}; }
};

}  // namespace export_pipeline
