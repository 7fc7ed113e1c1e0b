#pragma once
// Why a frame was not drawn, and whether its element will fail the same way in every later
// frame. The kind is decided where the failure arises (the renderer), so that whoever acts on it
// (the export) never has to read the wording of the text to know what to do.

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>

#include "base/result.h"

namespace compositor {

enum class FrameFailureKind : std::uint8_t {
  Passing,  // may pass with the next frame: a GPU error, a video frame that did not come
  Lasting,  // a picture that does not decode, a page refused for its time or for want of a display
};

struct FrameFailure {
  explicit FrameFailure(std::string text, FrameFailureKind kind = FrameFailureKind::Passing)
      : text(std::move(text)), kind(kind) {}
  std::string text;  // as the user reads it
  FrameFailureKind kind;
};

// In a log line or a test's message: the text and whether it lasts.
inline std::ostream& operator<<(std::ostream& os, const FrameFailure& f) {
  return os << f.text << (f.kind == FrameFailureKind::Lasting ? " (lasting)" : " (passing)");
}

// A text error (base::Error) converts to a passing failure: a failure lasts only where it is
// said to.
template <class T>
using FrameResult = base::Result<T, FrameFailure>;

}  // namespace compositor
