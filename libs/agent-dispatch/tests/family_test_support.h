#pragma once
// Shared by the family tests: parameters from JSON text, a reply through the router, and
// contexts with a selection or with the tables the command leaves empty.

#include <string>

#include "agent-dispatch/router.h"

namespace family_test {

inline agent_dispatch::ActionParams params(const std::string& text) {
  return agent_dispatch::action_params_from(*json::parse_value(text));
}

inline agent_dispatch::DispatchContext ctx(std::optional<std::string> element = std::nullopt,
                                           std::optional<std::string> track = std::nullopt,
                                           agent_dispatch::Ticks playhead = 0) {
  agent_dispatch::DispatchContext c;
  c.selected_element_id = std::move(element);
  c.selected_track_id = std::move(track);
  c.playhead_ticks = playhead;
  return c;
}

// Element e1 selected.
inline const agent_dispatch::DispatchContext kSel = ctx("e1");

inline std::string route(const std::string& name, const std::string& p = "{}",
                         const agent_dispatch::DispatchContext& c = {}) {
  return agent_dispatch::serialize_dispatch_response(agent_dispatch::dispatch_action(name, params(p), c));
}

struct Row {
  const char* tool;
  const char* params;
  const agent_dispatch::DispatchContext* ctx;
  const char* reply;
};

}  // namespace family_test
