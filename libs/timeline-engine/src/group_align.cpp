/*
 * Finds, groups, ungroups and aligns timeline elements named by pairs of track id and element id.
 * The public functions first look up or check what they were given through find_element, then
 * collect the pairs to change and hand them to RefSet, which edits the tracks in one pass. Lookups
 * and edits walk the tracks in the same order, so the first match is the same element for all of
 * them. Grouping and alignment finish their checks before the first edit, so an error leaves the
 * tracks as they were.
 */
#include "timeline-engine/group_align.h"

#include "base/text.h"
#include "element-params/param_table.h"

#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace timeline_engine {

namespace {

// Tracks in the scene search order.
template <class Tracks, class F>
void for_each_in_search_order(Tracks& tracks, F&& f) {
  // The walk cannot be stopped by the callback: a return inside it ends the current track only.
  // Searches therefore carry their own found marker and skip the remaining tracks.
  f(tracks.main);
  for (auto& t : tracks.overlay) f(t);
  for (auto& t : tracks.audio) f(t);
  if (tracks.graphic) {
    for (auto& t : *tracks.graphic) f(t);
  }
  if (tracks.effect) {
    for (auto& t : *tracks.effect) f(t);
  }
}

// The per-reference edit for a whole list of references at once: every element whose id is
// referenced together with the id of a track holding it. References carry no order-dependent
// values here (every edit writes the same value), so one pass gives the result of applying
// them one after the other.
class RefSet {
 public:
  // The map keeps string views into the references, not copies. The list passed in must outlive
  // this object and stay unchanged while edit runs.
  explicit RefSet(const std::vector<ElementRef>& refs) {
    for (const ElementRef& r : refs) by_track_[r.trackId].insert(r.elementId);
  }
  template <class F>
  void edit(SceneTracks& tracks, F&& f) const {
    // Walking the tracks instead of the references means that a pair listed twice still edits its
    // element once, and that two elements sharing an id on one track are both edited.
    for_each_in_search_order(tracks, [&](project_model::Track& t) {
      auto it = by_track_.find(t.id());
      if (it == by_track_.end()) return;
      for (TimelineElement& e : t.elements()) {
        if (it->second.count(e.id())) f(e);
      }
    });
  }

 private:
  std::unordered_map<std::string_view, std::unordered_set<std::string_view>> by_track_;
};

std::string not_found_on(const ElementRef& r) {
  return "element not found: " + r.elementId + " on " + r.trackId;
}

// The canvas position rows an alignment reads and writes.
const element_params::ElementParam& position_row(bool on_x) {
  // Both rows are looked up once, on the first call, and reused after that.
  static const element_params::ElementParam& x = element_params::element_param("transform.positionX");
  static const element_params::ElementParam& y = element_params::element_param("transform.positionY");
  return on_x ? x : y;
}

// The element's position on the row's axis; a missing, non-number or non-finite value is the
// row's default.
double position(const TimelineElement& e, const element_params::ElementParam& row) {
  const auto& params = e.params();
  auto it = params.find(std::string(row.key));
  if (it == params.end() || !it->second.is_number()) return row.def;
  double v = json::Node(it->second).f();
  return std::isfinite(v) ? v : row.def;
}

}  // namespace

// Returns the first match in search order, or null. If several tracks share the id, a track
// without the element does not end the search. The pointer leads into the given tracks, so adding
// or removing elements can invalidate it.
const TimelineElement* find_element(const SceneTracks& tracks, std::string_view track_id,
                                    std::string_view element_id) {
  const TimelineElement* found = nullptr;
  for_each_in_search_order(tracks, [&](const project_model::Track& t) {
    if (found || t.id() != track_id) return;
    for (const TimelineElement& e : t.elements()) {
      if (e.id() == element_id) {
        found = &e;
        return;
      }
    }
  });
  return found;
}

// Stops at the first track holding the id, so an element id used on two tracks resolves to the
// earlier one, with main before overlay.
std::optional<ElementRef> find_element_track(const SceneTracks& tracks,
                                             std::string_view element_id) {
  std::optional<ElementRef> found;
  for_each_in_search_order(tracks, [&](const project_model::Track& t) {
    if (found) return;
    for (const TimelineElement& e : t.elements()) {
      if (e.id() == element_id) {
        found = ElementRef{t.id(), std::string(element_id)};
        return;
      }
    }
  });
  return found;
}

// A group id that is not a string counts as no group.
std::optional<std::string> element_group_id(const TimelineElement& e) {
  const auto& params = e.params();
  auto it = params.find(std::string(kGroupIdKey));
  if (it == params.end() || !it->second.is_string()) return std::nullopt;
  return it->second.get_ref<const std::string&>();
}

// Passing no id removes the key altogether instead of storing a null.
void set_element_group_id(TimelineElement& e, const std::optional<std::string>& id) {
  auto& params = e.params();
  if (id) {
    params.insert_or_assign(std::string(kGroupIdKey), json::Value(*id));
  } else {
    params.erase(std::string(kGroupIdKey));
  }
}

// All references are checked before make_id is called, so a failed call uses up no id. An element
// already in another group simply takes the new id, while the rest of its old group keeps the old
// one. The result returns the references as given, repeats included.
json::Result<GroupResult> group_elements(SceneTracks& tracks, const std::vector<ElementRef>& refs,
                                           const std::function<std::string()>& make_id) {
  if (refs.empty()) return json::Error{"no elements to group"};
  for (const ElementRef& r : refs) {
    if (!find_element(tracks, r.trackId, r.elementId)) return json::Error{not_found_on(r)};
  }
  GroupResult out{make_id(), refs};
  const std::optional<std::string> id = out.groupId;
  RefSet(refs).edit(tracks, [&](TimelineElement& e) { set_element_group_id(e, id); });
  return out;
}

// Without a track id the first element with this id decides the group. An element without a group
// is no error: the answer is then that one reference and nothing is edited.
json::Result<std::vector<ElementRef>> ungroup_elements(
    SceneTracks& tracks, const std::string& element_id,
    const std::optional<std::string>& track_id) {
  ElementRef ref;
  if (track_id) {
    ref = ElementRef{*track_id, element_id};
  } else if (auto found = find_element_track(tracks, element_id)) {
    ref = std::move(*found);
  } else {
    return json::Error{"element not found: " + element_id};
  }
  const TimelineElement* e = find_element(tracks, ref.trackId, ref.elementId);
  if (!e) return json::Error{"element not found: " + element_id};
  std::optional<std::string> group = element_group_id(*e);
  if (!group) return std::vector<ElementRef>{std::move(ref)};
  std::vector<ElementRef> members;
  // Members are collected over all tracks before any id is cleared, because the group id is what
  // identifies them.
  for_each_in_search_order(tracks, [&](const project_model::Track& t) {
    for (const TimelineElement& m : t.elements()) {
      if (auto g = element_group_id(m); g && *g == *group) members.push_back({t.id(), m.id()});
    }
  });
  RefSet(members).edit(tracks, [](TimelineElement& m) { set_element_group_id(m, std::nullopt); });
  return members;
}

// Makes spellings comparable: " Vertical_Center " becomes "vertical-center". Only ASCII letters
// are lowered.
std::string normalize_alignment(std::string_view alignment) {
  std::string s(base::trim_white_space(alignment));
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '_') c = '-';
  }
  return s;
}

json::Result<bool> align_elements(SceneTracks& tracks, const std::vector<ElementRef>& refs,
                                    const std::string& alignment) {
  if (refs.empty()) return json::Error{"no elements to align"};
  // One entry per reference, at the same index as in refs. The values are read before any edit, so
  // the result does not depend on the order of the references.
  struct Kept {
    double x, y;
    std::int64_t start;
  };
  std::vector<Kept> kept;
  kept.reserve(refs.size());
  for (const ElementRef& r : refs) {
    const TimelineElement* e = find_element(tracks, r.trackId, r.elementId);
    if (!e) return json::Error{"element not found: " + r.elementId};
    kept.push_back({position(*e, position_row(true)), position(*e, position_row(false)), e->startTime()});
  }
  enum class Target { Min, Max, Mean, Start };
  const std::string a = normalize_alignment(alignment);
  Target target;
  bool on_x = true;
  if (a == "left") {
    target = Target::Min;
  } else if (a == "right") {
    target = Target::Max;
  } else if (a == "center" || a == "hcenter" || a == "horizontal-center") {
    target = Target::Mean;
  } else if (a == "top") {
    target = Target::Min, on_x = false;
  } else if (a == "bottom") {
    target = Target::Max, on_x = false;
  } else if (a == "middle" || a == "vcenter" || a == "vertical-center") {
    target = Target::Mean, on_x = false;
  } else if (a == "start" || a == "timeline-start") {
    target = Target::Start;
  } else {
    return json::Error{"unsupported alignment: " + alignment};
  }
  if (target == Target::Start) {
    // With starts 300, 100 and 200 the earliest is 100, and only the first and third references
    // are moved.
    std::int64_t earliest = kept.front().start;
    for (const Kept& k : kept) earliest = std::min(earliest, k.start);
    // Only a reference whose element starts elsewhere is edited; the edit then reaches every
    // element the pair designates (duplicated ids included), as a canvas edit does.
    std::vector<ElementRef> moving;
    for (std::size_t i = 0; i < refs.size(); ++i) {
      if (kept[i].start != earliest) moving.push_back(refs[i]);
    }
    RefSet(moving).edit(tracks, [&](TimelineElement& e) { e.startTime() = earliest; });
    return true;
  }
  RefSet set(refs);
  // Works on the position values alone; element sizes play no part. Positions 10, 20 and 60 give
  // 10 for left, 60 for right and 30 for center. A reference listed twice counts twice in the
  // mean: 0, 0 and 30 give 10.
  double value = on_x ? kept.front().x : kept.front().y;
  if (target == Target::Mean) {
    double sum = 0;
    for (const Kept& k : kept) sum += on_x ? k.x : k.y;
    value = sum / static_cast<double>(kept.size());
  } else {
    for (const Kept& k : kept) {
      double v = on_x ? k.x : k.y;
      value = target == Target::Min ? std::min(value, v) : std::max(value, v);
    }
  }
  const std::string key(position_row(on_x).key);
  // An element that had no usable position entered the calculation with the row's default and now
  // gets the key written as well.
  set.edit(tracks, [&](TimelineElement& e) {
    e.params().insert_or_assign(key, json::number(value));
  });
  return true;
}

}  // namespace timeline_engine
