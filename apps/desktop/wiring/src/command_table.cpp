// The fixed table of the interface's commands: name, mode, whether the command takes the
// application state, its arguments in reading order, and its body.
#include <string>

#include "commands/analysis_commands.h"
#include "commands/audio_ml_commands.h"
#include "commands/catalog_commands.h"
#include "commands/clip_time_commands.h"
#include "commands/preview_commands.h"
#include "commands/export_commands.h"
#include "commands/frame_analysis_commands.h"
#include "commands/generation_commands.h"
#include "commands/inference_commands.h"
#include "commands/media_commands.h"
#include "commands/media_download_commands.h"
#include "commands/media_import_commands.h"
#include "commands/mix_commands.h"
#include "commands/model_install_commands.h"
#include "commands/proxy_commands.h"
#include "commands/render_queue_commands.h"
#include "commands/repair_commands.h"
#include "commands/scene_cut_commands.h"
#include "commands/waveform_commands.h"
#include "desktop/bootstrap.h"
#include "desktop/command_table.h"
#include "desktop/local_commands.h"
#include "desktop/media_library_commands.h"
#include "desktop/records.h"
#include "desktop/result_writers.h"
#include "desktop/settings_hooks.h"
#include "agent-dispatch/dispatch.h"
#include "agent-dispatch/planned_edits.h"
#include "agent-dispatch/validation.h"
#include "agent-planner/repair.h"
#include "agent-tools/tool_table.h"
#include "agent-planner/scene_plan.h"
#include "agent-triage/triage.h"
#include "editor-commands/apply.h"
#include "editor-commands/commands.h"

namespace desktop {
namespace {
using K = ArgKind;
// The mode column of the rows in build: S marks a Sync command and A an Async one. The arguments
// do not decide it: list_effects and list_fonts both take none and no state, yet the first is S
// and the second A, so a new row needs a deliberate choice.
constexpr Mode S = Mode::Sync;
constexpr Mode A = Mode::Async;
// The state column. The bodies in this file that dereference c.state, such as editor, get_api_keys
// and get_local_services, all sit in STATE rows. A body that starts to use c.state needs its row
// changed along with it; one that needs only c.app, such as start_oauth_google, can stay NO_STATE.
constexpr bool STATE = true;
constexpr bool NO_STATE = false;

// These helpers each describe one argument: the key it has in the call's JSON and the kind of
// value expected there. The place of the description in its row is the index the body passes to
// arg, so in save_api_key "service" is 0 and "key" is 1. Inserting an argument in front of others
// shifts their indexes, and the body must follow.
ArgSpec text(std::string_view k) { return {k, K::Text}; }
// The true in third place marks the argument as optional, in this and the other opt_ helpers. The
// body then reads it with opt_arg instead of arg, as start_oauth_google does for "scope" at index
// 1, and has to cope with its absence.
ArgSpec opt_text(std::string_view k) { return {k, K::Text, true}; }
ArgSpec boolean(std::string_view k) { return {k, K::Bool}; }
ArgSpec opt_bool(std::string_view k) { return {k, K::Bool, true}; }
ArgSpec f32(std::string_view k) { return {k, K::F32}; }
ArgSpec opt_f32(std::string_view k) { return {k, K::F32, true}; }
ArgSpec i32(std::string_view k) { return {k, K::I32}; }
ArgSpec opt_i32(std::string_view k) { return {k, K::I32, true}; }
ArgSpec u32(std::string_view k) { return {k, K::U32}; }
ArgSpec u64(std::string_view k) { return {k, K::U64}; }
// Binary data, which a body reads as a std::vector<std::uint8_t>; write_temp_media_body shows how.
ArgSpec bytes(std::string_view k) { return {k, K::Bytes}; }
ArgSpec text_list(std::string_view k) { return {k, K::TextList}; }
// Unlike text_list, this says nothing about the elements. A body receives the value as a
// json::Node and looks into it itself, as agent_validate_workflow does with "workflow".
ArgSpec list(std::string_view k) { return {k, K::List}; }
// Also arrives in the body as a json::Node, with only its outer form described here;
// agent_plan_request and agent_planned_edits take their whole input this way.
ArgSpec map(std::string_view k) { return {k, K::Map}; }
// A function called json can stand beside the json namespace, since a name in front of :: is
// looked up only among namespaces, types and templates. That is why json::Value and json::Node
// further down still resolve.
[[maybe_unused]] ArgSpec json(std::string_view k) { return {k, K::Json}; }
ArgSpec opt_json(std::string_view k) { return {k, K::Json, true}; }
// A record whose reader belongs to a subsystem not built yet: its outer form is checked.
ArgSpec record(std::string_view k, std::string_view name) { return {k, K::Record, false, name}; }
[[maybe_unused]] ArgSpec opt_record(std::string_view k, std::string_view name) { return {k, K::Record, true, name}; }
// The form with a reader, for records whose body wants a typed value. The body fetches the result
// with record_arg<T> at the argument's index, and T has to be the type the reader produces:
// agent_dispatch_action asks for AgentDispatchArgs, the type named in its row's READER. The quoted
// name is a separate string that the compiler does not compare with T, so a renamed type needs
// both places changed.
ArgSpec record(std::string_view k, std::string_view name, RecordReader r) {
  return {k, K::Record, false, name, r};
}
// The same with the optional mark set, so a call may leave the record out; the proxy commands use
// it for "spec" and save_project_media_file for "metadata".
ArgSpec opt_record(std::string_view k, std::string_view name, RecordReader r) {
  return {k, K::Record, true, name, r};
}

// Timeline editing: the editor reads its own "args" with the same texts.
Answer editor(CommandContext& c) {
  // One body serves five rows: apply, undo, redo, evict and join. c.name tells the editor which of
  // them was called, so the row's name is part of the behaviour and not only a label. The editor
  // gets the parsed root as well as the raw text, and c.args is not used here. Both c.state and
  // the root are dereferenced without a check, so the rows must be STATE rows and the payload must
  // have been parsed by then.
  return Answer::from(editor_commands::invoke(c.state->editor, c.name, *c.payload.root, c.payload_text));
}
// A request that sends back the document its project was last answered with skips the parse.
std::optional<Answer> editor_kept(AppState& state, std::string_view payload) {
  // Works from the raw text alone, before there is a parsed payload to look at. An empty result
  // says that the editor could not answer this way, and it is passed on as std::nullopt, which is
  // not an error. A result that is there goes through Answer::from as in editor, so both roads
  // shape their answers alike.
  auto answer = editor_commands::apply_kept(state.editor, payload);
  if (!answer) return std::nullopt;
  return Answer::from(std::move(*answer));
}
// Takes "args" out of the root by itself instead of through c.args, and passes c.name along to the
// lookup. If the argument cannot be had, that error text is the answer and no placement is worked
// out. The editor's state is not touched, hence the NO_STATE row.
Answer editor_placement(CommandContext& c) {
  auto args = editor_commands::command_arg(*c.payload.root, c.name, "args");
  if (!args) return Answer::error(args.error());
  return Answer::from(editor_commands::editor_resolve_placement(*args));
}

// The assistant: one tool call, a workflow check, a step's pre-flight and message triage.
Answer agent_dispatch_action(CommandContext& c) {
  // The record is moved out of c.args, which avoids copying it but leaves the argument used up:
  // nothing added to this body may read index 0 after the call. The reply is passed on as ready
  // JSON text through Answer::json, while bodies whose callee can also fail use Answer::from.
  return Answer::json(
      agent_dispatch::agent_dispatch_action(std::move(*record_arg<agent_dispatch::AgentDispatchArgs>(c.args, 0))));
}
// A planned action carried out on the open project: the edits, jobs and page action.
Answer agent_planned_edits(CommandContext& c) {
  // The planner is given a copy of the node, as in agent_plan_request, whereas
  // agent_validate_workflow passes the node itself. The row declares "args" as a map, so index 0
  // is that object.
  const json::Node args = arg<json::Node>(c.args, 0);
  return Answer::from(agent_dispatch::agent_planned_edits(args.copy()));
}
Answer agent_validate_workflow(CommandContext& c) {
  return Answer::from(agent_dispatch::agent_validate_workflow(arg<json::Node>(c.args, 0)));
}
Answer editor_preflight_before_execute(CommandContext& c) {
  auto a = record_arg<EditorPreflightArgs>(c.args, 0);
  // Two steps in one line: the verdict is worked out from the record's readiness and action type,
  // and the serializer then turns it into the reply text. Only these two fields of the record are
  // used.
  return Answer::json(
      agent_dispatch::serialize_preflight_reply(agent_dispatch::preflight_before_execute(a->readiness, a->actionType)));
}
Answer agent_classify_mode(CommandContext& c) {
  // Index 0 is the message "text" and index 1 the flag "fromHintChip", in the order of the row.
  // The result is kept as a value and serialized separately on the next line.
  auto cls = agent_triage::classify_mode(arg<std::string>(c.args, 0), arg<bool>(c.args, 1));
  return Answer::json(agent_triage::serialize_triage_reply(cls));
}
Answer agent_repair_workflow(CommandContext& c) {
  auto p = record_arg<AgentRepairPayload>(c.args, 0);
  // A context that is left out and one sent as JSON null both become a null pointer, so
  // repair_workflow has a single "no context" case. Otherwise the pointer leads into the record
  // held by p, which therefore has to stay alive and unchanged until the repair has returned.
  const json::Value* context = p->context && !p->context->is_null() ? &*p->context : nullptr;
  // Starting from an explicit array makes a repair without steps answer [] and not null.
  json::Value steps = json::Value::array();
  // The loop keeps the returned list alive until it ends, so its steps can be moved into the array
  // one at a time without being copied.
  for (auto& v : agent_planner::repair_workflow(p->message, context, p->workflow)) steps.push_back(std::move(v));
  return Answer::json(json::to_text(steps));
}
Answer agent_plan_request(CommandContext& c) {
  // The plan may fail, so the result goes through Answer::from, which takes the error case too.
  return Answer::from(agent_planner::agent_plan_request(arg<json::Node>(c.args, 0).copy()));
}
// The panel's words for a step of each tool, from the tool table.
Answer list_agent_tools(CommandContext&) {
  // The text is built at the first call and kept for the rest of the run, as the tool table takes
  // no input from the call. C++ guarantees that the initialisation of a local static happens once
  // even when several threads arrive together.
  static const std::string json = agent_tools::tool_table_json();
  return Answer::json(json);
}

namespace sh = settings_hooks;
// The wrappers from here to start_oauth_apple bear the names of the settings_hooks functions they
// call. The sh:: in front is therefore essential: without it the name would find the wrapper
// itself first. They only unpack arguments and convert the result; the work is done in the hooks.
Answer get_api_keys(CommandContext& c) { return Answer::from(sh::get_api_keys(*c.state)); }
Answer save_api_key(CommandContext& c) {
  // Service first, key second, matching the row. Both are plain strings, so the compiler would not
  // notice if the order in the row and the order here came apart.
  return Answer::from(sh::save_api_key(*c.state, arg<std::string>(c.args, 0), arg<std::string>(c.args, 1)));
}
Answer delete_api_key(CommandContext& c) {
  return Answer::from(sh::delete_api_key(*c.state, arg<std::string>(c.args, 0)));
}
Answer get_local_inference_settings(CommandContext& c) {
  return Answer::from(sh::get_local_inference_settings(*c.state));
}
Answer set_local_tts(CommandContext& c) { return Answer::from(sh::set_local_tts(*c.state, arg<bool>(c.args, 0))); }
Answer set_local_image_gen(CommandContext& c) {
  // The one flag comes from "enabled" at index 0, as in the other switches; the hook gets the
  // whole state and not just the settings.
  return Answer::from(sh::set_local_image_gen(*c.state, arg<bool>(c.args, 0)));
}
Answer set_prefer_on_device_ai(CommandContext& c) {
  return Answer::from(sh::set_prefer_on_device_ai(*c.state, arg<bool>(c.args, 0)));
}
Answer set_default_tts_provider(CommandContext& c) {
  return Answer::from(sh::set_default_tts_provider(*c.state, arg<std::string>(c.args, 0)));
}
Answer start_oauth_google(CommandContext& c) {
  // Gets the application handle instead of the state, so the command does not depend on c.state.
  // "scope" is optional and reaches the hook as an optional value, leaving it to the hook to deal
  // with a missing one.
  return Answer::from(sh::start_oauth_google(c.app, arg<std::string>(c.args, 0), opt_arg<std::string>(c.args, 1)));
}
Answer start_oauth_apple(CommandContext& c) {
  return Answer::from(sh::start_oauth_apple(c.app, arg<std::string>(c.args, 0), opt_arg<std::string>(c.args, 1)));
}

Answer get_local_services(CommandContext& c) {
  // The ports are those the bootstrap put into the state, and the base address comes from the same
  // model_service_base_url that supplies the manifest, though it is worked out anew for each call.
  // With the preferred ports free, the answer carries 8342 and 8344, the numbers in
  // local-services.json. The image port is not part of either.
  return Answer::json(
      local_services_json(c.state->inference_port, c.state->media_port, model_service_base_url(c.app->env)));
}

Answer write_temp_media_body(CommandContext& c) {
  const auto& b = arg<std::vector<std::uint8_t>>(c.args, 0);
  // A view of the bytes and not a copy, so b must outlive the call that writes them. Reading the
  // bytes through a const char pointer is allowed for any object, and the explicit size means that
  // zero bytes within the data do not cut it short.
  std::string_view data(reinterpret_cast<const char*>(b.data()), b.size());
  auto r = write_temp_media(c.app->env, data, arg<std::string>(c.args, 1));
  // A failed write answers with its error text; only a success reaches the serializer, which may
  // then dereference the result.
  if (!r) return Answer::error(r.error());
  return Answer::json(serialize_string_response(*r));
}

// Makes a table-ready reader out of a plain read function by instantiating record_reader for the
// type and taking its address. T must be the type the body later asks record_arg for. Rows that
// name a read_..._arg function directly do without the macro, as that function already fits
// RecordReader.
#define READER(T, fn) &record_reader<T, fn>

// Each row gives, in this order, the name, the mode, the state flag, the arguments and the body.
// The timeline rows add a sixth value, true, and editor_apply_command alone has a seventh, the
// editor_kept shortcut. The values are matched by position, so a new field in CommandSpec has to
// go behind the existing ones or every row changes its meaning. Several rows may share a body:
// coming_soon_command answers for both the t2v and the i2v production.
std::vector<CommandSpec> build() {
  // The rows pass through an initializer list, from which the vector copies them, so CommandSpec
  // has to stay copyable. The cost arises once, as command_table calls this function for its
  // static only.
  return {
      // Timeline editing
      {"editor_apply_command", S, STATE, {record("args", "EditorApplyCommandArgs")}, editor, true, editor_kept},
      {"editor_undo", S, STATE, {record("args", "EditorHistoryArgs")}, editor, true},
      {"editor_redo", S, STATE, {record("args", "EditorHistoryArgs")}, editor, true},
      {"editor_evict_history", S, STATE, {record("args", "EditorHistoryArgs")}, editor, true},
      {"editor_join_history", S, STATE, {record("args", "EditorJoinHistoryArgs")}, editor, true},
      {"editor_resolve_placement", S, NO_STATE, {record("args", "PlacementArgsJson")}, editor_placement, true},
      // Application shell
      {"get_api_keys", A, STATE, {}, get_api_keys},
      {"save_api_key", A, STATE, {text("service"), text("key")}, save_api_key},
      {"delete_api_key", A, STATE, {text("service")}, delete_api_key},
      {"get_local_inference_settings", A, STATE, {}, get_local_inference_settings},
      {"set_local_tts", A, STATE, {boolean("enabled")}, set_local_tts},
      {"set_local_image_gen", A, STATE, {boolean("enabled")}, set_local_image_gen},
      {"set_prefer_on_device_ai", A, STATE, {boolean("enabled")}, set_prefer_on_device_ai},
      {"set_default_tts_provider", A, STATE, {text("provider")}, set_default_tts_provider},
      {"start_oauth_google", A, NO_STATE, {text("clientId"), opt_text("scope")}, start_oauth_google},
      {"start_oauth_apple", A, NO_STATE, {text("clientId"), opt_text("scope")}, start_oauth_apple},
      {"get_local_services", S, STATE, {}, get_local_services},
      // Frame rendering
      {"render_init", A, STATE, {}, render_init_command},
      // What the page offers in its effect and transition browsers and its font list.
      {"list_effects", S, NO_STATE, {}, list_effects_command},
      {"list_transitions", S, NO_STATE, {}, list_transitions_command},
      // The clip parameters the inspector's sound controls set, as the mixer reads them.
      {"list_element_params", S, NO_STATE, {}, list_element_params_command},
      {"list_fonts", A, NO_STATE, {}, list_fonts_command},
      // The frame body looks the state up itself, on the blocking pool.
      {"render_frame", A, NO_STATE,
       {record("args", "RenderFrameArgs", READER(RenderFrameArgs, read_render_frame_args))}, render_frame_command},
      {"audio_preview_frame", S, NO_STATE,
       {record("args", "AudioPreviewFrameArgs", READER(AudioPreviewFrameArgs, read_audio_preview_frame_args))},
       audio_preview_frame_command},
      // Media decoding and proxies
      {"resolve_media_paths", S, NO_STATE, {text_list("paths"), text("mode")}, resolve_media_paths_command},
      {"generate_proxy", S, STATE,
       {text("sourcePath"), opt_record("spec", "ProxySpec", READER(video_decode::ProxySpec, read_proxy_spec_arg))},
       generate_proxy_command},
      {"generate_proxies_for_project", S, STATE,
       {text("projectId"), opt_record("spec", "ProxySpec", READER(video_decode::ProxySpec, read_proxy_spec_arg))},
       generate_proxies_for_project_command},
      {"cancel_proxy_job", S, STATE, {text("jobId")}, cancel_proxy_job_command},
      {"toggle_proxies", S, NO_STATE, {boolean("enabled")}, toggle_proxies_command},
      {"render_repaired_media", A, NO_STATE,
       {record("args", "RenderRepairedMediaArgs", READER(RenderRepairedMediaArgs, read_render_repaired_media_args))},
       render_repaired_media_command},
      {"cancel_repaired_media", S, NO_STATE, {text("jobId")}, cancel_repaired_media_command},
      {"execute_ffmpeg", A, NO_STATE,
       {record("payload", "FfmpegPayload", READER(FfmpegPayload, read_ffmpeg_payload))}, execute_ffmpeg_command},
      // Export and render queue
      {"export_start", S, STATE, {record("args", "ExportStartArgs", READER(ExportStartArgs, read_export_start_args))},
       export_start_command},
      {"mix_scene_audio", A, NO_STATE,
       {record("args", "MixSceneAudioArgs", READER(MixSceneAudioArgs, read_mix_scene_audio_args))},
       mix_scene_audio_command},
      {"take_scene_audio", A, NO_STATE, {text("path")}, take_scene_audio_command},
      {"media_waveform", A, NO_STATE, {text("path"), u32("bucketsPerSecond")}, media_waveform_command},
      // The stretches of source a scene's clips play, for their outlines and the inspector.
      {"clip_source_pieces", A, NO_STATE,
       {record("args", "ClipSourcePiecesArgs", READER(ClipSourcePiecesArgs, read_clip_source_pieces_args))},
       clip_source_pieces_command},
      {"export_poll", S, STATE, {text("jobId")}, export_poll_command},
      {"export_cancel", S, STATE, {text("jobId")}, export_cancel_command},
      {"export_file_open", S, STATE, {text("path")}, export_file_open_command},
      {"export_file_write", S, STATE, {text("handle"), bytes("bytes"), u64("position")}, export_file_write_command},
      {"export_file_close", S, STATE, {text("handle")}, export_file_close_command},
      {"enqueue_export", S, STATE,
       {record("args", "EnqueueExportArgs", READER(EnqueueExportArgs, read_enqueue_export_args))},
       enqueue_export_command},
      {"list_render_queue", S, STATE, {}, list_render_queue_command},
      {"cancel_render_job", S, STATE, {text("jobId")}, cancel_render_job_command},
      {"clear_completed", S, STATE, {}, clear_completed_command},
      // Agent action dispatch, planning and triage
      {"agent_dispatch_action", S, NO_STATE,
       {record("args", "AgentDispatchArgs",
               READER(agent_dispatch::AgentDispatchArgs, agent_dispatch::read_agent_dispatch_args))},
       agent_dispatch_action},
      {"agent_planned_edits", S, NO_STATE, {map("args")}, agent_planned_edits},
      {"agent_validate_workflow", S, NO_STATE, {list("workflow")}, agent_validate_workflow},
      {"editor_preflight_before_execute", S, NO_STATE,
       {record("args", "EditorPreflightArgs", READER(EditorPreflightArgs, read_editor_preflight_args))},
       editor_preflight_before_execute},
      {"agent_classify_mode", S, NO_STATE, {text("text"), boolean("fromHintChip")}, agent_classify_mode},
      {"agent_repair_workflow", S, NO_STATE,
       {record("payload", "AgentRepairPayload", READER(AgentRepairPayload, read_agent_repair_payload))},
       agent_repair_workflow},
      {"agent_plan_request", S, NO_STATE, {map("payload")}, agent_plan_request},
      {"list_agent_tools", S, NO_STATE, {}, list_agent_tools},
      // Media analysis
      {"audio_detect_silence", S, NO_STATE,
       {record("args", "AudioDetectSilenceArgs", READER(AudioDetectSilenceArgs, read_audio_detect_silence_args))},
       audio_detect_silence_command},
      {"smart_autocut_ranges", S, NO_STATE,
       {record("args", "SmartAutocutRangesArgs", READER(SmartAutocutRangesArgs, read_smart_autocut_ranges_args))},
       smart_autocut_ranges_command},
      {"cv_detect_scene_changes", S, NO_STATE,
       {record("args", "CvDetectSceneChangesArgs",
               READER(CvDetectSceneChangesArgs, read_cv_detect_scene_changes_args))},
       cv_detect_scene_changes_command},
      // The assistant's scene-change job: the back end samples the clip's media itself.
      {"detect_media_scene_cuts", A, NO_STATE,
       {record("args", "DetectMediaSceneCutsArgs",
               READER(DetectMediaSceneCutsArgs, read_detect_media_scene_cuts_args))},
       detect_media_scene_cuts_command},
      {"cancel_media_scene_cuts", S, NO_STATE, {text("jobId")}, cancel_media_scene_cuts_command},
      {"cv_infer_subject_crop", S, NO_STATE,
       {record("args", "CvInferSubjectCropArgs", READER(CvInferSubjectCropArgs, read_cv_infer_subject_crop_args))},
       cv_infer_subject_crop_command},
      {"cv_detect_background", S, NO_STATE,
       {record("args", "CvDetectBackgroundArgs", READER(CvDetectBackgroundArgs, read_cv_detect_background_args))},
       cv_detect_background_command},
      {"measure_frame_color", A, NO_STATE,
       {record("args", "MeasureFrameColorArgs", READER(MeasureFrameColorArgs, read_measure_frame_color_args))},
       measure_frame_color_command},
      {"multicam_sync_offsets", S, NO_STATE,
       {record("args", "MulticamSyncOffsetsArgs", READER(MulticamSyncOffsetsArgs, read_multicam_sync_offsets_args))},
       multicam_sync_offsets_command},
      // Project media library
      {"read_project_media_file", S, NO_STATE, {text("path")}, read_project_media_file_body},
      {"load_project_media_index", S, NO_STATE, {text("projectId")}, load_project_media_index_body},
      {"save_project_media_file", S, NO_STATE,
       {text("projectId"), text("assetId"), text("fileName"), text("mimeType"), bytes("bytes"),
        opt_record("metadata", "MediaManifestEntry", READER(MediaManifestEntry, read_media_manifest_entry))},
       save_project_media_file_body},
      {"remove_project_media_asset", S, NO_STATE, {text("projectId"), text("assetId")},
       remove_project_media_asset_body},
      {"save_vlm_asset_index", S, NO_STATE,
       {record("payload", "SaveVlmAssetIndexPayload", read_save_vlm_payload_arg)}, save_vlm_asset_index_body},
      {"rename_vlm_asset_folder", S, NO_STATE,
       {record("payload", "RenameVlmAssetFolderPayload", read_rename_vlm_payload_arg)}, rename_vlm_asset_folder_body},
      {"remove_vlm_asset_index", S, NO_STATE, {text("projectId"), text("assetId")}, remove_vlm_asset_index_body},
      {"write_temp_media", S, NO_STATE, {bytes("bytes"), text("ext")}, write_temp_media_body},
      {"read_temp_media", S, NO_STATE, {text("path")}, read_temp_media_body},
      {"confirm_delete_project", S, NO_STATE,
       {record("payload", "ConfirmDeletePayload", read_confirm_delete_payload_arg)}, confirm_delete_project_body},
      {"choose_save_path", A, NO_STATE, {text("title"), opt_text("suggestedName"), opt_text("folder")},
       choose_save_path_body},
      {"confirm_replace_output", A, NO_STATE, {text("path")}, confirm_replace_output_body},
      {"app_version", S, NO_STATE, {}, app_version_body},
      // On-device AI services
      {"check_server_health", A, STATE, {}, check_server_health_command},
      {"get_server_status", A, STATE, {}, get_server_status_command},
      {"start_inference_server", A, STATE, {}, start_inference_server_command},
      {"chat", A, STATE, {record("payload", "ChatPayload", read_chat_payload_arg)}, chat_command},
      {"generate_script", A, STATE,
       {record("payload", "GenerateScriptPayload", read_generate_script_payload_arg)}, generate_script_command},
      {"embed", A, STATE, {record("payload", "EmbedPayload", read_embed_payload_arg)}, embed_command},
      {"analyze", A, STATE, {record("payload", "AnalyzePayload", read_analyze_payload_arg)}, analyze_command},
      {"transcribe_audio", A, STATE, {text("audioPath"), opt_text("language"), opt_bool("wordTimestamps")},
       transcribe_audio_command},
      {"download_models", A, STATE, {}, download_models_command},
      {"check_models_installed", A, STATE, {}, check_models_installed_command},
      {"cleanup_stale_download", A, STATE, {}, cleanup_stale_download_command},
      {"download_flux_model", A, STATE, {}, download_flux_model_command},
      {"download_local_model", A, STATE, {text("modelId")}, download_local_model_command},
      {"delete_local_model", A, STATE, {text("modelId")}, delete_local_model_command},
      {"get_local_model_status", S, STATE, {}, get_local_model_status_command},
      {"get_image_gen_capability", S, STATE, {}, get_image_gen_capability_command},
      {"isolate_voice", A, STATE, {text("audioPath"), opt_text("model")}, isolate_voice_command},
      {"separate_stems", A, STATE, {text("audioPath"), opt_text("model")}, separate_stems_command},
      {"set_stem_mix", A, STATE,
       {text("stemsDir"), record("gains", "StemGains", read_stem_gains_arg), opt_text("outputPath")},
       set_stem_mix_command},
      {"apply_voice_changer", A, STATE,
       {text("audioPath"), record("request", "VoiceChangerRequest", read_voice_changer_request_arg),
        opt_text("outputPath")},
       apply_voice_changer_command},
      {"cancel_audio_ml_job", S, STATE, {text("jobId")}, cancel_audio_ml_job_command},
      // Generation services
      {"generative_dispatch_job", A, NO_STATE, {text("jobType"), map("params")}, generative_dispatch_job_command},
      {"start_production", A, STATE, {text("projectId"), text("style"), map("payload")}, start_production_command},
      {"update_production_status", A, STATE,
       {text("jobId"), text("stage"), f32("progress"), opt_json("scenes"), opt_text("error")},
       update_production_status_command},
      {"poll_production", A, STATE, {text("jobId")}, poll_production_command},
      {"generate_t2v_production", A, STATE, {text("prompt"), u32("durationSeconds"), opt_text("resolution")},
       coming_soon_command},
      {"generate_i2v_production", A, STATE,
       {text("prompt"), text("imageBase64"), u32("durationSeconds"), opt_text("resolution")}, coming_soon_command},
      {"generate_t2i_production", A, STATE, {text("prompt"), u32("width"), u32("height")},
       generate_t2i_production_command},
      {"get_generative_providers", A, STATE, {}, get_generative_providers_command},
      {"ddg_search", A, NO_STATE, {text("query"), u32("count")}, ddg_search_command},
      {"fetch_media", A, STATE, {text("source"), text("query"), u32("count"), text("mediaType")}, fetch_media_command},
      {"download_media", A, NO_STATE, {text("url")}, download_media_command},
      // A stock item the assistant chose, downloaded into the project's media.
      {"download_project_media", A, NO_STATE,
       {record("args", "DownloadProjectMediaArgs",
               READER(DownloadProjectMediaArgs, read_download_project_media_args))},
       download_project_media_command},
      {"cancel_project_media_download", S, NO_STATE, {text("jobId")}, cancel_project_media_download_command},
      // A sound an audio job wrote, brought into the project's media for the assistant to place.
      {"import_project_media_file", A, NO_STATE,
       {record("args", "ImportProjectMediaFileArgs",
               READER(ImportProjectMediaFileArgs, read_import_project_media_file_args))},
       import_project_media_file_command},
      // A picture or sound the assistant generated, kept in the project's media.
      {"import_generated_media", A, NO_STATE,
       {record("args", "ImportGeneratedMediaArgs",
               READER(ImportGeneratedMediaArgs, read_import_generated_media_args))},
       import_generated_media_command},
      {"generate_tts", A, STATE, {text("text"), text("voiceInstruction"), f32("durationSeconds")},
       generate_tts_command},
      {"generate_image", A, STATE,
       {text("prompt"), opt_text("characterImageBase64"), u32("width"), u32("height"), opt_f32("anchorStrength")},
       generate_image_command},
      {"generate_music_local", A, STATE, {text("prompt"), f32("durationSeconds")}, generate_music_local_command},
      {"upscale_local", A, STATE, {text("inputPath"), u32("scale"), text("kind")}, upscale_local_command},
      {"generate_canvas_animate", A, STATE,
       {text("preset"), i32("width"), i32("height"), f32("durationSeconds"), opt_i32("fps"),
        opt_text("backgroundColor"), opt_text("sceneExit"), list("layers")},
       generate_canvas_animate_command},
  };
}
}  // namespace

// Every caller gets the same vector by reference. It is const and never grows, so a pointer to one
// of its rows, such as find_command hands out, stays valid for as long as the table does.
const std::vector<CommandSpec>& command_table() {
  // Built at the first call rather than at program load, so the table does not depend on the order
  // in which other files' globals are initialised; simultaneous first calls wait for the one that
  // builds it.
  static const std::vector<CommandSpec> table = build();
  return table;
}

}  // namespace desktop
