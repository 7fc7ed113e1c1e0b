#pragma once
// The error of the export road and its display texts. Jobs and snapshots keep it as its text.

#include <cstdint>
#include <string>
#include <string_view>

namespace export_pipeline {

enum class ExportErrorKind : std::uint8_t {
  SceneNotFound,      // message: the scene id
  InvalidFrameRate,   // no payload
  Io,                 // message
  Ffmpeg,             // message
  FrameSizeMismatch,  // expected, actual: byte counts
  Cancelled,          // no payload
  AudioFileNotFound,  // message: the WAV path
  UnsupportedConfig,  // message
  // Frames fell back to the solid colour: expected = how many, actual = of how many, message =
  // the first failure's text. The file is whole but does not show the project.
  RenderFailed,
};

struct ExportError {
  ExportErrorKind kind = ExportErrorKind::Io;
  std::string message;
  std::uint64_t expected = 0;
  std::uint64_t actual = 0;

  static ExportError scene_not_found(std::string id) { return {ExportErrorKind::SceneNotFound, std::move(id)}; }
  static ExportError invalid_frame_rate() { return {ExportErrorKind::InvalidFrameRate, {}}; }
  static ExportError io(std::string m) { return {ExportErrorKind::Io, std::move(m)}; }
  static ExportError ffmpeg(std::string m) { return {ExportErrorKind::Ffmpeg, std::move(m)}; }
  static ExportError frame_size_mismatch(std::uint64_t expected, std::uint64_t actual) {
    return {ExportErrorKind::FrameSizeMismatch, {}, expected, actual};
  }
  static ExportError cancelled() { return {ExportErrorKind::Cancelled, {}}; }
  static ExportError audio_file_not_found(std::string path) {
    return {ExportErrorKind::AudioFileNotFound, std::move(path)};
  }
  static ExportError unsupported_config(std::string m) { return {ExportErrorKind::UnsupportedConfig, std::move(m)}; }
  static ExportError render_failed(std::uint64_t failed, std::uint64_t total, std::string first) {
    return {ExportErrorKind::RenderFailed, std::move(first), failed, total};
  }
  // Stopped at frame `number` (from 1) of `total` for a failure every later frame would share.
  static ExportError render_stopped(std::uint64_t number, std::uint64_t total, std::string why) {
    ExportError e{ExportErrorKind::RenderFailed, std::move(why), number, total};
    e.stopped = true;
    return e;
  }
  bool stopped = false;

  // "scene not found: {}", "invalid frame rate", "io error: {}", "ffmpeg error: {}",
  // "frame size mismatch: expected {} bytes, got {}", "export cancelled",
  // "audio file not found: {}", "unsupported export configuration: {}",
  // "render failed for {} of {} frames: {}", or once stopped "render stopped at frame {} of {}: {}".
  std::string text() const;
  bool operator==(const ExportError&) const = default;
};

// Unicode white space trimmed from both ends (the encoder's messages are UTF-8 text).
std::string trim_unicode_space(std::string_view s);

// The last max_lines non-empty lines of the encoder's messages, each trimmed, joined by "\n";
// progress lines are skipped, so are the descriptions of the streams, the repeat counts and the
// closing sizes when anything else was said, and a closing "Conversion failed!" is left out when
// a line stands above it.
std::string ffmpeg_message_tail(std::string_view messages, std::size_t max_lines = 4);

// Whether ffmpeg said it could not finish writing its file (its trailer or its closing): it
// exits with status 0 then, though a full disk has left the file without its index.
bool ffmpeg_left_the_file_unfinished(std::string_view messages);

// Io and Ffmpeg errors become the Ffmpeg error "{tail}\n({their own message})" when the messages
// have a tail, so the encoder's cause leads; every other error comes back unchanged.
ExportError attach_ffmpeg_stderr(ExportError error, std::string_view messages);

}  // namespace export_pipeline
