#pragma once
// The scene's own sound as a WAV file: mixing it, and handing a mixed file to the page once.

#include <map>
#include <optional>
#include <string>

#include "desktop/dispatcher.h"
#include "jsonio/jsonio.h"

namespace desktop {

struct MixSceneAudioArgs {
  jsonio::Value project;
  std::optional<std::string> sceneId;
  std::map<std::string, std::string> mediaPaths;
  std::optional<std::string> outputPath;
};
MixSceneAudioArgs read_mix_scene_audio_args(jsonio::Node n, jsonio::Ctx c);

// The name stem of mixes made in the private temporary folder.
inline constexpr std::string_view kSceneMixStem = "vornelo-mix";

// {"path","durationTicks","sampleRate","channels"}; without an outputPath the file is new in the
// program's private temporary folder (0600) and whoever asked removes it.
Answer mix_scene_audio_command(CommandContext& c);
// The bytes of a mix this program made in its private folder, which is removed: the page
// plays a mix once. Any other path is refused.
Answer take_scene_audio_command(CommandContext& c);

}  // namespace desktop
