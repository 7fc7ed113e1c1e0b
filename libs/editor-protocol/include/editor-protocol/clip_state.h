#pragma once
// Payloads of the commands that set a state of one clip: retiming, mute, loop, a held frame and
// the separation of its audio.

#include <optional>
#include <string>
#include <vector>

#include "editor-protocol/types.h"
#include "project-model/retime.h"

namespace editor_protocol {

using project_model::SpeedRampPoint;

struct SetSpeedCurveParams {
  std::string trackId;
  std::string elementId;
  std::optional<double> rate;
  std::optional<std::string> speedCurve;  // any text; presets are checked when applied
  std::optional<std::vector<SpeedRampPoint>> speedRamp;  // an empty ramp differs from none
  std::optional<bool> maintainPitch;
  bool operator==(const SetSpeedCurveParams&) const = default;
};

struct SetElementMutedParams {
  std::string trackId;
  std::string elementId;
  bool muted = false;
  bool operator==(const SetElementMutedParams&) const = default;
};

struct SetElementLoopParams {
  std::string trackId;
  std::string elementId;
  bool enabled = false;
  bool operator==(const SetElementLoopParams&) const = default;
};

struct FreezeFrameParams {
  std::string trackId;
  std::string elementId;
  double sourceTimeSeconds = 0.0;    // in the clip's source media
  double holdDurationSeconds = 0.0;
  bool operator==(const FreezeFrameParams&) const = default;
};

struct DetachAudioParams {
  std::string trackId;
  std::string elementId;
  bool operator==(const DetachAudioParams&) const = default;
};

}  // namespace editor_protocol
