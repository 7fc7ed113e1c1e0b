#pragma once
// What the time model makes of a scene's clips, for the page to draw and show without a copy
// of it: the stretches of source each clip plays and the rate it plays at.

#include <map>
#include <optional>
#include <string>

#include "desktop/dispatcher.h"
#include "json/json.h"

namespace desktop {

struct ClipSourcePiecesArgs {
  json::Value project;
  std::optional<std::string> sceneId;  // none: the project's current scene
  // Media durations the asset list does not record (the page knows them from the waveform).
  std::map<std::string, std::int64_t> mediaDurations;
  std::uint32_t steps = 256;
};
ClipSourcePiecesArgs read_clip_source_pieces_args(json::Node n, json::Ctx c);

// clip_source_pieces(args) → {"clips": {elementId: {"rate", "pieces": [[localFrom, localTo,
// sourceFrom, sourceTo], ...]}}} for the scene's video, image and audio elements: rate, the
// constant rate the clip plays at before a curve or ramp; pieces, retime::source_pieces.
Answer clip_source_pieces_command(CommandContext& c);

}  // namespace desktop
