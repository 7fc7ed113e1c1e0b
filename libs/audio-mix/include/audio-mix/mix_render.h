#pragma once
// The executor: files probed, the plan rendered to a 48 kHz stereo 16-bit WAV.

#include <atomic>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "audio-mix/mix_blocks.h"
#include "audio-mix/mix_plan.h"

namespace audio_mix {

// Whether the file has an audio stream, its channels and its length (in process, FFmpeg's
// libraries). Error: the library's reason.
json::Result<MediaFacts> probe_media_facts(const std::string& path);

// The two roads to the same sound. In process (FFmpeg's libraries: the pieces decoded, shaped by
// the same filters, added in float) is the one taken: it starts nothing and is the faster (the
// scene benchmark says by how much). One ffmpeg run of the whole plan as a filter graph stays
// as the reference the in-process road is checked against.
enum class MixRoad { InProcess, FfmpegProgram };

// Renders the plan into `output` (overwritten; its permissions kept). Every file must exist:
// "cannot mix {elementId}: media file not found: {path}". A set cancel flag stops the run
// ("cancelled").
std::optional<std::string> render_mix(const MixPlan& plan, const std::map<std::string, MediaFacts>& facts,
                                      const std::string& output, const std::atomic<bool>* cancel = nullptr,
                                      MixRoad road = MixRoad::InProcess);

// A new empty file "{stem}-N.wav" in dir, created exclusively with mode 0600.
json::Result<std::filesystem::path> create_private_wav(const std::filesystem::path& dir, const std::string& stem);

struct SceneMix {
  std::string path;
  std::int64_t duration_ticks = 0;
};

// The whole road for one scene: its files probed, planned, rendered into `output`.
json::Result<SceneMix> mix_scene_to_file(const project_model::Project& project,
                                           const std::optional<std::string>& scene_id,
                                           const std::map<std::string, std::string>& media_paths,
                                           const std::string& output, const std::atomic<bool>* cancel = nullptr,
                                           MixRoad road = MixRoad::InProcess);

struct SceneBlockMix {
  std::vector<MixBlock> blocks;       // the whole scene's
  std::optional<std::size_t> index;   // the block mixed into the output; none when all were known
  std::int64_t duration_ticks = 0;
};

// One block of the scene, the next one not known after `from` (next_block), rendered into
// `output`; the output is left untouched when every block is known. Errors as
// mix_scene_to_file's.
json::Result<SceneBlockMix> mix_scene_block(const project_model::Project& project,
                                              const std::optional<std::string>& scene_id,
                                              const std::map<std::string, std::string>& media_paths,
                                              std::int64_t block_ticks, std::int64_t from,
                                              const std::set<std::string>& known, const std::string& output,
                                              const std::atomic<bool>* cancel = nullptr,
                                              MixRoad road = MixRoad::InProcess);

}  // namespace audio_mix
