#pragma once
// The scene's own sound as a WAV file: mixing it, and handing a mixed file to the page once.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "desktop/dispatcher.h"
#include "json/json.h"

namespace desktop {

struct MixSceneAudioArgs {
  json::Value project;
  std::optional<std::string> sceneId;
  std::map<std::string, std::string> mediaPaths;
  std::optional<std::string> outputPath;
  // Given: the scene is mixed one block at a time (see the command).
  std::optional<std::int64_t> blockTicks;
  std::int64_t startTicks = 0;
  std::vector<std::string> knownKeys;
};
MixSceneAudioArgs read_mix_scene_audio_args(json::Node n, json::Ctx c);

// The name stem of mixes made in the private temporary folder.
inline constexpr std::string_view kSceneMixStem = "vornelo-mix";

// {"path","durationTicks","sampleRate","channels"}; without an outputPath the file is new in the
// program's private temporary folder (0600) and whoever asked removes it.
// With "blockTicks": the answer lists the scene's blocks ("blocks": {"startTicks",
// "durationTicks", "key"}) and mixes only the next block whose key is not among "knownKeys",
// from "startTicks" on and then from the scene's start ("blockIndex"; null, with no "path",
// when every key is known). "durationTicks" stays the scene's.
Answer mix_scene_audio_command(CommandContext& c);
// The bytes of a mix this program made in its private folder, which is removed: the page
// plays a mix once. Any other path is refused.
Answer take_scene_audio_command(CommandContext& c);

}  // namespace desktop
