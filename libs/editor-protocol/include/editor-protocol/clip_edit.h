#pragma once
// Payloads of the commands that change one clip in time or playback: trim, fade, speed change,
// reverse, slip and roll.

#include <cstdint>
#include <optional>
#include <string>

#include "editor-protocol/types.h"

namespace editor_protocol {

struct TrimElementParams {
  std::string trackId;
  std::string elementId;
  Ticks trimStart = 0;
  Ticks trimEnd = 0;
  std::optional<Ticks> startTime;
  std::optional<Ticks> duration;
  bool operator==(const TrimElementParams&) const = default;
};

enum class FadeDirection : std::uint8_t { In, Out };

struct FadeElementParams {
  std::string trackId;
  std::string elementId;
  Ticks duration = 0;
  FadeDirection direction = FadeDirection::In;
  bool operator==(const FadeElementParams&) const = default;
};

struct ChangeSpeedParams {
  std::string trackId;
  std::string elementId;
  double speed = 0.0;  // any number reads; limiting it is the applying side's concern
  bool operator==(const ChangeSpeedParams&) const = default;
};

struct ReverseClipParams {
  std::string trackId;
  std::string elementId;
  bool operator==(const ReverseClipParams&) const = default;
};

struct SlipClipParams {
  std::string trackId;
  std::string elementId;
  Ticks offsetTicks = 0;
  bool operator==(const SlipClipParams&) const = default;
};

struct RollEditParams {
  std::string trackId;
  std::string elementId;
  std::optional<std::string> secondElementId;
  Ticks offsetTicks = 0;
  bool operator==(const RollEditParams&) const = default;
};

}  // namespace editor_protocol
