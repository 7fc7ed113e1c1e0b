#pragma once
// Per-record readers and writers behind the envelope, one overload per payload record, defined
// in the source file of the record's group.

#include <string_view>

#include "editor-protocol/command.h"
#include "json/json.h"

namespace editor_protocol::detail {

using json::Ctx;
using json::Node;
using json::Presence;
using json::Writer;

#define EDITOR_PROTOCOL_PAYLOAD(P)          \
  void read_params(Node n, Ctx c, P& out); \
  void write_params(Writer& w, const P& p);

EDITOR_PROTOCOL_PAYLOAD(InsertElementParams)
EDITOR_PROTOCOL_PAYLOAD(AddTextParams)
EDITOR_PROTOCOL_PAYLOAD(SplitElementsParams)
EDITOR_PROTOCOL_PAYLOAD(DeleteElementsParams)
EDITOR_PROTOCOL_PAYLOAD(DuplicateElementsParams)
EDITOR_PROTOCOL_PAYLOAD(MoveElementsParams)
EDITOR_PROTOCOL_PAYLOAD(TrimElementParams)
EDITOR_PROTOCOL_PAYLOAD(FadeElementParams)
EDITOR_PROTOCOL_PAYLOAD(ChangeSpeedParams)
EDITOR_PROTOCOL_PAYLOAD(ReverseClipParams)
EDITOR_PROTOCOL_PAYLOAD(SlipClipParams)
EDITOR_PROTOCOL_PAYLOAD(RollEditParams)
EDITOR_PROTOCOL_PAYLOAD(SetSpeedCurveParams)
EDITOR_PROTOCOL_PAYLOAD(UpdateElementsParams)
EDITOR_PROTOCOL_PAYLOAD(BatchParams)
EDITOR_PROTOCOL_PAYLOAD(AddBookmarkParams)
EDITOR_PROTOCOL_PAYLOAD(RemoveBookmarkParams)
EDITOR_PROTOCOL_PAYLOAD(RenameBookmarkParams)
EDITOR_PROTOCOL_PAYLOAD(MoveBookmarkParams)
EDITOR_PROTOCOL_PAYLOAD(ApplyEffectParams)
EDITOR_PROTOCOL_PAYLOAD(RemoveEffectParams)
EDITOR_PROTOCOL_PAYLOAD(AddKeyframeParams)
EDITOR_PROTOCOL_PAYLOAD(RemoveKeyframeParams)
EDITOR_PROTOCOL_PAYLOAD(SetElementMutedParams)
EDITOR_PROTOCOL_PAYLOAD(SetElementLoopParams)
EDITOR_PROTOCOL_PAYLOAD(FreezeFrameParams)
EDITOR_PROTOCOL_PAYLOAD(DetachAudioParams)
EDITOR_PROTOCOL_PAYLOAD(CloseGapParams)
EDITOR_PROTOCOL_PAYLOAD(SoloTrackParams)
EDITOR_PROTOCOL_PAYLOAD(LockTrackParams)
EDITOR_PROTOCOL_PAYLOAD(GroupElementsParams)
EDITOR_PROTOCOL_PAYLOAD(UngroupElementsParams)
EDITOR_PROTOCOL_PAYLOAD(AlignElementsParams)
EDITOR_PROTOCOL_PAYLOAD(AddSceneParams)
EDITOR_PROTOCOL_PAYLOAD(DeleteSceneParams)
EDITOR_PROTOCOL_PAYLOAD(RenameSceneParams)
EDITOR_PROTOCOL_PAYLOAD(SetActiveSceneParams)
EDITOR_PROTOCOL_PAYLOAD(UpdateProjectSettingsParams)

#undef EDITOR_PROTOCOL_PAYLOAD

// Fields that many records share, by member name.
template <class T>
inline constexpr json::Field<T> kTrackIdField{
    "trackId", Presence::Required,
    [](T& r, Node n, Ctx c) { r.trackId = json::read_string(n, c); }};
template <class T>
inline constexpr json::Field<T> kElementIdField{
    "elementId", Presence::Required,
    [](T& r, Node n, Ctx c) { r.elementId = json::read_string(n, c); }};

// Index fields are unsigned sizes and say so in their messages.
inline std::uint64_t read_usize(Node n, Ctx c) { return json::read_u64(n, c, "usize"); }

// Optional-member writers for Writer::omit_if_none.
inline constexpr auto kWriteI64 = [](Writer& w, std::int64_t v) { w.i64(v); };
inline constexpr auto kWriteU64 = [](Writer& w, std::uint64_t v) { w.u64(v); };
inline constexpr auto kWriteF64 = [](Writer& w, double v) { w.f64(v); };
inline constexpr auto kWriteStr = [](Writer& w, const std::string& v) { w.str(v); };
inline constexpr auto kWriteBool = [](Writer& w, bool v) { w.boolean(v); };

// The leading "trackId" and "elementId" members of the clip records.
template <class T>
void write_clip_ids(Writer& w, const T& p) {
  w.key("trackId").str(p.trackId).key("elementId").str(p.elementId);
}

// A free map as an object; left out entirely when empty ("style", "params").
inline void write_map_unless_empty(Writer& w, std::string_view key, const FreeMap& m) {
  if (m.empty()) return;
  w.key(key);
  project_model::write_free_map(w, m);
}

}  // namespace editor_protocol::detail
