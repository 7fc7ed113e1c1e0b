// Rows the page carries out itself (history, playback, selection, the export dialog), the rows
// that start back-end jobs, and the timeline preferences.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <utility>

#include "editor-commands/bookmarks.h"
#include "editor-commands/element_ops.h"

#include "agent-dispatch/measured_edits.h"
#include "editor-commands/timing.h"
#include "support.h"

namespace agent_dispatch::edits {
namespace {
using json::Value;

// Copies the plan's parameters one by one into a value that starts as an object, so an empty map
// still reaches the job as an object.
Value param_object(const ParamMap& p) {
  Value out = Value::object();
  for (const auto& [k, v] : p) out[k] = v;
  return out;
}

}  // namespace

PlannedEditsResult carry_out(const HistoryUndo&, const EditScope&) { return with_page({{"action", "undo"}}); }
PlannedEditsResult carry_out(const HistoryRedo&, const EditScope&) { return with_page({{"action", "redo"}}); }
// A negative time becomes 0, while a time past the end of the timeline goes to the page as it is.
PlannedEditsResult carry_out(const SeekPlayback& a, const EditScope&) {
  return with_page({{"action", "seek"}, {"timeTicks", std::max<Ticks>(0, a.time_ticks)}});
}
PlannedEditsResult carry_out(const PlaybackToggle&, const EditScope&) { return with_page({{"action", "togglePlayback"}}); }
PlannedEditsResult carry_out(const PlaybackStop&, const EditScope&) { return with_page({{"action", "stopPlayback"}}); }
// Any direction but Prev is sent as "next". The frame rate is passed on without a check of its
// range.
PlannedEditsResult carry_out(const StepFrame& a, const EditScope&) {
  return with_page({{"action", "stepFrame"},
                    {"direction", a.direction == FrameStepDirection::Prev ? "prev" : "next"},
                    {"frameRate", num(a.frame_rate)}});
}
// An empty track id stands for a track the plan did not name, so the lookup gets none. The ids
// sent to the page are those of the element found, not the ones the plan wrote.
PlannedEditsResult carry_out(const SelectElement& a, const EditScope& s) {
  auto at = locate(s, a.element_id, a.track_id.empty() ? std::nullopt : std::optional<std::string>(a.track_id));
  if (!at) return no_element(a.kind, a.element_id);
  return with_page({{"action", "select"}, {"elementId", at->id()}, {"trackId", at->track_id()}});
}

// Exports open the export dialog filled with the plan's settings, where the user starts them;
// when the user asked for it to be queued, the export goes to the render queue instead.
namespace {
// A format outside this list is refused, since another container would not be the file asked for;
// a quality outside the next list is only replaced by "high".
constexpr std::string_view kQueueFormats[] = {"mp4", "webm", "gif", "m4a", "mov"};
constexpr std::string_view kQueueQualities[] = {"low", "medium", "high", "very_high"};

// Compares whole strings, case included: "H264" does not match "h264".
bool one_of(std::string_view v, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

// The frame size a resolution text names ("720p", "4k", "1280x720"), the canvas's aspect kept
// for the "p" forms; the canvas itself when the text names none. Even sides, as the encoders want.
std::pair<std::uint32_t, std::uint32_t> queued_size(const project_model::Project& p,
                                                    const std::optional<std::string>& resolution) {
  // Each side falls back on its own, so a canvas with no width but a height of 1080 counts as
  // 1920x1080. Both are above zero from here on, which the division by ch below relies on.
  const double cw = p.settings.canvasSize.width > 0 ? p.settings.canvasSize.width : 1920;
  const double ch = p.settings.canvasSize.height > 0 ? p.settings.canvasSize.height : 1080;
  // Halves, rounds and doubles, so the result is the nearest even number and at least 2: 853.3
  // gives 426.65, then 427, then 854.
  auto even = [](double v) { return static_cast<std::uint32_t>(std::max<long long>(2, std::llround(v / 2) * 2)); };
  std::string r = resolution.value_or("");
  std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  unsigned w = 0, h = 0;
  // Catches whatever follows the second number. "1280x720" fills two fields and is taken;
  // "1280x720p" fills three, so it is not read as a size and falls through to the names below,
  // then to the canvas.
  char tail = 0;
  if (std::sscanf(r.c_str(), "%ux%u%c", &w, &h, &tail) == 2 && w > 0 && h > 0 && w <= 8192 && h <= 8192)
    return {even(w), even(h)};
  double lines = 0;
  // The number counts the rows of the frame, so it sets the height on a portrait canvas too.
  if (r == "4k" || r == "2160p") lines = 2160;
  else if (r == "1440p") lines = 1440;
  else if (r == "1080p") lines = 1080;
  else if (r == "720p") lines = 720;
  else if (r == "480p") lines = 480;
  else if (r == "360p") lines = 360;
  // With "720p", a 1920x1080 canvas gives 1280x720. A 1080x1920 one gives 720 * 1080 / 1920 = 405,
  // made even as 406, by 720.
  if (lines > 0) return {even(lines * cw / ch), even(lines)};
  return {even(cw), even(ch)};
}

// The latest end of any element on any track. No scene and a scene without elements both give 0,
// which queued_export takes to mean an empty timeline.
Ticks scene_end(const project_model::Scene* scene) {
  Ticks end = 0;
  if (!scene) return end;
  editor_commands::for_each_track(scene->tracks, [&](const Track& t) {
    for (const auto& e : t.elements()) end = std::max(end, e.startTime() + e.duration());
  });
  return end;
}

// The enqueue_export job of one export: the project as it is now (over the scene's length when
// it keeps none), the scene, and the settings. The page adds the media paths, which only it knows.
PlannedEditsResult queued_export(std::string_view kind, const EditScope& s, Value config, const std::string& label) {
  if (!s.scene) return refuse(kind, "the project has no scene to export");
  // Works on a copy, so the duration filled in below goes into the job and leaves the scope's
  // project as it was.
  project_model::Project project = s.project;
  // A stored duration above zero is kept even when the scene ends elsewhere; only a missing one is
  // measured from the elements.
  if (project.metadata.duration <= 0) project.metadata.duration = scene_end(s.scene);
  if (project.metadata.duration <= 0) return refuse(kind, "the timeline is empty");
  // Read before config is moved into the job below; after the move the format could no longer be
  // relied on. A GIF carries no sound, every other format asks for it.
  const bool sound = config["format"] != "gif";
  Value job{{"project", project_model::serialize_project(project)},
            {"sceneId", s.scene->id},
            {"config", std::move(config)},
            {"includeAudio", sound},
            {"label", label}};
  // The last field is empty because nothing here reads an answer from this job. The jobs whose
  // rows turn results into edits on a second pass give "edits" there instead.
  return with_job({"enqueue_export", Value{{"args", {{"jobs", Value::array({std::move(job)})}}}}, ""});
}

// The rate stays a fraction, so 30000/1001 reaches the queue exactly and not as a rounded decimal.
// A zero in either half would make no rate at all and gives 30/1.
Value frame_rate_of(const project_model::Project& p) {
  const auto& f = p.settings.fps;
  if (f.numerator == 0 || f.denominator == 0) return Value{{"numerator", 30}, {"denominator", 1}};
  return Value{{"numerator", f.numerator}, {"denominator", f.denominator}};
}
}  // namespace

// A queued export is checked and completed here, because no dialog follows in which the user could
// correct it. Otherwise the plan's settings go to the dialog unchecked and the page decides what
// to do with them.
PlannedEditsResult carry_out(const ExportVideo& a, const EditScope& s) {
  if (s.context.queueExport) {
    // The container the plan names, else the one its codec needs; audio-only files other than
    // m4a and image sequences are not outputs of the render queue.
    std::string format = a.format.value_or("");
    // The codec picks the container only when the plan names no format: "vp9" alone gives webm, no
    // codec at all gives mp4. A format that is named stands, whatever the codec.
    const std::string codec = a.codec.value_or("");
    if (format.empty()) {
      if (one_of(codec, {"prores"})) format = "mov";
      else if (one_of(codec, {"vp9"})) format = "webm";
      else if (one_of(codec, {"aac", "m4a"})) format = "m4a";
      else format = "mp4";
    }
    if (std::find(std::begin(kQueueFormats), std::end(kQueueFormats), format) == std::end(kQueueFormats))
      return refuse(a.kind, "the render queue writes mp4, webm, gif, m4a or mov files, not " + format);
    // The format check above does not catch these: a plan with codec "mp3" and no format has been
    // given mp4 by the fallback and would come out as a video.
    if (one_of(codec, {"mp3", "wav"}))
      return refuse(a.kind, "the render queue writes no " + codec + " file; m4a is its sound-only format");
    const auto [w, h] = queued_size(s.project, a.resolution);
    std::string quality = a.quality.value_or("high");
    // An unknown quality does not stop the export, unlike an unknown format.
    if (std::find(std::begin(kQueueQualities), std::end(kQueueQualities), quality) == std::end(kQueueQualities))
      quality = "high";
    Value config{{"width", w}, {"height", h}, {"fps", frame_rate_of(s.project)}, {"format", format}, {"quality", quality}};
    // Only these video codecs are passed on by name. Others, such as "aac", have at most chosen
    // the container above and leave the key out of the config.
    if (one_of(codec, {"h264", "h265", "av1", "vp9", "prores", "dnxhr"})) config["videoCodec"] = codec;
    // In a queued export the platform only shapes the label; size, quality and codec do not depend
    // on it.
    const std::string label = "Assistant export" + (a.platform && !a.platform->empty() && *a.platform != "generic"
                                                        ? " for " + *a.platform : std::string());
    return queued_export(a.kind, s, std::move(config), label);
  }
  // Holds only what the plan names. A setting without a value leaves its key out, so the page can
  // tell "not said" from a chosen value.
  Value settings = Value::object();
  auto put = [&](const char* k, const std::optional<std::string>& v) {
    if (v) settings[k] = *v;
  };
  put("resolution", a.resolution);
  put("codec", a.codec);
  put("quality", a.quality);
  put("format", a.format);
  put("platform", a.platform);
  return with_page({{"action", "openExport"}, {"settings", std::move(settings)}});
}

PlannedEditsResult carry_out(const ExportGif& a, const EditScope& s) {
  Value settings{{"format", "gif"}};
  // The clip gives the range first and the plan's own times then replace either end separately: a
  // clip from 2 s to 5 s with an end time of 4 s exports 2 s to 4 s.
  if (a.element_id) {
    auto at = locate(s, *a.element_id);
    if (!at) return no_element(a.kind, *a.element_id);
    settings["startTicks"] = at->start();
    settings["endTicks"] = at->end();
  }
  if (a.start_time_ticks) settings["startTicks"] = *a.start_time_ticks;
  if (a.end_time_ticks) settings["endTicks"] = *a.end_time_ticks;
  // Compared only when both ends are known, since a single end leaves the other open. An empty
  // range, with both ends equal, is refused as well.
  if (settings.contains("startTicks") && settings.contains("endTicks") &&
      settings["endTicks"].get<Ticks>() <= settings["startTicks"].get<Ticks>())
    return refuse(a.kind, "the range to export ends before it starts");
  if (a.width) settings["width"] = *a.width;
  if (a.fps) settings["fps"] = num(*a.fps);
  if (s.context.queueExport) {
    // The queue exports the whole timeline: a part of it would come out as all of it.
    const bool from_start = !settings.contains("startTicks") || settings["startTicks"].get<Ticks>() <= 0;
    // The end has to reach the later of the stored duration and the last element's end. A clip
    // that spans the whole timeline therefore passes, though it was named as a range.
    const bool to_end = !settings.contains("endTicks") ||
                        settings["endTicks"].get<Ticks>() >= std::max(s.project.metadata.duration, scene_end(s.scene));
    if (!from_start || !to_end) return refuse(a.kind, "the render queue exports the whole timeline, not a part of it");
    auto [w, h] = queued_size(s.project, std::nullopt);
    // The height comes first because it needs the old width for the aspect. For 1920x1080 and a
    // width of 480 it is 1080 * 480 / 1920 = 270; setting w first would make the ratio 1 and leave
    // the height at 1080.
    if (a.width && *a.width > 0) {
      h = static_cast<std::uint32_t>(std::max<long long>(2, std::llround(double(h) * *a.width / w / 2) * 2));
      w = std::max<std::uint32_t>(2, *a.width / 2 * 2);
    }
    // The project's rate is the fallback when the plan gives none, or one that is not finite, not
    // above zero or over 120.
    Value fps = frame_rate_of(s.project);
    if (a.fps && std::isfinite(*a.fps) && *a.fps > 0 && *a.fps <= 120)
      fps = Value{{"numerator", std::llround(*a.fps * 1000)}, {"denominator", 1000}};
    return queued_export(a.kind, s, Value{{"width", w}, {"height", h}, {"fps", std::move(fps)}, {"format", "gif"}, {"quality", "high"}},
                         "Assistant GIF export");
  }
  return with_page({{"action", "openExport"}, {"settings", std::move(settings)}});
}

// A still frame is a one-frame PNG export at the time.
PlannedEditsResult carry_out(const ExtractStillFrame& a, const EditScope& s) {
  // With no clip named, this is simply a time on the timeline, held at 0 or later.
  Ticks t = std::max<Ticks>(0, a.time_ticks);
  if (!a.element_id.empty()) {
    auto at = locate(s, a.element_id);
    if (!at) return no_element(a.kind, a.element_id);
    // A time outside the clip's span is read as an offset into the clip. For a clip from 10 s to
    // 15 s, 3 s becomes 13 s, and 20 s is cut to the last tick before 15 s, because the end itself
    // no longer shows the clip. A time inside the span is left as a timeline time.
    if (t < at->start() || t >= at->end()) t = at->start() + std::clamp<Ticks>(t, 0, std::max<Ticks>(0, at->element->duration() - 1));
  }
  if (s.context.queueExport) return refuse(a.kind, "the render queue writes videos, not still frames");
  return with_page({{"action", "stillFrame"}, {"timeTicks", t}});
}

namespace {

// The analyses whose ranges are cut out of the clip, with the command that finds them.
// A detection marks the ranges it found instead of cutting them.
struct RangeAnalysis {
  // The job name in the plan, the back-end command that finds the ranges, and the mode sent when
  // the plan gives none. An empty mode leaves the argument out.
  std::string_view name, cmd, mode;
  bool marks = false;
};
constexpr RangeAnalysis kRangeAnalyses[] = {
    {"remove_silence", "audio_detect_silence", ""},
    {"smart_autocut", "smart_autocut_ranges", "silence"},
    {"multimodal_autocut", "smart_autocut_ranges", "multimodal"},
    {"detect_silence_sections", "audio_detect_silence", "", true},
    {"detect_silence", "audio_detect_silence", "", true},
};

// The pointer leads into the constant table, so it stays valid. Null means the name is no range
// analysis, and analysis_job goes on to the next kind.
const RangeAnalysis* range_analysis(std::string_view name) {
  for (const auto& r : kRangeAnalyses) {
    if (r.name == name) return &r;
  }
  return nullptr;
}

// Whether the track runs from 0 with no gap: only then does closing it up after the cuts move
// nothing but what came after them.
bool packed(const Track& t) {
  std::vector<std::pair<Ticks, Ticks>> spans;
  for (const auto& e : t.elements()) spans.emplace_back(e.startTime(), e.startTime() + e.duration());
  std::sort(spans.begin(), spans.end());
  // Starting from 0 makes a late first element count as a gap. Spans 0-4 and 4-9 are packed; 0-4
  // and 5-9 are not, since 5 lies past the reach of 4. Taking the maximum keeps a short element
  // inside a longer one from pulling the reach back.
  Ticks reach = 0;
  for (const auto& [a, b] : spans) {
    if (a > reach) return false;
    reach = std::max(reach, b);
  }
  return true;
}

// The clip a job's parameters name, else the selected one.
json::Result<Located> clip_of(std::string_view kind, std::string_view what, const ParamMap& params, const EditScope& s) {
  // Both spellings of the key are accepted, the first one winning; the selection counts only when
  // neither is there.
  auto id = param_text(params, "elementId");
  if (!id) id = param_text(params, "element_id");
  if (!id) id = s.context.selectedElementId;
  if (!id) return refuse(kind, std::string(what) + " needs a clip");
  // The selected track is passed along only when the id is the selected element's, because it says
  // nothing about where another clip lies.
  auto at = locate(s, *id, id == s.context.selectedElementId ? s.context.selectedTrackId : std::nullopt);
  if (!at) return no_element(kind, *id);
  return *at;
}

// The analysis of the clip's media first; with its ranges, the cuts as one step.
PlannedEditsResult cut_ranges(std::string_view kind, const RangeAnalysis& r, const ParamMap& params, const EditScope& s) {
  auto at = clip_of(kind, r.name, params, s);
  if (!at) return json::Error{at.error()};
  const TimelineElement& e = *at->element;
  std::optional<std::string> media;
  // The media id is taken from video and audio elements alone. Another visual that has media is
  // left without one and is turned away by the type check below.
  if (const auto* v = e.visual(); v && e.type() == ElementKind::Video) media = v->mediaId;
  if (const auto* au = std::get_if<project_model::AudioElement>(&e.kind)) media = au->mediaId;
  if (e.type() != ElementKind::Video && e.type() != ElementKind::Audio) return refuse(kind, label(*at) + " has no sound to analyse");
  if (!media || media->empty()) return refuse(kind, label(*at) + " has no media to analyse");
  // Results in the scope make this the second pass. The clip has been looked up and checked again
  // above, so the edits are built from the scene as this pass sees it and not from anything kept
  // since the job started.
  if (s.context.results) {
    const auto& results = *s.context.results;
    // Only a missing or malformed answer stops here. An empty array is a valid answer and ends in
    // the refusals further down that say nothing was found.
    if (results.empty() || !results.front().is_array()) return refuse(kind, "the analysis gave no ranges");
    // When clip_time gives a timing, pieces_of works from that and ignores the trim and the rate
    // of 1.0 given here; those two count only without it.
    const ClipSpan clip{at->track_id(), at->id(), at->start(), e.duration(), editor_commands::trim_start_of(e), 1.0,
                        clip_time(s, e)};
    if (r.marks) {
      // A marker where each silence begins, named for what it marks.
      std::vector<ep::EditorCommand> out;
      // Begins with the scene's bookmarks and grows with each marker set below, so two ranges that
      // begin at the same tick get one marker between them. The comparison is on exact ticks.
      std::vector<Ticks> marked;
      for (const auto& b : s.scene->bookmarks) marked.push_back(b.time);
      for (const auto& range : read_media_ranges(results.front())) {
        for (const auto& [from, to] : shown_spans(clip, range)) {
          if (std::find(marked.begin(), marked.end(), from) != marked.end()) continue;
          marked.push_back(from);
          char note[64];
          // The length is measured on the timeline, after any change of speed, not in the media: a
          // span from 3,000,000 to 4,500,000 ticks reads "Silence (1.5 s)".
          std::snprintf(note, sizeof note, "Silence (%.1f s)", static_cast<double>(to - from) / 1e6);
          // The bookmark has to exist before it can be named, and the rename finds it by the same
          // time.
          out.push_back(ep::make_command(ep::AddBookmarkParams{from}));
          out.push_back(ep::make_command(ep::RenameBookmarkParams{from, note}));
        }
      }
      if (out.empty()) return refuse(kind, "no silence was found in " + e.name());
      return with_edits(std::move(out));
    }
    // The ranges are seconds of the media, mapped onto the timeline by remove_ranges. For a clip
    // that starts at 10 s and plays its media from 5 s at normal speed, silence at 7-8 s is cut
    // from 12 s to 13 s. Whether the track is packed is judged before the cuts, which would open
    // gaps of their own.
    auto edits = remove_ranges(clip, read_media_ranges(results.front()), packed(*at->track));
    if (edits.empty()) return refuse(kind, "the analysis found nothing to cut in " + label(*at));
    return with_edits(std::move(edits));
  }
  if (s.project.metadata.id.empty()) return refuse(kind, "the project has no id to find its media under");
  Value args{{"projectId", s.project.metadata.id}, {"mediaId", *media}};
  // A mode in the plan takes precedence over the table's, for every analysis here.
  const auto mode = param_text(params, "mode");
  if (mode) args["mode"] = *mode;
  else if (!r.mode.empty()) args["mode"] = std::string(r.mode);
  return with_job({std::string(r.cmd), Value{{"args", std::move(args)}}, "edits"});
}

bool is_scene_detection(std::string_view name) {
  return name == "detect_scene_changes" || name == "detect_scene_changes_cv";
}

// Whether the plan asks for the clip to be cut at the changes rather than marked.
bool splits_at_changes(const ParamMap& params) {
  // Without an "apply" parameter, or with a word not listed below, the changes become markers,
  // which leave the clip whole.
  std::string how = param_text(params, "apply").value_or("");
  std::transform(how.begin(), how.end(), how.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return how == "split" || how == "splits" || how == "cut" || how == "cuts";
}

// Scene changes: the back end samples the clip's media itself; with the changes it found, the
// clip is split at each (from the last to the first, so its id stays on the first piece) or a
// marker is set at each, as the plan says, in one step.
PlannedEditsResult scene_cuts(std::string_view kind, std::string_view name, const ParamMap& params, const EditScope& s) {
  auto at = clip_of(kind, name, params, s);
  if (!at) return json::Error{at.error()};
  const TimelineElement& e = *at->element;
  const auto* picture = e.visual();
  if (e.type() != ElementKind::Video || !picture) return refuse(kind, label(*at) + " is not a video clip");
  if (!picture->mediaId || picture->mediaId->empty()) return refuse(kind, label(*at) + " has no media to analyse");
  // Built ahead of the split between the passes because both need it: the first to find the
  // stretch of media to sample, the second to place the changes on the timeline.
  const ClipSpan clip{at->track_id(), at->id(), at->start(), e.duration(), editor_commands::trim_start_of(e), 1.0,
                      clip_time(s, e)};
  if (s.context.results) {
    const auto& results = *s.context.results;
    if (results.empty() || !results.front().is_array()) return refuse(kind, "the analysis gave no scene changes");
    // The times come back sorted, without duplicates and strictly inside the clip, so no split
    // below falls on an edge where it would cut off nothing.
    const auto times = scene_change_times(clip, read_cut_seconds(results.front()));
    if (times.empty()) return refuse(kind, "the analysis found no scene change in " + label(*at));
    std::vector<ep::EditorCommand> out;
    if (splits_at_changes(params)) {
      // Each split names the same element id. With changes at 3 s and 7 s in a clip from 0 to 10
      // s, splitting at 7 leaves the id on 0-7, which still holds 3. Splitting at 3 first would
      // leave 7 in a piece with another id.
      for (auto it = times.rbegin(); it != times.rend(); ++it) {
        ep::SplitElementsParams p;
        p.elements = {ref_of(*at)};
        p.splitTime = *it;
        p.retainSide = ep::RetainSide::Both;
        out.push_back(ep::make_command(std::move(p)));
      }
      return with_edits(std::move(out));
    }
    // Markers sit on frames: a change is marked already when a marker is on its frame.
    const auto& fps = s.project.settings.fps;
    // Both times are snapped before they are compared, so a marker a few ticks away from a change
    // still counts when the two share a frame.
    const auto frame_of = [&](Ticks t) { return editor_commands::snap_bookmark_time(t, fps.numerator, fps.denominator); };
    for (Ticks t : times) {
      const bool marked = std::any_of(s.scene->bookmarks.begin(), s.scene->bookmarks.end(),
                                      [&](const auto& b) { return frame_of(b.time) == frame_of(t); });
      if (marked) continue;
      // Both commands carry the same unsnapped time, so the rename addresses the marker just
      // added.
      out.push_back(ep::make_command(ep::AddBookmarkParams{t}));
      out.push_back(ep::make_command(ep::RenameBookmarkParams{t, "Scene change"}));
    }
    // There was at least one change at this point, so an empty list can only mean that each of
    // them had its marker.
    if (out.empty()) return refuse(kind, "every scene change in " + label(*at) + " is marked already");
    return with_edits(std::move(out));
  }
  if (s.project.metadata.id.empty()) return refuse(kind, "the project has no id to find its media under");
  // The lowest and highest media seconds the clip shows: one that plays 10 s from 5 s at normal
  // speed gives 5 and 15. Changes found in between but not shown by the clip are dropped by
  // scene_change_times on the second pass.
  const auto [first, last] = shown_media_seconds(clip);
  Value args{{"projectId", s.project.metadata.id}, {"mediaId", *picture->mediaId},
             {"startSeconds", num(first)}, {"endSeconds", num(last)}};
  // Thresholds of the plan within the detector's meaningful ranges.
  if (auto v = param_number(params, "histogramThreshold")) args["histogramThreshold"] = std::clamp(*v, 0.0, 1.5);
  // A value out of range is pulled to the nearest limit, so 1.7 is sent as 1.0. A threshold the
  // plan leaves out is not sent.
  if (auto v = param_number(params, "ssimThreshold")) args["ssimThreshold"] = std::clamp(*v, 0.0, 1.0);
  if (auto v = param_number(params, "minGapSeconds")) args["minGapSeconds"] = std::clamp(*v, 0.0, 60.0);
  return with_job({"detect_media_scene_cuts", Value{{"args", std::move(args)}}, "edits"});
}

}  // namespace

std::optional<PlannedEditsResult> analysis_job(std::string_view kind, const std::string& name, const ParamMap& params,
                                               const EditScope& s) {
  // An empty optional means the name is no analysis and the caller may try other kinds of job. A
  // refusal is a real answer and ends the search.
  if (const auto* r = range_analysis(name)) return cut_ranges(kind, *r, params, s);
  if (is_scene_detection(name)) return scene_cuts(kind, name, params, s);
  return std::nullopt;
}

namespace {

// What the generative jobs that this editor does not run lack here, by name.
struct JobGap {
  // The list does not own its strings' array. That array lives as long as the table because the
  // table is static and initialised in place; a JobGap assigned from a temporary would be left
  // pointing at nothing.
  std::initializer_list<std::string_view> names;
  std::string_view reason;
};
// Looked up only after every kind of job that can run has declined the name, so an entry here does
// not block a job that one of them handles. Names must match exactly.
const JobGap kJobGaps[] = {
    {{"generate_video"}, "making a video from a prompt needs a text-to-video service, which this editor does not have yet"},
    {{"analyze_clip", "find_clip_by_content", "auto_tag_clips", "scene_classify", "mood_detect", "sentiment_analyze",
      "remove_content_segments", "ai_clipper", "detect_highlight_moments", "detect_brand_logos", "detect_nudity",
      "detect_violence", "detect_on_screen_text", "object_detect", "object_track", "object_remove", "face_detect",
      "face_track", "detect_repetition"},
     "it needs a vision model that looks at the clip's frames, and the assistant here runs none"},
    {{"detect_flash_frames", "detect_shaky_sections", "detect_low_light_sections", "detect_overexposed_sections",
      "detect_underexposed_sections", "detect_out_of_focus", "detect_color_cast", "detect_audio_clipping",
      "detect_audio_phase", "detect_speech_sections", "detect_music_beats", "auto_beat_sync"},
     "this editor has no detector for it; silence removal, smart cuts and scene changes are the analyses it runs"},
    {{"speaker_diarize"}, "this editor cannot tell speakers apart"},
    {{"auto_translate_caption"}, "this editor has no translation model"},
    {{"search_sounds"}, "this editor has no sound-effects library to search"},
    {{"ffmpeg"}, "the assistant does not run ffmpeg commands of its own"},
    {{"generate_audio", "fetch_audio"},
     "this editor makes speech (generate_tts) and music (generate_music), not other sounds"},
    {{"generate_storyboard"}, "this editor has no storyboard generator"},
};

}  // namespace

PlannedEditsResult carry_out(const GenerativeJob& a, const EditScope& s) {
  // Each helper answers only for names it knows, and the first answer wins, even when it is a
  // refusal such as a missing clip. A later helper is asked only when the earlier ones returned
  // nothing.
  if (auto out = analysis_job(a.kind, a.job_type, a.params, s)) return std::move(*out);
  if (auto out = generation_job(a.kind, a.job_type, a.params, s)) return std::move(*out);
  if (auto out = transcription_job(a.kind, a.job_type, a.params, s)) return std::move(*out);
  // The maker's cloud jobs: the back end names the sign-in they need.
  if (a.job_type == "search_music" || a.job_type == "clone_voice")
    return with_job({"generative_dispatch_job", Value{{"jobType", a.job_type}, {"params", param_object(a.params)}}, ""});
  for (const auto& gap : kJobGaps) {
    if (std::find(gap.names.begin(), gap.names.end(), a.job_type) != gap.names.end())
      return refuse(a.kind, a.job_type + ": " + std::string(gap.reason));
  }
  return refuse(a.kind, a.job_type + " is no job of this editor");
}

PlannedEditsResult carry_out(const AsyncStub& a, const EditScope& s) {
  // Sound sync is the one action of this kind that is carried out; every other name gets the
  // refusal below.
  if (auto out = sound_sync_job(a.kind, a.action_type, a.params, s)) return std::move(*out);
  return refuse(a.kind, a.action_type + " needs a review or multicam session, which this editor does not have");
}

// The repairs the shader table has no row for render the clip's media through an ffmpeg filter
// into a new file of the project's media; the second pass, with the render's answer, points the
// clip at it, so one undo brings the original back.
PlannedEditsResult effect_or_render(std::string_view kind, const EditScope& s, const std::string& element_id,
                                    const std::optional<std::string>& track_id, const std::string& name,
                                    const ParamMap& params) {
  auto at = locate(s, element_id, track_id);
  if (!at) return no_element(kind, element_id);
  // An effect row is preferred: it is applied at once, with no job and no new media, and the
  // plan's parameters are not used for it.
  if (auto row = effect_row(name)) return with_edits({apply_effect(*at, *row)});
  // Names that are rendered when the table has no row for them. Both spellings of "stabilise" are
  // accepted and sent on as written, so the back end receives either one.
  static constexpr std::string_view kRendered[] = {"denoise", "stabilize", "stabilise", "deflicker"};
  if (std::find(std::begin(kRendered), std::end(kRendered), name) == std::end(kRendered)) {
    // What the enhancements that have neither lack here.
    static constexpr struct {
      std::string_view name, reason;
    } kLacking[] = {
        {"enhance-quality", "enhancing quality is an upscale, which runs from the media panel's Upscale with the "
                            "Real-ESRGAN model (Models panel)"},
        {"remove-background", "it needs a person-segmentation model, which this editor does not run; the chroma key "
                              "removes a green or blue screen"},
        {"ai-green-screen", "it needs a person-segmentation model, which this editor does not run; the chroma key "
                            "removes a green or blue screen"},
        {"ai-portrait", "it needs an image model that restyles video frames, which this editor does not run"},
        {"auto-styles", "it needs an image model that restyles video frames, which this editor does not run"},
    };
    // These names get their own reason; anything else falls to the general refusal after the loop.
    for (const auto& l : kLacking)
      if (l.name == name) return refuse(kind, name + ": " + std::string(l.reason));
    return refuse(kind, "no effect row or filter repairs " + name);
  }
  const auto* picture = at->element->visual();
  if (at->element->type() != ElementKind::Video || !picture) return refuse(kind, label(*at) + " is not a video clip");
  if (!picture->mediaId || picture->mediaId->empty()) return refuse(kind, label(*at) + " has no media to render");
  if (s.context.results) {
    const auto& results = *s.context.results;
    // An empty result list becomes a null pointer, since front() may not be called on it. The
    // tests after it run left to right, so the id is read as a string only once the answer is
    // known to be an object holding one.
    const Value* answer = results.empty() ? nullptr : &results.front();
    if (!answer || !answer->is_object() || !answer->contains("assetId") || !(*answer)["assetId"].is_string() ||
        (*answer)["assetId"].get_ref<const std::string&>().empty())
      return refuse(kind, "the render of " + name + " gave no media");
    // The patch names the clip and its new media and sets nothing else; start, length and trim are
    // not part of it.
    ep::ElementUpdatePatch patch;
    patch.trackId = at->track_id();
    patch.elementId = at->id();
    patch.mediaId = (*answer)["assetId"].get<std::string>();
    return with_edits({ep::make_command(ep::UpdateElementsParams{{std::move(patch)}})});
  }
  // Needed only for the first pass, which starts the render; the second has already returned above
  // with the clip pointed at the new media.
  if (s.project.metadata.id.empty()) return refuse(kind, "the project has no id to keep the rendered media under");
  return with_job({"render_repaired_media",
                   Value{{"args", {{"projectId", s.project.metadata.id}, {"mediaId", *picture->mediaId},
                                   {"filterKind", name}, {"params", param_object(params)}}}},
                   "edits"});
}

}  // namespace agent_dispatch::edits
