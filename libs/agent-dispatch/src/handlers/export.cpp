/*
 * Plans still frames, timeline exports, GIFs and video or audio exports from the tool name.
 * plan_export sorts the name into one of these kinds, testing the special names first; what is
 * left goes through vocabulary_row for the settings and export_message for the text. Any name that
 * begins with export_ is accepted, even an unknown one, so a handler that wants such a name for
 * itself has to be asked earlier.
 */
#include "agent-dispatch/handlers/export.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "agent-dispatch/handlers/param_lookup.h"

namespace agent_dispatch {
namespace {

constexpr std::array<std::string_view, 7> kTimelineJobs = {
    "export_subtitles",    "export_markers",        "export_fcpxml",           "export_batch",
    "export_render_queue", "export_with_watermark", "export_without_watermark",
};

constexpr std::string_view kFor = "export_for_";

// Width clamped to the 32-bit range and cut toward zero; NaN gives 0.
std::optional<std::uint32_t> gif_width(const ActionParams& p) {
  auto w = param_number(param(p, "width"));
  if (!w) return std::nullopt;
  // NaN has to be caught before the clamp, which would let it through to a cast that is undefined
  // for it. The clamp does the same for numbers out of range: -5 gives 0, and 640.9 is cut to 640.
  if (std::isnan(*w)) return 0;
  return static_cast<std::uint32_t>(std::trunc(std::clamp(*w, 0.0, 4294967295.0)));
}

// The name must begin with export_, which plan_export has checked, since substr(7) cuts off
// exactly those seven characters. Braced rows fill the fields by position: resolution, codec,
// quality, format and a last one left empty.
ExportVideo vocabulary_row(std::string_view name, const ActionParams& p) {
  ExportVideo v;
  auto text = [&](const char* key) { return param_str(p, key); };
  if (name == "export_video") return {text("resolution"), text("codec"), text("quality"), text("format"), std::nullopt};
  if (name == "export_webm") return {text("resolution"), "vp9", text("quality"), "webm", std::nullopt};
  if (name == "export_h265") return plan_export_with_codec(p, "h265", "mp4");
  if (name == "export_av1") return plan_export_with_codec(p, "av1", "mp4");
  if (name == "export_dnxhr") return plan_export_with_codec(p, "dnxhr", "mp4");
  if (name == "export_prores") return plan_export_with_codec(p, "prores", "mov");
  if (name == "export_mp3" || name == "export_wav") {
    v.codec = std::string(name.substr(7));
    v.quality = text("quality");
    return v;
  }
  if (name == "export_audio_only") {
    v.codec = text("codec");
    v.quality = text("quality");
    return v;
  }
  if (name == "export_preset") {
    v.resolution = text("resolution").value_or("1920x1080");
    v.platform = text("platform").value_or("web");
    return v;
  }
  // Has to come before the general row below, which would read export_for_web as the format
  // "for_web" instead of the platform "web".
  if (starts_with(name, kFor)) {
    v.resolution = text("resolution");
    v.platform = std::string(name.substr(kFor.size()));
    return v;
  }
  // Any other name supplies the format itself: export_mp4 gives "mp4".
  return {text("resolution"), text("codec"), text("quality"), std::string(name.substr(7)), std::nullopt};
}

// Reads codec and platform without a check, so each name tested here must have that field set by
// vocabulary_row.
std::string export_message(std::string_view name, const ExportVideo& v) {
  if (name == "export_video") return "Export started";
  if (name == "export_webm") return "WebM export queued";
  if (name == "export_preset") return "Export preset queued";
  if (name == "export_h265" || name == "export_av1" || name == "export_dnxhr" || name == "export_prores")
    return *v.codec + " export queued";
  if (starts_with(name, kFor)) return "Export for " + *v.platform + " queued";
  return std::string(name) + " queued";
}

}  // namespace

ExportVideo plan_export_with_codec(const ActionParams& p, std::string_view codec, std::string_view format) {
  return {param_str(p, "resolution"), std::string(codec), param_str(p, "quality"), std::string(format), std::nullopt};
}

std::optional<HandlerOutcome> plan_export(std::string_view name, const DispatchContext& c, const ActionParams& p) {
  const bool still = name == "extract_still_frame" || name == "export_still_frame" || name == "export_frame";
  if (!still && !starts_with(name, "export_")) return std::nullopt;
  if (still) {
    auto id = element_id_param(p, c.selected_element_id);
    if (!id) return no_element_selected();
    // Without a readable time the frame is taken at the playhead.
    return HandlerOutcome::planned(
        ExtractStillFrame{std::move(*id), seconds_ticks_of(param(p, "time")).value_or(c.playhead_ticks)});
  }
  if (std::find(kTimelineJobs.begin(), kTimelineJobs.end(), name) != kTimelineJobs.end())
    return HandlerOutcome::queued(TimelineAsync{std::string(name), copy_params(p)}, std::string(name) + " queued");
  if (name == "export_gif") {
    ExportGif g;
    // Only the parameter counts here; the selected element is not used as a fallback.
    g.element_id = param_str(p, "elementId");
    g.start_time_ticks = seconds_ticks_of(param(p, "startTime"));
    g.end_time_ticks = seconds_ticks_of(param(p, "endTime"));
    g.width = gif_width(p);
    g.fps = param_number(param(p, "fps"));
    return HandlerOutcome::queued(std::move(g), "GIF export queued");
  }
  ExportVideo v = vocabulary_row(name, p);
  // The message is built first because the next line moves v away.
  std::string message = export_message(name, v);
  return HandlerOutcome::queued(std::move(v), std::move(message));
}

}  // namespace agent_dispatch
