#pragma once
// Payloads of the track, scene and project-settings commands.

#include <optional>
#include <string>

#include "editor-protocol/types.h"
#include "project-model/settings.h"

namespace editor_protocol {

using project_model::Background;
using project_model::CanvasSize;
using project_model::CanvasSizeMode;
using project_model::FrameRate;

// The two records of each same-shaped pair stay distinct types: their names appear in the
// reader's messages.
struct CloseGapParams {
  std::string trackId;
  bool operator==(const CloseGapParams&) const = default;
};

struct SoloTrackParams {
  std::string trackId;
  bool operator==(const SoloTrackParams&) const = default;
};

struct LockTrackParams {
  std::string trackId;
  bool locked = false;
  bool operator==(const LockTrackParams&) const = default;
};

struct AddSceneParams {
  std::string name;
  std::optional<std::string> afterSceneId;  // none: after the last scene
  bool operator==(const AddSceneParams&) const = default;
};

struct DeleteSceneParams {
  std::string sceneId;
  bool operator==(const DeleteSceneParams&) const = default;
};

struct RenameSceneParams {
  std::string sceneId;
  std::string name;
  bool operator==(const RenameSceneParams&) const = default;
};

struct SetActiveSceneParams {
  std::string sceneId;
  bool operator==(const SetActiveSceneParams&) const = default;
};

// Each present setting replaces the project's; none leaves it unchanged.
struct UpdateProjectSettingsParams {
  std::optional<FrameRate> fps;
  std::optional<CanvasSize> canvasSize;
  std::optional<CanvasSizeMode> canvasSizeMode;
  std::optional<Background> background;
  std::optional<double> masterVolume;
  bool operator==(const UpdateProjectSettingsParams&) const = default;
};

}  // namespace editor_protocol
