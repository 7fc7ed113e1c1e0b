#pragma once
// Video facts from ffprobe's JSON report: size, frame rate and duration of the first video
// stream.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/decimal.h"
#include "json/value.h"

namespace video_decode {

// The transparency a video's picture carries.
struct PictureAlpha {
  bool present = false;  // an alpha plane, or alpha kept beside each picture
  // The decoder that reads it, where the codec's own does not: VP9 in WebM keeps its alpha as
  // side data that only libvpx's decoder reads.
  std::string decoder;
  friend bool operator==(const PictureAlpha&, const PictureAlpha&) = default;
};

struct VideoInfo {
  // As the decoder delivers the frames: the display size, the stored width scaled by the
  // sample aspect (720x576 at 64:45 is 1024x576) and the rotation applied; never 0.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double fps = 0;       // positive and finite, or 0 when unknown
  double duration = 0;  // seconds; 0 when unknown
  // The stream's sample (pixel) aspect ratio, reduced; 1:1 when the file gives none.
  std::uint32_t sar_num = 1;
  std::uint32_t sar_den = 1;
  PictureAlpha alpha{};
};

// "64:45" as ffprobe writes a sample aspect ratio: a positive ratio, or none ("0:1", "N/A").
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_sample_aspect(std::string_view text);
// The width a stored width is shown at for a sample aspect: rounded to the nearest, at least 1.
std::uint32_t display_width(std::uint32_t stored_width, std::uint32_t sar_num, std::uint32_t sar_den);

// The strict decimal reader every number in text goes through.
using base::parse_decimal;

// "30000/1001", "25/1", "25": a positive finite rate, or none.
std::optional<double> parse_frame_rate(std::string_view text);

// The alpha of a stream by ffprobe's codec name, pixel format and "alpha_mode" tag.
PictureAlpha picture_alpha(std::string_view codec_name, std::string_view pix_fmt, std::string_view alpha_mode);

// The reduction of an ffprobe report (no file access).
json::Result<VideoInfo> parse_ffprobe_output(std::string_view text);

// Runs ffprobe on the file and reduces its report. Blocking; keeps no state.
json::Result<VideoInfo> probe_media(const std::string& path);

// The length in seconds of any media file ffprobe reads, a sound without a picture too; an
// error where the report gives none.
json::Result<double> parse_ffprobe_duration(std::string_view text);
json::Result<double> probe_duration(const std::string& path);

// The ffprobe arguments for a file (after the program name).
std::vector<std::string> ffprobe_args(const std::string& path);

// True when path names a regular file (links followed).
bool is_regular_file(const std::string& path);

// Why path cannot be read as media, asked before ffmpeg opens it (a named pipe would hold it for
// ever): none for a regular file (links followed), "{missing}{path}" when nothing is there to
// look at, "not a file: {path}" for a pipe, a device or a folder.
std::optional<std::string> media_file_problem(const std::string& path, std::string_view missing);

}  // namespace video_decode
