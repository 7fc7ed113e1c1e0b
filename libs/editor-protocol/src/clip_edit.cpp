// Trim, fade, speed change, reverse, slip and roll payloads.

#include "editor-protocol/clip_edit.h"

#include "payload_io.h"

namespace editor_protocol::detail {
namespace {

// The position of each word is the numeric value of its FadeDirection, used in both directions:
// reading casts an index to the enum, writing casts the enum to an index. Reordering the words or
// the enumerators alone would swap the two fades.
constexpr std::string_view kFadeDirectionWords[] = {"in", "out"};

// Both trims are required, while startTime and duration may be left out. None is distinct from
// zero for these two, so an explicit startTime of 0 survives a round trip as a value.
constexpr json::Field<TrimElementParams> kTrimFields[] = {
    kTrackIdField<TrimElementParams>,
    kElementIdField<TrimElementParams>,
    {"trimStart", Presence::Required,
     [](TrimElementParams& r, Node n, Ctx c) { r.trimStart = json::read_i64(n, c); }},
    {"trimEnd", Presence::Required,
     [](TrimElementParams& r, Node n, Ctx c) { r.trimEnd = json::read_i64(n, c); }},
    {"startTime", Presence::Optional,
     [](TrimElementParams& r, Node n, Ctx c) { r.startTime = json::read_i64(n, c); }},
    {"duration", Presence::Optional,
     [](TrimElementParams& r, Node n, Ctx c) { r.duration = json::read_i64(n, c); }},
};
constexpr json::Record<TrimElementParams> kTrim{"TrimElementParams", kTrimFields};

constexpr json::Field<FadeElementParams> kFadeFields[] = {
    kTrackIdField<FadeElementParams>,
    kElementIdField<FadeElementParams>,
    {"duration", Presence::Required,
     [](FadeElementParams& r, Node n, Ctx c) { r.duration = json::read_i64(n, c); }},
    {"direction", Presence::Required,
     [](FadeElementParams& r, Node n, Ctx c) {
       // read_word gives the index of the matching word, so "out" yields 1 and becomes the
       // enumerator with value 1.
       r.direction = static_cast<FadeDirection>(json::read_word(n, c, kFadeDirectionWords));
     }},
};
constexpr json::Record<FadeElementParams> kFade{"FadeElementParams", kFadeFields};

// The speed is stored just as read; no range is applied in this table, so limits on it are not
// part of parsing.
constexpr json::Field<ChangeSpeedParams> kChangeSpeedFields[] = {
    kTrackIdField<ChangeSpeedParams>,
    kElementIdField<ChangeSpeedParams>,
    {"speed", Presence::Required,
     [](ChangeSpeedParams& r, Node n, Ctx c) { r.speed = json::read_f64(n, c); }},
};
constexpr json::Record<ChangeSpeedParams> kChangeSpeed{"ChangeSpeedParams", kChangeSpeedFields};

// The record has no fields beyond the ids, but still needs its own table because the setters are
// bound to the record type.
constexpr json::Field<ReverseClipParams> kReverseFields[] = {
    kTrackIdField<ReverseClipParams>,
    kElementIdField<ReverseClipParams>,
};
constexpr json::Record<ReverseClipParams> kReverse{"ReverseClipParams", kReverseFields};

// The offset is signed, so -500000 is a valid value and means minus half a second.
constexpr json::Field<SlipClipParams> kSlipFields[] = {
    kTrackIdField<SlipClipParams>,
    kElementIdField<SlipClipParams>,
    {"offsetTicks", Presence::Required,
     [](SlipClipParams& r, Node n, Ctx c) { r.offsetTicks = json::read_i64(n, c); }},
};
constexpr json::Record<SlipClipParams> kSlip{"SlipClipParams", kSlipFields};

// The optional id sits between required entries, so in array form it holds index 2 and offsetTicks
// index 3. An array without a second element must still fill that place, for instance with null,
// or the offset would be taken for the id.
constexpr json::Field<RollEditParams> kRollFields[] = {
    kTrackIdField<RollEditParams>,
    kElementIdField<RollEditParams>,
    {"secondElementId", Presence::Optional,
     [](RollEditParams& r, Node n, Ctx c) { r.secondElementId = json::read_string(n, c); }},
    {"offsetTicks", Presence::Required,
     [](RollEditParams& r, Node n, Ctx c) { r.offsetTicks = json::read_i64(n, c); }},
};
constexpr json::Record<RollEditParams> kRoll{"RollEditParams", kRollFields};

}  // namespace

void read_params(Node n, Ctx c, TrimElementParams& out) { out = json::read_record(n, c, kTrim); }
void read_params(Node n, Ctx c, FadeElementParams& out) { out = json::read_record(n, c, kFade); }
void read_params(Node n, Ctx c, ChangeSpeedParams& out) {
  out = json::read_record(n, c, kChangeSpeed);
}
void read_params(Node n, Ctx c, ReverseClipParams& out) {
  out = json::read_record(n, c, kReverse);
}
void read_params(Node n, Ctx c, SlipClipParams& out) { out = json::read_record(n, c, kSlip); }
void read_params(Node n, Ctx c, RollEditParams& out) { out = json::read_record(n, c, kRoll); }

// The two trims are always written, even when zero, because the reader requires them.
void write_params(Writer& w, const TrimElementParams& p) {
  w.open_object();
  write_clip_ids(w, p);
  w.key("trimStart").i64(p.trimStart).key("trimEnd").i64(p.trimEnd);
  w.omit_if_none("startTime", p.startTime, kWriteI64);
  w.omit_if_none("duration", p.duration, kWriteI64);
  w.close_object();
}

void write_params(Writer& w, const FadeElementParams& p) {
  w.open_object();
  write_clip_ids(w, p);
  w.key("duration").i64(p.duration);
  // The cast value indexes a table of two words, so direction must hold 0 or 1; the reader can
  // produce no other value.
  w.key("direction").str(kFadeDirectionWords[static_cast<std::size_t>(p.direction)]);
  w.close_object();
}

void write_params(Writer& w, const ChangeSpeedParams& p) {
  w.open_object();
  write_clip_ids(w, p);
  w.key("speed").f64(p.speed);
  w.close_object();
}

// Reverse here and detachAudio share this body: the two ids and nothing else.
void write_params(Writer& w, const ReverseClipParams& p) {
  w.open_object();
  write_clip_ids(w, p);
  w.close_object();
}

void write_params(Writer& w, const SlipClipParams& p) {
  w.open_object();
  write_clip_ids(w, p);
  w.key("offsetTicks").i64(p.offsetTicks);
  w.close_object();
}

void write_params(Writer& w, const RollEditParams& p) {
  w.open_object();
  write_clip_ids(w, p);
  // Leaving the key out is fine in the object form written here, where fields are found by name
  // and not by place.
  w.omit_if_none("secondElementId", p.secondElementId, kWriteStr);
  w.key("offsetTicks").i64(p.offsetTicks);
  w.close_object();
}

}  // namespace editor_protocol::detail
