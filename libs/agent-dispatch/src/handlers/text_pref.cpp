/*
 * Plans text, title and preference tool calls as HandlerOutcome values, leaving their execution to
 * whoever receives them. plan_add_text builds an editor command from the parameters and fills gaps
 * from the dispatch context, such as the selected track and the playhead. plan_timeline_pref runs
 * a name through an ordered chain of tests, going from listed names to broad prefixes, and for
 * most matches records the name with a copy of the parameters. Both answer nullopt for a name they
 * do not handle, which is different from a refusal for missing parameters.
 */
#include "agent-dispatch/handlers/text_pref.h"

#include <algorithm>
#include <array>

#include "agent-dispatch/handlers/jobs.h"
#include "agent-dispatch/handlers/param_lookup.h"
#include "agent-dispatch/handlers/pref_groups.h"
#include "element-params/param_table.h"

namespace agent_dispatch {
namespace {

// Five seconds, since seconds_to_ticks counts 1,000,000 ticks to the second.
constexpr Ticks kDefaultTextTicks = 5'000'000;

constexpr std::array<std::string_view, 12> kStyleKeys = {
    "fontSize",   "fontFamily",    "color",       "textColor",   "fontWeight",      "textAlign",
    "lineHeight", "letterSpacing", "strokeColor", "strokeWidth", "backgroundColor", "opacity",
};

// Names listed here are matched before the general "add_" branch of plan_timeline_pref, which
// plans without an element id. Dropping "add_glow" from its row would therefore still plan it, but
// without the Required element rule.
const PrefGroup kGroups[] = {
    {ElementRule::Required,
     {"add_glow", "add_border", "add_shadow", "add_sticker", "add_overlay", "add_parallax", "add_watermark",
      "add_highlight", "add_blend_mode", "add_core_matte", "add_reflection", "add_light_wrap", "add_matte_choker",
      "add_planar_track", "add_garbage_matte", "add_depth_of_field", "add_tracking_point", "add_ambient_occlusion",
      "add_edge_spill_suppress"}},
    {ElementRule::Required,
     {"speed_ramp", "time_remap", "speed_curve", "apply_ramp_up", "apply_time_warp", "apply_varispeed",
      "apply_ramp_down", "apply_echo_effect", "apply_slow_motion", "apply_fast_motion", "apply_skip_frames",
      "apply_time_stretch", "apply_bounce_effect", "apply_strobe_effect", "apply_reverse_audio",
      "apply_reverse_section", "apply_freeze_at_point", "apply_freeze_frame_loop"}},
    {ElementRule::Null, {"add_sound_effect"}},
    {ElementRule::Optional,
     {"create_send", "route_to_bus", "create_return", "create_submix", "set_send_level", "set_bus_volume",
      "set_audio_speed", "route_to_submix", "create_audio_bus", "mix_audio_tracks", "set_surround_pan",
      "set_audio_monitor", "sidechain_compress", "set_audio_input_source"}},
    {ElementRule::Optional,
     {"import_lut", "import_srt", "import_fonts", "import_presets", "set_text_style", "import_from_url",
      "style_subtitles", "import_subtitles", "retime_subtitles", "import_from_cloud", "import_from_phone",
      "import_from_webcam", "set_preview_quality", "set_project_setting", "set_project_metadata",
      "import_motion_template", "import_from_screen_recording"}},
    {ElementRule::Required, {"add_clip_tag", "add_clip_description"}},
};

// These names skip the general "generate_" branch. No later test in plan_timeline_pref matches
// them, so they end in nullopt there.
constexpr std::array<std::string_view, 6> kGenerateExcluded = {
    "generate_tts", "generate_video", "generate_image", "generate_audio", "generate_script", "generate_storyboard",
};

constexpr std::pair<std::string_view, double> kPlaceFractions[] = {{"top", -0.35}, {"center", 0.0}, {"bottom", 0.35}};

// True for empty text as well. Only the ASCII space and the codes from tab to carriage return
// count, so a no-break space is content.
bool blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); });
}

}  // namespace

std::span<const std::string_view> title_style_keys() { return kStyleKeys; }

// The match is exact, so the caller must lower-case the word first: "top" gives -0.35 and "Top"
// gives nullopt. For "center" the result holds 0.0, which is a found value and not an absence.
std::optional<double> title_place_fraction(std::string_view lowered_word) {
  for (const auto& [word, fraction] : kPlaceFractions)
    if (word == lowered_word) return fraction;
  return std::nullopt;
}

bool is_title_place_fraction(double v) {
  return std::any_of(std::begin(kPlaceFractions), std::end(kPlaceFractions),
                     [v](const auto& row) { return row.second != 0 && row.second == v; });
}

HandlerOutcome plan_timeline_pref_action(std::string_view name, std::optional<std::string> element_id,
                                         const ActionParams& p) {
  return HandlerOutcome::planned(TimelinePref{std::string(name), std::move(element_id), copy_params(p)});
}

std::optional<HandlerOutcome> plan_add_text(std::string_view name, const DispatchContext& c, const ActionParams& p) {
  if (name != "add_text" && name != "insert_text") return std::nullopt;
  // Only the first key found counts: blanks under "content" refuse even beside a "text".
  auto content = first_text(p, {"content", "text", "title"});
  if (!content || blank(*content)) return HandlerOutcome::missing_params("add_text requires content");
  editor_protocol::AddTextParams t;
  t.content = *content;
  t.trackId = param_str(p, "trackId");
  // With no track selected either, trackId stays unset and the command goes out without one.
  if (!t.trackId) t.trackId = c.selected_track_id;
  // Of the time keys only the first present is read; when it does not read, "position" as
  // seconds comes next, then the playhead.
  std::optional<Ticks> start;
  if (const json::Value* time = first_present(p, {"time", "startTime", "start_time"})) start = seconds_ticks_of(time);
  if (!start) {
    // "position" has two readings. A number such as 2.5 is a start time of 2,500,000 ticks, while
    // a word such as "top" does not read as a number and sets the vertical place further down.
    if (auto at = param_number(param(p, "position"))) start = seconds_to_ticks(*at);
  }
  t.startTime = start.value_or(c.playhead_ticks);
  const json::Value* duration = param(p, "duration");
  std::optional<double> seconds = param_number(duration);
  // Text that is not a plain number gets a second reading here: "minute 2" becomes 120 seconds and
  // so 120,000,000 ticks. The default applies only when both readings fail, so a given 0 stays 0.
  if (!seconds) seconds = param_seconds(duration);
  t.duration = seconds ? seconds_to_ticks(*seconds) : kDefaultTextTicks;
  for (std::string_view k : kStyleKeys) {
    if (const json::Value* v = param(p, k); v && !v->is_null()) t.style[std::string(k)] = *v;
  }
  if (const json::Value* pos = param(p, "position"); pos && pos->is_string()) {
    if (auto fraction = title_place_fraction(ascii_lower(pos->get<std::string>())))
      t.style[std::string(element_params::element_param("transform.positionY").key)] = *fraction;
  }
  // Merged last, so an entry in "style" replaces a top-level key of the same name and also the
  // place set from "position". Nulls are copied here, unlike in the loop over the style keys.
  if (const json::Value* style = param(p, "style"); style && style->is_object()) {
    for (const auto& [k, v] : style->items()) t.style[k] = v;
  }
  return HandlerOutcome::planned(EditorCommandAction{editor_protocol::make_command(std::move(t))});
}

// The order of the tests matters, because the prefix tests near the end would also take names that
// the earlier ones treat specially.
std::optional<HandlerOutcome> plan_timeline_pref(std::string_view name, const DispatchContext& c, const ActionParams& p) {
  // Unreachable through the router (its generative step answers these first), kept so the
  // family answers the same when called alone.
  if (is_async_tool(name)) return std::nullopt;
  // "auto_white_balance" is held back from the queue, matches nothing below and ends in nullopt.
  if (name.size() >= 5 && starts_with(name, "auto_") && name != "auto_white_balance")
    return HandlerOutcome::queued(GenerativeJob{std::string(name), copy_params(p)},
                                  std::string(name) + " queued for workflow executor");
  if (name.size() >= 9 && starts_with(name, "generate_") &&
      std::find(kGenerateExcluded.begin(), kGenerateExcluded.end(), name) == kGenerateExcluded.end())
    return plan_timeline_pref_action(name, std::nullopt, p);
  if (auto planned = plan_grouped_pref(kGroups, name, c, p)) return planned;
  // Has to stand before the "add_" branch, which would plan the call without asking for a mediaId.
  // An empty mediaId counts as missing, because param_str drops empty text.
  if (name == "add_background_music") {
    if (!param_str(p, "mediaId")) return HandlerOutcome::missing_params("add_background_music requires mediaId");
    return plan_timeline_pref_action(name, std::nullopt, p);
  }
  // Takes every "add_" name still left. That would include "add_text", so plan_add_text must be
  // asked before this function.
  if (starts_with(name, "add_")) return plan_timeline_pref_action(name, std::nullopt, p);
  // Seeks to where the playhead already is, so the acknowledgement carries an action that keeps
  // the position.
  if (name == "copy_text")
    return HandlerOutcome::planned(SeekPlayback{c.playhead_ticks}, "Catalog action copy_text acknowledged");
  return std::nullopt;
}

}  // namespace agent_dispatch
