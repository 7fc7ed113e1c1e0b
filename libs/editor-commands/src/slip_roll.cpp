// slipClip (which part of the source plays, without moving the clip) and rollEdit (move the cut
// between a clip and the next one, keeping their total length).

#include <algorithm>
#include <cmath>
#include <string>

#include "editor-commands/element_ops.h"
#include "editor-commands/handlers.h"
#include "editor-commands/ticks.h"
#include "editor-commands/timing.h"

namespace editor_commands {

namespace {

// The right-hand clip must start within this distance of the cut.
constexpr std::int64_t kAdjacencyTolerance = 1000;
// Neither clip is shortened below this (about one frame at 30 fps, whatever the project rate).
constexpr std::int64_t kMinRollDuration = 33333;

std::uint64_t distance(std::int64_t a, std::int64_t b) {
  return a >= b ? static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b)
                : static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
}

// Source media limits the roll only for clips that play media with a fixed length.
bool has_source_length(const TimelineElement& e) {
  return e.type() == ElementKind::Video || e.type() == ElementKind::Audio;
}

// ⌊ticks ÷ rate⌋ as timeline ticks, never negative.
std::int64_t timeline_room(std::int64_t source_ticks, double rate) {
  const std::int64_t t = ticks_from_double(std::floor(static_cast<double>(source_ticks) / rate));
  return t > 0 ? t : 0;
}

}  // namespace

Outcome slip_clip(SceneTracks& tracks, const ep::SlipClipParams& p, HandlerContext&) {
  auto found = locate_element(tracks, p.trackId, p.elementId);
  if (!found) return edit_error(found.error());
  const TimelineElement& e = **found;
  std::int64_t trim_start = trim_start_of(e);
  if (is_trimmable(e.type())) {
    trim_start = sat_add(trim_start, p.offsetTicks);
    if (trim_start < 0) trim_start = 0;
  }
  const TimingChange change{trim_start, trim_end_of(e), std::nullopt, e.duration()};
  rebuild_tracks(tracks, p.trackId, p.elementId,
                 [&](TimelineElement& el) { apply_element_timing(el, change); });
  return selecting_one(p.trackId, p.elementId);
}

Outcome roll_edit(SceneTracks& tracks, const ep::RollEditParams& p, HandlerContext&) {
  if (p.offsetTicks == 0) return edit_error("roll_edit: offsetTicks must be non-zero");
  const Track* track = find_track(tracks, p.trackId);
  if (!track) return edit_error(track_not_found(p.trackId));

  const TimelineElement* left = nullptr;
  for (const TimelineElement& e : track->elements()) {
    if (e.id() == p.elementId) {
      left = &e;
      break;
    }
  }
  if (!left) return edit_error(element_not_found(p.elementId, p.trackId));

  const std::int64_t cut = sat_add(left->startTime(), left->duration());
  const TimelineElement* right = nullptr;
  std::uint64_t best = 0;
  for (const TimelineElement& e : track->elements()) {
    if (e.id() == p.elementId) continue;
    const std::uint64_t d = distance(e.startTime(), cut);
    if (d > static_cast<std::uint64_t>(kAdjacencyTolerance)) continue;
    if (!right || d < best) {  // on equal distance the earlier in the list stays
      right = &e;
      best = d;
    }
  }
  if (!right) {
    return edit_error("roll_edit: no clip adjacent to the right of " + p.elementId + " (cut at " +
                      std::to_string(cut) + " ticks)");
  }
  if (p.secondElementId && *p.secondElementId != right->id()) {
    return edit_error("roll_edit: adjacent clip is " + right->id() + ", not the requested " +
                      *p.secondElementId);
  }
  if (!is_trimmable(left->type()))
    return edit_error("roll_edit: " + left->id() + " is not a trimmable clip");
  if (!is_trimmable(right->type()))
    return edit_error("roll_edit: " + right->id() + " is not a trimmable clip");

  const double r1 = effective_rate(*left);
  const double r2 = effective_rate(*right);
  std::int64_t applied;
  if (p.offsetTicks > 0) {
    // The cut moves later: the left clip grows, the right one shrinks.
    std::int64_t room = std::max<std::int64_t>(0, sat_sub(right->duration(), kMinRollDuration));
    if (has_source_length(*left)) room = std::min(room, timeline_room(trim_end_of(*left), r1));
    applied = std::min(p.offsetTicks, room);
  } else {
    // The cut moves earlier: the left clip shrinks, the right one grows.
    std::int64_t room = std::max<std::int64_t>(0, sat_sub(left->duration(), kMinRollDuration));
    if (has_source_length(*right)) room = std::min(room, timeline_room(trim_start_of(*right), r2));
    applied = std::max(p.offsetTicks, -room);
  }
  if (applied == 0)
    return edit_error("roll_edit: no room to roll the cut (media or minimum-duration limit)");

  const double applied_f = static_cast<double>(applied);
  const std::int64_t d1 = ticks_from_double(r1 * applied_f);
  const std::int64_t d2 = ticks_from_double(r2 * applied_f);
  const TimingChange left_change{trim_start_of(*left),
                                 std::max<std::int64_t>(0, sat_sub(trim_end_of(*left), d1)),
                                 std::nullopt, sat_add(left->duration(), applied)};
  const TimingChange right_change{std::max<std::int64_t>(0, sat_add(trim_start_of(*right), d2)),
                                  trim_end_of(*right), sat_add(right->startTime(), applied),
                                  sat_sub(right->duration(), applied)};
  // Copies of the ids: the writes below change the elements the pointers name.
  const std::string left_id = left->id();
  const std::string right_id = right->id();
  rebuild_tracks(tracks, p.trackId, left_id,
                 [&](TimelineElement& e) { apply_element_timing(e, left_change); });
  rebuild_tracks(tracks, p.trackId, right_id,
                 [&](TimelineElement& e) { apply_element_timing(e, right_change); });
  return selecting({ElementRef{p.trackId, left_id}, ElementRef{p.trackId, right_id}});
}

}  // namespace editor_commands
