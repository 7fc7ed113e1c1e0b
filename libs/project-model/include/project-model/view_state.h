#pragma once
// State the interface keeps with a project: timeline view, multicam groups, clip intelligence.

#include <optional>
#include <vector>

#include "project-model/rules.h"

namespace project_model {

struct TimelineViewState {
  double zoomLevel = 0;
  double scrollLeft = 0;
  Ticks playheadTime = 0;
  friend bool operator==(const TimelineViewState&, const TimelineViewState&) = default;
};

// Groups are free values, kept in order.
struct MulticamProjectState {
  std::vector<Value> groups;
  friend bool operator==(const MulticamProjectState&, const MulticamProjectState&) = default;
};

// Entries are free values by key.
struct ClipIntelligenceProjectState {
  FreeMap entries;
  friend bool operator==(const ClipIntelligenceProjectState&,
                         const ClipIntelligenceProjectState&) = default;
};

TimelineViewState read_timeline_view_state(Node n, Ctx c);
MulticamProjectState read_multicam(Node n, Ctx c);
ClipIntelligenceProjectState read_clip_intelligence(Node n, Ctx c);

void write_timeline_view_state(json::Writer& w, const TimelineViewState& v);
void write_multicam(json::Writer& w, const MulticamProjectState& v);
void write_clip_intelligence(json::Writer& w, const ClipIntelligenceProjectState& v);

}  // namespace project_model
