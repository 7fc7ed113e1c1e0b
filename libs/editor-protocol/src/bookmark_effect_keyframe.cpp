// Bookmark, effect and keyframe payloads.

#include "editor-protocol/bookmark_effect_keyframe.h"

#include "payload_io.h"

namespace editor_protocol::detail {
namespace {

// Add and remove share one shape.
template <class T>
constexpr jsonio::Field<T> kTimeFields[] = {
    {"time", Presence::Required, [](T& r, Node n, Ctx c) { r.time = jsonio::read_i64(n, c); }},
};
constexpr jsonio::Record<AddBookmarkParams> kAddBookmark{"AddBookmarkParams",
                                                         kTimeFields<AddBookmarkParams>};
constexpr jsonio::Record<RemoveBookmarkParams> kRemoveBookmark{"RemoveBookmarkParams",
                                                               kTimeFields<RemoveBookmarkParams>};

constexpr jsonio::Field<RenameBookmarkParams> kRenameBookmarkFields[] = {
    {"time", Presence::Required,
     [](RenameBookmarkParams& r, Node n, Ctx c) { r.time = jsonio::read_i64(n, c); }},
    {"note", Presence::Required,
     [](RenameBookmarkParams& r, Node n, Ctx c) { r.note = jsonio::read_string(n, c); }},
};
constexpr jsonio::Record<RenameBookmarkParams> kRenameBookmark{"RenameBookmarkParams",
                                                               kRenameBookmarkFields};

constexpr jsonio::Field<MoveBookmarkParams> kMoveBookmarkFields[] = {
    {"fromTime", Presence::Required,
     [](MoveBookmarkParams& r, Node n, Ctx c) { r.fromTime = jsonio::read_i64(n, c); }},
    {"toTime", Presence::Required,
     [](MoveBookmarkParams& r, Node n, Ctx c) { r.toTime = jsonio::read_i64(n, c); }},
};
constexpr jsonio::Record<MoveBookmarkParams> kMoveBookmark{"MoveBookmarkParams",
                                                           kMoveBookmarkFields};

constexpr jsonio::Field<ApplyEffectParams> kApplyEffectFields[] = {
    kTrackIdField<ApplyEffectParams>,
    kElementIdField<ApplyEffectParams>,
    {"effectType", Presence::Required,
     [](ApplyEffectParams& r, Node n, Ctx c) { r.effectType = jsonio::read_string(n, c); }},
    {"params", Presence::Defaulted,
     [](ApplyEffectParams& r, Node n, Ctx c) { r.params = project_model::read_free_map(n, c); }},
};
constexpr jsonio::Record<ApplyEffectParams> kApplyEffect{"ApplyEffectParams", kApplyEffectFields};

constexpr jsonio::Field<RemoveEffectParams> kRemoveEffectFields[] = {
    kTrackIdField<RemoveEffectParams>,
    kElementIdField<RemoveEffectParams>,
    {"effectId", Presence::Required,
     [](RemoveEffectParams& r, Node n, Ctx c) { r.effectId = jsonio::read_string(n, c); }},
};
constexpr jsonio::Record<RemoveEffectParams> kRemoveEffect{"RemoveEffectParams",
                                                           kRemoveEffectFields};

constexpr jsonio::Field<AddKeyframeParams> kAddKeyframeFields[] = {
    kTrackIdField<AddKeyframeParams>,
    kElementIdField<AddKeyframeParams>,
    {"propertyPath", Presence::Required,
     [](AddKeyframeParams& r, Node n, Ctx c) { r.propertyPath = jsonio::read_string(n, c); }},
    {"time", Presence::Required,
     [](AddKeyframeParams& r, Node n, Ctx c) { r.time = jsonio::read_i64(n, c); }},
    {"value", Presence::Required,
     [](AddKeyframeParams& r, Node n, Ctx c) { r.value = jsonio::read_f64(n, c); }},
    {"keyframeId", Presence::Optional,
     [](AddKeyframeParams& r, Node n, Ctx c) { r.keyframeId = jsonio::read_string(n, c); }},
};
constexpr jsonio::Record<AddKeyframeParams> kAddKeyframe{"AddKeyframeParams", kAddKeyframeFields};

constexpr jsonio::Field<RemoveKeyframeParams> kRemoveKeyframeFields[] = {
    kTrackIdField<RemoveKeyframeParams>,
    kElementIdField<RemoveKeyframeParams>,
    {"propertyPath", Presence::Required,
     [](RemoveKeyframeParams& r, Node n, Ctx c) { r.propertyPath = jsonio::read_string(n, c); }},
    {"keyframeId", Presence::Required,
     [](RemoveKeyframeParams& r, Node n, Ctx c) { r.keyframeId = jsonio::read_string(n, c); }},
};
constexpr jsonio::Record<RemoveKeyframeParams> kRemoveKeyframe{"RemoveKeyframeParams",
                                                               kRemoveKeyframeFields};

// One body for both bookmark records that hold only a time.
template <class T>
void write_time_only(Writer& w, const T& p) {
  w.open_object().key("time").i64(p.time).close_object();
}

}  // namespace

void read_params(Node n, Ctx c, AddBookmarkParams& out) {
  out = jsonio::read_record(n, c, kAddBookmark);
}
void read_params(Node n, Ctx c, RemoveBookmarkParams& out) {
  out = jsonio::read_record(n, c, kRemoveBookmark);
}
void read_params(Node n, Ctx c, RenameBookmarkParams& out) {
  out = jsonio::read_record(n, c, kRenameBookmark);
}
void read_params(Node n, Ctx c, MoveBookmarkParams& out) {
  out = jsonio::read_record(n, c, kMoveBookmark);
}
void read_params(Node n, Ctx c, ApplyEffectParams& out) {
  out = jsonio::read_record(n, c, kApplyEffect);
}
void read_params(Node n, Ctx c, RemoveEffectParams& out) {
  out = jsonio::read_record(n, c, kRemoveEffect);
}
void read_params(Node n, Ctx c, AddKeyframeParams& out) {
  out = jsonio::read_record(n, c, kAddKeyframe);
}
void read_params(Node n, Ctx c, RemoveKeyframeParams& out) {
  out = jsonio::read_record(n, c, kRemoveKeyframe);
}

void write_params(Writer& w, const AddBookmarkParams& p) { write_time_only(w, p); }
void write_params(Writer& w, const RemoveBookmarkParams& p) { write_time_only(w, p); }

void write_params(Writer& w, const RenameBookmarkParams& p) {
  w.open_object().key("time").i64(p.time).key("note").str(p.note).close_object();
}

void write_params(Writer& w, const MoveBookmarkParams& p) {
  w.open_object().key("fromTime").i64(p.fromTime).key("toTime").i64(p.toTime).close_object();
}

void write_params(Writer& w, const ApplyEffectParams& p) {
  w.open_object();
  write_clip_ids(w, p);
  w.key("effectType").str(p.effectType);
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
  w.key("value").f64(p.value);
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
