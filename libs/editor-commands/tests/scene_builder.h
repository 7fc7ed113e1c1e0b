/*
 * Builds timeline elements, tracks and whole scenes in memory, supplies predictable ids and time
 * for the handlers, and turns results into short strings that tests can compare. The element and
 * track templates do the shared work, and the named helpers pick the concrete kind. A typical test
 * creates an Env, passes a scene and env.ctx to a handler, then checks the Outcome with
 * selection() and the changed tracks with layout(), find() or as_json().
 */
#pragma once
// Small builders for the timeline editing tests: elements and tracks of every kind, predictable
// ids, and compact views of results.

#include <chrono>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "editor-commands/handlers.h"
#include "json/json.h"
#include "project-model/scene.h"

namespace scene_builder {

namespace pm = project_model;
using editor_commands::Outcome;

// The ends of the tick range, where times saturate.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
// Its magnitude is one larger than that of kMax, so negating it overflows.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// "id-1", "id-2", ...
class SeqIds final : public editor_commands::IdSource {
 public:
  // Increments before use, so the first id is "id-1" and n_ always equals the number of ids handed
  // out.
  std::string new_id() override { return "id-" + std::to_string(++n_); }
  // Lets a test check how many ids an operation consumed, including that it took none.
  int drawn() const { return n_; }

 private:
  int n_ = 0;
};

// Time stands still at the clock's epoch, so timestamps written by a handler are the same on every
// run.
class FixedClock final : public editor_commands::Clock {
 public:
  std::chrono::system_clock::time_point now() override {
    return std::chrono::system_clock::time_point{};
  }
};

// Holds all a handler needs besides its data. ctx is initialised from ids and clock, so both must
// stay declared above it: members are constructed in declaration order.
struct Env {
  SeqIds ids;
  FixedClock clock;
  editor_commands::HandlerContext ctx{ids, clock};
};

// K has to offer id, name, startTime and duration. The name repeats the id, and all other fields
// keep the defaults of a value-initialised K.
template <class K>
pm::TimelineElement element(const std::string& id, std::int64_t start, std::int64_t duration) {
  K k{};
  k.id = id;
  k.name = id;
  k.startTime = start;
  k.duration = duration;
  return pm::TimelineElement{std::move(k)};
}

inline pm::TimelineElement video(const std::string& id, std::int64_t start, std::int64_t dur,
                                 std::int64_t trim_start = 0, std::int64_t trim_end = 0) {
  // std::get throws if the variant holds another kind, so the type asked for here must match the
  // one given to element().
  auto e = element<pm::VideoElement>(id, start, dur);
  std::get<pm::VideoElement>(e.kind).trimStart = trim_start;
  std::get<pm::VideoElement>(e.kind).trimEnd = trim_end;
  return e;
}
inline pm::TimelineElement image(const std::string& id, std::int64_t start, std::int64_t dur) {
  return element<pm::ImageElement>(id, start, dur);
}
inline pm::TimelineElement audio(const std::string& id, std::int64_t start, std::int64_t dur,
                                 std::int64_t trim_start = 0, std::int64_t trim_end = 0) {
  auto e = element<pm::AudioElement>(id, start, dur);
  std::get<pm::AudioElement>(e.kind).trimStart = trim_start;
  std::get<pm::AudioElement>(e.kind).trimEnd = trim_end;
  return e;
}
inline pm::TimelineElement text(const std::string& id, std::int64_t start, std::int64_t dur) {
  return element<pm::TextElement>(id, start, dur);
}
inline pm::TimelineElement sticker(const std::string& id, std::int64_t start, std::int64_t dur) {
  return element<pm::StickerElement>(id, start, dur);
}
inline pm::TimelineElement graphic(const std::string& id, std::int64_t start, std::int64_t dur) {
  return element<pm::GraphicElement>(id, start, dur);
}
inline pm::TimelineElement html(const std::string& id, std::int64_t start, std::int64_t dur) {
  return element<pm::HtmlCssElement>(id, start, dur);
}
inline pm::TimelineElement effect(const std::string& id, std::int64_t start, std::int64_t dur) {
  return element<pm::EffectElement>(id, start, dur);
}

// Elements are stored in the order given, with no sorting or overlap check, so a test can set up
// any arrangement.
template <class K>
pm::Track track(const std::string& id, std::vector<pm::TimelineElement> elements = {}) {
  K k{};
  k.id = id;
  k.name = id;
  k.elements = std::move(elements);
  return pm::Track{std::move(k)};
}
inline pm::Track video_track(const std::string& id, std::vector<pm::TimelineElement> e = {}) {
  return track<pm::VideoTrack>(id, std::move(e));
}
inline pm::Track text_track(const std::string& id, std::vector<pm::TimelineElement> e = {}) {
  return track<pm::TextTrack>(id, std::move(e));
}
inline pm::Track audio_track(const std::string& id, std::vector<pm::TimelineElement> e = {}) {
  return track<pm::AudioTrack>(id, std::move(e));
}
inline pm::Track graphic_track(const std::string& id, std::vector<pm::TimelineElement> e = {}) {
  return track<pm::GraphicTrack>(id, std::move(e));
}
inline pm::Track effect_track(const std::string& id, std::vector<pm::TimelineElement> e = {}) {
  return track<pm::EffectTrack>(id, std::move(e));
}

// Fills overlay, main and audio only; whatever else SceneTracks has stays at its default, and a
// test that needs it must set it on the result.
inline pm::SceneTracks scene(std::vector<pm::Track> overlay, pm::Track main,
                             std::vector<pm::Track> audio = {}) {
  pm::SceneTracks t;
  t.overlay = std::move(overlay);
  t.main = std::move(main);
  t.audio = std::move(audio);
  return t;
}

// The writer appends to out, so out must exist before it and is returned once the element is
// written. The overloads for tracks and scenes work the same way.
inline std::string as_json(const pm::TimelineElement& e) {
  std::string out;
  json::Writer w(out);
  pm::write_element(w, e);
  return out;
}
inline std::string as_json(const pm::Track& t) {
  std::string out;
  json::Writer w(out);
  pm::write_track(w, t);
  return out;
}
inline std::string as_json(const pm::SceneTracks& t) {
  std::string out;
  json::Writer w(out);
  pm::write_scene_tracks(w, t);
  return out;
}

// "type:id@start+duration" for each element of the track, in order.
inline std::string layout(const pm::Track& t) {
  // Two clips give, for example, "video:a@0+500 video:b@500+200", which makes order, start and
  // length visible in one comparison.
  std::string s;
  for (const auto& e : t.elements()) {
    if (!s.empty()) s += " ";
    s += std::string(pm::to_word(e.type())) + ":" + e.id() + "@" + std::to_string(e.startTime()) +
         "+" + std::to_string(e.duration());
  }
  return s;
}

// "track/element" for each selected element, space separated; "none" without a selection, or
// the error text prefixed "error: ".
inline std::string selection(const Outcome& o) {
  // The order of checks matters: a created scene id hides any selection. A selection that is
  // present but empty prints "[]", which differs from "none".
  if (!o) return "error: " + o.error();
  if (o->createdSceneId) return "created " + *o->createdSceneId;
  if (!o->selection) return "none";
  std::string s = "[";
  for (const auto& r : o->selection->selectedElements) {
    // The string starts as "[", so a size above 1 means an entry has already been written and a
    // separator is due.
    if (s.size() > 1) s += " ";
    s += r.trackId + "/" + r.elementId;
  }
  return s + "]";
}

// Returns a reference into the track, valid only while the track lives and its elements are not
// moved; do not call it on a temporary. With duplicate ids the first one wins, and a missing id
// throws, which fails the test.
inline const pm::TimelineElement& find(const pm::Track& t, const std::string& id) {
  for (const auto& e : t.elements()) {
    if (e.id() == id) return e;
  }
  throw std::runtime_error("no element " + id);
}

}  // namespace scene_builder
