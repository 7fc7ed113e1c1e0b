/*
 * Turns an export configuration into ffmpeg command lines. Validation, the choice of raw frame
 * format and the argument list all start from the same codec resolution, so they agree on the
 * encoder. Building refuses nothing itself, so a configuration has to pass validate_export_codecs
 * before its arguments are used. The frame format in the arguments must be the one the frames are
 * really written in, because a raw video stream has no header to tell ffmpeg otherwise. A second
 * command joins a finished video with a WAV file.
 */
#include "export-pipeline/encoder_args.h"

#include <charconv>
#include <cstdint>

#include "base/text.h"

namespace export_pipeline {

namespace {
// Touches only A to Z, so the result does not depend on the locale and the bytes of multi-byte
// characters pass unchanged.
std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool is_one_of(std::string_view s, std::initializer_list<std::string_view> words) {
  for (auto w : words)
    if (s == w) return true;
  return false;
}

// Bits per second: build_ffmpeg_args passes the number on without a "k" suffix.
std::uint64_t preset_bitrate(ExportQuality q) {
  switch (q) {
    case ExportQuality::Low: return 1500000;
    case ExportQuality::Medium: return 3000000;
    case ExportQuality::High: return 6000000;
    case ExportQuality::VeryHigh: return 12000000;
  }
  return 3000000;
}

// The encoders the export road has options for, and lossless ones for intermediates. The name
// goes to ffmpeg as one argument; anything else (a NUL, an option, free text) is refused.
constexpr std::string_view kKnownEncoders[] = {"libx264", "libx265", "libaom-av1", "libvpx-vp9", "prores_ks",
                                               "dnxhd",   "gif",     "mpeg4",      "png",        "ffv1"};

// An exact comparison is enough, because resolve_video_codec hands over names already in lower
// case.
bool known_encoder(std::string_view codec) {
  for (auto k : kKnownEncoders)
    if (codec == k) return true;
  return false;
}

std::string known_encoder_list() {
  std::string s;
  for (auto k : kKnownEncoders) s += (s.empty() ? "" : ", ") + std::string(k);
  return s;
}

// A value echoed in a message: control characters shown as '?', so a NUL cannot cut the text.
std::string shown(std::string_view v) {
  // The text is made valid UTF-8 first; after that a byte below 0x20 is a whole character, so
  // replacing it cannot break a longer one.
  std::string s = base::utf8_lossy(v);
  for (char& ch : s)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ch = '?';
  return s;
}

// Reads "{tag}(n,n)" at pos: decimal integers only, no sign, no spaces.
bool read_pair(std::string_view s, std::size_t& pos, std::string_view tag) {
  // pos never passes the end of s here, which substr needs in order not to throw.
  if (s.substr(pos, tag.size()) != tag) return false;
  pos += tag.size();
  if (pos >= s.size() || s[pos++] != '(') return false;
  for (int part = 0; part < 2; ++part) {
    // At most ten digits are taken. An eleventh is then met where the comma or bracket belongs,
    // and the pair is refused.
    std::size_t digits = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && digits < 10) ++pos, ++digits;
    if (digits == 0 || pos >= s.size()) return false;
    if (s[pos++] != (part == 0 ? ',' : ')')) return false;
  }
  return true;
}

// 4:2:0 needs both sides even; an odd size is left to the encoder's own choice.
bool even_size(const ExportConfig& c) { return c.width % 2 == 0 && c.height % 2 == 0; }
}  // namespace

// The five pairs must come in this order and fill the whole text. The value is later pasted into
// the colon-separated x265 parameters, where a tail such as ":x=1" would count as one more
// parameter; the final position check refuses it.
bool is_master_display_text(std::string_view s) {
  std::size_t pos = 0;
  for (std::string_view tag : {"G", "B", "R", "WP", "L"})
    if (!read_pair(s, pos, tag)) return false;
  return pos == s.size();
}

// An explicit codec name wins, then HDR, then alpha, then the container's default. The choice is
// not checked here: HDR with alpha and no name gives libx265, which validate_export_codecs then
// refuses.
std::string resolve_video_codec(const ExportConfig& c) {
  if (c.videoCodec) {
    // An empty name does not fall back to a default; it stays empty and fails validation as an
    // unknown encoder.
    if (c.videoCodec->empty()) return "";
    std::string v = lower_ascii(*c.videoCodec);
    if (is_one_of(v, {"avc", "h264", "libx264"})) return "libx264";
    if (is_one_of(v, {"hevc", "h265", "libx265"})) return "libx265";
    if (is_one_of(v, {"av1", "libaom-av1"})) return "libaom-av1";
    if (is_one_of(v, {"vp9", "libvpx-vp9"})) return "libvpx-vp9";
    if (is_one_of(v, {"prores", "prores_ks"})) return "prores_ks";
    if (is_one_of(v, {"dnxhd", "dnxhr"})) return "dnxhd";
    // Unknown names go through so that validation can refuse them, quoting the text as the
    // configuration holds it.
    return v;
  }
  if (c.hdr != HdrMode::None) return "libx265";
  if (c.alpha) return c.format == ExportFormat::Webm ? "libvpx-vp9" : "prores_ks";
  switch (c.format) {
    case ExportFormat::Mp4: return "libx264";
    case ExportFormat::Webm: return "libvpx-vp9";
    case ExportFormat::Gif: return "gif";
    case ExportFormat::M4a: return "libx264";
    case ExportFormat::Mov: return "prores_ks";
  }
  return "libx264";
}

// Answers the first problem as display text, or nothing when the configuration passes. The encoder
// is checked first, so the later rules deal only with names from the known list.
std::optional<std::string> validate_export_codecs(const ExportConfig& c) {
  const std::string codec = resolve_video_codec(c);
  if (!known_encoder(codec))
    return "videoCodec '" + shown(c.videoCodec.value_or(codec)) + "' is not an encoder the export knows (" +
           known_encoder_list() + ")";
  if (c.masterDisplay && !is_master_display_text(*c.masterDisplay))
    return "masterDisplay '" + shown(*c.masterDisplay) +
           "' is not in the G(x,y)B(x,y)R(x,y)WP(x,y)L(max,min) form with whole numbers";
  const bool hdr = c.hdr != HdrMode::None;
  // H.264 gets its own advice, so this has to come before the general HDR refusal.
  if (hdr && codec == "libx264")
    return "HDR export is not supported with H.264/AVC (nonstandard); use HEVC/H.265 (video_codec: \"hevc\")";
  if (hdr && codec != "libx264" && codec != "libx265")
    return "HDR export requires the HEVC/H.265 encoder (libx265), but codec resolved to '" + codec + "'";
  // build_ffmpeg_args looks at alpha before HDR and has no alpha pixel format for libx265, so this
  // pair would go out with none set.
  if (hdr && codec == "libx265" && c.alpha)
    return "HDR and alpha cannot be combined: no HEVC pixel format carries both BT.2020 10-bit and an alpha "
           "channel";
  if (!hdr && c.alpha && codec != "libvpx-vp9" && codec != "prores_ks")
    return "alpha export requires ProRes 4444 (video_codec: \"prores\") or VP9 (format: \"webm\"), but codec "
           "resolved to '" +
           codec + "'";
  if (c.crf && *c.crf > 63) return "crf " + std::to_string(*c.crf) + " out of range (max 63)";
  // Only an explicit zero is refused; a missing bitrate falls back to the quality preset.
  if (c.rateControl == RateControl::Bitrate && c.bitrateKbps && *c.bitrateKbps == 0)
    return "rateControl \"bitrate\" requires a non-zero bitrateKbps";
  const bool big = is_one_of(codec, {"libx265", "prores_ks", "libaom-av1", "libvpx-vp9"});
  const std::uint32_t W = big ? 7680 : 4096, H = big ? 4320 : 2304;
  // The ceiling holds in either orientation. For libx264, 2160 by 3840 is too tall for 4096 by
  // 2304 but fits it turned on its side, while 4000 by 4000 fits neither way.
  const bool fits = (c.width <= W && c.height <= H) || (c.width <= H && c.height <= W);
  if (!fits)
    return "resolution " + std::to_string(c.width) + "\u00d7" + std::to_string(c.height) + " exceeds the " + codec +
           " ceiling of " + std::to_string(W) + "\u00d7" + std::to_string(H);
  return std::nullopt;
}

std::string frame_rate_text(const FrameRate& fps) {
  // A zero on either side would give a rate of zero or a division by zero, so 30 is used.
  // Otherwise 25/2 gives "12.5" and 24/1 gives "24".
  if (fps.numerator == 0 || fps.denominator == 0) return "30";
  double r = static_cast<double>(fps.numerator) / static_cast<double>(fps.denominator);
  // Even the largest double has 309 digits before the point in fixed notation, which fits.
  char buf[400];
  // Fixed notation without a precision is the shortest text that reads back to r, never in
  // exponent form, and without a ".0" for whole numbers; it ignores the locale.
  auto res = std::to_chars(buf, buf + sizeof buf, r, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

namespace {
// The encoders given "-pix_fmt yuv420p" below when nothing else decides their format.
bool yuv420p_encoder(std::string_view codec) { return is_one_of(codec, {"libx264", "libx265", "libaom-av1"}); }
}  // namespace

// Tells the producer of frames which layout to deliver. An opaque, non-HDR MP4 with no codec named
// resolves to libx264, so 1920 by 1080 takes yuv420p while 1921 by 1080 stays RGBA.
EncoderInput encoder_input(const ExportConfig& c) {
  const bool yuv420p = !c.alpha && c.hdr == HdrMode::None && yuv420p_encoder(resolve_video_codec(c)) && even_size(c);
  return yuv420p ? EncoderInput::Yuv420p : EncoderInput::Rgba;
}

std::vector<std::string> build_ffmpeg_args(const ExportConfig& c, std::string_view output_path,
                                           std::optional<EncoderInput> input) {
  const std::string codec = resolve_video_codec(c);
  // Errors only: ffmpeg's stream descriptions and closing statistics would bury the cause.
  std::vector<std::string> a = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo"};
  // ffmpeg applies options to the next file named, so everything before "-i" describes the raw
  // input. A caller's input overrides the computed one and must match the bytes sent. The colour
  // tags are needed because raw YUV does not say which matrix or range it uses.
  if (input.value_or(encoder_input(c)) == EncoderInput::Yuv420p)
    a.insert(a.end(), {"-pix_fmt", "yuv420p", "-color_range", "tv", "-colorspace", "bt709", "-color_primaries",
                       "bt709", "-color_trc", "bt709"});
  else
    a.insert(a.end(), {"-pix_fmt", "rgba"});
  // Size and rate still belong to the input, since raw frames carry neither; from "-c:v" on, the
  // options shape the output.
  a.insert(a.end(), {"-s", std::to_string(c.width) + "x" + std::to_string(c.height), "-r", frame_rate_text(c.fps),
                     "-i", "pipe:0", "-c:v", codec});
  if (codec == "dnxhd") a.insert(a.end(), {"-profile:v", "dnxhr_hq"});
  if (codec == "libaom-av1") a.insert(a.end(), {"-cpu-used", "4"});
  // Profile 4 is ProRes 4444, which can hold alpha, and 3 is 422 HQ; the pixel formats chosen
  // below have to match.
  if (codec == "prores_ks") a.insert(a.end(), {"-profile:v", c.alpha ? "4" : "3"});

  const bool hdr = c.hdr != HdrMode::None;
  if (c.alpha) {
    if (codec == "libvpx-vp9") a.insert(a.end(), {"-pix_fmt", "yuva420p"});
    if (codec == "prores_ks") a.insert(a.end(), {"-pix_fmt", "yuva444p10le"});
  } else if (hdr) {
    a.insert(a.end(), {"-pix_fmt", "yuv420p10le"});
  } else if (yuv420p_encoder(codec)) {
    // Left to themselves these pick 4:4:4 or RGB from rgba, which most players refuse.
    if (even_size(c)) a.insert(a.end(), {"-pix_fmt", "yuv420p"});
  } else if (codec == "prores_ks") {
    a.insert(a.end(), {"-pix_fmt", "yuv422p10le"});  // what the 422 HQ profile means
  } else if (codec == "dnxhd") {
    a.insert(a.end(), {"-pix_fmt", "yuv422p"});  // dnxhr_hq does not open from rgba
  }

  if (hdr) {
    const std::string transfer = c.hdr == HdrMode::Hlg ? "arib-std-b67" : "smpte2084";
    // The colour description goes out twice: here for x265 itself and below as ffmpeg's own
    // options. Both use the same transfer, so they cannot disagree.
    std::string params = "colorprim=bt2020:transfer=" + transfer + ":colormatrix=bt2020nc";
    if (c.hdr == HdrMode::Hdr10) {
      // Only HDR10 carries mastering display and light level values; HLG goes without. Each
      // missing value gets its own default, so a configuration may set maxCll alone.
      params += ":hdr10=1:master-display=" +
                c.masterDisplay.value_or("G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,1)") +
                ":max-cll=" + std::to_string(c.maxCll.value_or(1000)) + "," +
                std::to_string(c.maxFall.value_or(400));
    }
    a.insert(a.end(), {"-color_primaries", "bt2020", "-color_trc", transfer, "-colorspace", "bt2020nc",
                       "-x265-params", params});
  }

  const std::string preset = std::to_string(preset_bitrate(c.quality));
  // Zero counts as not given: 8000 becomes "8000k", while 0 or a missing value yields nothing and
  // the caller drops the option or uses the preset.
  auto kbps = [](const std::optional<std::uint32_t>& v) -> std::optional<std::string> {
    if (v && *v != 0) return std::to_string(*v) + "k";
    return std::nullopt;
  };
  switch (c.rateControl) {
    case RateControl::Quality: a.insert(a.end(), {"-b:v", preset}); break;
    case RateControl::Bitrate:
      a.insert(a.end(), {"-b:v", kbps(c.bitrateKbps).value_or(preset)});
      if (auto m = kbps(c.maxrateKbps)) a.insert(a.end(), {"-maxrate", *m});
      if (auto b = kbps(c.bufsizeKbps)) a.insert(a.end(), {"-bufsize", *b});
      break;
    case RateControl::Crf:
      if (is_one_of(codec, {"libx264", "libx265", "libaom-av1", "libvpx-vp9"})) {
        a.insert(a.end(), {"-crf", std::to_string(c.crf.value_or(23))});
        // For these two encoders a nonzero rate would cap the quality mode; zero leaves "-crf"
        // alone in charge.
        if (codec == "libaom-av1" || codec == "libvpx-vp9") a.insert(a.end(), {"-b:v", "0"});
      } else {
        // The remaining encoders are not given "-crf"; the configured value is ignored and the
        // preset rate is used.
        a.insert(a.end(), {"-b:v", preset});
      }
      break;
  }
  // The output comes last because the options after "-i" apply to the file named next.
  a.push_back(base::utf8_lossy(output_path));
  return a;
}

// The picture is copied without encoding it again, so this pass is quick and lossless for video.
// "-shortest" ends the result with the shorter of the two streams, and with no audio codec given
// the sound is copied too.
std::vector<std::string> build_audio_mux_args(std::string_view video_path, std::string_view wav_path,
                                              std::string_view output_path,
                                              const std::optional<std::string>& audio_codec) {
  return {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", base::utf8_lossy(video_path), "-i",
          base::utf8_lossy(wav_path), "-c:v", "copy", "-c:a", audio_codec.value_or("copy"), "-shortest", base::utf8_lossy(output_path)};
}

// None means the format has no sound track; handed to build_audio_mux_args it would turn into
// "copy".
std::optional<std::string> audio_codec_for(ExportFormat f) {
  switch (f) {
    case ExportFormat::Mp4:
    case ExportFormat::M4a:
    case ExportFormat::Mov: return "aac";
    case ExportFormat::Webm: return "libopus";
    case ExportFormat::Gif: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace export_pipeline
