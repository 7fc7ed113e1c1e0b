// Track, scene and project-settings payloads.

#include "editor-protocol/track_scene_settings.h"

#include "payload_io.h"

namespace editor_protocol::detail {
namespace {

// Reads and writes the payloads for tracks, scenes and project settings. Records that hold nothing
// but a track id or a scene id share a table template and a writer template; the others have their
// own table and write their keys by hand. Settings values are parsed by the project model's
// readers, but the frame rate, canvas size and background are written by local helpers that fix
// the key order. In the settings writer a member that is not set leaves no key behind, so the
// output holds just the settings that were given.
template <class T>
constexpr json::Field<T> kTrackOnlyFields[] = {kTrackIdField<T>};
// The shared table is a template because a field's lambda takes its own record type by reference.
// CloseGapParams and SoloTrackParams therefore get separate arrays with the same single key.
constexpr json::Record<CloseGapParams> kCloseGap{"CloseGapParams",
                                                   kTrackOnlyFields<CloseGapParams>};
constexpr json::Record<SoloTrackParams> kSoloTrack{"SoloTrackParams",
                                                     kTrackOnlyFields<SoloTrackParams>};

constexpr json::Field<LockTrackParams> kLockTrackFields[] = {
    kTrackIdField<LockTrackParams>,
    {"locked", Presence::Required,
     [](LockTrackParams& r, Node n, Ctx c) { r.locked = json::read_bool(n, c); }},
};
constexpr json::Record<LockTrackParams> kLockTrack{"LockTrackParams", kLockTrackFields};

constexpr json::Field<AddSceneParams> kAddSceneFields[] = {
    {"name", Presence::Required,
     [](AddSceneParams& r, Node n, Ctx c) { r.name = json::read_string(n, c); }},
    {"afterSceneId", Presence::Optional,
     [](AddSceneParams& r, Node n, Ctx c) { r.afterSceneId = json::read_string(n, c); }},
};
constexpr json::Record<AddSceneParams> kAddScene{"AddSceneParams", kAddSceneFields};

template <class T>
constexpr json::Field<T> kSceneOnlyFields[] = {
    {"sceneId", Presence::Required,
     [](T& r, Node n, Ctx c) { r.sceneId = json::read_string(n, c); }},
};
constexpr json::Record<DeleteSceneParams> kDeleteScene{"DeleteSceneParams",
                                                         kSceneOnlyFields<DeleteSceneParams>};
constexpr json::Record<SetActiveSceneParams> kSetActiveScene{
    "SetActiveSceneParams", kSceneOnlyFields<SetActiveSceneParams>};

// The "sceneId" entry is repeated here because kSceneOnlyFields is a complete array, not a single
// field that can be placed in another table as kTrackIdField can.
constexpr json::Field<RenameSceneParams> kRenameSceneFields[] = {
    {"sceneId", Presence::Required,
     [](RenameSceneParams& r, Node n, Ctx c) { r.sceneId = json::read_string(n, c); }},
    {"name", Presence::Required,
     [](RenameSceneParams& r, Node n, Ctx c) { r.name = json::read_string(n, c); }},
};
constexpr json::Record<RenameSceneParams> kRenameScene{"RenameSceneParams", kRenameSceneFields};

// The settings records are the project model's, read with its readers.
constexpr json::Field<UpdateProjectSettingsParams> kSettingsFields[] = {
    {"fps", Presence::Optional,
     [](UpdateProjectSettingsParams& r, Node n, Ctx c) {
       // Only the parsing is left to the project model. The matching output comes from
       // write_frame_rate below, so a change to the frame rate's members touches both places.
       r.fps = project_model::read_frame_rate(n, c);
     }},
    {"canvasSize", Presence::Optional,
     [](UpdateProjectSettingsParams& r, Node n, Ctx c) {
       r.canvasSize = project_model::read_canvas_size(n, c);
     }},
    {"canvasSizeMode", Presence::Optional,
     [](UpdateProjectSettingsParams& r, Node n, Ctx c) {
       r.canvasSizeMode = project_model::read_canvas_size_mode(n, c);
     }},
    {"background", Presence::Optional,
     [](UpdateProjectSettingsParams& r, Node n, Ctx c) {
       r.background = project_model::read_background(n, c);
     }},
    {"masterVolume", Presence::ObjectOnly,
     [](UpdateProjectSettingsParams& r, Node n, Ctx c) { r.masterVolume = json::read_f64(n, c); }},
};
constexpr json::Record<UpdateProjectSettingsParams> kSettings{"UpdateProjectSettingsParams",
                                                                kSettingsFields};

template <class T>
void write_track_only(Writer& w, const T& p) {
  w.open_object().key("trackId").str(p.trackId).close_object();
}
template <class T>
void write_scene_only(Writer& w, const T& p) {
  w.open_object().key("sceneId").str(p.sceneId).close_object();
}

// The protocol writes the settings values in declaration order, not the model's byte order.
void write_frame_rate(Writer& w, const FrameRate& v) {
  // Writes the value without a key, the shape omit_if_none expects of its writer argument.
  // write_canvas_size and write_background follow the same rule.
  w.open_object().key("numerator").u64(v.numerator).key("denominator").u64(v.denominator);
  w.close_object();
}
void write_canvas_size(Writer& w, const CanvasSize& v) {
  w.open_object().key("width").u64(v.width).key("height").u64(v.height).close_object();
}
void write_background(Writer& w, const Background& v) {
  w.open_object().key("type").str(project_model::to_word(v.type()));
  // The else branch takes it that whatever is not a color is a blur. With a further alternative in
  // the variant, std::get would throw std::bad_variant_access there, after the object has been
  // opened and its "type" written, so a new kind needs its own branch.
  if (const auto* color = std::get_if<project_model::BackgroundColor>(&v.kind)) {
    w.key("color").str(color->color);
  } else {
    w.key("blurIntensity").f64(std::get<project_model::BackgroundBlur>(v.kind).blurIntensity);
  }
  w.close_object();
}

}  // namespace

void read_params(Node n, Ctx c, CloseGapParams& out) { out = json::read_record(n, c, kCloseGap); }
void read_params(Node n, Ctx c, SoloTrackParams& out) { out = json::read_record(n, c, kSoloTrack); }
void read_params(Node n, Ctx c, LockTrackParams& out) { out = json::read_record(n, c, kLockTrack); }
void read_params(Node n, Ctx c, AddSceneParams& out) { out = json::read_record(n, c, kAddScene); }
void read_params(Node n, Ctx c, DeleteSceneParams& out) {
  out = json::read_record(n, c, kDeleteScene);
}
void read_params(Node n, Ctx c, RenameSceneParams& out) {
  out = json::read_record(n, c, kRenameScene);
}
void read_params(Node n, Ctx c, SetActiveSceneParams& out) {
  out = json::read_record(n, c, kSetActiveScene);
}
void read_params(Node n, Ctx c, UpdateProjectSettingsParams& out) {
  out = json::read_record(n, c, kSettings);
}

void write_params(Writer& w, const CloseGapParams& p) { write_track_only(w, p); }
void write_params(Writer& w, const SoloTrackParams& p) { write_track_only(w, p); }

void write_params(Writer& w, const LockTrackParams& p) {
  // The flag is written for false as well as true, since the reader requires "locked".
  w.open_object().key("trackId").str(p.trackId).key("locked").boolean(p.locked).close_object();
}

void write_params(Writer& w, const AddSceneParams& p) {
  w.open_object().key("name").str(p.name);
  // Without a scene to follow, the key is left out instead of being written as null.
  w.omit_if_none("afterSceneId", p.afterSceneId, kWriteStr);
  w.close_object();
}

void write_params(Writer& w, const DeleteSceneParams& p) { write_scene_only(w, p); }
void write_params(Writer& w, const SetActiveSceneParams& p) { write_scene_only(w, p); }

void write_params(Writer& w, const RenameSceneParams& p) {
  w.open_object().key("sceneId").str(p.sceneId).key("name").str(p.name).close_object();
}

void write_params(Writer& w, const UpdateProjectSettingsParams& p) {
  // With no setting present the result is an empty object. A reader of the output can thus tell an
  // untouched setting from one that was given.
  w.open_object();
  // omit_if_none writes the key and then hands the contained value to the helper, so the helper
  // runs only when a value exists.
  w.omit_if_none("fps", p.fps, write_frame_rate);
  w.omit_if_none("canvasSize", p.canvasSize, write_canvas_size);
  // Tested by hand because the mode goes out as a word from to_word and has no value writer to
  // pass to omit_if_none.
  if (p.canvasSizeMode) w.key("canvasSizeMode").str(project_model::to_word(*p.canvasSizeMode));
  w.omit_if_none("background", p.background, write_background);
  // A volume of 0 counts as present and is written; only an unset one is dropped.
  w.omit_if_none("masterVolume", p.masterVolume, kWriteF64);
  w.close_object();
}

}  // namespace editor_protocol::detail
