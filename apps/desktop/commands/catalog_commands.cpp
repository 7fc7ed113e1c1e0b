/*
 * Builds the JSON lists of effects, transitions, element parameters and fonts that the page can
 * choose from. The text is written by hand, with small helpers for members and row heads, while
 * strings and numbers go through the JSON writer for escaping and formatting. The three table
 * lists are built on first use and kept; the font list is built again on every call.
 */
#include "commands/catalog_commands.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "compositor-records/shader_names.h"
#include "effects/pipeline.h"
#include "json/write.h"
#include "render-resolve/effect_catalog.h"
#include "element-params/param_table.h"
#include "text-render/text_render.h"

namespace desktop {

namespace {

// Writes no comma, so the caller must put one between members.
void member(std::string& out, std::string_view key, std::string_view text) {
  json::append_string(out, key);
  out += ':';
  json::append_string(out, text);
}

void member(std::string& out, std::string_view key, double v) {
  json::append_string(out, key);
  out += ':';
  json::append_f64(out, v);
}

// The members every browser row has: its table name, a readable label and its group.
void row_head(std::string& out, bool& first, std::string_view row, std::string_view group) {
  // Leaves the object open so that the caller can add members, and must close it. The first flag
  // belongs to the caller's list and keeps a comma from preceding the first row.
  if (!first) out += ',';
  first = false;
  out += '{';
  member(out, "id", row);
  out += ',';
  member(out, "label", render_resolve::effect_label(row));
  out += ',';
  member(out, "group", group);
}

}  // namespace

std::string effect_catalog_json() {
  std::map<std::string_view, std::string_view> sources;
  // The views point into text owned by the shader table, so nothing is copied. A row without
  // source gets an empty text.
  for (const auto& row : effects::effect_shaders()) sources[row.name] = row.source ? std::string_view(*row.source) : "";
  std::string out = "[";
  bool first = true;
  for (std::string_view row : compositor::kEffectShaderNames) {
    // Rows the renderer does not draw are left out, so the list can be shorter than the name
    // table.
    if (!render_resolve::effect_row_drawn(row)) continue;
    row_head(out, first, row, render_resolve::effect_group(row));
    out += ",\"params\":[";
    bool first_param = true;
    // A name with no entry in sources yields an empty view through the map's operator, so the
    // lookup cannot fail.
    for (const auto& p : render_resolve::effect_controls(row, sources[row])) {
      if (!first_param) out += ',';
      first_param = false;
      out += '{';
      member(out, "name", p.name);
      out += ',';
      member(out, "label", p.label);
      out += ',';
      // A colour has no range or step, so only its default is written, and as text.
      if (p.kind == render_resolve::EffectControl::Kind::Color) {
        member(out, "kind", "color");
        out += ',';
        member(out, "default", p.def_color);
      } else {
        member(out, "kind", "number");
        out += ',';
        member(out, "min", p.min);
        out += ',';
        member(out, "max", p.max);
        out += ',';
        member(out, "step", p.step);
        out += ',';
        member(out, "default", p.def);
      }
      out += '}';
    }
    out += "]}";
  }
  out += ']';
  return out;
}

std::string transition_catalog_json() {
  std::string out = "[";
  bool first = true;
  for (std::string_view row : compositor::kTransitionShaderNames) {
    row_head(out, first, row, render_resolve::transition_group(row));
    out += '}';
  }
  out += ']';
  return out;
}

std::string font_families_json() {
  std::map<std::string, std::string> by_folded;  // folded name -> the name as the font gives it
  for (const auto& face : text_render::font_database().faces()) {
    if (face.families.empty() || face.families.front().empty()) continue;
    // Names are compared in folded form but shown as the font gives them. If one face says Arial
    // and a later one ARIAL, both fold to arial and emplace keeps the first spelling. The map's
    // order also sorts the list.
    std::string folded = face.families.front();
    std::transform(folded.begin(), folded.end(), folded.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    by_folded.emplace(std::move(folded), face.families.front());
  }
  std::string out = "[";
  bool first = true;
  for (const auto& [folded, name] : by_folded) {
    if (!first) out += ',';
    first = false;
    json::append_string(out, name);
  }
  out += ']';
  return out;
}

Answer list_effects_command(CommandContext&) {
  // A static local is built once, even when two threads make the first call together.
  static const std::string json = effect_catalog_json();
  return Answer::json(json);
}

Answer list_element_params_command(CommandContext&) {
  static const std::string json = element_params::element_param_table_json();
  return Answer::json(json);
}

Answer list_transitions_command(CommandContext&) {
  static const std::string json = transition_catalog_json();
  return Answer::json(json);
}

Answer list_fonts_command(CommandContext&) { return Answer::json(font_families_json()); }

}  // namespace desktop
