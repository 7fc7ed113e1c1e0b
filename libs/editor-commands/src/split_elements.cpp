// splitElements: cuts each named element at one time into a left and a right piece on its own
// track. Never fails; references that match nothing, and elements the time does not fall
// strictly inside, are left alone.

#include <unordered_set>

#include "editor-commands/element_ops.h"
#include "editor-commands/handlers.h"
#include "editor-commands/split.h"
#include "editor-commands/ticks.h"

namespace editor_commands {

namespace {

// The trims of the two pieces, for the kinds whose source offsets move with the cut.
void set_trims(TimelineElement& e, std::int64_t trim_start, std::int64_t trim_end) {
  std::visit(
      [&](auto& k) {
        if constexpr (requires { k.trimStart; }) {
          k.trimStart = trim_start;
          k.trimEnd = trim_end;
        }
      },
      e.kind);
}

}  // namespace

TimelineElement split_visual_piece(const TimelineElement& e, std::string_view side,
                                   std::int64_t duration, std::int64_t start,
                                   std::int64_t trim_start, std::int64_t trim_end) {
  TimelineElement piece = e;
  piece.name() = e.name() + " (" + std::string(side) + ")";
  piece.duration() = duration;
  piece.startTime() = start;
  set_trims(piece, trim_start, trim_end);
  return piece;
}

bool split_cuts(const TimelineElement& e, std::int64_t t) {
  const std::int64_t s = e.startTime();
  return s < t && t < sat_add(s, e.duration());
}

std::vector<TimelineElement> split_element(const TimelineElement& e, std::int64_t t,
                                           ep::RetainSide side, const std::string& new_id) {
  if (!split_cuts(e, t)) return {e};
  const std::int64_t s = e.startTime(), d = e.duration();
  const std::int64_t a = sat_sub(t, s);
  const std::int64_t b = sat_sub(d, a);
  std::vector<TimelineElement> out;
  const bool keep_left = side != ep::RetainSide::Right;
  const bool keep_right = side != ep::RetainSide::Left;
  if (const auto* v = e.visual()) {
    if (keep_left) out.push_back(split_visual_piece(e, "left", a, s, v->trimStart,
                                                    sat_add(v->trimEnd, b)));
    if (keep_right) {
      out.push_back(split_visual_piece(e, "right", b, t, sat_add(v->trimStart, a), v->trimEnd));
      out.back().id() = new_id;
    }
    return out;
  }
  // Other kinds keep their trims in both pieces.
  if (keep_left) {
    TimelineElement left = e;
    left.name() = e.name() + " (left)";
    left.duration() = a;
    out.push_back(std::move(left));
  }
  if (keep_right) {
    TimelineElement right = e;
    right.id() = new_id;
    right.name() = e.name() + " (right)";
    right.startTime() = t;
    right.duration() = b;
    out.push_back(std::move(right));
  }
  return out;
}

Outcome split_elements(SceneTracks& tracks, const ep::SplitElementsParams& p, HandlerContext& ctx) {
  std::vector<ElementRef> created;
  for_each_track(tracks, [&](Track& track) {
    std::unordered_set<std::string_view> named;
    for (const ElementRef& r : p.elements) {
      if (r.trackId == track.id()) named.insert(r.elementId);
    }
    if (named.empty()) return;
    auto& elements = track.elements();
    std::vector<TimelineElement> rebuilt;
    rebuilt.reserve(elements.size() + named.size());
    for (TimelineElement& e : elements) {
      if (!named.count(e.id())) {
        rebuilt.push_back(std::move(e));
        continue;
      }
      // One id per named element, drawn before it is known whether it is cut.
      std::string new_id = ctx.ids.new_id();
      std::vector<TimelineElement> pieces = split_element(e, p.splitTime, p.retainSide, new_id);
      const bool cut = split_cuts(e, p.splitTime);
      const bool recorded = (p.retainSide == ep::RetainSide::Both && pieces.size() == 2) ||
                            (p.retainSide == ep::RetainSide::Right && cut);
      if (recorded) created.push_back({track.id(), new_id});
      for (TimelineElement& piece : pieces) rebuilt.push_back(std::move(piece));
    }
    elements = std::move(rebuilt);
  });
  if (created.empty()) return nothing_reported();
  return selecting(std::move(created));
}

}  // namespace editor_commands
