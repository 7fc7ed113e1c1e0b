#pragma once
// Encoder decisions from the export settings: the video encoder, the settings check, and the
// argument lists of the video pass and of the audio mux pass. Pure: no process is started here.
// Every list starts with the program name "ffmpeg", which the runner replaces, then
// "-hide_banner": an error is read from the end of the messages, and the banner only buries it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export-pipeline/export_config.h"
#include "export-pipeline/frame_clock.h"

namespace export_pipeline {

// The ffmpeg encoder name: the alias of `videoCodec` (lower-cased) or the default of the
// format, HDR mode and alpha.
std::string resolve_video_codec(const ExportConfig& config);

// Whether s is exactly "G(x,y)B(x,y)R(x,y)WP(x,y)L(max,min)" with unsigned decimal numbers, the
// only mastering-display text that goes into the encoder's parameter string.
bool is_master_display_text(std::string_view s);

// None when the settings are accepted, else the first failing check's message. An encoder name
// outside the known list and a mastering-display text of another shape are refused first.
std::optional<std::string> validate_export_codecs(const ExportConfig& config);

// The "-r" value: the shortest decimal of numerator / denominator, "30" when either is 0.
std::string frame_rate_text(const FrameRate& fps);

// A path as ffmpeg must be handed it: "file:" first, so that a name such as "-y.mp4" is never an
// option and "a:b.mp4" never a protocol.
inline std::string ffmpeg_file_url(std::string_view path) { return "file:" + std::string(path); }

// What the video pass reads: the planes of 4:2:0 YUV where its stream is 8-bit 4:2:0 anyway (no
// alpha, no HDR, an encoder told "-pix_fmt yuv420p"), so that frames come converted and no
// conversion runs in the encoder; RGBA otherwise.
EncoderInput encoder_input(const ExportConfig& config);

// The video pass: raw frames on standard input (`input`, or encoder_input of the settings),
// video only, into output_path. Planar input is described as BT.709 in limited range, which the
// stream is then tagged with.
std::vector<std::string> build_ffmpeg_args(const ExportConfig& config, std::string_view output_path,
                                           std::optional<EncoderInput> input = std::nullopt);

// The mux pass: the encoded video copied beside the WAV audio; "copy" when no audio codec.
std::vector<std::string> build_audio_mux_args(std::string_view video_path, std::string_view wav_path,
                                              std::string_view output_path,
                                              const std::optional<std::string>& audio_codec);

// The mux pass's audio encoder for the format: "aac", "libopus", or none for gif.
std::optional<std::string> audio_codec_for(ExportFormat format);

// The file extension of the format ("mp4", "webm", "gif", "m4a", "mov").
inline std::string format_extension(ExportFormat format) { return to_text(format); }

}  // namespace export_pipeline
