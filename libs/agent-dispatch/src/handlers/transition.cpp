/*
 * Recognises transition tools by name and plans an ApplyTransition for the given or selected
 * element. plan_transition checks the name, settles the element and then asks transition_catalogue
 * for the id. That lookup goes from the most explicit source to the least: a type parameter, a
 * direction, the sorted table, and last the tool name itself.
 */
#include "agent-dispatch/handlers/transition.h"

#include <algorithm>

#include "agent-dispatch/handlers/param_lookup.h"

namespace agent_dispatch {
namespace {

constexpr std::string_view kApply = "apply_";
constexpr std::string_view kSuffix = "_transition";

std::string dashed(std::string_view word) {
  std::string out(word);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

}  // namespace

bool is_transition_tool(std::string_view name) {
  if (name == "apply_crossfade" || name == "apply_dip_to_black" || name == "apply_dip_to_white" ||
      name == "apply_transition")
    return true;
  // The prefix and suffix may share an underscore, so the size test asks only for the suffix
  // length.
  return name.size() >= kSuffix.size() && starts_with(name, kApply) && ends_with(name, kSuffix);
}

// Maps known aliases to one id and turns any other word into its dashed form, so an unknown word
// is not refused: "zoom_in" gives "zoom-in". Case matters in the alias table.
std::string resolve_transition_id(std::string_view word) {
  struct Word {
    std::string_view word, id;
  };
  static constexpr Word kWords[] = {
      {"blur", "blur-dissolve"},           {"blur_dissolve", "blur-dissolve"}, {"dissolve", "cross-dissolve"},
      {"crossfade", "cross-dissolve"},     {"cross_fade", "cross-dissolve"},   {"dip_to_black", "fade-to-black"},
      {"dip-to-black", "fade-to-black"},   {"fade_to_black", "fade-to-black"}, {"dip_to_white", "fade-to-white"},
      {"dip-to-white", "fade-to-white"},   {"fade_to_white", "fade-to-white"}, {"checkerboard", "checker"},
      {"checker_board", "checker"},
  };
  for (const auto& w : kWords) {
    if (w.word == word) return std::string(w.id);
  }
  return dashed(word);
}

std::string transition_catalogue(std::string_view name, const ActionParams& p) {
  if (name == "apply_transition") {
    if (auto word = first_text(p, {"transitionType", "type"})) return resolve_transition_id(*word);
  }
  // Only the slide, wipe and push tools use a direction: "Left" with apply_slide_transition gives
  // "slide-left". The direction itself is not checked against a list.
  if (auto direction = param_str(p, "direction")) {
    std::string_view prefix = name == "apply_slide_transition" ? "slide"
                              : name == "apply_wipe_transition" ? "wipe"
                              : name == "apply_push_transition" ? "push"
                                                                : "";
    if (!prefix.empty()) return std::string(prefix) + "-" + ascii_lower(*direction);
  }
  // The binary search relies on TRANSITION_CATALOGUE being sorted by name. It finds the first name
  // not less than the wanted one, so equality still has to be tested.
  auto row = std::lower_bound(TRANSITION_CATALOGUE.begin(), TRANSITION_CATALOGUE.end(), name,
                              [](const TransitionRow& r, std::string_view n) { return r.name < n; });
  if (row != TRANSITION_CATALOGUE.end() && row->name == name) return std::string(row->id);
  std::string_view rest = name;
  if (starts_with(rest, kApply)) rest.remove_prefix(kApply.size());
  // For "apply_transition" the rest is "transition", shorter than the suffix, so it stays whole.
  // "apply_cross_fade_transition" leaves "cross_fade", which resolves to "cross-dissolve".
  if (rest.size() >= kSuffix.size() && ends_with(rest, kSuffix)) rest.remove_suffix(kSuffix.size());
  return resolve_transition_id(rest);
}

std::optional<HandlerOutcome> plan_transition(std::string_view name, const DispatchContext& c, const ActionParams& p) {
  if (!is_transition_tool(name)) return std::nullopt;
  auto id = element_id_param(p, c.selected_element_id);
  if (!id) return no_element_selected();
  ApplyTransition t;
  t.element_id = std::move(*id);
  t.transition_type = transition_catalogue(name, p);
  // Half a second when the duration is absent or does not read as a number. A number given as text
  // counts too.
  t.duration_seconds = param_number(param(p, "duration")).value_or(0.5);
  t.action_type = std::string(name);
  return HandlerOutcome::planned(std::move(t));
}

}  // namespace agent_dispatch
