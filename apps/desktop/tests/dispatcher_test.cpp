// The command table through the dispatcher, in process: a call goes in, exactly one answer
// comes out.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <iterator>
#include <limits>
#include <set>
#include <thread>

#include "base/text.h"
#include "desktop/command_table.h"
#include "desktop/local_commands.h"
#include "desktop/result_writers.h"
#include "shell_test_support.h"

using namespace desktop;
using shell_test::err_of;
using shell_test::json_of;
using shell_test::TempHome;

namespace {

// Sends commands by name, with their arguments as JSON text, to a headless app and compares the
// answers, mostly byte for byte. It first fixes the table itself, then the stages at which a call
// can be refused: size, name, missing state, argument decoding and the command's own checks. Later
// tests cover edit history, busy workers, the runtime and state holder, temporary files and the
// writers of result JSON. An app from make_headless_app has no state until setup_headless runs,
// while one from started_app is ready for commands that need it.
const char* kProject =
    R"({"metadata":{"id":"p1","name":"P","duration":0,"createdAt":"c","updatedAt":"u"},"currentSceneId":"s1","version":1,)"
    R"("settings":{"fps":{"numerator":30,"denominator":1},"canvasSize":{"width":1920,"height":1080},)"
    R"("background":{"type":"color","color":"#000000"}},"scenes":[{"id":"s1","name":"One","isMain":true,)"
    R"("createdAt":"c","updatedAt":"u","bookmarks":[],"tracks":{"overlay":[],)"
    R"("main":{"type":"video","id":"main","name":"Main","elements":[]},"audio":[]}}]})";
}  // namespace

// A command added or removed changes these totals and also the lists in the next test, so both are
// edited together.
TEST(CommandTable, NamesModesAndStateNeeds) {
  const auto& t = command_table();
  std::set<std::string_view> names;
  int sync = 0;
  for (const auto& c : t) {
    names.insert(c.name);
    if (c.mode == Mode::Sync) ++sync;
  }
  EXPECT_EQ(t.size(), 117u);
  // A set drops repeats, so the same size as the table means that no name occurs twice.
  EXPECT_EQ(names.size(), 117u);
  // The 57 are the 22 synchronous names that need state and the 35 that do not, as listed in the
  // next test; the other 60 are asynchronous.
  EXPECT_EQ(sync, 57);
  EXPECT_EQ(find_command("chat")->mode, Mode::Async);
  EXPECT_EQ(find_command("editor_apply_command")->mode, Mode::Sync);
}

// The check runs both ways: each listed name must be in the table with the mode and state need of
// its group, and each name in the table must be listed. A command moved to another mode or group
// therefore fails here until its name is moved too.
TEST(CommandTable, EveryNameWithItsModeAndStateNeed) {
  // The interface's contract: each name byte for byte, its mode, and whether the framework
  // must find the application state before the command runs.
  const char* sync_state[] = {"editor_apply_command", "editor_undo", "editor_redo", "editor_evict_history", "editor_join_history",
                              "get_local_services", "generate_proxy", "generate_proxies_for_project",
                              "cancel_proxy_job", "export_start", "export_poll", "export_cancel",
                              "export_file_open", "export_file_write", "export_file_close", "enqueue_export",
                              "list_render_queue", "cancel_render_job", "clear_completed",
                              "get_local_model_status", "get_image_gen_capability", "cancel_audio_ml_job"};
  const char* sync_free[] = {"editor_resolve_placement", "audio_preview_frame", "resolve_media_paths",
                             "toggle_proxies", "agent_dispatch_action", "agent_planned_edits", "agent_validate_workflow",
                             "editor_preflight_before_execute", "agent_classify_mode", "agent_repair_workflow", "agent_plan_request",
                             "audio_detect_silence", "smart_autocut_ranges", "cv_detect_scene_changes",
                             "cv_infer_subject_crop", "cv_detect_background", "multicam_sync_offsets",
                             "read_project_media_file", "load_project_media_index", "save_project_media_file",
                             "remove_project_media_asset", "save_vlm_asset_index", "rename_vlm_asset_folder",
                             "remove_vlm_asset_index", "write_temp_media", "read_temp_media",
                             "confirm_delete_project", "app_version", "list_effects", "list_transitions", "list_element_params",
                             "list_agent_tools",
                             "cancel_repaired_media", "cancel_media_scene_cuts", "cancel_project_media_download"};
  const char* async_state[] = {"get_api_keys", "save_api_key", "delete_api_key", "get_local_inference_settings",
                               "set_local_tts", "set_local_image_gen", "set_prefer_on_device_ai",
                               "set_default_tts_provider", "render_init", "check_server_health",
                               "get_server_status", "start_inference_server", "chat", "generate_script", "embed",
                               "analyze", "transcribe_audio", "download_models", "check_models_installed",
                               "cleanup_stale_download", "download_flux_model", "download_local_model",
                               "delete_local_model", "isolate_voice", "separate_stems", "set_stem_mix",
                               "apply_voice_changer", "start_production", "update_production_status",
                               "poll_production", "generate_t2v_production", "generate_i2v_production",
                               "generate_t2i_production", "get_generative_providers", "fetch_media",
                               "generate_tts", "generate_image", "generate_music_local", "upscale_local",
                               "generate_canvas_animate"};
  // Needing no state here means only that the framework does not look it up first. render_frame is
  // in this group although its body looks for the state itself, and so it fails with a message of
  // its own when there is none.
  const char* async_free[] = {"start_oauth_google", "start_oauth_apple", "render_frame", "execute_ffmpeg",
                              "generative_dispatch_job", "ddg_search", "download_media", "list_fonts", "choose_save_path", "confirm_replace_output",
                              "mix_scene_audio", "take_scene_audio", "media_waveform", "clip_source_pieces", "render_repaired_media",
                              "measure_frame_color", "detect_media_scene_cuts", "download_project_media",
                              "import_project_media_file", "import_generated_media"};
  // The four lists differ in length, so each is held as a pointer with its count, which std::size
  // takes while the array type is still known.
  struct Group {
    const char* const* names;
    std::size_t n;
    Mode mode;
    bool state;
  } groups[] = {{sync_state, std::size(sync_state), Mode::Sync, true},
                {sync_free, std::size(sync_free), Mode::Sync, false},
                {async_state, std::size(async_state), Mode::Async, true},
                {async_free, std::size(async_free), Mode::Async, false}};
  std::set<std::string_view> listed;
  for (const auto& g : groups) {
    for (std::size_t i = 0; i < g.n; ++i) {
      listed.insert(g.names[i]);
      const CommandSpec* c = find_command(g.names[i]);
      // Fatal, because the next two lines read through the pointer.
      ASSERT_TRUE(c) << g.names[i];
      EXPECT_EQ(c->mode, g.mode) << g.names[i];
      EXPECT_EQ(c->takes_state, g.state) << g.names[i];
    }
  }
  // 22 + 35 + 40 + 20 names make 117 only if none stands in two groups, as the set would drop the
  // repeat.
  EXPECT_EQ(listed.size(), 117u);
  for (const auto& c : command_table()) EXPECT_TRUE(listed.count(c.name)) << c.name;
}

// An arguments text past the limit is refused before it is parsed (this one would not parse).
TEST(Dispatcher, OversizedRequestsAreRefusedBeforeParsing) {
  TempHome home;
  // No state is registered, yet the command called first is one that needs it. Being answered
  // about the size shows that the size check also comes before the state lookup.
  auto h = make_headless_app(home.env);
  std::string huge(kMaxRequestBytes + 1, ' ');
  // An opened array followed by blanks never closes, so parsing it would give an EOF message
  // instead of the size refusal.
  huge[0] = '[';
  EXPECT_EQ(err_of(call_command(h.app, "get_local_services", huge)),
            "request too large: " + std::to_string(kMaxRequestBytes + 1) + " bytes (at most " +
                std::to_string(kMaxRequestBytes) + ")");
  // Cuts off one blank, leaving exactly the allowed size, so the limit itself is still accepted.
  huge.resize(kMaxRequestBytes);  // at the limit it is parsed: this text is not JSON
  // This command takes no state, so on an app without any the call still gets as far as the
  // parser.
  EXPECT_EQ(err_of(call_command(h.app, "editor_resolve_placement", huge)).rfind("EOF while parsing a list", 0), 0u);
}

// Another case, a trailing blank, a longer name and an empty one: nothing is trimmed or folded
// before the lookup. The name is echoed as given, so the empty one leaves two blanks in a row in
// the message.
TEST(Dispatcher, NamesMatchExactly) {
  TempHome home;
  auto h = make_headless_app(home.env);
  for (const char* name : {"Chat", "chat ", "chats", ""})
    EXPECT_EQ(err_of(call_command(h.app, name, "{}")), std::string("Command ") + name + " not found");
}

// Uses one app before and after setup, so the order matters: the refusals have to be collected
// before setup_headless registers the state. The undo call also lacks its args, and the answer
// names the state, which shows which of the two is looked at first.
TEST(Dispatcher, StateIsRefusedUntilRegisteredAndOtherCommandsWork) {
  TempHome home;
  auto h = make_headless_app(home.env);
  EXPECT_EQ(err_of(call_command(h.app, "get_local_services", "{}")),
            "state not managed for field `state` on command `get_local_services`. You must call `.manage()` "
            "before using this command");
  // The state lookup comes before the arguments.
  EXPECT_EQ(err_of(call_command(h.app, "editor_undo", "{}")),
            "state not managed for field `state` on command `editor_undo`. You must call `.manage()` before "
            "using this command");
  // A command that takes no state gives its full answer before any setup.
  EXPECT_EQ(json_of(call_command(h.app, "agent_classify_mode", R"({"text":"hi","fromHintChip":false})")),
            R"({"mode":"local_social","contextMode":"chat","intent":"chat"})");
  // Each production command looks the state up first; the cloud job dispatch and the preview
  // frame (whose body finds the state itself) are not refused by the framework.
  EXPECT_EQ(err_of(call_command(h.app, "generate_t2v_production", R"({"prompt":"p","durationSeconds":1})")),
            "state not managed for field `state` on command `generate_t2v_production`. You must call "
            "`.manage()` before using this command");
  // This refusal comes from the command's own body, which proves that the call was let through
  // without state.
  EXPECT_EQ(err_of(call_command(h.app, "generative_dispatch_job", R"({"jobType":"search_music","params":{}})")),
            "Music search requires Zephrak sign-in. Add auth token or use web executor.");
  // The frame body looks the state up itself, on the blocking pool.
  EXPECT_EQ(err_of(call_command(h.app, "render_frame", R"({"args":[0]})")),
            "render frame task failed: the application state is not available");
  // A false result means that setup reported no error; from here on the state can be found.
  ASSERT_FALSE(setup_headless(h.app));
  auto s = try_app_state(*h.app);
  ASSERT_TRUE(s);
  // The same call that was refused at the top now succeeds. Its ports are read from the state, so
  // the test does not depend on particular port numbers.
  EXPECT_EQ(json_of(call_command(h.app, "get_local_services", "{}")),
            R"({"inference_port":)" + std::to_string(s->inference_port) + R"(,"media_port":)" +
                std::to_string(s->media_port) + R"(,"model_distribution_api":"https://models.vornelo.app"})");
}

// Each row is one call and its exact answer. An argument struct may come as an object, where
// unknown keys are ignored, or as an array of its fields in order: ["p9"] is a projectId,
// ["p9","x"] is one element too long, and 22 of 23 metadata elements are too few. Numbers are held
// to their type: 256 does not fit u8, and 9223372036854775808 is one more than the largest i64.
// For an optional argument null does the same as leaving it out.
TEST(Dispatcher, ArgumentTextsAndOrder) {
  TempHome home;
  // One started app serves all the rows, so what a row writes is still there for later ones. Undo
  // is asked for p9, which no row edits, and so its history stays empty.
  auto h = shell_test::started_app(home);
  struct Case {
    const char* cmd;
    const char* args;
    const char* answer;  // error text, or "" for "not available yet: {cmd}"
  } cases[] = {
      {"editor_undo", "{}",
       "invalid args `args` for command `editor_undo`: command editor_undo missing required key args"},
      {"editor_undo", R"({"args":{}})", "invalid args `args` for command `editor_undo`: missing field `projectId`"},
      {"editor_undo", R"({"args":["p9","x"]})",
       "invalid args `args` for command `editor_undo`: invalid length 2, expected fewer elements in array"},
      {"editor_undo", R"({"args":["p9"]})", "nothing to undo"},
      {"editor_undo", R"({"args":{"projectId":"p9","other":1}})", "nothing to undo"},
      // Read in table order, the first failure wins.
      {"generate_canvas_animate", R"({"width":1,"height":1,"durationSeconds":1})",
       "invalid args `preset` for command `generate_canvas_animate`: command generate_canvas_animate missing "
       "required key preset"},
      {"generate_canvas_animate", R"({"preset":"p","width":1,"height":1,"durationSeconds":1})",
       "invalid args `layers` for command `generate_canvas_animate`: command generate_canvas_animate missing "
       "required key layers"},
      {"update_production_status", R"({"jobId":"j","stage":"s","progress":0.5})", "Production job not found: j"},
      {"update_production_status", R"({"jobId":"j","stage":"s"})",
       "invalid args `progress` for command `update_production_status`: command update_production_status "
       "missing required key progress"},
      {"ddg_search", R"({"query":"q","count":-1})",
       "invalid args `count` for command `ddg_search`: invalid value: integer `-1`, expected u32"},
      {"ddg_search", R"({"query":"q","count":1.5})",
       "invalid args `count` for command `ddg_search`: invalid type: floating point `1.5`, expected u32"},
      {"ddg_search", R"({"query":7,"count":1})",
       "invalid args `query` for command `ddg_search`: invalid type: integer `7`, expected a string"},
      {"generate_tts", R"({"text":"t","voiceInstruction":"v","durationSeconds":5})",
       "Local TTS is disabled. Enable it in Settings or choose a cloud TTS provider."},
      {"set_stem_mix", R"({"stemsDir":"d","gains":[1]})",
       "invalid args `gains` for command `set_stem_mix`: invalid type: sequence, expected a map"},
      {"export_start", R"({"args":"x"})",
       "invalid args `args` for command `export_start`: invalid type: string \"x\", expected struct ExportStartArgs"},
      {"editor_preflight_before_execute", R"({"args":{"actionType":"cut"}})",
       "invalid args `args` for command `editor_preflight_before_execute`: missing field `readiness`"},
      {"agent_repair_workflow", R"({"payload":{"message":"m","workflow":[],"context":null}})", "<ok>"},
      {"agent_repair_workflow", R"({"payload":{"message":"m","workflow":[]}})", "<ok>"},
      {"agent_repair_workflow", R"({"payload":["m",[],null]})", "<ok>"},
      // In the array form an optional field is given as null; only defaulted ones may be left off.
      {"agent_repair_workflow", R"({"payload":["m",[]]})",
       "invalid args `payload` for command `agent_repair_workflow`: invalid length 2, expected struct "
       "AgentRepairPayload with 3 elements"},
      {"agent_repair_workflow", R"({"payload":{"workflow":{},"message":"m"}})",
       "invalid args `payload` for command `agent_repair_workflow`: invalid type: map, expected a sequence"},
      {"save_project_media_file",
       R"({"projectId":"p","assetId":"a","fileName":"f","mimeType":"m","bytes":[],"metadata":["a","n","t",1,2,null,null,null,null,null,null,null,null,null,"x",null,null,null,null,null,null,null]})",
       "invalid args `metadata` for command `save_project_media_file`: invalid length 22, expected struct "
       "MediaManifestEntry with 23 elements"},
      {"save_project_media_file",
       R"({"projectId":"p","assetId":"a","fileName":"f","mimeType":"m","bytes":[],"metadata":{"id":"a","name":"n","type":"t","size":1,"lastModified":2,"localPath":"x","duration":5,"zephrakAssetId":-3,"editBackup":{"k":[1]}}})",
       "<ok>"},
      {"save_project_media_file",
       R"({"projectId":"p","assetId":"a","fileName":"f","mimeType":"m","bytes":[],"metadata":{"id":"a","name":"n","type":"t","size":1,"lastModified":2,"localPath":"x","zephrakAssetId":9223372036854775808}})",
       "invalid args `metadata` for command `save_project_media_file`: invalid value: integer "
       "`9223372036854775808`, expected i64"},
      {"audio_preview_frame", R"({"args":[]})",
       "invalid args `args` for command `audio_preview_frame`: invalid length 0, expected struct "
       "AudioPreviewFrameArgs with 5 elements"},
      {"audio_preview_frame", R"({"args":[1,null,{},2,3]})", "project is required for native audio preview"},
      {"audio_preview_frame", R"({"args":[1]})", "project is required for native audio preview"},
      {"audio_preview_frame", R"({"args":[1,null,{},2,3,4]})",
       "invalid args `args` for command `audio_preview_frame`: invalid length 6, expected fewer elements in array"},
      {"render_frame", R"({"args":[5]})", "project is required for native render"},
      {"render_frame", R"({"args":[]})",
       "invalid args `args` for command `render_frame`: invalid length 0, expected struct RenderFrameArgs with 3 elements"},
      {"save_api_key", R"({"service":"pexels"})",
       "invalid args `key` for command `save_api_key`: command save_api_key missing required key key"},
      {"save_project_media_file",
       R"({"projectId":"p","assetId":"a","fileName":"f","mimeType":"m","bytes":[1,2],"metadata":{"id":"a","name":"n","type":"video","size":1,"lastModified":2}})",
       "invalid args `metadata` for command `save_project_media_file`: missing field `localPath`"},
      {"save_project_media_file",
       R"({"projectId":"p","assetId":"a","fileName":"f","mimeType":"m","bytes":[1],"metadata":{"id":"a","name":"n","type":"video","size":-1,"lastModified":2,"localPath":"x"}})",
       "invalid args `metadata` for command `save_project_media_file`: invalid value: integer `-1`, expected u64"},
      {"save_project_media_file", R"({"projectId":"p","assetId":"a","fileName":"f","mimeType":"m","bytes":[256]})",
       "invalid args `bytes` for command `save_project_media_file`: invalid value: integer `256`, expected u8"},
      {"save_project_media_file", R"({"projectId":"p","assetId":"a","fileName":"f","mimeType":"m","bytes":[],"metadata":null})", "<ok>"},
      // Identifiers that become path components are checked before any file is touched.
      {"remove_project_media_asset", R"({"projectId":"../x","assetId":"a"})",
       "invalid projectId \"../x\": it must be a single path component"},
      {"remove_project_media_asset", R"({"projectId":"p","assetId":"a/b"})",
       "invalid assetId \"a/b\": it must be a single path component"},
      {"remove_project_media_asset", R"({"projectId":"p","assetId":".."})",
       "invalid assetId \"..\": it must be a single path component"},
  };
  for (const auto& c : cases) {
    Answer a = call_command(h.app, c.cmd, c.args);
    // Marks a row where only success matters; the body is shown on failure but not compared.
    if (std::string(c.answer) == "<ok>") {
      EXPECT_TRUE(a.ok()) << c.cmd << " " << c.args << ": " << a.body;
      continue;
    }
    std::string want = *c.answer == 0 ? "not available yet: " + std::string(c.cmd)
                       : std::string(c.answer) == c.cmd ? "not available yet: " + std::string(c.cmd)
                                                        : std::string(c.answer);
    EXPECT_EQ(err_of(a), want) << c.cmd << " " << c.args;
  }
  // Raw bytes where a JSON value is expected.
  EXPECT_EQ(err_of(call_command_bytes(h.app, "export_poll", "\x01\x02")),
            "invalid args `jobId` for command `export_poll`: command export_poll expected a value for key jobId "
            "but the IPC call used a bytes payload");
  // The text is the same for a struct argument as for the plain string above, because the payload
  // is refused before the argument's type plays a part.
  EXPECT_EQ(err_of(call_command_bytes(h.app, "editor_undo", "\x01")),
            "invalid args `args` for command `editor_undo`: command editor_undo expected a value for key args but "
            "the IPC call used a bytes payload");
  // A body that does not parse is answered with the parse message.
  EXPECT_NE(err_of(call_command(h.app, "export_poll", "{")).find("EOF while parsing"), std::string::npos);
}

// Undo and redo send only the project's id: the document comes from the history that the first
// edit opened under p1, the id inside kProject. One edit gives one step each way, which the two
// flags report after each call.
TEST(Dispatcher, EditUndoRedoThroughTheTable) {
  TempHome home;
  auto h = shell_test::started_app(home);
  // The project is joined in as text, so the braces at the end close the payload, the command, the
  // args and the whole request.
  std::string add = std::string(R"({"args":{"project":)") + kProject +
                    R"(,"command":{"type":"addText","payload":{"startTime":0,"duration":1000000,"content":"hi"}}}})";
  Answer a = call_command(h.app, "editor_apply_command", add);
  ASSERT_EQ(a.kind, Answer::Kind::Json) << a.body;
  EXPECT_NE(a.body.find(R"("content":"hi")"), std::string::npos);
  // The closing brace is part of the search, so the flags must be the last members of their
  // object, in this order.
  EXPECT_NE(a.body.find(R"("canUndo":true,"canRedo":false})"), std::string::npos) << a.body;
  Answer u = call_command(h.app, "editor_undo", R"({"args":{"projectId":"p1"}})");
  ASSERT_EQ(u.kind, Answer::Kind::Json) << u.body;
  // The added text must be gone from the returned document, not merely marked as undone by the
  // flags.
  EXPECT_EQ(u.body.find(R"("content":"hi")"), std::string::npos);
  EXPECT_NE(u.body.find(R"("canUndo":false,"canRedo":true})"), std::string::npos) << u.body;
  Answer r = call_command(h.app, "editor_redo", R"({"args":{"projectId":"p1"}})");
  ASSERT_EQ(r.kind, Answer::Kind::Json) << r.body;
  EXPECT_NE(r.body.find(R"("content":"hi")"), std::string::npos);
  // The only undone edit has just been redone, so there is nothing left to redo.
  EXPECT_EQ(err_of(call_command(h.app, "editor_redo", R"({"args":{"projectId":"p1"}})")), "nothing to redo");
  EXPECT_EQ(json_of(call_command(h.app, "editor_evict_history", R"({"args":{"projectId":"p1"}})")), "true");
}

TEST(Dispatcher, AnAnswerSentBackVerbatimIsEditedAsTheOrdinaryRoadWould) {
  // The page keeps each answer's document text and sends it back as it came; the table then
  // edits the document kept typed. A second application gets the same document with a blank
  // added (so it is parsed and read again): every answer must be the same bytes.
  TempHome home;
  // Two apps keep separate histories for the same project, so one series of edits can take both
  // roads and be compared at each step.
  auto kept = shell_test::started_app(home);
  auto other = shell_test::started_app(home);
  auto request = [](const std::string& doc, const std::string& payload) {
    return R"({"args":{"project":)" + doc + R"(,"command":{"type":"addBookmark","payload":)" + payload + "}}}";
  };
  // The first edit gives both histories the same start. Both apps get kProject unchanged here, and
  // their answers must already agree.
  Answer first = call_command(kept.app, "editor_apply_command", request(kProject, R"({"time":0})"));
  ASSERT_EQ(first.kind, Answer::Kind::Json) << first.body;
  ASSERT_EQ(json_of(call_command(other.app, "editor_apply_command", request(kProject, R"({"time":0})"))),
            first.body);
  // The document starts right after this prefix, which is 11 characters long.
  const std::size_t begin = std::strlen(R"({"project":)");
  // Cut out of the answer as text, since parsing and writing it again could change bytes and it
  // would no longer be the text that was sent. Searching from the end finds the answer's own
  // canUndo even if the document contains the same words.
  std::string doc = first.body.substr(begin, first.body.rfind(R"(,"canUndo")") - begin);
  for (const char* payload : {R"({"time":1000000})", R"({"time":2000000,"note":"n"})"}) {
    Answer a = call_command(kept.app, "editor_apply_command", request(doc, payload));
    ASSERT_EQ(a.kind, Answer::Kind::Json) << a.body;
    // The leading blank changes the text but not the JSON value, so this app cannot recognise its
    // last answer and has to parse, while the result must stay the same.
    EXPECT_EQ(json_of(call_command(other.app, "editor_apply_command", request(" " + doc, payload))), a.body);
    // The next round has to send the newest answer back; an older document would not match the one
    // kept.
    doc = a.body.substr(begin, a.body.rfind(R"(,"canUndo")") - begin);
  }
  // Equal answers alone would also come from two apps that both parsed each time. This looks into
  // the history itself to see that a typed document was kept.
  bool typed = false;
  try_app_state(*kept.app)->editor.histories.with([&](editor_commands::HistoryMap& map) {
    typed = map.at("p1").kept != nullptr;
  });
  EXPECT_TRUE(typed);
  // Three edits were made, so two undos lead back to the first and the redo to the second. The
  // steps must agree as well, since the kept document could differ from the parsed one in what it
  // stored for undo.
  for (const char* step : {"editor_undo", "editor_undo", "editor_redo"}) {
    EXPECT_EQ(json_of(call_command(kept.app, step, R"({"args":{"projectId":"p1"}})")),
              json_of(call_command(other.app, step, R"({"args":{"projectId":"p1"}})")))
        << step;
  }
}

TEST(Dispatcher, SyncCommandsDoNotWaitForBusyWorkers) {
  TempHome home;
  auto h = shell_test::started_app(home);
  // Every worker held until the test lets go: a synchronous call still answers meanwhile. The
  // call runs on a thread of its own, so a call that waited for a worker shows as no answer
  // within a minute, rather than as a test that never ends.
  std::promise<void> release;
  // Each task takes its own copy of the shared future, so a single set_value lets all of them go.
  std::shared_future<void> released = release.get_future().share();
  // The tasks hold these by reference. That is why the test ends by waiting for done to reach the
  // number of workers: a task that finished later would count into a variable that is gone.
  std::atomic<int> started{0}, done{0};
  // hardware_concurrency may return 0 when the number is not known, and 4 is used then. The result
  // has to match the size of the shared pool: with fewer tasks a worker would stay free and the
  // test would show nothing, with more the surplus could not start.
  unsigned n = std::thread::hardware_concurrency();
  const int workers = static_cast<int>(n ? n : 4);
  for (int i = 0; i < workers; ++i)
    Runtime::shared().spawn([&, released] {
      ++started;
      released.wait();
      ++done;
    });
  // Limits the wait for the workers to a minute, so a pool smaller than expected shows as a failed
  // check and not as a hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (started.load() < workers && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Stored here and asserted only after the release, because a fatal check returns at once and
  // would do so with the workers still held.
  const bool all_held = started.load() == workers;
  // The future of std::async waits for its thread when it is destroyed, so a call stuck behind the
  // workers could also hold up the end of the test.
  auto sync = std::async(std::launch::async, [&] { return call_command(h.app, "get_local_services", "{}"); });
  const bool answered = sync.wait_until(deadline + std::chrono::seconds(60)) == std::future_status::ready;
  // Comes before the assertions so that even a call that did wait for a worker can finish, and the
  // future can then be destroyed.
  release.set_value();
  ASSERT_TRUE(all_held) << started.load() << " of " << workers << " workers took a task";
  ASSERT_TRUE(answered) << "a synchronous call waited for the busy workers";
  EXPECT_EQ(sync.get().kind, Answer::Kind::Json);
  // An asynchronous call answers once a worker is free.
  EXPECT_EQ(call_command(h.app, "get_generative_providers", "{}").body, R"({"fal":false,"local":false})");
  while (done.load() < workers) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// An exception thrown in the task does not reach the caller: it comes back as the error, with the
// text of what().
TEST(Runtime, AFailingBlockingTaskBecomesItsDescription) {
  // The return type is written out because a lambda that only throws would be deduced as void.
  auto r = Runtime::shared().run_blocking([]() -> int { throw std::runtime_error("boom"); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "boom");
  // The same shared runtime still takes work after a failed task, and a normal result is passed
  // through as the value.
  auto ok = Runtime::shared().run_blocking([] { return 7; });
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, 7);
}

// Entries are found by their type alone, so a second int meets the first. It is refused with false
// and the stored 1 stays; a type never registered gives an empty result rather than an error.
TEST(StateManager, FirstRegistrationWins) {
  StateManager m;
  EXPECT_FALSE(m.try_get<int>());
  EXPECT_TRUE(m.manage(std::make_shared<int>(1)));
  EXPECT_FALSE(m.manage(std::make_shared<int>(2)));
  EXPECT_EQ(*m.try_get<int>(), 1);
}

// The extension comes from the caller and ends up in a file name, so the rows show what is left of
// it, and each file is then checked for its bytes and for the rights of its folder.
TEST(WriteTempMedia, ExtensionPrivacyAndContent) {
  TempHome home;
  auto h = shell_test::started_app(home);
  // One dot is put before what remains: ".MP4" keeps its case and does not gain a second dot, and
  // "../x" loses its dots and slash, so it cannot lead out of the folder. When nothing remains, as
  // with an empty text or a lone dot, .mp4 is used. Letters and digits beyond ASCII are kept.
  struct Case {
    const char* ext;
    const char* suffix;
  } cases[] = {{".MP4", ".MP4"}, {"../x", ".x"}, {"", ".mp4"}, {".", ".mp4"}, {"j\xC3\xA9g", ".j\xC3\xA9g"}, {"a\xD9\xA3", ".a\xD9\xA3"}};
  for (const auto& c : cases) {
    // The extension is written by the JSON writer, which adds the quotes and escapes what needs
    // it.
    std::string args = std::string(R"({"bytes":[1,2,255],"ext":)") + json::to_text(json::Value(c.ext)) + "}";
    Answer a = call_command(h.app, "write_temp_media", args);
    ASSERT_EQ(a.kind, Answer::Kind::Json) << a.body;
    // auto makes a copy here, which is needed: the parsed value is a temporary that ends with this
    // line, and a reference into it would dangle.
    auto path = json::parse_value(a.body)->get_ref<const std::string&>();
    EXPECT_EQ(path.substr(path.size() - std::strlen(c.suffix)), c.suffix) << path;
    // 255 is the largest byte value and not valid UTF-8 by itself, so the bytes must reach the
    // file without any text conversion.
    EXPECT_EQ(shell_test::read(path), std::string("\x01\x02\xff", 3));
    // 0700 gives the folder to its owner alone, so other users can neither list nor open what is
    // in it.
    EXPECT_EQ(shell_test::mode_of(std::filesystem::path(path).parent_path()), 0700u);
    EXPECT_NE(path.find("zephrak-agent-"), std::string::npos);
  }
  // No bytes is valid input: an empty file is made and its path returned.
  Answer empty = call_command(h.app, "write_temp_media", R"({"bytes":[],"ext":"png"})");
  ASSERT_EQ(empty.kind, Answer::Kind::Json);
  EXPECT_EQ(shell_test::read(json::parse_value(empty.body)->get<std::string>()), "");
  {
    // A temporary directory whose name is not UTF-8: the answer still is JSON text.
    Env env = home.env;
    // The environment is a copy, so the started app keeps its own; the function is called directly
    // with the changed one.
    env.vars["TMPDIR"] = (home.root / "t\xff").string();
    auto r = write_temp_media(env, "x", "txt");
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(base::valid_utf8(*r)) << *r;
    // EF BF BD is the UTF-8 form of U+FFFD, the replacement character, which stands in the answer
    // for the byte that could not be shown.
    EXPECT_NE(r->find("t\xEF\xBF\xBD/zephrak-agent-"), std::string::npos) << *r;
    // The file lies under the real folder name with its raw byte, so the returned text does not
    // lead to it. Only the last component is taken from the answer, and the folder is built from
    // the known parts.
    EXPECT_EQ(shell_test::read(home.root / "t\xff" / ("zephrak-agent-" + std::to_string(geteuid())) /
                               std::filesystem::path(*r).filename()),
              "x");
  }
  // A folder another user planted, or a link, is refused rather than used.
  Env env = home.env;
  env.vars["TMPDIR"] = (home.root / "planted").string();
  std::filesystem::create_directories(home.root / "planted");
  // The link has exactly the name the lookup uses, zephrak-agent- and the effective user id, so it
  // is met and not passed by.
  std::filesystem::create_directory_symlink(home.root / "tmp", home.root / "planted" / ("zephrak-agent-" + std::to_string(geteuid())));
  EXPECT_FALSE(agent_temp_dir(env));
}

// Whole texts are compared, so key order, spacing and number format are all fixed. Values that are
// absent are written as null and their keys are not left out.
TEST(ResultWriters, NullsNumbersAndOrder) {
  EXPECT_EQ(serialize_generated_media({"", "audio/wav"}), R"({"data":"","content_type":"audio/wav"})");
  EXPECT_EQ(serialize_stock_media_items({{"u", std::nullopt, "s", "photo", std::nullopt, 3, 4}}),
            R"([{"url":"u","thumbnail_url":null,"source":"s","media_type":"photo","duration":null,"width":3,"height":4}])");
  // JSON has no infinity, so an end without limit is written as null.
  EXPECT_EQ(serialize_time_ranges({{0.5, std::numeric_limits<double>::infinity()}}), R"([{"start":0.5,"end":null}])");
  // The float is written with the shortest digits that give the same float again. Widened to
  // double first, 0.1f would come out as 0.10000000149011612.
  EXPECT_EQ(serialize_production_job_status({"j", "s", 0.1f, std::nullopt}),
            R"({"job_id":"j","stage":"s","progress":0.1,"error":null})");
  EXPECT_EQ(serialize_string_list({"a", "b"}), R"(["a","b"])");
  EXPECT_EQ(serialize_string_response("a\"b"), R"("a\"b")");
  // Two bytes are 16 bits, which fill two characters of six bits and part of a third; one = pads
  // the group to four.
  EXPECT_EQ(base64_encode("ab"), "YWI=");
  json::Value v = *json::parse_value(R"({"error":"x","k":1})");
  // This does more than read: the field is also taken out of the value, so v must not be const and
  // is changed afterwards.
  auto e = json_get_error_field(v);
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, "x");
  // Only the error field is gone; the other member is left as it was.
  EXPECT_EQ(json::to_text(v), R"({"k":1})");
}
