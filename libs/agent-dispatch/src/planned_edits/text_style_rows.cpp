// A title's words and look changed in place: its text, colour, size, font and weight, written
// into the text clip's parameters as the inspector writes them.

#include "support.h"

namespace agent_dispatch::edits {

std::optional<PlannedEditsResult> text_style(const TimelinePref& a, const EditScope& s) {
  if (a.action_type != "set_text_style") return std::nullopt;
  if (!a.element_id) return refuse(a.kind, "set_text_style needs a title");
  auto at = locate(s, *a.element_id);
  if (!at) return no_element(a.kind, *a.element_id);
  if (at->element->type() != ElementKind::Text) return refuse(a.kind, *a.element_id + " is not a title");
  ep::FreeMap set;
  for (const char* key : {"content", "color", "fontFamily", "fontWeight", "textAlign", "backgroundColor", "strokeColor"}) {
    if (auto v = param_text(a.params, key)) set[key] = *v;
  }
  if (auto v = param_text(a.params, "textColor"); v && !set.contains("color")) set["color"] = *v;
  if (auto size = param_number(a.params, "fontSize")) {
    if (!(*size > 0 && *size <= 1000)) return refuse(a.kind, "the font size can be above 0 and at most 1000");
    set["fontSize"] = num(*size);
  }
  if (auto scale = param_number(a.params, "fontScale")) {
    const auto& params = at->element->params();
    auto it = params.find("fontSize");
    const double now = it != params.end() && it->second.is_number() ? it->second.get<double>() : 15.0;
    const double size = now * *scale;
    if (!(size > 0 && size <= 1000)) return refuse(a.kind, "the font size can be above 0 and at most 1000");
    set["fontSize"] = num(size);
  }
  if (set.empty()) return refuse(a.kind, "no text, colour, size or font was given");
  return with_edits({set_params(*at, std::move(set))});
}

}  // namespace agent_dispatch::edits
