// The tools dispatch passes on unplanned (timeline preferences and the interface's timeline
// jobs): the ones this editor has the parts for are carried out with them, the others are
// refused with what this editor lacks for them.
#include <algorithm>
#include <cmath>

#include "editor-commands/element_ops.h"
#include "element-params/param_table.h"
#include "support.h"

namespace agent_dispatch::edits {
namespace {
using json::Value;

// The match is exact and case-sensitive, so a tool's name has to be listed in full; a shared
// prefix is not enough.
bool named_in(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// "add_depth_of_field" -> "depth of field".
std::string words(std::string_view name, std::string_view prefix) {
  // The prefix is dropped only where the name has it. substr stops at the end of a shorter name,
  // so such a name just fails the comparison and is kept whole.
  if (name.substr(0, prefix.size()) == prefix) name.remove_prefix(prefix.size());
  std::string out(name);
  std::replace(out.begin(), out.end(), '_', ' ');
  return out;
}

// What this editor lacks for a tool it does not carry out, by groups of names.
struct Gap {
  // The list only refers to an array made for it. That array lives as long as the table because
  // kGaps is a namespace-scope aggregate; Gaps pushed into a vector at run time would refer to
  // arrays already gone.
  std::initializer_list<std::string_view> names;
  std::string_view reason;
};
// Both carry_out functions read this table after their own tools, so an entry takes effect only
// for names they have not answered by then. Each reason is a clause without a full stop, since it
// is joined on after the tool's name and a colon.
const Gap kGaps[] = {
    {{"new_project", "open_project", "close_project", "duplicate_project", "archive_project", "revert_project",
      "import_project"},
     "projects are made, opened and closed from the Projects menu, not by the assistant"},
    {{"add_border", "add_shadow", "add_reflection", "add_light_wrap", "add_depth_of_field",
      "add_ambient_occlusion", "add_parallax", "add_sticker", "add_watermark", "add_highlight"},
     "the renderer draws no such decoration around a clip; the effects browser lists what it draws"},
    {{"add_core_matte", "add_matte_choker", "add_garbage_matte", "add_edge_spill_suppress", "add_planar_track",
      "add_tracking_point"},
     "this editor has no mattes or motion tracking beyond its chroma key and masks"},
    {{"apply_ramp_up", "apply_ramp_down", "apply_echo_effect", "apply_strobe_effect", "apply_bounce_effect",
      "apply_skip_frames", "apply_time_stretch", "apply_reverse_section", "apply_freeze_frame_loop",
      "apply_reverse_audio"},
     "this editor's retiming has a speed, a reverse, a freeze frame and the speed curves montage, hero and bullet"},
    {{"create_send", "route_to_bus", "create_return", "create_submix", "set_send_level", "set_bus_volume",
      "route_to_submix", "create_audio_bus", "set_surround_pan", "set_audio_monitor", "sidechain_compress",
      "set_audio_input_source"},
     "the mixer has no buses, sends, submixes or surround: each clip has its volume, pan and effects"},
    {{"set_audio_speed"}, "a clip's sound follows its speed; change the clip's speed"},
    {{"mix_audio_tracks"}, "the tracks are mixed together on playback and export already"},
    {{"import_lut", "import_fonts", "import_presets", "import_motion_template"},
     "this editor reads no LUT, font, preset or motion template files"},
    {{"import_srt", "import_subtitles", "style_subtitles", "retime_subtitles", "burn_in_subtitles",
      "align_subtitles_to_audio"},
     "this editor has no subtitle tracks; captions are text clips on the timeline"},
    {{"import_from_cloud", "import_from_phone", "import_from_webcam", "import_from_screen_recording",
      "arm_track_for_record"},
     "this editor records from no device and reads from no cloud; files are imported in the media panel"},
    {{"set_preview_quality"}, "the preview's size follows the monitor's"},
    {{"set_project_metadata"}, "the project's name is changed from the Projects menu"},
    {{"add_clip_tag", "add_clip_description", "set_clip_rating", "set_clip_thumbnail", "set_clip_color_label"},
     "this editor keeps no tags, descriptions, ratings, thumbnails or colour labels on clips"},
    {{"distribute_elements", "snap_to_grid"}, "the timeline has no grid or distributing of clips"},
    {{"toggle_ripple"}, "the timeline has no ripple mode; ripple trims and closing gaps do it one edit at a time"},
    {{"set_ruler_unit", "set_timecode_display"}, "the ruler shows minutes, seconds and frames only"},
    {{"match_frame", "match_frame_reverse"}, "this editor has no source monitor to match a frame in"},
    {{"link_clips", "unlink_clips"}, "clips are not linked in this editor: each moves on its own"},
    {{"set_playback_speed"}, "the preview plays at normal speed only"},
    {{"toggle_fullscreen_preview"}, "the preview has no full-screen mode"},
    {{"fit_to_frame", "fill_to_frame"}, "the timeline keeps no media sizes to fit a clip by; set its scale instead"},
    {{"add_sound_effect"}, "this editor has no sound-effects library"},
    {{"swap_clip"}, "swapping needs the start of both clips; move each instead"},
    {{"overwrite_clip"}, "placing media inserts it beside what is there; this editor does not overwrite"},
    {{"export_subtitles"}, "this editor writes no subtitle files"},
    {{"export_markers"}, "this editor writes no marker lists"},
    {{"export_fcpxml"}, "this editor writes no project interchange files"},
    {{"export_batch"}, "queue the exports one by one; the render queue runs them in turn"},
    {{"export_with_watermark"}, "this editor adds no watermark to exports"},
};

// The view returned points at a string literal, so it outlives the call. Nothing is returned for a
// name in no group, and the callers then fall back to a general refusal.
std::optional<std::string_view> gap_of(std::string_view name) {
  for (const auto& g : kGaps) {
    // The first group holding the name wins; a name put in two groups would always give the reason
    // of the upper one.
    if (named_in(name, g.names)) return g.reason;
  }
  return std::nullopt;
}

// An id that was given is the only one looked up: if it finds no clip, the result is empty and the
// selection is not used, so a mistaken id cannot edit whichever clip happens to be selected.
std::optional<Located> element_or_selected(const EditScope& s, const std::optional<std::string>& id) {
  if (id) return locate(s, *id);
  if (s.context.selectedElementId) return locate(s, *s.context.selectedElementId, s.context.selectedTrackId);
  return std::nullopt;
}

// The clip whose start is the selected clip's cut: the selected one when a picture ends where it
// starts (or under it), else the clip that starts where the selected one ends. The first clip of
// a track has no cut before it, so a transition on it would blend with nothing.
std::optional<Located> selected_cut(const EditScope& s) {
  auto at = element_or_selected(s, std::nullopt);
  // With no selection, or a selected clip without a picture, there is no cut to look for; the
  // result goes back as it is and the caller deals with it.
  if (!at || !at->element->visual()) return at;
  // The selected clip has to be left out of its own neighbours, and a hidden clip shows no picture
  // to blend with.
  auto pictures = [&](const TimelineElement& e) { return e.visual() && !e.hidden() && e.id() != at->id(); };
  for (const TimelineElement& e : at->track->elements()) {
    // Touching counts as well as overlapping. For a selected clip starting at 5 s, one running
    // from 2 s to 5 s makes a cut there, while one ending at 4.9 s leaves a gap and does not.
    if (pictures(e) && e.startTime() < at->start() && e.startTime() + e.duration() >= at->start()) return at;
  }
  const TimelineElement* next = nullptr;
  for (const TimelineElement& e : at->track->elements()) {
    // What is left are clips starting after the selected one's start and no later than its end.
    // With a selection from 0 s to 4 s, a clip starting at 4 s counts and one at 4.1 s does not.
    if (!pictures(e) || e.startTime() <= at->start() || e.startTime() > at->end()) continue;
    // The earliest start is kept by comparison, so the search does not depend on the order of the
    // track's elements.
    if (!next || e.startTime() < next->startTime()) next = &e;
  }
  // The neighbour was found on the selected clip's track, so it takes the same track pointer. Both
  // pointers lead into the scene and hold only as long as its elements stay put.
  if (next) return Located{next, at->track};
  return at;
}

// A page note: the answer to a tool whose work is already done, shown to the user.
PlannedEditsResult note(std::string text) { return with_page({{"action", "note"}, {"text", std::move(text)}}); }

// Ticks are microseconds. Part seconds are cut off and minutes do not roll over into hours:
// 65,900,000 gives "1:05" and 3,700 seconds give "61:40". A negative time shows as "0:00".
std::string clock(Ticks t) {
  const long long s = std::max<Ticks>(0, t) / 1'000'000;
  return std::to_string(s / 60) + ":" + (s % 60 < 10 ? "0" : "") + std::to_string(s % 60);
}

// The clips of the open scene by track, each with its span.
std::string clip_list(const EditScope& s) {
  if (!s.scene) return "No scene is open.";
  std::string out;
  std::size_t n = 0;
  editor_commands::for_each_track(s.scene->tracks, [&](const Track& t) {
    for (const auto& e : t.elements()) {
      // n counts the clips and places the separator at once: it is still 0 at the first clip,
      // which therefore gets no "; " before it.
      out += (n++ ? "; " : "") + e.name() + " (" + clock(e.startTime()) + "\u2013" + clock(e.startTime() + e.duration()) +
             ", " + t.name() + ")";
    }
  });
  return n ? std::to_string(n) + (n == 1 ? " clip: " : " clips: ") + out : "The timeline holds no clips.";
}

// The speed tools passed on as preferences, through the retiming rows.
std::optional<PlannedEditsResult> retime(const TimelinePref& a, const EditScope& s) {
  // An empty result means the tool is not a speed tool and the caller should go on with its other
  // tests. A refusal is a result too, and ends the matter there.
  const std::string& t = a.action_type;
  if (!named_in(t, {"apply_slow_motion", "apply_fast_motion", "speed_ramp", "speed_curve", "time_remap",
                  "apply_time_warp", "apply_varispeed", "apply_freeze_at_point"}))
    return std::nullopt;
  auto at = element_or_selected(s, a.element_id);
  if (!at) return refuse(a.kind, t + " needs a clip");
  if (t == "apply_slow_motion" || t == "apply_fast_motion") {
    // The tool's name only picks the default. A speed that was given is passed on as it stands, so
    // apply_slow_motion with a speed of 3 asks for 3.
    const double speed = param_number(a.params, "speed").value_or(t == "apply_slow_motion" ? 0.5 : 2.0);
    return carry_out(ChangeSpeed{at->id(), speed}, s);
  }
  if (t == "apply_freeze_at_point") {
    // Times arrive in seconds and are rounded to microsecond ticks, so 1.25 becomes 1,250,000.
    // Without a time the freeze is at the playhead, and without a duration it lasts 2 seconds.
    const Ticks time = param_number(a.params, "time") ? std::llround(*param_number(a.params, "time") * 1e6)
                                                      : s.context.playheadTimeTicks;
    const Ticks length = std::llround(param_number(a.params, "duration").value_or(2.0) * 1e6);
    return carry_out(FreezeFrame{at->id(), at->track_id(), time, length}, s);
  }
  // The remaining five names share one path: what they do depends on the parameters given, not on
  // which of them was called.
  SetSpeedCurve curve;
  curve.element_id = at->id();
  curve.track_id = at->track_id();
  // The loop does not stop at the first hit, so a later key overrides an earlier one: "speedCurve"
  // wins over "preset", and "preset" over "curve".
  for (const char* key : {"curve", "preset", "speedCurve"}) {
    if (auto c = param_text(a.params, key)) curve.speed_curve = *c;
  }
  for (const char* key : {"points", "ramp", "speedRamp"}) {
    if (auto it = a.params.find(key); it != a.params.end()) curve.speed_ramp = read_speed_ramp_param(it->second);
  }
  // Either one is enough, and both are passed on if both were given. Only their presence is tested
  // here; a curve's name is not compared with the three in the message.
  if (!curve.speed_curve && !curve.speed_ramp)
    return refuse(a.kind, t + " needs a speed curve (montage, hero or bullet) or ramp points");
  return carry_out(curve, s);
}

// A project setting as the canvas rows set it: the frame rate, the size, the aspect ratio, the
// background colour.
PlannedEditsResult project_setting(const TimelinePref& a, const EditScope& s) {
  // Each entry leads from a key the plan may use to the canvas row that sets it and the name that
  // row gives the parameter. Two spellings of one setting need an entry each.
  static constexpr struct {
    std::string_view key, row, param;
  } kSettings[] = {
      {"fps", "set_frame_rate", "fps"},           {"frameRate", "set_frame_rate", "fps"},
      {"resolution", "set_resolution", "resolution"}, {"aspectRatio", "set_aspect_ratio", "aspectRatio"},
      {"backgroundColor", "set_canvas_color", "color"}, {"canvasColor", "set_canvas_color", "color"},
  };
  ParamMap p = a.params;
  // {"setting": "fps", "value": 25} names the setting and its value apart.
  if (auto name = param_text(p, "setting")) {
    // The pair becomes an ordinary key, here "fps" with 25, replacing an "fps" already given. A
    // setting name outside the table is added too, but no entry picks it up.
    if (auto it = p.find("value"); it != p.end()) p[*name] = it->second;
  }
  std::vector<ep::EditorCommand> out;
  // The edits follow the table's order, not the plan's: with both "fps" and "frameRate" given,
  // those of "frameRate" come second.
  for (const auto& row : kSettings) {
    auto it = p.find(row.key);
    if (it == p.end()) continue;
    auto done = carry_out(SetCompositing{std::string(row.row), std::nullopt, ParamMap{{std::string(row.param), it->second}}}, s);
    // One refused setting refuses them all. The edits so far were only collected in out, so
    // returning here drops them and no half-set project results.
    if (!done) return done;
    for (auto& e : done->edits) out.push_back(std::move(e));
  }
  if (out.empty()) return refuse(a.kind, "no frame rate, size, aspect ratio or background colour was given");
  return with_edits(std::move(out));
}

}  // namespace

PlannedEditsResult carry_out(const TimelinePref& a, const EditScope& s) {
  const std::string& t = a.action_type;
  // This looks up only the clip the plan names and never the selection. The rows that rely on it
  // alone give the same refusal for a missing id and for one that finds no clip.
  auto element = [&]() { return a.element_id ? locate(s, *a.element_id) : std::nullopt; };
  // Text styling gets the first look at every preference. An empty answer lets the tests below go
  // on; any other, a refusal included, is final.
  if (auto styled = text_style(a, s)) return *styled;
  if (t == "add_transition") {
    // A plan naming no clip means the selected one, at its cut with the clip before it.
    auto at = a.element_id ? element() : selected_cut(s);
    if (!at) return refuse(a.kind, a.element_id ? "there is no clip " + *a.element_id + " on the timeline"
                                                : "select the clip the transition leads into, or name it");
    const double secs = param_number(a.params, "duration").value_or(0.5);
    // "type" is read before "transitionType", and a plan giving neither gets a cross-dissolve.
    return add_transition(a.kind, s, *at, param_text(a.params, "type").value_or(param_text(a.params, "transitionType").value_or("cross-dissolve")), secs);
  }
  if (t == "set_pan") {
    auto at = element();
    if (!at) return refuse(a.kind, "set_pan needs a clip");
    auto pan = param_number(a.params, "pan");
    if (!pan) return refuse(a.kind, "no pan was given");
    const auto& row = element_params::element_param("pan");
    // The key and its limits come from the same table row, so a pan out of range is brought to the
    // nearest limit rather than refused.
    return with_edits({set_params(*at, {{std::string(row.key), num(std::clamp(*pan, row.min, row.max))}})});
  }
  if (t == "mute_track") {
    auto id = param_text(a.params, "trackId");
    const Track* track = id ? find_scene_track(s, *id) : nullptr;
    if (!track) return refuse(a.kind, "no track to mute");
    // Muting is done clip by clip, with one command for each element now on the track. The track
    // itself is not marked, so a clip added later is not covered by these edits.
    std::vector<ep::EditorCommand> out;
    for (const auto& e : track->elements())
      out.push_back(ep::make_command(ep::SetElementMutedParams{track->id(), e.id(), true}));
    if (out.empty()) return refuse(a.kind, "track " + *id + " holds nothing to mute");
    return with_edits(std::move(out));
  }
  if (t == "seek_to") {
    // Seeking makes no edit; it sends the page a time in ticks. 12.5 seconds become 12,500,000,
    // and a negative time goes to the start.
    if (auto secs = param_number(a.params, "time"))
      return with_page({{"action", "seek"}, {"timeTicks", std::max<Ticks>(0, std::llround(*secs * 1e6))}});
    return refuse(a.kind, "seek_to needs a time in seconds");
  }
  if (t == "insert_media" || t == "import_from_url") return place_media(a.kind, t, s, a.params, a.element_id);
  if (t == "toggle_snapping") {
    auto it = a.params.find("enabled");
    Value page{{"action", "snapping"}};
    // "on" is sent only for a real boolean. Without it, or with something like the text "true",
    // the page gets the action with no state named.
    if (it != a.params.end() && it->second.is_boolean()) page["on"] = it->second.get<bool>();
    return with_page(std::move(page));
  }
  if (t == "reset_transform") {
    auto at = element();
    if (!at) return refuse(a.kind, "reset_transform needs a clip");
    if (!at->element->visual()) return refuse(a.kind, label(*at) + " has no picture to transform");
    // Each number of the layer's place back to the table's default; a corner pin is kept.
    ep::FreeMap reset;
    // All nine numbers go into one set_params command. Defaults are read from the parameter table,
    // so a default changed there is followed here.
    for (std::string_view key : {"transform.positionX", "transform.positionY", "transform.scaleX", "transform.scaleY",
                                 "transform.rotate", "transform.skewX", "transform.skewY", "transform.anchorX",
                                 "transform.anchorY"}) {
      const auto& row = element_params::element_param(key);
      reset[std::string(row.key)] = num(row.def);
    }
    return with_edits({set_params(*at, std::move(reset))});
  }
  if (t == "slide_clip") {
    auto at = element();
    if (!at) return refuse(a.kind, "slide_clip needs a clip");
    auto offset = param_number(a.params, "offset");
    // An offset of zero would leave the clip where it is, so it is refused like a missing one.
    if (!offset || *offset == 0) return refuse(a.kind, "slide_clip needs an offset in seconds");
    // The offset is signed and counts from the clip's present start. A clip at 2 s with an offset
    // of -3 would land at -1 s and is held at 0.
    const Ticks to = std::max<Ticks>(0, at->start() + std::llround(*offset * 1e6));
    // Source and target are the same track, so only the start time changes. Whether the new place
    // is taken by another clip is not looked at here.
    return with_edits({ep::make_command(ep::MoveElementsParams{{{at->track_id(), at->track_id(), at->id(), to}}, {}})});
  }
  if (t == "normalize_audio" || t == "audio_enhance") {
    // The mixer's effects of the same names, through the audio-effect row.
    auto at = element();
    if (!at) at = element_or_selected(s, std::nullopt);
    if (!at) return refuse(a.kind, t + " needs a clip");
    return carry_out(ApplyAudioEffect{at->id(), t == "normalize_audio" ? "normalize" : "enhance",
                                      param_number(a.params, "intensity").value_or(0.5)},
                     s);
  }
  if (t == "save_project" || t == "auto_save") return note("The project is kept after every edit; there was nothing left to save.");
  if (t == "list_clips") return note(clip_list(s));
  // This has to come before the closing refusals, which would otherwise answer the speed tools as
  // unknown settings.
  if (auto out = retime(a, s)) return std::move(*out);
  if (t == "set_project_setting") return project_setting(a, s);
  if (t == "add_glow" || t == "add_overlay") {
    // The look the shader table draws: glow has its row; an overlay names its row ("light-leak", "grain", …).
    const std::string name = t == "add_glow" ? std::string("glow")
                                             : param_text(a.params, "type").value_or(param_text(a.params, "effect").value_or(""));
    // As with transitions, the selection stands in only when no clip was named; a named clip that
    // is not found ends in the refusal below.
    auto at = a.element_id ? element() : element_or_selected(s, std::nullopt);
    if (!at) return refuse(a.kind, "select the clip to add it to, or name it");
    if (!at->element->visual()) return refuse(a.kind, at->element->name() + " has no picture");
    if (auto row = effect_row(name)) {
      ep::FreeMap params;
      // An intensity goes along only if the plan gave one; otherwise the parameters stay empty and
      // no value is made up here.
      if (auto v = param_number(a.params, "intensity")) params.emplace("intensity", num(*v));
      return with_edits({apply_effect(*at, *row, std::move(params))});
    }
    // An overlay without "type" or "effect" arrives with an empty name, which gets a request for a
    // look instead of a sentence with a hole in it.
    return refuse(a.kind, name.empty() ? "name the overlay's look (for example grain, vignette or glow); the effects browser lists them"
                                       : "the effects browser has no " + name + " to lay over a clip");
  }
  // The table is asked before the general "add_" answer, so add_border gets its own reason and not
  // the shorter one below.
  if (auto gap = gap_of(t)) return refuse(a.kind, t + ": " + std::string(*gap));
  // rfind with position 0 tests only the beginning of the name. A tool such as "add_lens_dirt"
  // would be answered with "the renderer has no lens dirt for a clip".
  if (t.rfind("add_", 0) == 0) return refuse(a.kind, "the renderer has no " + words(t, "add_") + " for a clip");
  return refuse(a.kind, t + " is no setting of this editor");
}

PlannedEditsResult carry_out(const TimelineAsync& a, const EditScope& s) {
  const std::string& t = a.action_type;
  // Analysis jobs are tried first, in the same way as text styling above: an empty answer means
  // the name is not one of theirs.
  if (auto out = analysis_job(a.kind, t, a.params, s)) return std::move(*out);
  if (t == "insert_media" || t == "replace_media") return place_media(a.kind, t, s, a.params, std::nullopt);
  if (t == "insert_clip") {
    // A clip of the media list, named by its asset id.
    ParamMap params = a.params;
    if (!param_text(params, "mediaId")) {
      // An elementId is taken as the media's id only when no clip on the timeline has that id. A
      // mediaId that was given is left alone.
      if (auto id = param_text(params, "elementId"); id && !locate(s, *id)) params["mediaId"] = *id;
    }
    // The elementId is removed in either case, so place_media works from the mediaId and does not
    // meet an id with a second meaning.
    params.erase("elementId");
    return place_media(a.kind, t, s, params, std::nullopt);
  }
  if (t == "export_render_queue") {
    // The scope is const, so the queue flag is set on a copy of the context. The project and scene
    // are the same ones, and the export differs from a direct one only by that flag.
    EditContext queued = s.context;
    queued.queueExport = true;
    return carry_out(ExportVideo{}, EditScope{s.project, s.scene, queued});
  }
  if (t == "export_without_watermark") return carry_out(ExportVideo{}, s);
  // The same table serves both kinds of action, so a tool this editor lacks gets the same reason
  // whichever way it was sent.
  if (auto gap = gap_of(t)) return refuse(a.kind, t + ": " + std::string(*gap));
  return refuse(a.kind, t + " is no timeline job of this editor");
}

}  // namespace agent_dispatch::edits
