// Speed curve, mute, loop, freeze frame and detach audio payloads.

#include "editor-protocol/clip_state.h"

#include "editor-protocol/io.h"
#include "payload_io.h"

namespace editor_protocol::detail {
namespace {

// Apart from the ids every entry is Optional, so a payload with the ids alone is valid and leaves
// all four settings at none. maintainPitch thus has three states: true, false and not given.
constexpr json::Field<SetSpeedCurveParams> kSpeedCurveFields[] = {
    kTrackIdField<SetSpeedCurveParams>,
    kElementIdField<SetSpeedCurveParams>,
    {"rate", Presence::Optional,
     [](SetSpeedCurveParams& r, Node n, Ctx c) { r.rate = json::read_f64(n, c); }},
    {"speedCurve", Presence::Optional,
     [](SetSpeedCurveParams& r, Node n, Ctx c) { r.speedCurve = json::read_string(n, c); }},
    {"speedRamp", Presence::Optional,
     [](SetSpeedCurveParams& r, Node n, Ctx c) {
       // The list of points is parsed by the project model's own reader, so the points are held to
       // the same input rules as in a project.
       r.speedRamp = project_model::read_speed_ramp_points(n, c);
     }},
    {"maintainPitch", Presence::Optional,
     [](SetSpeedCurveParams& r, Node n, Ctx c) { r.maintainPitch = json::read_bool(n, c); }},
};
constexpr json::Record<SetSpeedCurveParams> kSpeedCurve{"SetSpeedCurveParams",
                                                          kSpeedCurveFields};

// The flag carries the wanted state and is required, so sending the same command twice asks for
// the same result, unlike a toggle.
constexpr json::Field<SetElementMutedParams> kMutedFields[] = {
    kTrackIdField<SetElementMutedParams>,
    kElementIdField<SetElementMutedParams>,
    {"muted", Presence::Required,
     [](SetElementMutedParams& r, Node n, Ctx c) { r.muted = json::read_bool(n, c); }},
};
constexpr json::Record<SetElementMutedParams> kMuted{"SetElementMutedParams", kMutedFields};

constexpr json::Field<SetElementLoopParams> kLoopFields[] = {
    kTrackIdField<SetElementLoopParams>,
    kElementIdField<SetElementLoopParams>,
    {"enabled", Presence::Required,
     [](SetElementLoopParams& r, Node n, Ctx c) { r.enabled = json::read_bool(n, c); }},
};
constexpr json::Record<SetElementLoopParams> kLoop{"SetElementLoopParams", kLoopFields};

// Both times are doubles in seconds, not ticks. A hold of 2.5 here corresponds to 2500000 in the
// tick fields of other records, so the units must be converted before the two are mixed.
constexpr json::Field<FreezeFrameParams> kFreezeFields[] = {
    kTrackIdField<FreezeFrameParams>,
    kElementIdField<FreezeFrameParams>,
    {"sourceTimeSeconds", Presence::Required,
     [](FreezeFrameParams& r, Node n, Ctx c) { r.sourceTimeSeconds = json::read_f64(n, c); }},
    {"holdDurationSeconds", Presence::Required,
     [](FreezeFrameParams& r, Node n, Ctx c) {
       r.holdDurationSeconds = json::read_f64(n, c);
     }},
};
constexpr json::Record<FreezeFrameParams> kFreeze{"FreezeFrameParams", kFreezeFields};

// The ids are all this command carries; its written body has the same shape as the one for
// reversing a clip.
constexpr json::Field<DetachAudioParams> kDetachFields[] = {
    kTrackIdField<DetachAudioParams>,
    kElementIdField<DetachAudioParams>,
};
constexpr json::Record<DetachAudioParams> kDetach{"DetachAudioParams", kDetachFields};

}  // namespace

void read_params(Node n, Ctx c, SetSpeedCurveParams& out) {
  out = json::read_record(n, c, kSpeedCurve);
}
void read_params(Node n, Ctx c, SetElementMutedParams& out) {
  out = json::read_record(n, c, kMuted);
}
void read_params(Node n, Ctx c, SetElementLoopParams& out) {
  out = json::read_record(n, c, kLoop);
}
void read_params(Node n, Ctx c, FreezeFrameParams& out) { out = json::read_record(n, c, kFreeze); }
void read_params(Node n, Ctx c, DetachAudioParams& out) { out = json::read_record(n, c, kDetach); }

// Only settings that are present are written, so a record read from an object keeps the difference
// between a missing setting and one set to false or zero.
void write_params(Writer& w, const SetSpeedCurveParams& p) {
  w.open_object();
  write_clip_ids(w, p);
  w.omit_if_none("rate", p.rate, kWriteF64);
  w.omit_if_none("speedCurve", p.speedCurve, kWriteStr);
  // The guard is needed because serialize_speed_ramp_points writes the key with null when there
  // are no points. Testing first leaves the key out, in line with the other optional settings.
  if (p.speedRamp) serialize_speed_ramp_points(w, "speedRamp", p.speedRamp);
  w.omit_if_none("maintainPitch", p.maintainPitch, kWriteBool);
  w.close_object();
}

void write_params(Writer& w, const SetElementMutedParams& p) {
  w.open_object();
  write_clip_ids(w, p);
  w.key("muted").boolean(p.muted);
  w.close_object();
}

void write_params(Writer& w, const SetElementLoopParams& p) {
  w.open_object();
  write_clip_ids(w, p);
  w.key("enabled").boolean(p.enabled);
  w.close_object();
}

// Both numbers are required on reading, and a non-finite one would be written as null and then
// refused, so PayloadCheck examines both.
void write_params(Writer& w, const FreezeFrameParams& p) {
  w.open_object();
  write_clip_ids(w, p);
  w.key("sourceTimeSeconds").f64(p.sourceTimeSeconds);
  w.key("holdDurationSeconds").f64(p.holdDurationSeconds);
  w.close_object();
}

void write_params(Writer& w, const DetachAudioParams& p) {
  w.open_object();
  write_clip_ids(w, p);
  w.close_object();
}

}  // namespace editor_protocol::detail

namespace editor_protocol {

// The key is written in every case, so the caller must have an object open and must decide
// beforehand whether the key should appear at all.
void serialize_speed_ramp_points(json::Writer& w, std::string_view key,
                                 const std::optional<std::vector<SpeedRampPoint>>& points) {
  w.key(key);
  // None and an empty list are kept apart: none gives null, while an empty list falls through to
  // the loop and gives [].
  if (!points) {
    w.null();
    return;
  }
  w.open_array();
  for (const SpeedRampPoint& pt : *points) {
    w.open_object().key("time").f64(pt.time).key("speed").f64(pt.speed);
    // A point without easing gets no "ease" key. With easing, its numbers go out as a plain array
    // in stored order.
    if (pt.ease) {
      w.key("ease").open_array();
      for (double x : *pt.ease) w.f64(x);
      w.close_array();
    }
    w.close_object();
  }
  w.close_array();
}

}  // namespace editor_protocol
