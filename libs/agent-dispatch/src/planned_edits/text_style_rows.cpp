// Titles: a new one added with its words, look and place, and one's words and look changed in
// place, written into the text clip's parameters as the inspector writes them.

#include "agent-dispatch/handlers/text_pref.h"
#include "canvas_place.h"
#include "support.h"

namespace agent_dispatch::edits {

PlannedEditsResult added_title(const ep::AddTextParams& planned, const EditScope& s) {
  ep::AddTextParams t = planned;
  // A place word's fraction of the canvas becomes pixels; any other number is the caller's own.
  const std::string y = element_key("transform.positionY");
  if (auto it = t.style.find(y); it != t.style.end() && it->second.is_number() && is_title_place_fraction(it->second.get<double>())) {
    ep::FreeMap look = t.style;
    look.insert_or_assign(element_key("content"), jsonio::Value(t.content));
    const double fraction = it->second.get<double>();
    t.style.insert_or_assign(y, num(title_y(canvas_of(s.project), look, fraction)));
  }
  return with_edits({ep::make_command(std::move(t))});
}

std::optional<PlannedEditsResult> text_style(const TimelinePref& a, const EditScope& s) {
  if (a.action_type != "set_text_style") return std::nullopt;
  if (!a.element_id) return refuse(a.kind, "set_text_style needs a title");
  auto at = locate(s, *a.element_id);
  if (!at) return no_element(a.kind, *a.element_id);
  if (at->element->type() != ElementKind::Text) return refuse(a.kind, *a.element_id + " is not a title");
  ep::FreeMap set;
  for (const char* key : {"content", "color", "fontFamily", "textAlign"}) {
    if (auto v = param_text(a.params, key)) set[element_key(key)] = *v;
  }
  // Kept as given, though the renderer draws neither a weight, an outline nor a title's own
  // background colour.
  for (const char* key : {"fontWeight", "backgroundColor", "strokeColor"}) {
    if (auto v = param_text(a.params, key)) set[key] = *v;
  }
  const std::string color = element_key("color");
  if (auto v = param_text(a.params, "textColor"); v && !set.contains(color)) set[color] = *v;
  const auto& size_row = render_resolve::element_param("fontSize");
  const std::string size_key(size_row.key);
  const auto size_within = [&](double size) { return size > size_row.min && size <= size_row.max; };
  if (auto size = param_number(a.params, "fontSize")) {
    if (!size_within(*size)) return refuse(a.kind, "the font size can be above 0 and at most 1000");
    set[size_key] = num(*size);
  }
  if (auto scale = param_number(a.params, "fontScale")) {
    const auto& params = at->element->params();
    auto it = params.find(size_key);
    const double now = it != params.end() && it->second.is_number() ? it->second.get<double>() : size_row.def;
    const double size = now * *scale;
    if (!size_within(size)) return refuse(a.kind, "the font size can be above 0 and at most 1000");
    set[size_key] = num(size);
  }
  if (set.empty()) return refuse(a.kind, "no text, colour, size or font was given");
  return with_edits({set_params(*at, std::move(set))});
}

}  // namespace agent_dispatch::edits
