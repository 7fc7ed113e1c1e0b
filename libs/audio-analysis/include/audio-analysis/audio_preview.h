#pragma once
// The block of sound under the playhead for the interface's audio preview: the one element of
// the current scene that plays at the time, its decoded audio from the element's source time on,
// at 44.1 kHz in both channels. Nothing is mixed: with no playing element, or several, the block
// is silent.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "json/value.h"
#include "project-model/project.h"

namespace audio_analysis {

inline constexpr std::uint32_t kPreviewSampleRate = 44100;
inline constexpr std::uint16_t kPreviewChannels = 2;
inline constexpr std::uint32_t kDefaultPreviewFrames = 1024;
// 8 MiB of samples, about 24 s: a block is allocated whole.
inline constexpr std::uint32_t kMaxPreviewFrames = 1048576;

struct AudioPreviewRequest {
  std::int64_t mediaTimeTicks = 0;
  std::uint64_t frameIndex = 0;
  std::uint32_t frameSamples = kDefaultPreviewFrames;  // 0 is taken as 1
};

struct AudioPreviewFrame {
  std::uint32_t sampleRate = kPreviewSampleRate;
  std::uint16_t channels = kPreviewChannels;
  std::uint32_t frameSamples = 0;
  std::uint32_t activeSources = 0;
  std::uint64_t frameIndex = 0;
  std::int64_t mediaTimeTicks = 0;
  std::vector<float> samples;  // 2 x frameSamples, interleaved left, right
};

// Mono samples of a file with their rate, from the file's start (silence before a track that
// begins late); shared so that a cache can hand out one copy.
struct PreviewAudio {
  std::shared_ptr<const std::vector<float>> samples;
  double sample_rate = 0;
};
using PreviewDecoder = std::function<json::Result<PreviewAudio>(const std::string& path)>;

using MediaPathMap = std::vector<std::pair<std::string, std::string>>;

// What the block plays, decided from the document alone.
struct PreviewSource {
  std::uint32_t active = 0;          // elements playing at the time
  std::optional<std::string> path;   // the file, when exactly one plays and its file is known
  std::int64_t sourceTicks = 0;      // the element's source time at the block's start
  double speed = 1;                  // source seconds per timeline second
};
PreviewSource plan_audio_preview(const project_model::Project& project, const MediaPathMap& media_paths,
                                 std::int64_t t);

// Fills `out` (interleaved stereo) from mono samples at `file_rate`, starting at source time
// `source_ticks` and advancing speed x file_rate / 44100 samples per frame, linearly
// interpolated; past the end the last sample repeats. Empty samples leave out untouched.
void fill_preview_block(std::span<const float> samples, double file_rate, std::int64_t source_ticks, double speed,
                        std::span<float> out);

// "frameSamples {} exceeds the limit of 1048576 frames" above the limit.
json::Result<AudioPreviewFrame> render_audio_preview_frame(const project_model::Project& project,
                                                             const MediaPathMap& media_paths,
                                                             const AudioPreviewRequest& request,
                                                             const PreviewDecoder& decode);

// The decoder of the preview: audio_decode::decode_audio through a small cache of the last few
// files, keyed by path, size and modification time and bounded in bytes.
const PreviewDecoder& cached_preview_decoder();
// Empties that cache (tests and benchmarks that time the first decode).
void clear_preview_cache();

// The raw answer: 32-byte little-endian header, then the samples as little-endian f32.
std::string preview_frame_bytes(const AudioPreviewFrame& f);

}  // namespace audio_analysis
