#pragma once
// Text insertion as an editor command, and the catalogue of tools whose work the interface does
// itself (passed on as timeline preferences), the queued "auto_" tools and copy_text.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "agent-dispatch/dispatch.h"

namespace agent_dispatch {

// The style keys add_text copies from a call, in the order it copies them.
std::span<const std::string_view> title_style_keys();
// The vertical place of a title a "position" word names, as a fraction of the canvas height from
// its centre (negative: above); none for another word. The planned addText carries the fraction;
// carrying it out turns it into canvas pixels.
std::optional<double> title_place_fraction(std::string_view lowered_word);
// Whether a number is one of those fractions away from the centre (the centre's 0 is the same
// in pixels).
bool is_title_place_fraction(double v);

// Claims exactly add_text and insert_text.
std::optional<HandlerOutcome> plan_add_text(std::string_view name, const DispatchContext& c, const ActionParams& p);
// The router's last family.
std::optional<HandlerOutcome> plan_timeline_pref(std::string_view name, const DispatchContext& c, const ActionParams& p);
HandlerOutcome plan_timeline_pref_action(std::string_view name, std::optional<std::string> element_id,
                                         const ActionParams& p);

}  // namespace agent_dispatch
