/*
 * Plans the jobs that run elsewhere: generative and analysis work, local audio, stock media, music
 * search, voice cloning and review or multicam stubs, plus the labelled markers. Each planner
 * answers nullopt for a name it does not own, so a caller can try them in turn, but some names fit
 * two planners and the order decides. search_music and clone_voice are also in ASYNC_TOOLS, so
 * their own planners must be asked before plan_async_tool or their defaults are lost.
 * add_review_marker also fits the review patterns, so plan_marker_tool must come before
 * plan_review_stub.
 */
#include "agent-dispatch/handlers/jobs.h"

#include <algorithm>

#include "agent-dispatch/handlers/param_lookup.h"
#include "agent-dispatch/handlers/playback.h"

namespace agent_dispatch {

// The size is written out: a name added without raising it does not compile, and a size set too
// high leaves empty entries that would match an empty name.
const std::array<std::string_view, 53> ASYNC_TOOLS = {
    "generate_video", "generate_image", "generate_audio", "generate_music", "generate_tts",
    "generate_storyboard", "generate_script", "fetch_audio", "add_text_to_speech", "analyze_clip",
    "find_clip_by_content", "remove_content_segments", "smart_autocut", "multimodal_autocut", "ai_clipper",
    "auto_beat_sync", "detect_scene_changes", "detect_scene_changes_cv", "ffmpeg", "clone_voice",
    "remove_silence", "search_music", "search_sounds", "auto_tag_clips", "detect_audio_clipping",
    "detect_audio_phase", "detect_brand_logos", "detect_color_cast", "detect_flash_frames",
    "detect_highlight_moments", "detect_low_light_sections", "detect_music_beats", "detect_nudity",
    "detect_on_screen_text", "detect_out_of_focus", "detect_overexposed_sections", "detect_repetition",
    "detect_shaky_sections", "detect_silence_sections", "detect_speech_sections",
    "detect_underexposed_sections", "detect_violence", "face_detect", "face_track", "object_detect",
    "object_remove", "object_track", "mood_detect", "sentiment_analyze", "speaker_diarize", "speech_to_text",
    "scene_classify", "auto_translate_caption",
};

namespace {

template <std::size_t N>
bool in(const std::array<std::string_view, N>& table, std::string_view name) {
  return std::find(table.begin(), table.end(), name) != table.end();
}

constexpr std::array<std::string_view, 8> kStockTools = {
    "fetch_media",       "download_media",     "search_templates",   "search_stock_video",
    "search_stock_photo", "search_stock_audio", "insert_stock_media", "replace_stock_media",
};

// The patterns in is_review_or_multicam_tool cover most of these names as well. Only reject_edit,
// approve_edit, merge_multi_cam, resolve_comment and reply_to_comment depend on this list.
constexpr std::array<std::string_view, 22> kReviewTools = {
    "sync_clips",       "reject_edit",      "approve_edit",     "sync_by_audio",     "sync_by_smart",
    "multi_cam_cut",    "share_project",    "sync_by_marker",   "multi_cam_edit",    "request_review",
    "merge_multi_cam",  "resolve_comment",  "lock_for_review",  "unlock_for_edit",   "multi_cam_switch",
    "multi_cam_create", "sync_by_timecode", "sync_by_waveform", "reply_to_comment",  "export_review_cut",
    "multi_cam_dissolve", "add_review_comment",
};

constexpr std::array<std::string_view, 10> kMulticamKeys = {
    "elementIds", "elementId", "method", "angle", "angleId", "fromAngle", "toAngle", "duration", "time", "name",
};
constexpr std::array<std::string_view, 9> kReviewKeys = {
    "comment", "commentId", "reply", "editId", "reason", "reviewers", "recipients", "permission", "time",
};

// keys only refers to an array that lives as long as the row it was written in, so rows belong
// directly in a static table and not in copies of temporaries.
struct MarkerLabel {
  std::string_view tool;
  std::initializer_list<std::string_view> keys;
  std::string_view fallback;
};

// The first readable audio path of a local audio job.
std::optional<std::string> audio_path(const ActionParams& p) {
  // The element id comes last, so audioPath in the finished job may hold an element id when no
  // path was given.
  return first_text(p, {"audioPath", "audio_path", "path", "elementId"});
}

HandlerOutcome queued(PlannedAction a, std::string message) { return HandlerOutcome::queued(std::move(a), std::move(message)); }

}  // namespace

bool is_async_tool(std::string_view name) { return in(ASYNC_TOOLS, name); }

// Several tools share one capability; a name without a mapping is its own capability, so
// detect_silence_sections asks for "detect_silence_sections". plan_search_music and
// plan_clone_voice pass their capability as a literal, which has to agree with this mapping.
std::string client_capability(std::string_view name) {
  if (name == "generate_tts" || name == "generate_audio" || name == "add_text_to_speech" || name == "clone_voice")
    return "tts";
  if (name == "generate_image") return "t2i";
  if (name == "generate_video") return "t2v";
  if (name == "generate_music") return "text_to_music";
  if (name == "search_music") return "music_search";
  return std::string(name);
}

PlannedAction plan_generative_job(std::string job_type, ActionParams params, std::string capability) {
  // Replaces any clientCapability the caller sent, so the value always comes from the planner.
  params["clientCapability"] = std::move(capability);
  return GenerativeJob{std::move(job_type), std::move(params)};
}

bool is_stock_media_tool(std::string_view name) { return in(kStockTools, name); }

// Fills in query and mediaType for the search tools only; the insert and replace tools get a plain
// copy. A key that is already present is kept whatever its value. search_stock_photo with no
// parameters and the query "stock" becomes query "stock" and mediaType "photo", while fetch_media
// gets "video".
ActionParams build_stock_job_params(std::string_view name, const ActionParams& p, std::string_view query) {
  ActionParams out = copy_params(p);
  bool searches = name == "fetch_media" || name == "download_media" || name == "search_templates" ||
                  starts_with(name, "search_stock_");
  if (!searches) return out;
  if (!out.contains("query")) out["query"] = std::string(query);
  if (!out.contains("mediaType")) {
    out["mediaType"] = name == "search_stock_photo" ? "photo" : name == "search_stock_audio" ? "audio" : "video";
  }
  return out;
}

// Wider than the list: any name containing review_ is accepted, for example, so handlers with
// narrower claims on such names need to run earlier.
bool is_review_or_multicam_tool(std::string_view name) {
  return in(kReviewTools, name) || starts_with(name, "multi_cam") || starts_with(name, "sync_") ||
         ends_with(name, "_review") || name.find("review_") != std::string_view::npos || starts_with(name, "share_") ||
         starts_with(name, "lock_for_") || starts_with(name, "unlock_for_");
}

// Expects a name that is_review_or_multicam_tool accepted; everything not recognised as multicam
// counts as review, including a sync_ name other than sync_clips or sync_by_.
std::string_view stub_kind(std::string_view name) {
  bool multicam = name == "sync_clips" || starts_with(name, "sync_by_") || starts_with(name, "multi_cam") ||
                  name == "merge_multi_cam";
  return multicam ? "multicam" : "review";
}

// Accepts whole numbers and decimal text with an optional plus sign. "+7" gives 7 and "0" gives 0,
// while "", "+", " 7", "7.5", a negative number or a value of another type gives the default 5.
std::uint32_t read_music_limit(const json::Value& v) {
  constexpr std::uint32_t kDefault = 5;
  if (v.is_number_unsigned()) return static_cast<std::uint32_t>(v.get<std::uint64_t>());
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    return n < 0 ? kDefault : static_cast<std::uint32_t>(static_cast<std::uint64_t>(n));
  }
  if (!v.is_string()) return kDefault;
  std::string_view s = v.get_ref<const std::string&>();
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return kDefault;
  std::uint64_t n = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return kDefault;
    n = n * 10 + static_cast<std::uint64_t>(ch - '0');
    // Checked after each digit, so n never exceeds 4294967295 before the next multiplication and
    // cannot overflow 64 bits however long the text is. The text "4294967296" gives the default.
    if (n > 0xFFFFFFFFull) return kDefault;
  }
  return static_cast<std::uint32_t>(n);
}

std::optional<HandlerOutcome> plan_local_audio_job(std::string_view name, const DispatchContext&, const ActionParams& p) {
  if (name == "isolate_voice" || name == "separate_stems") {
    ActionParams params = copy_params(p);
    // Whichever key held the path, the job finds it under audioPath; the original key stays in the
    // copy. A missing path is not refused here.
    if (auto path = audio_path(p)) params["audioPath"] = *path;
    return queued(LocalAudioJob{std::string(name), std::move(params)},
                  std::string(name) + " queued (local Demucs stem separation)");
  }
  if (name == "set_stem_mix") {
    // A job id may stand in for the directory and is passed on under the same stemsDir key.
    auto dir = first_text(p, {"stemsDir", "stems_dir", "jobId", "job_id"});
    if (!dir) return HandlerOutcome::missing_params("set_stem_mix needs stemsDir (or jobId from separate_stems)");
    ActionParams params;
    params["stemsDir"] = *dir;
    // A gains parameter is taken whole and the single stem parameters are then ignored. Otherwise
    // vocals 1 and drums 0 are gathered into one object with those two entries. With no stem
    // given, the job is queued without gains.
    if (const json::Value* g = param(p, "gains")) {
      params["gains"] = *g;
    } else {
      json::Value gains = json::Value::object();
      for (std::string_view k : {"vocals", "drums", "bass", "other"}) {
        if (const json::Value* v = param(p, k)) gains[std::string(k)] = *v;
      }
      if (!gains.empty()) params["gains"] = std::move(gains);
    }
    return queued(LocalAudioJob{"set_stem_mix", std::move(params)}, "set_stem_mix queued (local ffmpeg amix remix)");
  }
  if (name == "apply_voice_changer") {
    ActionParams params;
    if (auto path = audio_path(p)) params["audioPath"] = *path;
    auto preset = first_text(p, {"preset", "voice"});
    if (preset) params["preset"] = *preset;
    constexpr std::pair<std::string_view, std::string_view> kPairs[] = {
        {"pitchSemitones", "pitchSemitones"}, {"pitch_semitones", "pitchSemitones"}, {"pitch", "pitchSemitones"},
        {"formant", "formant"}, {"tone", "tone"}};
    // The first source present wins for each target, so the order of kPairs is the order of
    // preference: pitch_semitones 2 together with pitch 3 gives pitchSemitones 2.
    for (auto [source, target] : kPairs) {
      const json::Value* v = param(p, source);
      if (v && !params.contains(target)) params[std::string(target)] = *v;
    }
    // One setting is enough, but a job that would change nothing is refused. The test looks at the
    // target keys, so it has to follow the loop that fills them.
    if (!preset && !params.contains("pitchSemitones") && !params.contains("formant") && !params.contains("tone"))
      return HandlerOutcome::missing_params("apply_voice_changer needs a preset or pitch/formant/tone");
    return queued(LocalAudioJob{"apply_voice_changer", std::move(params)}, "apply_voice_changer queued (local DSP)");
  }
  return std::nullopt;
}

std::optional<HandlerOutcome> plan_stock_media_job(std::string_view name, const DispatchContext& c, const ActionParams& p) {
  if (!is_stock_media_tool(name)) return std::nullopt;
  std::string query = first_text(p, {"query", "prompt"}).value_or("stock");
  ActionParams params = build_stock_job_params(name, p, query);
  // Either a media id or an element will do, and the selected element counts. This is the one
  // stock tool whose result is planned and not queued.
  if (name == "insert_stock_media") {
    auto media = param_str(p, "mediaId");
    auto element = element_id_param(p, c.selected_element_id);
    if (!media && !element) return HandlerOutcome::missing_params("insert_stock_media requires mediaId");
    if (element) params["elementId"] = *element;
    return HandlerOutcome::planned(StockMediaJob{std::string(name), std::move(params)});
  }
  if (name == "replace_stock_media") {
    // The element is optional here: without one the job is queued with the caller's parameters as
    // they are.
    if (auto element = element_id_param(p, c.selected_element_id)) params["elementId"] = *element;
    return queued(StockMediaJob{std::string(name), std::move(params)}, std::string(name) + " queued for stock workflow");
  }
  return queued(StockMediaJob{std::string(name), std::move(params)},
                std::string(name) + " queued (search: " + query + ")");
}

std::optional<HandlerOutcome> plan_search_music(std::string_view name, const DispatchContext&, const ActionParams& p) {
  if (name != "search_music") return std::nullopt;
  std::string query = first_text(p, {"query", "q"}).value_or("ambient");
  std::uint32_t limit = 5;
  // count is read only when limit is absent; an unreadable limit gives 5 and does not fall back to
  // count.
  if (const json::Value* l = param(p, "limit")) {
    limit = read_music_limit(*l);
  } else if (const json::Value* n = param(p, "count")) {
    limit = read_music_limit(*n);
  }
  ActionParams params = copy_params(p);
  // Written back after the copy so that the job and the message show the same query, even when it
  // came from q or from the default.
  params["query"] = query;
  params["limit"] = limit;
  std::string message = "search_music queued (search: " + query;
  if (auto mood = param_str(p, "mood")) message += ", mood: " + *mood;
  message += ")";
  return queued(plan_generative_job("search_music", std::move(params), "music_search"), std::move(message));
}

std::optional<HandlerOutcome> plan_clone_voice(std::string_view name, const DispatchContext&, const ActionParams& p) {
  if (name != "clone_voice") return std::nullopt;
  ActionParams params = copy_params(p);
  // The URL is carried, never fetched here: the job that uses it checks it.
  if (auto url = first_text(p, {"init_audio_url", "initAudioUrl", "sample_url", "sampleUrl"})) {
    // The first address found is stored under both keys, so a reader of either one gets the same
    // value.
    params["init_audio_url"] = *url;
    params["sample_url"] = *url;
  }
  params["title"] = param_str(p, "title").value_or("Cloned Voice");
  const json::Value* consent = param(p, "consent");
  params["consent"] = consent && consent->is_boolean() ? consent->get<bool>() : true;
  return queued(plan_generative_job("clone_voice", std::move(params), "tts"), "clone_voice queued for workflow executor");
}

// Passes the caller's parameters on with only the capability added. Names that begin with
// multimodal_ are accepted without being in the table.
std::optional<HandlerOutcome> plan_async_tool(std::string_view name, const DispatchContext&, const ActionParams& p) {
  if (!is_async_tool(name) && !starts_with(name, "multimodal_")) return std::nullopt;
  return queued(plan_generative_job(std::string(name), copy_params(p), client_capability(name)),
                std::string(name) + " queued for workflow executor");
}

std::optional<HandlerOutcome> plan_marker_tool(std::string_view name, const DispatchContext& c, const ActionParams& p) {
  static const MarkerLabel kLabels[] = {
      {"add_todo_marker", {"task", "label"}, "TODO"},
      {"add_color_marker", {"color", "label"}, "color marker"},
      {"add_review_marker", {"note", "label"}, "review marker"},
      {"add_chapter_marker", {"title", "label"}, "Chapter"},
      {"add_comment_marker", {"comment", "text", "label"}, "comment marker"},
      {"add_approval_marker", {"status", "label"}, "approval marker"},
  };
  for (const auto& m : kLabels) {
    if (m.tool != name) continue;
    std::string label = first_text(p, m.keys).value_or(std::string(m.fallback));
    return plan_marker(c.playhead_ticks, p, label);
  }
  return std::nullopt;
}

std::optional<HandlerOutcome> plan_review_stub(std::string_view name, const DispatchContext&, const ActionParams& p) {
  if (!is_review_or_multicam_tool(name)) return std::nullopt;
  std::string_view kind = stub_kind(name);
  json::Value meta = json::Value::object();
  meta["action"] = std::string(name);
  // Generic because the two key tables have different sizes. Keys that are absent are left out,
  // not stored as null.
  auto copy_keys = [&](const auto& keys) {
    for (std::string_view k : keys) {
      if (const json::Value* v = param(p, k)) meta[std::string(k)] = *v;
    }
  };
  if (kind == "multicam") copy_keys(kMulticamKeys);
  else copy_keys(kReviewKeys);
  // Holds a single entry named after the kind: sync_by_audio with angle 2 gives multicam with
  // action "sync_by_audio" and angle 2. The full parameters travel beside it, so keys outside the
  // table are not lost.
  ActionParams zephrak;
  zephrak[std::string(kind)] = std::move(meta);
  return queued(AsyncStub{std::string(name), copy_params(p), std::move(zephrak)},
                std::string(name) + " applied to review/multicam session");
}

}  // namespace agent_dispatch
