// splitElements: cuts each named element at one time into a left and a right piece on its own
// track. Never fails; references that match nothing, and elements the time does not fall
// strictly inside, are left alone.

#include <list>
#include <unordered_map>
#include <unordered_set>

#include "editor-commands/batch_runs.h"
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

namespace {

// A track's elements while a run of splits works on it: a list, so that the pieces take the
// place of the element they come from without moving the rest, and the elements by id.
struct SplitTrack {
  using List = std::list<TimelineElement>;
  List elements;
  std::unordered_map<std::string, std::vector<List::iterator>> by_id;

  explicit SplitTrack(std::vector<TimelineElement>& from) {
    for (TimelineElement& e : from) index(elements.insert(elements.end(), std::move(e)));
    from.clear();
  }
  void index(List::iterator it) { by_id[it->id()].push_back(it); }
  void unindex(List::iterator it) {
    auto& v = by_id[it->id()];
    std::erase(v, it);
  }
};

}  // namespace

Outcome split_elements_run(SceneTracks& tracks, std::span<const ep::EditorCommand> items,
                           HandlerContext& ctx) {
  std::unordered_map<Track*, SplitTrack> views;
  auto finish = [&](Outcome r) {
    for (auto& [track, view] : views) {
      auto& elements = track->elements();
      elements.reserve(view.elements.size());
      for (TimelineElement& e : view.elements) elements.push_back(std::move(e));
    }
    return r;
  };

  ApplyOutcome last;
  std::vector<SplitTrack::List::iterator> matched;
  for (const ep::EditorCommand& item : items) {
    const auto& p = std::get<ep::SplitElementsParams>(item.payload);
    std::vector<ElementRef> created;
    for_each_track(tracks, [&](Track& track) {
      std::unordered_set<std::string_view> named;
      for (const ElementRef& r : p.elements) {
        if (r.trackId == track.id()) named.insert(r.elementId);
      }
      if (named.empty()) return;
      SplitTrack& view = views.try_emplace(&track, track.elements()).first->second;
      matched.clear();
      for (std::string_view id : named) {
        auto found = view.by_id.find(std::string(id));
        if (found != view.by_id.end())
          matched.insert(matched.end(), found->second.begin(), found->second.end());
      }
      if (matched.size() > 1) {
        // Several elements: in track order, as the ids are drawn in that order.
        matched.clear();
        for (auto it = view.elements.begin(); it != view.elements.end(); ++it) {
          if (named.count(it->id())) matched.push_back(it);
        }
      }
      for (auto it : matched) {
        std::string new_id = ctx.ids.new_id();
        if (!split_cuts(*it, p.splitTime)) continue;  // the element stays as it is
        std::vector<TimelineElement> pieces = split_element(*it, p.splitTime, p.retainSide, new_id);
        if (p.retainSide != ep::RetainSide::Left) created.push_back({track.id(), new_id});
        view.unindex(it);
        for (TimelineElement& piece : pieces)
          view.index(view.elements.insert(it, std::move(piece)));
        view.elements.erase(it);
      }
    });
    if (!created.empty()) last = selecting(std::move(created));
  }
  return finish(last);
}

}  // namespace editor_commands
