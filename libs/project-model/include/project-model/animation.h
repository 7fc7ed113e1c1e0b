#pragma once
// Keyframe animations: property path → channel → keys with optional Bézier handles.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "project-model/rules.h"

namespace project_model {

struct CurveHandle {
  Ticks dt = 0;   // time offset from its key
  double dv = 0;  // value offset from its key
  friend bool operator==(const CurveHandle&, const CurveHandle&) = default;
};

struct ScalarAnimationKey {
  std::string id;
  Ticks time = 0;  // from the element's start
  double value = 0;
  std::string segmentToNext = "linear";  // "linear", "step", "bezier"; any text is kept
  std::string tangentMode = "flat";
  std::optional<CurveHandle> leftHandle;
  std::optional<CurveHandle> rightHandle;
  friend bool operator==(const ScalarAnimationKey&, const ScalarAnimationKey&) = default;
};

struct ScalarChannel {
  std::vector<ScalarAnimationKey> keys;  // stored order, not sorted
  friend bool operator==(const ScalarChannel&, const ScalarChannel&) = default;
};

// Channels by property path ("opacity", "transform.positionX",
// "effects.{effectId}.params.{name}", or any other path, kept as read).
struct ElementAnimations {
  std::map<std::string, ScalarChannel> channels;
  friend bool operator==(const ElementAnimations&, const ElementAnimations&) = default;
};

// Read kept (only inside elements).
CurveHandle read_curve_handle(Node n, Ctx c);
ScalarAnimationKey read_animation_key(Node n, Ctx c);
ScalarChannel read_scalar_channel(Node n, Ctx c);
ElementAnimations read_animations(Node n, Ctx c);

void write_animations(json::Writer& w, const ElementAnimations& v);

}  // namespace project_model
