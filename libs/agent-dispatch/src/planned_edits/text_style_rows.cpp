// Titles: a new one added with its words, look and place, and one's words and look changed in
// place, written into the text clip's parameters as the inspector writes them. A look the
// renderer does not draw is left out and named in the answer, so nothing is answered as done
// that the picture does not show.

#include <algorithm>

#include "agent-dispatch/handlers/text_pref.h"
#include "canvas_place.h"
#include "support.h"

namespace agent_dispatch::edits {
namespace {

// Whether the renderer reads the key from a title's parameters.
bool drawn_on_titles(std::string_view key) {
  for (const auto& row : element_params::element_param_table())
    if (row.key == key) return (row.kinds & element_params::param_kind::kText) != 0;
  return false;
}

// A look key in the answer's words.
std::string look_words(const std::string& key) {
  static constexpr std::pair<std::string_view, std::string_view> kWords[] = {
      {"fontWeight", "font weight"},   {"letterSpacing", "letter spacing"},   {"strokeColor", "outline colour"},
      {"strokeWidth", "outline width"}, {"backgroundColor", "background colour"},
  };
  for (const auto& [k, words] : kWords)
    if (k == key) return std::string(words);
  return key;
}

// "The font weight and outline colour were not applied, as titles here are drawn without them."
std::string not_drawn(const std::vector<std::string>& keys) {
  std::string list;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i) list += i + 1 == keys.size() ? " and " : ", ";
    list += look_words(keys[i]);
  }
  const bool one = keys.size() == 1;
  return "The " + list + (one ? " was" : " were") + " not applied, as titles here are drawn without " + (one ? "it." : "them.");
}

PlannedEdits noted(PlannedEdits out, const std::vector<std::string>& unread) {
  if (!unread.empty()) out.page = json::Value{{"action", "note"}, {"text", not_drawn(unread)}};
  return out;
}

}  // namespace

PlannedEditsResult added_title(const ep::AddTextParams& planned, const EditScope& s) {
  ep::AddTextParams t = planned;
  // A title's colour by its other name, as set_text_style takes it.
  const std::string color = element_key("color");
  if (auto it = t.style.find("textColor"); it != t.style.end()) {
    if (!t.style.contains(color)) t.style[color] = it->second;
    t.style.erase("textColor");
  }
  std::vector<std::string> unread;
  for (auto it = t.style.begin(); it != t.style.end();) {
    if (drawn_on_titles(it->first) || it->first.starts_with("editor.")) {
      ++it;
    } else {
      unread.push_back(it->first);
      it = t.style.erase(it);
    }
  }
  // A place word's fraction of the canvas becomes pixels; any other number is the caller's own.
  const std::string y = element_key("transform.positionY");
  if (auto it = t.style.find(y); it != t.style.end() && it->second.is_number() && is_title_place_fraction(it->second.get<double>())) {
    ep::FreeMap look = t.style;
    look.insert_or_assign(element_key("content"), json::Value(t.content));
    const double fraction = it->second.get<double>();
    t.style.insert_or_assign(y, num(title_y(canvas_of(s.project), look, fraction)));
  }
  return noted(with_edits({ep::make_command(std::move(t))}), unread);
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
  const std::string color = element_key("color");
  if (auto v = param_text(a.params, "textColor"); v && !set.contains(color)) set[color] = *v;
  const auto& size_row = element_params::element_param("fontSize");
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
  if (auto lines = param_number(a.params, "lineHeight")) set[element_key("lineHeight")] = num(*lines);
  if (auto o = param_number(a.params, "opacity")) {
    const auto& row = element_params::element_param("opacity");
    set[std::string(row.key)] = num(std::clamp(*o > 1 ? *o / 100 : *o, row.min, row.max));  // above 1, a percentage
  }
  // The look keys a call may give that titles are drawn without: named, never written.
  std::vector<std::string> unread;
  for (std::string_view key : title_style_keys()) {
    if (key == "textColor" || drawn_on_titles(key) || !a.params.contains(key)) continue;
    unread.emplace_back(key);
  }
  if (set.empty() && !unread.empty()) {
    std::string why = not_drawn(unread);
    why[0] = 't';
    why.pop_back();
    return refuse(a.kind, why);
  }
  if (set.empty()) return refuse(a.kind, "no text, colour, size or font was given");
  return noted(with_edits({set_params(*at, std::move(set))}), unread);
}

}  // namespace agent_dispatch::edits
