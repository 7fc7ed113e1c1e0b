#pragma once
// The three ways a key list is read by the job, edit and text handlers. Mixing them up changes
// answers, so each has its own name:
//   first_text:    the first key whose value is a non-empty JSON string (param_str);
//   first_present: the first key the parameters hold at all, even when its value is unreadable;
//   has_key:       the key is there, whatever its value, null included.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "agent-dispatch/helpers.h"

namespace agent_dispatch {

std::optional<std::string> first_text(const ActionParams& p, std::initializer_list<std::string_view> keys);
const json::Value* first_present(const ActionParams& p, std::initializer_list<std::string_view> keys);
inline bool has_key(const ActionParams& p, std::string_view key) { return param(p, key) != nullptr; }

// ASCII letters lower-cased, every other byte kept.
std::string ascii_lower(std::string s);

bool starts_with(std::string_view s, std::string_view prefix);
bool ends_with(std::string_view s, std::string_view suffix);

// Seconds of the value by param_seconds, as ticks.
std::optional<Ticks> seconds_ticks_of(const json::Value* v);

// The refusal of every tool that needs an element and finds none.
HandlerOutcome no_element_selected();

}  // namespace agent_dispatch
