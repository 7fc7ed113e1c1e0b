#pragma once
// The editor command: one kind and the payload record of that kind. A batch owns further
// commands, nested to any depth the reader allows.

#include <cstddef>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "editor-protocol/bookmark_effect_keyframe.h"
#include "editor-protocol/clip_edit.h"
#include "editor-protocol/clip_state.h"
#include "editor-protocol/insertion.h"
#include "editor-protocol/kinds.h"
#include "editor-protocol/move_update.h"
#include "editor-protocol/multi_element.h"
#include "editor-protocol/track_scene_settings.h"

namespace editor_protocol {

struct EditorCommand;

struct BatchParams {
  std::vector<EditorCommand> commands;  // run in order by the applying side; may be empty
  friend bool operator==(const BatchParams& a, const BatchParams& b);
};

// Alternatives in kind-index order, so that payload.index() is the kind's index.
using Payload = std::variant<
    InsertElementParams, AddTextParams, SplitElementsParams, DeleteElementsParams,
    DuplicateElementsParams, MoveElementsParams, TrimElementParams, FadeElementParams,
    ChangeSpeedParams, ReverseClipParams, SlipClipParams, RollEditParams, SetSpeedCurveParams,
    UpdateElementsParams, BatchParams, AddBookmarkParams, RemoveBookmarkParams,
    RenameBookmarkParams, MoveBookmarkParams, ApplyEffectParams, RemoveEffectParams,
    AddKeyframeParams, RemoveKeyframeParams, SetElementMutedParams, SetElementLoopParams,
    FreezeFrameParams, DetachAudioParams, CloseGapParams, SoloTrackParams, LockTrackParams,
    GroupElementsParams, UngroupElementsParams, AlignElementsParams, AddSceneParams,
    DeleteSceneParams, RenameSceneParams, SetActiveSceneParams, UpdateProjectSettingsParams>;

static_assert(std::variant_size_v<Payload> == kCommandKindCount);

// The kind's index of a payload record type.
template <class P, class V = Payload>
struct payload_index;
template <class P, class... Ts>
struct payload_index<P, std::variant<Ts...>> {
  static constexpr std::size_t value = [] {
    std::size_t i = 0;
    ((std::is_same_v<P, Ts> ? false : (++i, true)) && ...);
    return i;
  }();
  static_assert(value < sizeof...(Ts), "not a payload record");
};

template <class P>
inline constexpr CommandKind kind_of = static_cast<CommandKind>(payload_index<P>::value);

// kind always equals payload.index(): the reader builds commands that way, and make_command
// does for code that builds them. The writer takes the kind from the payload.
struct EditorCommand {
  CommandKind kind{};
  Payload payload;
  bool operator==(const EditorCommand&) const = default;
};

inline bool operator==(const BatchParams& a, const BatchParams& b) {
  return a.commands == b.commands;
}

template <class P>
EditorCommand make_command(P payload) {
  using T = std::remove_cvref_t<P>;
  return EditorCommand{kind_of<T>, Payload(std::in_place_type<T>, std::move(payload))};
}

}  // namespace editor_protocol
