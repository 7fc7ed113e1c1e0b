/*
 * Turns the JSON arguments of a placement query into an engine request, resolves it and writes the
 * answer as JSON. Reading is driven by tables: each record lists its keys, whether they must be
 * present, and a small setter per key. That stage keeps type, direction and position names as
 * plain text. resolve_placement_request then translates those texts, moves the data into a
 * PlacementRequest and calls resolve_placement. Errors in shape therefore come from the reading
 * stage, and errors in wording from the second stage.
 */
#include <array>
#include <string_view>
#include <utility>

#include "base/overloaded.h"
#include "timeline-engine/placement_args.h"

namespace timeline_engine {
namespace {

using json::Ctx;
using json::Field;
using json::Kind;
using json::Node;
using json::Presence;
using json::Record;

// Index fields are sizes: their expected text is "usize".
std::uint64_t read_index(Node n, Ctx c) { return json::read_u64(n, c, "usize"); }

// ---------------------------------------------------------------------------------------------
// Elements and tracks.

constexpr Field<TimelineElementJson> kElementFields[] = {
    {"id", Presence::Required,
     [](TimelineElementJson& r, Node n, Ctx c) { r.id = json::read_string(n, c); }},
    {"type", Presence::Required,
     [](TimelineElementJson& r, Node n, Ctx c) { r.type = json::read_string(n, c); }},
    {"startTime", Presence::Required,
     [](TimelineElementJson& r, Node n, Ctx c) { r.startTime = json::read_i64(n, c); }},
    {"duration", Presence::Required,
     [](TimelineElementJson& r, Node n, Ctx c) { r.duration = json::read_i64(n, c); }},
};
// A record pairs a name with its field table. A new member of the struct is read only once it has
// an entry in the table.
constexpr Record<TimelineElementJson> kElementRecord{"TimelineElementJson", kElementFields};

// A plain function with this signature is what read_list takes as its item reader, so each record
// used inside a list has one.
TimelineElementJson read_element_json(Node n, Ctx c) {
  return json::read_record(n, c, kElementRecord);
}

constexpr Field<TimelineTrackJson> kTrackFields[] = {
    {"id", Presence::Required,
     [](TimelineTrackJson& r, Node n, Ctx c) { r.id = json::read_string(n, c); }},
    {"type", Presence::Required,
     [](TimelineTrackJson& r, Node n, Ctx c) { r.type = json::read_string(n, c); }},
    {"name", Presence::Required,
     [](TimelineTrackJson& r, Node n, Ctx c) { r.name = json::read_string(n, c); }},
    {"elements", Presence::Required,
     [](TimelineTrackJson& r, Node n, Ctx c) {
       // Elements are read in place as part of their track, so a fault in one element fails the
       // whole record.
       r.elements = json::read_list(n, c, read_element_json);
     }},
};
constexpr Record<TimelineTrackJson> kTrackRecord{"TimelineTrackJson", kTrackFields};

TimelineTrackJson read_track_json(Node n, Ctx c) { return json::read_record(n, c, kTrackRecord); }
// Shared by overlay and audio, which are lists; main is a single track and goes through
// read_track_json directly.
std::vector<TimelineTrackJson> read_track_list(Node n, Ctx c) {
  return json::read_list(n, c, read_track_json);
}

constexpr Field<SceneTracksJson> kSceneTracksFields[] = {
    {"overlay", Presence::Required,
     [](SceneTracksJson& r, Node n, Ctx c) { r.overlay = read_track_list(n, c); }},
    {"main", Presence::Required,
     [](SceneTracksJson& r, Node n, Ctx c) { r.main = read_track_json(n, c); }},
    {"audio", Presence::Required,
     [](SceneTracksJson& r, Node n, Ctx c) { r.audio = read_track_list(n, c); }},
};
constexpr Record<SceneTracksJson> kSceneTracksRecord{"SceneTracksJson", kSceneTracksFields};

// Spans are read straight into the engine's own type, unlike tracks and strategy. They hold no
// texts to translate, so the request later takes the list over as it is. Without excludeElementId
// no element is left out of the collision check.
constexpr Field<PlacementTimeSpan> kSpanFields[] = {
    {"startTime", Presence::Required,
     [](PlacementTimeSpan& r, Node n, Ctx c) { r.startTime = json::read_i64(n, c); }},
    {"duration", Presence::Required,
     [](PlacementTimeSpan& r, Node n, Ctx c) { r.duration = json::read_i64(n, c); }},
    {"excludeElementId", Presence::Optional,
     [](PlacementTimeSpan& r, Node n, Ctx c) { r.excludeElementId = json::read_string(n, c); }},
};
constexpr Record<PlacementTimeSpan> kSpanRecord{"PlacementTimeSpanJson", kSpanFields};

PlacementTimeSpan read_span(Node n, Ctx c) { return json::read_record(n, c, kSpanRecord); }

// ---------------------------------------------------------------------------------------------
// The strategy: tagged by "type", the variant's fields in snake case.

using S = PlacementStrategyJson;

// The position in this list is the kind number that read_strategy switches on. Reordering or
// inserting a name means changing the cases there too.
constexpr std::array<std::string_view, 5> kStrategyKinds = {
    "explicit", "firstAvailable", "preferIndex", "aboveSource", "alwaysNew"};

constexpr Field<S::Explicit> kExplicitFields[] = {
    {"track_id", Presence::Required,
     [](S::Explicit& r, Node n, Ctx c) { r.track_id = json::read_string(n, c); }},
};
constexpr Record<S::Explicit> kExplicitRecord{"variant PlacementStrategyJson::Explicit",
                                              kExplicitFields};

// The index is not compared with the number of tracks here; resolve_placement handles one past the
// end. Both directions stay text at this stage. A record without create_new_track_only keeps the
// member's initial false.
constexpr Field<S::PreferIndex> kPreferIndexFields[] = {
    {"track_index", Presence::Required,
     [](S::PreferIndex& r, Node n, Ctx c) { r.track_index = read_index(n, c); }},
    {"hover_direction", Presence::Required,
     [](S::PreferIndex& r, Node n, Ctx c) { r.hover_direction = json::read_string(n, c); }},
    {"vertical_drag_direction", Presence::Optional,
     [](S::PreferIndex& r, Node n, Ctx c) {
       r.vertical_drag_direction = json::read_string(n, c);
     }},
    {"create_new_track_only", Presence::Defaulted,
     [](S::PreferIndex& r, Node n, Ctx c) { r.create_new_track_only = json::read_bool(n, c); }},
};
constexpr Record<S::PreferIndex> kPreferIndexRecord{"variant PlacementStrategyJson::PreferIndex",
                                                    kPreferIndexFields};

constexpr Field<S::AboveSource> kAboveSourceFields[] = {
    {"source_track_index", Presence::Required,
     [](S::AboveSource& r, Node n, Ctx c) { r.source_track_index = read_index(n, c); }},
};
constexpr Record<S::AboveSource> kAboveSourceRecord{"variant PlacementStrategyJson::AboveSource",
                                                    kAboveSourceFields};

constexpr Field<S::AlwaysNew> kAlwaysNewFields[] = {
    {"position", Presence::Required,
     [](S::AlwaysNew& r, Node n, Ctx c) { r.position = json::read_string(n, c); }},
};
constexpr Record<S::AlwaysNew> kAlwaysNewRecord{"variant PlacementStrategyJson::AlwaysNew",
                                                kAlwaysNewFields};

// Finds the kind from the "type" key first, then reads the same node again with the record of that
// kind. The context and first item reported by the head are passed on to that second read.
PlacementStrategyJson read_strategy(Node n, Ctx c) {
  const json::UnionHead head = json::read_union_head(
      n, c, "type", kStrategyKinds, "internally tagged enum PlacementStrategyJson");
  PlacementStrategyJson out;
  switch (head.kind) {
    case 0:
      out.variant = json::read_record(n, head.kept, kExplicitRecord, head.first_item);
      break;
    case 1:
      out.variant = S::FirstAvailable{};  // a unit variant: the other keys are not read
      break;
    case 2:
      out.variant = json::read_record(n, head.kept, kPreferIndexRecord, head.first_item);
      break;
    case 3:
      out.variant = json::read_record(n, head.kept, kAboveSourceRecord, head.first_item);
      break;
    // Kind 4, alwaysNew, is handled by the default label. A sixth name in kStrategyKinds would
    // also end up here until it gets a case of its own.
    default:
      out.variant = json::read_record(n, head.kept, kAlwaysNewRecord, head.first_item);
      break;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Answers.

std::string_view track_type_text(TrackType t) { return project_model::to_word(t); }

using base::Overloaded;

}  // namespace

PlacementArgsJson read_placement_args(Node n, Ctx c) {
  // The subject is spread over the record's own keys, so the record is read from an object
  // only.
  if (n.kind() != Kind::Object) json::fail_type(n, c, "struct PlacementArgsJson");
  // Only five keys are acted on below; any other key is passed over without an error.
  PlacementArgsJson out;
  bool has_tracks = false, has_spans = false, has_strategy = false;
  // The subject candidates are kept as nodes and judged only after all keys have been seen, since
  // a value of the wrong kind under one key may still be made up for by the other.
  std::optional<Node> element_type, track_type;
  bool element_type_twice = false, track_type_twice = false;
  // A repeated tracks, timeSpans or strategy key is an error. The check comes before the value is
  // read, so the repeat is reported even if its value is faulty too.
  auto once = [&](bool& seen, std::string_view key, std::size_t key_end) {
    if (seen) json::fail_duplicate(c, key, key_end);
    seen = true;
  };
  // Keys in byte order: "strategy" < "timeSpans" < "tracks", and a fault inside a value ends
  // reading there, before any missing key is reported.
  n.members(c, [&](std::string_view key, Node v, std::size_t key_end) {
    if (key == "tracks") {
      once(has_tracks, key, key_end);
      out.tracks = json::read_record(v, c, kSceneTracksRecord);
    } else if (key == "timeSpans") {
      once(has_spans, key, key_end);
      out.timeSpans = json::read_list(v, c, read_span);
    } else if (key == "strategy") {
      once(has_strategy, key, key_end);
      out.strategy = read_strategy(v, c);
    } else if (key == "elementType") {
      // A repeat is only noted here, not refused. It rules out this form of the subject, and the
      // other form can still fit.
      if (element_type) element_type_twice = true;
      element_type = v;
    } else if (key == "trackType") {
      if (track_type) track_type_twice = true;
      track_type = v;
    }
  });
  // Missing keys are reported in this fixed order, ahead of any complaint about the subject. A
  // record with none of the three names "tracks".
  if (!has_tracks) json::fail_missing(n, c, "tracks");
  if (!has_spans) json::fail_missing(n, c, "timeSpans");
  if (!has_strategy) json::fail_missing(n, c, "strategy");
  // The element form first, then the track form; each fits only with one text under its key.
  if (element_type && !element_type_twice && element_type->kind() == Kind::String) {
    // With "elementType":"text" and "trackType":"video" both present, this branch wins and the
    // track type is ignored.
    out.subject = {PlacementSubjectJson::Form::ElementType, std::string(element_type->s())};
  } else if (track_type && !track_type_twice && track_type->kind() == Kind::String) {
    // Reached when the element form does not fit: "elementType":5 with "trackType":"video" gives
    // the track form holding "video".
    out.subject = {PlacementSubjectJson::Form::TrackType, std::string(track_type->s())};
  } else {
    // Covers both keys being absent, holding something other than text, or being repeated. An
    // unknown word such as "movie" passes here and is refused later.
    json::fail("data did not match any variant of untagged enum PlacementSubjectJson");
  }
  return out;
}

// Runs read_placement_args under the argument profile and hands back either the record or the
// reading error as a Result.
json::Result<PlacementArgsJson> deserialize_placement_args(Node args) {
  return json::read(args, Ctx{json::Profile::Args}, read_placement_args);
}

// The match is exact and case-sensitive, so "Video" gives no type. Callers put the rejected text
// into their own error message.
std::optional<TrackType> track_type_from_text(std::string_view text) {
  if (text == "video") return TrackType::Video;
  if (text == "text") return TrackType::Text;
  if (text == "audio") return TrackType::Audio;
  if (text == "graphic") return TrackType::Graphic;
  if (text == "effect") return TrackType::Effect;
  return std::nullopt;
}

// More words are known here than for tracks: "image" and "sticker" are element types only.
// wanted_track_type later maps each element type to the track type that holds it.
std::optional<ElementType> element_type_from_text(std::string_view text) {
  if (text == "video") return ElementType::Video;
  if (text == "image") return ElementType::Image;
  if (text == "audio") return ElementType::Audio;
  if (text == "text") return ElementType::Text;
  if (text == "sticker") return ElementType::Sticker;
  if (text == "graphic") return ElementType::Graphic;
  // The interface's own spellings; the document's "htmlcss" is not one of them.
  if (text == "htmlCss" || text == "html-css") return ElementType::HtmlCss;
  if (text == "effect") return ElementType::Effect;
  return std::nullopt;
}

// Takes the track by value and moves its strings out. The first unknown type ends the conversion
// and the partly built track is dropped. Whether the elements suit the type of their track is not
// checked here.
json::Result<PlacementTrack> placement_track_from_json(TimelineTrackJson track) {
  auto type = track_type_from_text(track.type);
  if (!type) return json::Error{"unknown track type: " + track.type};
  PlacementTrack out;
  out.id = std::move(track.id);
  out.name = std::move(track.name);
  out.type = *type;
  out.elements.reserve(track.elements.size());
  for (TimelineElementJson& e : track.elements) {
    auto kind = element_type_from_text(e.type);
    if (!kind) return json::Error{"unknown element type: " + e.type};
    // Only the id is moved; the type text stays intact because the error above needs it.
    out.elements.push_back(PlacementElement{std::move(e.id), e.startTime, e.duration, *kind});
  }
  return out;
}

// Consumes args: ids, names and spans are moved into the request. The first error found is the one
// returned, so an unknown track type hides a bad hover direction in the same query. Nothing is
// resolved until all texts have been accepted.
json::Result<Placement> resolve_placement_request(PlacementArgsJson args) {
  PlacementRequest request;
  for (TimelineTrackJson& t : args.tracks.overlay) {
    auto track = placement_track_from_json(std::move(t));
    if (!track) return json::Error{track.error()};
    request.tracks.overlay.push_back(std::move(*track));
  }
  {
    auto track = placement_track_from_json(std::move(args.tracks.main));
    if (!track) return json::Error{track.error()};
    request.tracks.main = std::move(*track);
  }
  for (TimelineTrackJson& t : args.tracks.audio) {
    auto track = placement_track_from_json(std::move(t));
    if (!track) return json::Error{track.error()};
    request.tracks.audio.push_back(std::move(*track));
  }

  // The request's subject holds either a track type or an element type. Which one is stored
  // decides whether wanted_track_type returns it directly or maps it first.
  if (args.subject.form == PlacementSubjectJson::Form::TrackType) {
    auto t = track_type_from_text(args.subject.text);
    if (!t) return json::Error{"unknown track type: " + args.subject.text};
    request.subject = *t;
  } else {
    auto e = element_type_from_text(args.subject.text);
    if (!e) return json::Error{"unknown element type: " + args.subject.text};
    request.subject = *e;
  }

  // Each visitor branch has to return a strategy, so a bad text is reported through this variable.
  // The strategy built in that case is only a filler and is dropped by the check after the visit.
  std::optional<std::string> strategy_error;
  request.strategy = std::visit(
      Overloaded{
          [](S::Explicit& e) -> PlacementStrategy { return Explicit{std::move(e.track_id)}; },
          [](S::FirstAvailable&) -> PlacementStrategy { return FirstAvailable{}; },
          [&](S::PreferIndex& p) -> PlacementStrategy {
            PreferIndex out;
            out.track_index = p.track_index;
            out.create_new_track_only = p.create_new_track_only;
            // Unlike the drag direction, the hover direction must be one of the two words, even
            // when the resolver would end up using the drag direction instead.
            if (p.hover_direction == "above") {
              out.hover_direction = HoverDirection::Above;
            } else if (p.hover_direction == "below") {
              out.hover_direction = HoverDirection::Below;
            } else {
              strategy_error = "invalid hover direction: " + p.hover_direction;
            }
            // The drag direction is only a hint: any other text counts as none.
            if (p.vertical_drag_direction == "up") {
              out.vertical_drag_direction = VerticalDragDirection::Up;
            } else if (p.vertical_drag_direction == "down") {
              out.vertical_drag_direction = VerticalDragDirection::Down;
            }
            return out;
          },
          [](S::AboveSource& a) -> PlacementStrategy { return AboveSource{a.source_track_index}; },
          [&](S::AlwaysNew& a) -> PlacementStrategy {
            if (a.position == "highest") return AlwaysNew{AlwaysNewPosition::Highest};
            if (a.position == "default") return AlwaysNew{AlwaysNewPosition::Default};
            strategy_error = "invalid always-new position: " + a.position;
            return AlwaysNew{};
          },
      },
      args.strategy.variant);
  // Must come before the request is resolved, otherwise the filler strategy would be used as if it
  // had been asked for.
  if (strategy_error) return json::Error{*strategy_error};

  request.timeSpans = std::move(args.timeSpans);

  auto placement = resolve_placement(request);
  // Only the explicit strategy can end here, when no track has the given id or the first one that
  // does has another type. The other strategies fall back to a new track.
  if (!placement) return json::Error{"no compatible placement"};
  return std::move(*placement);
}

// The two forms treat an unset value differently. A new track always carries insert_position, as
// null when there is none, while an existing track leaves out adjusted_start_time unless the start
// has to change. Keys appear in the order of the calls.
void write_placement_result(json::Writer& w, const Placement& placement) {
  std::visit(Overloaded{
                 [&](const NewTrack& t) {
                   w.open_object();
                   w.key("kind").str("newTrack");
                   w.key("insert_index").u64(t.insert_index);
                   w.key("insert_position");
                   if (!t.insert_position) {
                     w.null();
                   } else {
                     w.str(*t.insert_position == InsertPosition::Above ? "above" : "below");
                   }
                   w.key("track_type").str(track_type_text(t.track_type));
                   w.close_object();
                 },
                 [&](const ExistingTrack& t) {
                   w.open_object();
                   w.key("kind").str("existingTrack");
                   w.key("track_id").str(t.track_id);
                   w.key("track_index").u64(t.track_index);
                   w.key("track_type").str(track_type_text(t.track_type));
                   if (t.adjusted_start_time)
                     w.key("adjusted_start_time").i64(*t.adjusted_start_time);
                   w.close_object();
                 },
             },
             placement);
}

// The writer appends to the local string, so the text is complete once write_placement_result
// returns.
std::string placement_result_text(const Placement& placement) {
  std::string out;
  json::Writer w(out);
  write_placement_result(w, placement);
  return out;
}

}  // namespace timeline_engine
