/*
 * Runs ffprobe on a media file and turns its JSON report into the picture size, frame rate, length
 * and alpha facts a caller needs. A probe first checks the path with stat, then captures the
 * report as UTF-8 text, then hands it to a parser that needs no process and can be called on its
 * own. Field tables drive the reading: the root record reads streams and format, and each stream
 * goes through read_stream. Failures travel back as json::Error text, while an unreadable optional
 * value falls back to a default.
 */
#include "video-decode/probe.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numeric>
#include <tuple>
#include <vector>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "base/text.h"
#include "json/json.h"
#include "video-decode/tool_location.h"
#include "video-decode/utf8.h"
#include "process/process.h"

namespace video_decode {
namespace {
using json::Ctx;
using json::Field;
using json::Kind;
using json::Node;
using json::Presence;
using json::Record;
namespace f = json::fields;

struct FfprobeStream {
  std::string codec_type;
  // Read as 64 bits so that a size above 4294967295 still arrives here and parse_ffprobe_output
  // can refuse it with the number in its message.
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::string r_frame_rate;
  std::string avg_frame_rate;
  std::optional<double> rotation;  // the first display-matrix rotation of the object form
  std::string sample_aspect_ratio;
  std::string codec_name;
  std::string pix_fmt;
  std::string alpha_mode;  // the "alpha_mode" tag WebM writes for VP9 with alpha
  // A "side_data_list" that is not an array: refused for a video stream only (for any other
  // stream it is a key like any other, skipped whatever it holds).
  std::optional<std::pair<std::string, std::size_t>> side_data_fault;
};

struct FfprobeFormat {
  std::string duration;
};

struct FfprobeRoot {
  std::vector<FfprobeStream> streams;
  std::optional<FfprobeFormat> format;
};

// Keeps the first numeric "rotation" found in the list and passes over entries that are not
// objects. A list of the wrong shape is only noted in side_data_fault, because the stream's
// codec_type may not have been read yet; read_stream decides later whether it matters.
void read_side_data(FfprobeStream& s, Node n, Ctx c) {
  if (n.kind() != Kind::Array) {
    // Placed as the layer places it: scalars just after their last byte, containers at their start.
    bool container = n.kind() == Kind::Object;
    s.side_data_fault.emplace("invalid type: " + json::describe(n) + ", expected a sequence",
                              container ? n.begin() : n.end());
    return;
  }
  json::enter_nested(c, n);
  for (std::size_t i = 0; i < n.size() && !s.rotation; ++i) {
    Node entry = n[i];
    if (entry.kind() != Kind::Object) continue;
    entry.each_member([&](std::string_view key, Node v, std::size_t) {
      // The visit goes on through the entry's other members after a match, so the test is repeated
      // here to keep the first value.
      if (!s.rotation && key == "rotation" && v.is_number()) s.rotation = v.f();
    });
  }
}

// Only the alpha tag is read of a stream's tags; tags of another shape are left alone.
void read_tags(FfprobeStream& s, Node n, Ctx c) {
  if (n.kind() != Kind::Object) return;
  json::enter_nested(c, n);
  n.each_member([&](std::string_view key, Node v, std::size_t) {
    if (key == "alpha_mode" && v.kind() == Kind::String) s.alpha_mode = std::string(v.s());
  });
}

// The object form also reads the rotation; the array form keeps its five items.
constexpr Field<FfprobeStream> kStreamObjectFields[] = {
    {"codec_type", Presence::Defaulted, f::S<&FfprobeStream::codec_type>},
    {"width", Presence::Defaulted, f::U64<&FfprobeStream::width>},
    {"height", Presence::Defaulted, f::U64<&FfprobeStream::height>},
    {"r_frame_rate", Presence::Defaulted, f::S<&FfprobeStream::r_frame_rate>},
    {"avg_frame_rate", Presence::Defaulted, f::S<&FfprobeStream::avg_frame_rate>},
    {"side_data_list", Presence::Defaulted, read_side_data},
    {"sample_aspect_ratio", Presence::Defaulted, f::S<&FfprobeStream::sample_aspect_ratio>},
    {"codec_name", Presence::Defaulted, f::S<&FfprobeStream::codec_name>},
    {"pix_fmt", Presence::Defaulted, f::S<&FfprobeStream::pix_fmt>},
    {"tags", Presence::Defaulted, read_tags},
};
constexpr Record<FfprobeStream> kStreamObject("FfprobeStream", kStreamObjectFields);
// Takes the first five entries of the table above, so their order is part of the array format: a
// new field belongs after them. Streams read this way have no rotation, aspect, codec name, pixel
// format or alpha tag.
constexpr Record<FfprobeStream> kStreamArray(
    "FfprobeStream", std::span<const Field<FfprobeStream>>(kStreamObjectFields, 5));

FfprobeStream read_stream(Node n, Ctx c) {
  FfprobeStream s = json::read_record(n, c, n.kind() == Kind::Object ? kStreamObject : kStreamArray);
  // JSON members may come in any order, so the stream's type is certain only once the whole record
  // is read. An audio stream with the same fault passes.
  if (s.side_data_fault && s.codec_type == "video") json::fail(s.side_data_fault->first, s.side_data_fault->second);
  return s;
}

constexpr Field<FfprobeFormat> kFormatFields[] = {
    {"duration", Presence::Defaulted, f::S<&FfprobeFormat::duration>},
};
constexpr Record<FfprobeFormat> kFormat("FfprobeFormat", kFormatFields);

FfprobeFormat read_format(Node n, Ctx c) { return json::read_record(n, c, kFormat); }
std::vector<FfprobeStream> read_streams(Node n, Ctx c) { return json::read_list(n, c, read_stream); }

constexpr Field<FfprobeRoot> kRootFields[] = {
    {"streams", Presence::Defaulted, &f::with<&FfprobeRoot::streams, read_streams>},
    {"format", Presence::Nullable, &f::with<&FfprobeRoot::format, read_format>},
};
constexpr Record<FfprobeRoot> kRoot("FfprobeRoot", kRootFields);

}  // namespace

// Accepts a fraction or a plain number and returns only finite rates above zero. "30000/1001"
// gives about 29.97, and "25" gives 25.
std::optional<double> parse_frame_rate(std::string_view text) {
  std::string_view s = base::trim_white_space(text);
  if (s.empty() || s == "0/0" || s == "N/A") return std::nullopt;
  double q;
  std::size_t slash = s.find('/');
  if (slash != std::string_view::npos) {
    auto num = parse_decimal(base::trim_white_space(s.substr(0, slash)));
    auto den = parse_decimal(base::trim_white_space(s.substr(slash + 1)));
    if (!num || !den) return std::nullopt;
    // A zero denominator is refused before the division.
    if (std::fabs(*den) < std::numeric_limits<double>::epsilon()) return std::nullopt;
    q = *num / *den;
  } else {
    auto v = parse_decimal(s);
    if (!v) return std::nullopt;
    q = *v;
  }
  // NaN fails the first comparison, so it is refused along with zero and negative rates.
  if (q > 0 && std::isfinite(q)) return q;
  return std::nullopt;
}

// Returns the ratio in lowest terms, so "64:54" becomes 32 and 27. Both sides must be whole
// numbers from 1 to 4294967295 with no spaces around the colon; "0:1" gives nothing, and the
// caller then leaves the width unstretched.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_sample_aspect(std::string_view text) {
  const std::string_view s = base::trim_white_space(text);
  const std::size_t colon = s.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto whole = [](std::string_view t) -> std::optional<std::uint64_t> {
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // The end test refuses trailing characters, such as the "x" in "4:3x", which from_chars alone
    // would accept.
    if (t.empty() || ec != std::errc() || end != t.data() + t.size() || v == 0 || v > 4294967295u) return std::nullopt;
    return v;
  };
  auto num = whole(s.substr(0, colon)), den = whole(s.substr(colon + 1));
  if (!num || !den) return std::nullopt;
  const std::uint64_t g = std::gcd(*num, *den);
  return std::make_pair(static_cast<std::uint32_t>(*num / g), static_cast<std::uint32_t>(*den / g));
}

// Stretches the width to square pixels, rounding to the nearest whole pixel with halves going up.
// For 720 at 32:27 it computes (720*32*2 + 27) / 54 = 853.
std::uint32_t display_width(std::uint32_t stored_width, std::uint32_t sar_num, std::uint32_t sar_den) {
  if (sar_num == 0 || sar_den == 0 || sar_num == sar_den) return stored_width;
  using Wide = unsigned __int128;
  // Twice the product of two 32-bit values can need 65 bits, hence the wider type. Doubling both
  // sides lets half the divisor be added without losing it when sar_den is odd.
  const Wide scaled = (Wide{stored_width} * sar_num * 2 + sar_den) / (Wide{2} * sar_den);
  // A narrow picture could round to nothing: width 1 at 1:3 gives 5 / 6 = 0, which becomes 1.
  return static_cast<std::uint32_t>(std::clamp<Wide>(scaled, 1, 4294967295u));
}

// Tells whether the picture has alpha and, where needed, which decoder must be named to get it.
// VP9 in WebM keeps alpha apart from the main picture, so its pixel format does not show it and
// the tag is tested first. build_proxy_ffmpeg_args puts a decoder named here before the input.
PictureAlpha picture_alpha(std::string_view codec_name, std::string_view pix_fmt, std::string_view alpha_mode) {
  if (codec_name == "vp9" && base::trim_white_space(alpha_mode) == "1") return {true, "libvpx-vp9"};
  const std::string name(base::trim_white_space(pix_fmt));
  // An unknown format name yields a null descriptor, which counts as no alpha.
  const AVPixFmtDescriptor* d = name.empty() ? nullptr : av_pix_fmt_desc_get(av_get_pix_fmt(name.c_str()));
  // A palette counts: its entries may be transparent (a GIF's are where it says so).
  return {d && (d->flags & AV_PIX_FMT_FLAG_ALPHA) != 0, ""};
}

// Describes the first video stream and ignores later ones. Size faults are errors, but a missing
// frame rate becomes 0.0 and a missing length leaves the field as VideoInfo starts it.
json::Result<VideoInfo> parse_ffprobe_output(std::string_view text) {
  auto root = json::read_text(text, [](Node n, Ctx c) { return json::read_record(n, c, kRoot); });
  if (!root) return json::Error{"invalid ffprobe JSON: " + root.error()};
  // Points into root->streams, so root must outlive its use.
  const FfprobeStream* video = nullptr;
  for (const auto& s : root->streams) {
    if (s.codec_type == "video") {
      video = &s;
      break;
    }
  }
  if (!video) return json::Error{"ffprobe JSON has no video stream"};
  constexpr std::uint64_t kMax = 4294967295u;
  if (video->width > kMax)
    return json::Error{"video stream width out of range: " + std::to_string(video->width)};
  if (video->height > kMax)
    return json::Error{"video stream height out of range: " + std::to_string(video->height)};
  if (video->width == 0 || video->height == 0) {
    // FFmpeg reads an animated WebP's chunks but not its pictures: libwebp's animation reader
    // draws it, as a picture.
    if (video->codec_name == "webp") return json::Error{"an animated WebP plays as a picture, not as a video clip"};
    return json::Error{"video stream has zero width or height"};
  }
  VideoInfo info;
  info.width = static_cast<std::uint32_t>(video->width);
  info.height = static_cast<std::uint32_t>(video->height);
  if (auto sar = parse_sample_aspect(video->sample_aspect_ratio)) {
    std::tie(info.sar_num, info.sar_den) = *sar;
    // The stretch applies to the stored width, so it must come before the rotation swap: 720x480
    // at 32:27 becomes 853x480, then 480x853 when turned by 90 degrees.
    info.width = display_width(info.width, info.sar_num, info.sar_den);
  }
  if (video->rotation) {
    // The decoder turns the picture by the display matrix; the frames then have the turned size.
    double r = std::fmod(std::round(*video->rotation), 360.0);
    // fmod keeps the sign, so -90 becomes 270 here and one test covers both directions.
    if (r < 0) r += 360.0;
    if (r == 90.0 || r == 270.0) std::swap(info.width, info.height);
  }
  info.alpha = picture_alpha(video->codec_name, video->pix_fmt, video->alpha_mode);
  auto fps = parse_frame_rate(video->r_frame_rate);
  // The average rate is tried only when r_frame_rate gives no usable value.
  if (!fps) fps = parse_frame_rate(video->avg_frame_rate);
  info.fps = fps.value_or(0.0);
  if (root->format) {
    auto d = parse_decimal(base::trim_white_space(root->format->duration));
    if (d && std::isfinite(*d)) info.duration = *d;
  }
  return info;
}

bool is_regular_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Returns the message for a path that cannot be probed, or nothing when it is a regular file. stat
// follows links, so a link to a regular file passes.
std::optional<std::string> media_file_problem(const std::string& path, std::string_view missing) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::string(missing) + path;
  if (!S_ISREG(st.st_mode)) return "not a file: " + path;
  return std::nullopt;
}

std::vector<std::string> ffprobe_args(const std::string& path) {
  return {"-v", "quiet", "-print_format", "json", "-show_format", "-show_streams", path};
}

namespace {
// ffprobe's JSON report of the file, checked to be text.
json::Result<std::string> ffprobe_report(const std::string& path) {
  process::SpawnOptions o;
  o.program = resolve_tool_path("FFPROBE_PATH", "ffprobe");
  o.args = ffprobe_args(path);
  o.in = process::Stdio::Null;
  o.out = process::Stdio::Pipe;
  o.err = process::Stdio::Pipe;
  o.die_with_parent = true;
  int err = 0;
  auto run = process::run_captured(std::move(o), err);
  if (!run) return json::Error{"failed to run ffprobe: " + process::os_error_text(err)};
  if (!run->status.success()) {
    std::string text = utf8_lossy(run->err);
    return json::Error{"ffprobe failed for " + path + ": " + std::string(base::trim_white_space(text))};
  }
  if (auto fault = find_utf8_fault(run->out))
    return json::Error{"ffprobe stdout was not valid UTF-8: " + utf8_fault_text(*fault)};
  // The string is a member of run, so without the move it would be copied.
  return std::move(run->out);
}
}  // namespace

json::Result<VideoInfo> probe_media(const std::string& path) {
  if (auto problem = media_file_problem(path, "video file not found: ")) return json::Error{*problem};
  auto report = ffprobe_report(path);
  if (!report) return json::Error{report.error()};
  return parse_ffprobe_output(*report);
}

// Needs no video stream, so a sound file works. The whole root record is still read, so a
// malformed stream fails it too. Unlike parse_ffprobe_output, it makes a missing, zero or negative
// length an error.
json::Result<double> parse_ffprobe_duration(std::string_view text) {
  auto root = json::read_text(text, [](Node n, Ctx c) { return json::read_record(n, c, kRoot); });
  if (!root) return json::Error{"invalid ffprobe JSON: " + root.error()};
  if (root->format) {
    auto d = parse_decimal(base::trim_white_space(root->format->duration));
    if (d && std::isfinite(*d) && *d > 0) return *d;
  }
  return json::Error{"ffprobe gives no length"};
}

json::Result<double> probe_duration(const std::string& path) {
  if (auto problem = media_file_problem(path, "media file not found: ")) return json::Error{*problem};
  auto report = ffprobe_report(path);
  if (!report) return json::Error{report.error()};
  return parse_ffprobe_duration(*report);
}

}  // namespace video_decode
