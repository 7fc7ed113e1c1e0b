#pragma once
// The 38 editor command kinds. The index of a kind is its position in this table: the reader's
// and the writer's per-kind dispatch, the unknown-kind message and the integer form of a kind all
// use it, and EditorCommand::Payload lists its alternatives in the same order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace editor_protocol {

enum class CommandKind : std::uint8_t {
  InsertElement,          // 0
  AddText,                // 1
  SplitElements,          // 2
  DeleteElements,         // 3
  DuplicateElements,      // 4
  MoveElements,           // 5
  TrimElement,            // 6
  FadeElement,            // 7
  ChangeSpeed,            // 8
  ReverseClip,            // 9
  SlipClip,               // 10
  RollEdit,               // 11
  SetSpeedCurve,          // 12
  UpdateElements,         // 13
  Batch,                  // 14
  AddBookmark,            // 15
  RemoveBookmark,         // 16
  RenameBookmark,         // 17
  MoveBookmark,           // 18
  ApplyEffect,            // 19
  RemoveEffect,           // 20
  AddKeyframe,            // 21
  RemoveKeyframe,         // 22
  SetElementMuted,        // 23
  SetElementLoop,         // 24
  FreezeFrame,            // 25
  DetachAudio,            // 26
  CloseGap,               // 27
  SoloTrack,              // 28
  LockTrack,              // 29
  GroupElements,          // 30
  UngroupElements,        // 31
  AlignElements,          // 32
  AddScene,               // 33
  DeleteScene,            // 34
  RenameScene,            // 35
  SetActiveScene,         // 36
  UpdateProjectSettings,  // 37
};

inline constexpr std::size_t kCommandKindCount = 38;

// The "type" text of every kind, by index.
inline constexpr std::array<std::string_view, kCommandKindCount> kCommandKindTexts = {
    "insertElement",   "addText",          "splitElements",  "deleteElements",
    "duplicateElements", "moveElements",   "trimElement",    "fadeElement",
    "changeSpeed",     "reverseClip",      "slipClip",       "rollEdit",
    "setSpeedCurve",   "updateElements",   "batch",          "addBookmark",
    "removeBookmark",  "renameBookmark",   "moveBookmark",   "applyEffect",
    "removeEffect",    "addKeyframe",      "removeKeyframe", "setElementMuted",
    "setElementLoop",  "freezeFrame",      "detachAudio",    "closeGap",
    "soloTrack",       "lockTrack",        "groupElements",  "ungroupElements",
    "alignElements",   "addScene",         "deleteScene",    "renameScene",
    "setActiveScene",  "updateProjectSettings",
};

constexpr std::string_view kind_text(CommandKind k) {
  return kCommandKindTexts[static_cast<std::size_t>(k)];
}

}  // namespace editor_protocol
