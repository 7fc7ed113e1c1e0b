/*
 * Small look-ups over the action parameters that the planners share, and the common planner for
 * preference tools that are described by a table of groups. plan_grouped_pref finds the group that
 * lists the tool and lets its element rule decide whether an element is needed.
 */
#include "agent-dispatch/handlers/param_lookup.h"

#include <algorithm>

#include "agent-dispatch/handlers/pref_groups.h"

namespace agent_dispatch {

std::optional<std::string> first_text(const ActionParams& p, std::initializer_list<std::string_view> keys) {
  for (auto k : keys) {
    if (auto s = param_str(p, k)) return s;
  }
  return std::nullopt;
}

const json::Value* first_present(const ActionParams& p, std::initializer_list<std::string_view> keys) {
  for (auto k : keys) {
    if (const json::Value* v = param(p, k)) return v;
  }
  return nullptr;
}

// Changes only A to Z, independent of the locale, so the bytes of non-ASCII UTF-8 text stay
// intact.
std::string ascii_lower(std::string s) {
  for (char& ch : s) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return s;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool ends_with(std::string_view s, std::string_view suffix) {
  // The size test comes first because the subtraction would wrap for a shorter text and substr
  // would throw.
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::optional<Ticks> seconds_ticks_of(const json::Value* v) {
  if (auto s = param_seconds(v)) return seconds_to_ticks(*s);
  return std::nullopt;
}

HandlerOutcome no_element_selected() { return HandlerOutcome::missing_selection("No element selected"); }

std::optional<HandlerOutcome> plan_grouped_pref(std::span<const PrefGroup> groups, std::string_view name,
                                                const DispatchContext& c, const ActionParams& p,
                                                std::optional<std::string> message) {
  for (const auto& g : groups) {
    if (std::find(g.names.begin(), g.names.end(), name) == g.names.end()) continue;
    std::optional<std::string> element;
    // Null leaves the element empty even if one is selected, Optional takes one if there is one,
    // and Required refuses without it. The first group listing the name decides, so a name belongs
    // in one group only.
    if (g.element != ElementRule::Null) element = element_id_param(p, c.selected_element_id);
    if (g.element == ElementRule::Required && !element) return no_element_selected();
    return HandlerOutcome::planned(TimelinePref{std::string(name), std::move(element), copy_params(p)},
                                   std::move(message));
  }
  return std::nullopt;
}

}  // namespace agent_dispatch
