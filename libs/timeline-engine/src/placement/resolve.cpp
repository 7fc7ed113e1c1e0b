/*
 * Decides where spans go on the timeline: on an existing track, or on a new one at a given index.
 * resolve_placement lays the tracks out in one flat list, derives the wanted track type from the
 * subject and runs the branch for the chosen strategy. All indices count in that flat list: with n
 * overlay tracks, main is n and audio starts at n + 1. The helpers share this numbering, so a
 * change to the order in flat_tracks affects every returned index.
 */
#include <algorithm>
#include <limits>

#include "base/overloaded.h"
#include "timeline-engine/placement.h"

namespace timeline_engine {
namespace {

// Span ends from a malformed document can lie near the 64-bit limits; an end past the limit
// is the limit, not a wrapped (undefined) value.
Ticks end_of(Ticks start, Ticks duration) {
  // A start 5 below the maximum with duration 10 ends at the maximum. Only a negative duration can
  // overflow downwards, so its sign picks the limit.
  Ticks end;
  if (__builtin_add_overflow(start, duration, &end))
    return duration > 0 ? std::numeric_limits<Ticks>::max() : std::numeric_limits<Ticks>::min();
  return end;
}

using base::Overloaded;

// Shared fallback of two strategies. If no track fits, the new one goes to index 0, or for audio
// right after main: with two overlay tracks, main is 2 and the new audio track gets 3.
std::optional<Placement> first_available(const std::vector<const PlacementTrack*>& flat,
                                         const PlacementTracks& tracks, TrackType wanted,
                                         const std::vector<PlacementTimeSpan>& spans) {
  if (auto i = first_available_track(flat, wanted, spans))
    return existing_track_placement(*flat[*i], *i, tracks, wanted, spans);
  const std::uint64_t n = tracks.overlay.size();
  return NewTrack{wanted == TrackType::Audio ? n + 1 : 0, std::nullopt, wanted};
}

}  // namespace

// The switch has no default label; an element type without a case of its own ends at the final
// return and counts as video.
TrackType wanted_track_type(const PlacementSubject& subject) {
  if (auto* t = std::get_if<TrackType>(&subject)) return *t;
  switch (std::get<ElementType>(subject)) {
    case ElementType::Video:
    case ElementType::Image:
      return TrackType::Video;
    case ElementType::Audio:
      return TrackType::Audio;
    case ElementType::Text:
      return TrackType::Text;
    case ElementType::Sticker:
    case ElementType::Graphic:
    case ElementType::HtmlCss:
      return TrackType::Graphic;
    case ElementType::Effect:
      return TrackType::Effect;
  }
  return TrackType::Video;
}

// The pointers lead into the given tracks, so the list is usable only while those vectors stay
// unchanged. It holds at least main and is never empty.
std::vector<const PlacementTrack*> flat_tracks(const PlacementTracks& tracks) {
  std::vector<const PlacementTrack*> flat;
  flat.reserve(tracks.overlay.size() + 1 + tracks.audio.size());
  for (const auto& t : tracks.overlay) flat.push_back(&t);
  flat.push_back(&tracks.main);
  for (const auto& t : tracks.audio) flat.push_back(&t);
  return flat;
}

// Ends are exclusive: an element covering 0 to 100 does not collide with a span starting at 100,
// but does with one starting at 99. Each span skips only its own excluded element. Spans are not
// compared with each other, and an empty list collides with nothing.
bool collides(const PlacementTrack& track, const std::vector<PlacementTimeSpan>& spans) {
  for (const PlacementTimeSpan& s : spans) {
    const Ticks s_end = end_of(s.startTime, s.duration);
    for (const PlacementElement& e : track.elements) {
      if (s.excludeElementId && e.id == *s.excludeElementId) continue;
      if (e.startTime < s_end && s.startTime < end_of(e.startTime, e.duration)) return true;
    }
  }
  return false;
}

// The lowest flat index wins, so overlay tracks are tried before main and main before audio. All
// spans must fit on the same track.
std::optional<std::size_t> first_available_track(const std::vector<const PlacementTrack*>& flat,
                                                 TrackType wanted,
                                                 const std::vector<PlacementTimeSpan>& spans) {
  for (std::size_t i = 0; i < flat.size(); ++i) {
    if (flat[i]->type == wanted && !collides(*flat[i], spans)) return i;
  }
  return std::nullopt;
}

// Gives null when no other element remains. On equal starts the earlier entry in the list is kept.
const PlacementElement* earliest_other_element(const PlacementTrack& track,
                                               const std::optional<std::string>& excluded) {
  const PlacementElement* best = nullptr;
  for (const PlacementElement& e : track.elements) {
    if (excluded && e.id == *excluded) continue;
    if (!best || e.startTime < best->startTime) best = &e;
  }
  return best;
}

ExistingTrack existing_track_placement(const PlacementTrack& track, std::size_t index,
                                       const PlacementTracks& tracks, TrackType wanted,
                                       const std::vector<PlacementTimeSpan>& spans) {
  // Only the first span sets the requested start and the excluded element; without spans the start
  // is 0 and no adjustment results.
  const Ticks requested = spans.empty() ? 0 : spans.front().startTime;
  static const std::optional<std::string> kNone;
  const std::optional<std::string>& excluded =
      spans.empty() ? kNone : spans.front().excludeElementId;
  Ticks start = requested;
  if (track.id == tracks.main.id) {
    // The main track has no leading gap: an element lands at 0 unless another element already
    // starts before it.
    const PlacementElement* first = earliest_other_element(tracks.main, excluded);
    // With the earliest other element at 100, a request for 40 becomes 0, while one for 150 stays
    // as it is.
    if (!(first && first->startTime < start)) start = 0;
  }
  ExistingTrack out{track.id, index, wanted, std::nullopt};
  if (start != requested) out.adjusted_start_time = start;
  return out;
}

std::optional<Placement> resolve_placement(const PlacementRequest& request) {
  const std::vector<const PlacementTrack*> flat = flat_tracks(request.tracks);
  const TrackType wanted = wanted_track_type(request.subject);
  const std::vector<PlacementTimeSpan>& spans = request.timeSpans;
  const std::uint64_t n = request.tracks.overlay.size();
  const std::uint64_t total = flat.size();  // T = n + m + 1

  return std::visit(
      Overloaded{
          [&](const FirstAvailable&) -> std::optional<Placement> {
            return first_available(flat, request.tracks, wanted, spans);
          },
          [&](const PreferIndex& p) -> std::optional<Placement> {
            // An index past the end is allowed: it never counts as the same type, and is clamped
            // to the last track further down.
            const bool exists = p.track_index < total;
            const bool same_type = exists && flat[p.track_index]->type == wanted;
            if (same_type && !p.create_new_track_only && !collides(*flat[p.track_index], spans))
              return existing_track_placement(*flat[p.track_index], p.track_index, request.tracks,
                                              wanted, spans);
            std::uint64_t d;
            if (same_type) {
              // Here 0 means above and 1 below, so this cast relies on HoverDirection using those
              // values.
              d = static_cast<std::uint64_t>(p.hover_direction);
            } else if (p.vertical_drag_direction) {
              d = *p.vertical_drag_direction == VerticalDragDirection::Up ? 0 : 1;
            } else {
              d = static_cast<std::uint64_t>(p.hover_direction);
            }
            const std::uint64_t i = std::min(p.track_index, total - 1);
            if (wanted != TrackType::Audio) {
              // A non-audio track never goes below the main track.
              const bool below = d == 1 && i + d <= n;
              // With n = 2, hovering below track 1 gives index 2, marked below. Hovering below
              // main, track 2, would give 3, so it is held at 2 and marked above.
              return NewTrack{std::min(i + d, n),
                              below ? InsertPosition::Below : InsertPosition::Above, wanted};
            }
            // Audio aimed at main or an overlay track goes to the first audio slot. Among audio
            // tracks, below track 3 gives 4 and above it gives 3.
            if (i <= n) return NewTrack{n + 1, InsertPosition::Below, wanted};
            return NewTrack{i + d, d == 0 ? InsertPosition::Above : InsertPosition::Below, wanted};
          },
          [&](const AboveSource& a) -> std::optional<Placement> {
            // The test for at least 1 comes first because subtracting from an unsigned 0 would
            // wrap. Just the one track directly above the source is tried: source 3 looks at track
            // 2.
            if (a.source_track_index >= 1 && a.source_track_index - 1 < total) {
              const std::size_t i = a.source_track_index - 1;
              if (flat[i]->type == wanted && !collides(*flat[i], spans))
                return existing_track_placement(*flat[i], i, request.tracks, wanted, spans);
            }
            return first_available(flat, request.tracks, wanted, spans);
          },
          [&](const AlwaysNew& a) -> std::optional<Placement> {
            std::uint64_t index;
            if (a.position == AlwaysNewPosition::Highest) {
              index = wanted == TrackType::Audio ? n + 1 : 0;
            } else if (wanted == TrackType::Audio) {
              // By default new audio goes after the last track, a new effect track to the very
              // top, and other types directly before main.
              index = total;
            } else if (wanted == TrackType::Effect) {
              index = 0;
            } else {
              index = n;
            }
            return NewTrack{index, std::nullopt, wanted};
          },
          [&](const Explicit& e) -> std::optional<Placement> {
            for (std::size_t i = 0; i < flat.size(); ++i) {
              // The first track with the id decides, even if a later one shares it. Collisions are
              // not examined for this strategy.
              if (flat[i]->id != e.track_id) continue;
              if (flat[i]->type != wanted) return std::nullopt;
              return existing_track_placement(*flat[i], i, request.tracks, wanted, spans);
            }
            return std::nullopt;
          },
      },
      request.strategy);
}

}  // namespace timeline_engine
