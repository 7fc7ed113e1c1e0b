#pragma once
// What the failed frames of an export decide, taken in frame order: how many fell back to the
// solid colour, the reason the export gives when it ends with fallbacks, and the first failure
// every later frame of its element would share, at which the export stops. Decided from each
// failure's kind alone, never from its wording.

#include <cstdint>
#include <optional>
#include <string>

#include "compositor-records/frame_failure.h"

namespace export_pipeline {

struct FrameFailures {
  std::uint64_t fallbacks = 0;
  std::string first;                // the first failure's text
  std::optional<std::string> stop;  // the first lasting failure's text: the export ends there

  // One frame's outcome: none when it rendered.
  void note(const std::optional<compositor::FrameFailure>& failure) {
    if (!failure) return;
    if (fallbacks++ == 0) first = failure->text;
    if (failure->kind == compositor::FrameFailureKind::Lasting && !stop) stop = failure->text;
  }
};

}  // namespace export_pipeline
