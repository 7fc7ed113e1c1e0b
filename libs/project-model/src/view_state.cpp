/*
 * Reads and writes three small records kept with a project: the timeline view, the multicam groups
 * and the clip intelligence entries. The view has typed members, while the other two carry free
 * JSON through with little checking of its content.
 */
#include "project-model/view_state.h"

#include "fields.h"

namespace project_model {
namespace {
using namespace detail;
using TV = TimelineViewState;

// All three members are required, so the array form needs zoom, scroll and playhead in this order.
// The writer sorts the keys and starts with the playhead.
constexpr Field<TV> kViewFields[] = {
    {"zoomLevel", P::Required, F64<&TV::zoomLevel>},
    {"scrollLeft", P::Required, F64<&TV::scrollLeft>},
    {"playheadTime", P::Required, I64<&TV::playheadTime>},
};
constexpr json::Record<TV> kView{"TimelineViewState", kViewFields};

// Each group is kept as a plain JSON value, so only the list itself has to have the right shape.
std::vector<Value> groups(Node n, Ctx c) { return json::read_list(n, c, json::read_any); }

constexpr Field<MulticamProjectState> kMulticamFields[] = {
    {"groups", P::Defaulted, &with<&MulticamProjectState::groups, groups>},
};
constexpr json::Record<MulticamProjectState> kMulticam{"MulticamProjectState", kMulticamFields};

constexpr Field<ClipIntelligenceProjectState> kClipFields[] = {
    {"entries", P::Defaulted, Map<&ClipIntelligenceProjectState::entries>},
};
constexpr json::Record<ClipIntelligenceProjectState> kClip{"ClipIntelligenceProjectState",
                                                             kClipFields};
}  // namespace

TimelineViewState read_timeline_view_state(Node n, Ctx c) {
  return json::read_record(n, c, kView);
}
MulticamProjectState read_multicam(Node n, Ctx c) { return json::read_record(n, c, kMulticam); }
ClipIntelligenceProjectState read_clip_intelligence(Node n, Ctx c) {
  return json::read_record(n, c, kClip);
}

void write_timeline_view_state(json::Writer& w, const TimelineViewState& v) {
  w.open_object();
  w.key("playheadTime"_key).i64(v.playheadTime);
  w.key("scrollLeft"_key).f64(v.scrollLeft);
  w.key("zoomLevel"_key).f64(v.zoomLevel);
  w.close_object();
}

void write_multicam(json::Writer& w, const MulticamProjectState& v) {
  w.open_object();
  w.key("groups"_key).open_array();
  for (const auto& g : v.groups) w.value(g);
  w.close_array();
  w.close_object();
}

void write_clip_intelligence(json::Writer& w, const ClipIntelligenceProjectState& v) {
  w.open_object();
  w.key("entries"_key);
  // In compact style this may put back the text kept from reading instead of walking the entries.
  write_free_map(w, v.entries);
  w.close_object();
}

}  // namespace project_model
