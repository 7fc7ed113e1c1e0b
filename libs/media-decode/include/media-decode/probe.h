#pragma once
// Video facts from ffprobe's JSON report: size, frame rate and duration of the first video
// stream.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/decimal.h"
#include "jsonio/value.h"

namespace media_decode {

struct VideoInfo {
  std::uint32_t width = 0;   // as the decoder delivers the frames (rotation applied); never 0
  std::uint32_t height = 0;
  double fps = 0;       // positive and finite, or 0 when unknown
  double duration = 0;  // seconds; 0 when unknown
};

// The strict decimal reader every number in text goes through.
using base::parse_decimal;

// "30000/1001", "25/1", "25": a positive finite rate, or none.
std::optional<double> parse_frame_rate(std::string_view text);

// The reduction of an ffprobe report (no file access).
jsonio::Result<VideoInfo> parse_ffprobe_output(std::string_view text);

// Runs ffprobe on the file and reduces its report. Blocking; keeps no state.
jsonio::Result<VideoInfo> probe_media(const std::string& path);

// The length in seconds of any media file ffprobe reads, a sound without a picture too; an
// error where the report gives none.
jsonio::Result<double> parse_ffprobe_duration(std::string_view text);
jsonio::Result<double> probe_duration(const std::string& path);

// The ffprobe arguments for a file (after the program name).
std::vector<std::string> ffprobe_args(const std::string& path);

// True when path names a regular file (links followed).
bool is_regular_file(const std::string& path);

}  // namespace media_decode
