// Bookmark, effect and keyframe payloads.

#include "editor-protocol/bookmark_effect_keyframe.h"

#include "payload_io.h"

namespace editor_protocol::detail {
namespace {

// Add and remove share one shape.
template <class T>
constexpr json::Field<T> kTimeFields[] = {
    {"time", Presence::Required, [](T& r, Node n, Ctx c) { r.time = json::read_i64(n, c); }},
};
// The table is instantiated once per record type because each setter takes a reference to its own
// T. The name given here is therefore the only thing in this definition that separates the add
// record from the remove record.
constexpr json::Record<AddBookmarkParams> kAddBookmark{"AddBookmarkParams",
                                                         kTimeFields<AddBookmarkParams>};
constexpr json::Record<RemoveBookmarkParams> kRemoveBookmark{"RemoveBookmarkParams",
                                                               kTimeFields<RemoveBookmarkParams>};

// Entry order matters as well as the keys, since a record given as an array is filled by position.
// With time first and note second, [2000000, "Intro"] gives a bookmark time of two seconds and the
// note "Intro".
constexpr json::Field<RenameBookmarkParams> kRenameBookmarkFields[] = {
    {"time", Presence::Required,
     [](RenameBookmarkParams& r, Node n, Ctx c) { r.time = json::read_i64(n, c); }},
    {"note", Presence::Required,
     [](RenameBookmarkParams& r, Node n, Ctx c) { r.note = json::read_string(n, c); }},
};
constexpr json::Record<RenameBookmarkParams> kRenameBookmark{"RenameBookmarkParams",
                                                               kRenameBookmarkFields};

// Nothing in this table relates the two times, so equal values, or a toTime earlier than fromTime,
// still read as a valid record. Swapping the entries would silently exchange source and target in
// array input, because both have the same type.
constexpr json::Field<MoveBookmarkParams> kMoveBookmarkFields[] = {
    {"fromTime", Presence::Required,
     [](MoveBookmarkParams& r, Node n, Ctx c) { r.fromTime = json::read_i64(n, c); }},
    {"toTime", Presence::Required,
     [](MoveBookmarkParams& r, Node n, Ctx c) { r.toTime = json::read_i64(n, c); }},
};
constexpr json::Record<MoveBookmarkParams> kMoveBookmark{"MoveBookmarkParams",
                                                           kMoveBookmarkFields};

// The shared id entries come first so that the ids take the first two array places, as they do in
// the other clip records. "params" is Defaulted, so leaving it out gives the record's default map
// instead of an error, which is what lets the writer drop an empty one.
constexpr json::Field<ApplyEffectParams> kApplyEffectFields[] = {
    kTrackIdField<ApplyEffectParams>,
    kElementIdField<ApplyEffectParams>,
    {"effectType", Presence::Required,
     [](ApplyEffectParams& r, Node n, Ctx c) { r.effectType = json::read_string(n, c); }},
    {"params", Presence::Defaulted,
     [](ApplyEffectParams& r, Node n, Ctx c) { r.params = project_model::read_free_map(n, c); }},
};
constexpr json::Record<ApplyEffectParams> kApplyEffect{"ApplyEffectParams", kApplyEffectFields};

// An effect is named by its own id here, not by the effectType used when applying one.
constexpr json::Field<RemoveEffectParams> kRemoveEffectFields[] = {
    kTrackIdField<RemoveEffectParams>,
    kElementIdField<RemoveEffectParams>,
    {"effectId", Presence::Required,
     [](RemoveEffectParams& r, Node n, Ctx c) { r.effectId = json::read_string(n, c); }},
};
constexpr json::Record<RemoveEffectParams> kRemoveEffect{"RemoveEffectParams",
                                                           kRemoveEffectFields};

// Time is an integer count of ticks while value is a double, so the two need different readers. An
// object without "keyframeId" is accepted and leaves the member at none; the other five keys must
// be present.
constexpr json::Field<AddKeyframeParams> kAddKeyframeFields[] = {
    kTrackIdField<AddKeyframeParams>,
    kElementIdField<AddKeyframeParams>,
    {"propertyPath", Presence::Required,
     [](AddKeyframeParams& r, Node n, Ctx c) { r.propertyPath = json::read_string(n, c); }},
    {"time", Presence::Required,
     [](AddKeyframeParams& r, Node n, Ctx c) { r.time = json::read_i64(n, c); }},
    {"value", Presence::Required,
     [](AddKeyframeParams& r, Node n, Ctx c) { r.value = json::read_f64(n, c); }},
    {"keyframeId", Presence::Optional,
     [](AddKeyframeParams& r, Node n, Ctx c) { r.keyframeId = json::read_string(n, c); }},
};
constexpr json::Record<AddKeyframeParams> kAddKeyframe{"AddKeyframeParams", kAddKeyframeFields};

// Unlike in the add record, keyframeId is Required here, so a removal cannot be expressed by
// property path alone.
constexpr json::Field<RemoveKeyframeParams> kRemoveKeyframeFields[] = {
    kTrackIdField<RemoveKeyframeParams>,
    kElementIdField<RemoveKeyframeParams>,
    {"propertyPath", Presence::Required,
     [](RemoveKeyframeParams& r, Node n, Ctx c) { r.propertyPath = json::read_string(n, c); }},
    {"keyframeId", Presence::Required,
     [](RemoveKeyframeParams& r, Node n, Ctx c) { r.keyframeId = json::read_string(n, c); }},
};
constexpr json::Record<RemoveKeyframeParams> kRemoveKeyframe{"RemoveKeyframeParams",
                                                               kRemoveKeyframeFields};

// One body for both bookmark records that hold only a time.
template <class T>
void write_time_only(Writer& w, const T& p) {
  // Only a member called time is needed of T, which is why one body can serve two unrelated types.
  // The key must stay equal to the one in kTimeFields, or written commands could not be read back.
  w.open_object().key("time").i64(p.time).close_object();
}

}  // namespace

// The overload is picked by the type of out, which read_alternative in the envelope derives from
// the command kind. The record is assigned only after read_record has returned, so out keeps its
// former value if reading throws.
void read_params(Node n, Ctx c, AddBookmarkParams& out) {
  out = json::read_record(n, c, kAddBookmark);
}
void read_params(Node n, Ctx c, RemoveBookmarkParams& out) {
  out = json::read_record(n, c, kRemoveBookmark);
}
void read_params(Node n, Ctx c, RenameBookmarkParams& out) {
  out = json::read_record(n, c, kRenameBookmark);
}
void read_params(Node n, Ctx c, MoveBookmarkParams& out) {
  out = json::read_record(n, c, kMoveBookmark);
}
// The table handles the nested free map too, through the setter for "params", so no second pass
// over the node is needed.
void read_params(Node n, Ctx c, ApplyEffectParams& out) {
  out = json::read_record(n, c, kApplyEffect);
}
void read_params(Node n, Ctx c, RemoveEffectParams& out) {
  out = json::read_record(n, c, kRemoveEffect);
}
void read_params(Node n, Ctx c, AddKeyframeParams& out) {
  out = json::read_record(n, c, kAddKeyframe);
}
void read_params(Node n, Ctx c, RemoveKeyframeParams& out) {
  out = json::read_record(n, c, kRemoveKeyframe);
}

// Each bookmark type needs its own overload, because the envelope's writer visits the payload
// variant and calls write_params with the concrete type.
void write_params(Writer& w, const AddBookmarkParams& p) { write_time_only(w, p); }
void write_params(Writer& w, const RemoveBookmarkParams& p) { write_time_only(w, p); }

void write_params(Writer& w, const RenameBookmarkParams& p) {
  w.open_object().key("time").i64(p.time).key("note").str(p.note).close_object();
}

void write_params(Writer& w, const MoveBookmarkParams& p) {
  w.open_object().key("fromTime").i64(p.fromTime).key("toTime").i64(p.toTime).close_object();
}

// Members are written in the order of kApplyEffectFields, with the ids first.
void write_params(Writer& w, const ApplyEffectParams& p) {
  w.open_object();
  write_clip_ids(w, p);
  w.key("effectType").str(p.effectType);
  // An empty map leaves the key out altogether. That loses nothing, since the reader treats a
  // missing "params" as the default.
  write_map_unless_empty(w, "params", p.params);
  w.close_object();
}

void write_params(Writer& w, const RemoveEffectParams& p) {
  w.open_object();
  write_clip_ids(w, p);
  w.key("effectId").str(p.effectId);
  w.close_object();
}

void write_params(Writer& w, const AddKeyframeParams& p) {
  w.open_object();
  write_clip_ids(w, p);
  w.key("propertyPath").str(p.propertyPath);
  w.key("time").i64(p.time);
  // A NaN or infinity would come out as null, which the reader refuses for this required number.
  // find_non_finite reports such a value under the path "payload.value".
  w.key("value").f64(p.value);
  // None drops the key, so a reader can tell that no id was chosen; an id that is present is
  // written as it stands, even if it is an empty string.
  w.omit_if_none("keyframeId", p.keyframeId, kWriteStr);
  w.close_object();
}

void write_params(Writer& w, const RemoveKeyframeParams& p) {
  w.open_object();
  write_clip_ids(w, p);
  w.key("propertyPath").str(p.propertyPath);
  w.key("keyframeId").str(p.keyframeId);
  w.close_object();
}

}  // namespace editor_protocol::detail
