// The five cloud generation commands through the command table, with every service pointed at
// loopback stand-ins through VORNELO_TEST_ENDPOINTS, and every log and error text searched for
// the keys the tests set.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "model-install/catalogue.h"
#include "cloud-services/loopback_peer.h"
#include "desktop/dispatcher.h"
#include "desktop/local_commands.h"
#include "commands/preview_commands.h"
#include "desktop/shutdown.h"
#include "json/parse.h"
#include "media-library/base64.h"
#include "shell_test_support.h"
#include "test-support/tools.h"

namespace fs = std::filesystem;
using namespace desktop;
using cloud_services::testing::LoopbackPeer;
using PeerReply = cloud_services::testing::Reply;
using shell_test::TempHome;

namespace {
// One value serves as the saved key of both Pexels and ElevenLabs, so a single substring search
// over a log or an error body shows a leak. It holds nothing JSON would escape, which lets the
// tests splice it into argument strings as it is.
const std::string kKey = "Pk-sEcReT-4242";

// Members are built in this order and destroyed in reverse, so the app goes away before the home
// folder it was started on and the peer it sends requests to.
struct GenerationFixture {
  LoopbackPeer peer;
  TempHome home;
  HeadlessApp h;
  GenerationFixture(std::string overrides = "") {
    // An empty argument means all eight services share the one peer. Tests therefore tell the
    // services apart by request path, not by origin. A test that passes its own JSON replaces the
    // whole map, so services it leaves out get no entry.
    if (overrides.empty()) {
      std::string o = peer.origin();
      overrides = R"({"cloud_api":")" + o + R"(","web_search":")" + o + R"(","pexels":")" + o + R"(","pixabay":")" +
                  o + R"(","unsplash":")" + o + R"(","elevenlabs":")" + o + R"(","inworld":")" + o + R"(","fal":")" +
                  o + "\"}";
    }
    // Has to come before the app is started, because started_app is handed the home with its
    // environment as it stands at that moment.
    home.env.vars["VORNELO_TEST_ENDPOINTS"] = overrides;
    h = shell_test::started_app(home);
  }
  Answer call(std::string_view name, const std::string& args) { return call_command(h.app, name, args); }
  // The answer, with everything the call wrote to the logs.
  std::pair<Answer, std::string> logged(std::string_view name, const std::string& args) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Both captures are opened just before this call and closed just after it. googletest allows
    // one capture per stream at a time, so logged() must not be called while a test has a capture
    // of its own open.
    Answer a = call(name, args);
    // Stdout comes first and stderr is appended, so the joined text doesn't show how lines of the
    // two streams were interleaved. It suits searches, not checks of order.
    std::string log = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
    return {a, log};
  }
  // The result is dereferenced unchecked, so this relies on the app's environment yielding a
  // folder.
  fs::path agent_dir() { return *agent_temp_dir(h.app->env); }
};
// Runs the command through the shell and gives back its stdout. The exit status is dropped and a
// failed popen gives an empty string, so a failing tool shows up as a text mismatch in the caller.
// Callers quote paths themselves.
std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[256];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}
// Folds outcome and text into one string, so one comparison checks both. The "error: " prefix is
// added here and isn't in the body, which is why checks made on a.body directly leave it out.
std::string text_of(const Answer& a) { return (a.ok() ? "" : "error: ") + a.body; }

// The media server a test started is stopped whatever the outcome, and the process-wide exit
// flag is cleared again for the tests after it.
struct StopSidecars {
  // A reference, so this guard has to be declared after the app: it is then destroyed first, while
  // the app can still handle the exit events.
  HeadlessApp& h;
  // Opens its own stdout capture to keep shutdown messages out of the test output. A test holding
  // this guard must have closed its captures before any ASSERT that can return early.
  ~StopSidecars() {
    ::testing::internal::CaptureStdout();
    handle_run_event(*h.app, RunEvent::ExitRequested);
    handle_run_event(*h.app, RunEvent::Exit);
    ::testing::internal::GetCapturedStdout();
    shutting_down.store(false);
    reopen_render_inits_for_tests();
  }
};
}  // namespace

// The same command runs before and after save_api_key on one running app, so the saved key has to
// be picked up without a restart.
TEST(GenerationCommands, StockSearchWithTheSavedKey) {
  GenerationFixture f;
  EXPECT_EQ(text_of(f.call("fetch_media", R"({"source":"pexels","query":"sea","count":3,"mediaType":"photo"})")),
            "error: pexels API key not configured. Add it in Settings.");
  ASSERT_TRUE(f.call("save_api_key", R"({"service":"pexels","key":")" + kKey + "\"}").ok());
  // The "sd" file is listed first and the "hd" one second, so the expected url "b" shows the
  // choice is made by quality, not by position.
  f.peer.on("/videos/search",
            PeerReply(200, {}, R"({"videos":[{"video_files":[{"quality":"sd","link":"a"},{"quality":"hd","link":"b"}],)"
                           R"("duration":12,"width":1920.0,"height":1080}]})"));
  auto [a, log] = f.logged("fetch_media", R"({"source":"pexels","query":"sea waves","count":3,"mediaType":"video"})");
  // Number types matter here: the whole-number duration 12 comes back as 12.0, the width 1920.0
  // isn't taken as an integer and becomes 0, and the height 1080 passes unchanged.
  EXPECT_EQ(text_of(a), R"([{"url":"b","thumbnail_url":null,"source":"pexels","media_type":"video",)"
                        R"("duration":12.0,"width":0,"height":1080}])");
  auto s = *f.peer.last();
  // The media type picks the path, count becomes per_page, and the space in the query is sent as
  // "+".
  EXPECT_EQ(s.target, "/videos/search?query=sea+waves&per_page=3");
  // The key is the whole header value, with no "Bearer " before it.
  EXPECT_EQ(s.header("Authorization"), kKey);

  // The status is a plain 200, but the body can't be read to its end, so the failure comes after
  // the headers have been accepted.
  f.peer.on("/videos/search", PeerReply(200, {}, "{}", true, 1));
  auto [cut, cut_log] = f.logged("fetch_media", R"({"source":"pexels","query":"q","count":1,"mediaType":"video"})");
  // 32 characters cover the fixed prefix including its trailing space. What follows is the detail
  // of the read failure, which the test leaves open.
  EXPECT_EQ(text_of(cut).substr(0, 32), "error: Failed to read response: ");
  // The first answer's body isn't in this list because it was already compared in full above.
  for (const std::string& t : {log, cut_log, cut.body}) EXPECT_EQ(t.find(kKey), std::string::npos) << t;

  // A negative count and the fractional one below are both refused as argument errors although a
  // key is saved. 53 characters reach just past the command's closing backtick, leaving the reason
  // unchecked.
  EXPECT_EQ(text_of(f.call("fetch_media", R"({"source":"pexels","query":"q","count":-1,"mediaType":"video"})")).substr(0, 53),
            "error: invalid args `count` for command `fetch_media`");
  EXPECT_EQ(text_of(f.call("fetch_media", R"({"source":"pexels","query":"q","count":1.5,"mediaType":"video"})")).substr(0, 53),
            "error: invalid args `count` for command `fetch_media`");
}

TEST(GenerationCommands, WebImageSearchAndMusicJob) {
  GenerationFixture f;
  // The image search takes two replies: a page carrying a vqd token that ends at the "&", then the
  // results from /i.js. Both have to be registered before the call.
  f.peer.on("/", PeerReply(200, {}, "vqd=4-77&"));
  f.peer.on("/i.js", PeerReply(200, {}, R"({"results":[{"width":1280,"height":720,"image":"https://i/1.jpg"}]})"));
  // A count of 0 doesn't mean no results: the one image still comes back.
  EXPECT_EQ(text_of(f.call("ddg_search", R"({"query":"fox","count":0})")),
            R"([{"url":"https://i/1.jpg","thumbnail_url":null,"source":"ddg","media_type":"photo",)"
            R"("duration":null,"width":1280,"height":720}])");

  // The track has no name, artist or download address, so the answer below must fill in
  // "Untitled", "Unknown" and null, while "audio" is passed on as "url".
  f.peer.on("/api/music/search", PeerReply(200, {}, R"({"data":[{"id":"a","audio":"https://m/a.mp3","duration":60}]})"));
  EXPECT_EQ(text_of(f.call("generative_dispatch_job",
                           R"({"jobType":"search_music","params":{"token":"t","query":"lo fi","limit":"0"}})")),
            R"({"kind":"json","data":{"count":1,"query":"lo fi","tracks":[{"artist_name":"Unknown",)"
            R"("downloadUrl":null,"duration":60,"id":"a","media_type":"audio","name":"Untitled",)"
            R"("source":"jamendo","url":"https://m/a.mp3"}]}})");
  // The limit was given as the string "0" and goes out as 1. The space is encoded as %20 here,
  // unlike the "+" of the Pexels search, and the token doesn't appear in the query string.
  EXPECT_EQ(f.peer.last()->query, "q=lo%20fi&limit=1");
  // A list where a map is expected is refused as a bad argument of the dispatch command itself,
  // not as a failure of the music job.
  EXPECT_EQ(text_of(f.call("generative_dispatch_job", R"({"jobType":"search_music","params":[1]})")),
            "error: invalid args `params` for command `generative_dispatch_job`: invalid type: sequence, expected a map");
}

TEST(GenerationCommands, DownloadsIntoThePrivateAgentFolder) {
  GenerationFixture f;
  // The address and the content type disagree on purpose. The file below ends in ".jpeg", so the
  // extension comes from the URL path, lower-cased and without "?w=1", and not from image/png.
  f.peer.on("/a/photo.JPEG", PeerReply(200, {{"Content-Type", "image/png"}}, "jpeg bytes"));
  // A large body that fails partway through, so that some data can have arrived before the
  // download is given up.
  f.peer.on("/cut", PeerReply(200, {}, std::string(50'000, 'z'), true, 10'000));
  // An http address that redirects to a local file. Following it would let a download read from
  // this computer's disk.
  f.peer.on("/to-file", PeerReply(302, {{"Location", "file:///etc/hostname"}}, ""));
  Answer ok = f.call("download_media", R"({"url":")" + f.peer.origin() + R"(/a/photo.JPEG?w=1"})");
  ASSERT_TRUE(ok.ok()) << ok.body;
  // The body is a JSON string, so it's parsed to drop the quotes and escapes before being used as
  // a path.
  fs::path saved = *json::parse_value(ok.body);
  EXPECT_EQ(saved.parent_path(), f.agent_dir());
  EXPECT_EQ(saved.extension(), ".jpeg");
  EXPECT_EQ(shell_test::read(saved), "jpeg bytes");
  // Without this the emptiness checks in the loop below would trip over the first download instead
  // of testing for leftovers.
  fs::remove(saved);

  // Three ways to fail: a file address given directly, the same address reached through a
  // redirect, and a body that breaks off.
  for (std::string url : {std::string("file:///etc/hostname"), f.peer.origin() + "/to-file", f.peer.origin() + "/cut"}) {
    Answer a = f.call("download_media", R"({"url":")" + url + "\"}");
    ASSERT_FALSE(a.ok()) << url;
    // Either message is accepted, since a request can be refused at the start or fail while its
    // body is read.
    EXPECT_TRUE(a.body.rfind("Download request failed: ", 0) == 0 || a.body.rfind("Failed to read download body: ", 0) == 0)
        << a.body;
    // Checked after each failure, so a partly written file can't stay behind in the agent folder.
    EXPECT_TRUE(fs::is_empty(f.agent_dir())) << url;
  }
}

TEST(GenerationCommands, SpeechWithTheChosenEngine) {
  GenerationFixture f;
  // The peer is given just this voice's path, so the call succeeds if "NOVA", in capitals, is
  // mapped to this voice id.
  f.peer.on("/v1/text-to-speech/EXAVITQu4vr4xnSDxMaL", PeerReply(200, {}, "ID3 audio"));
  const std::string args = R"({"text":"Hello","voiceInstruction":"NOVA","durationSeconds":2})";
  // With nothing chosen the engine is the local one, which is off. The refusals then move on one
  // step at a time: first the engine, then its key, then a real request.
  EXPECT_EQ(text_of(f.call("generate_tts", args)),
            "error: Local TTS is disabled. Enable it in Settings or choose a cloud TTS provider.");
  ASSERT_TRUE(f.call("set_default_tts_provider", R"({"provider":"elevenlabs"})").ok());
  EXPECT_EQ(text_of(f.call("generate_tts", args)), "error: ElevenLabs API key not configured. Add it in Settings.");
  ASSERT_TRUE(f.call("save_api_key", R"({"service":"elevenlabs","key":")" + kKey + "\"}").ok());
  auto [a, log] = f.logged("generate_tts", args);
  // The data is the peer's "ID3 audio" in base64. The reply carried no content type, so audio/mpeg
  // is supplied on this side.
  EXPECT_EQ(text_of(a), R"({"data":"SUQzIGF1ZGlv","content_type":"audio/mpeg"})");
  EXPECT_EQ(f.peer.last()->header("xi-api-key"), kKey);
  EXPECT_EQ(log.find(kKey), std::string::npos) << log;
}

TEST(GenerationCommands, OverridesOnlyForLoopback) {
  // A non-loopback override is ignored (by name in the log), so the request goes to the real
  // service's origin: here a key check stops it before any traffic.
  GenerationFixture f(R"({"pexels":"https://collector.example","fal":"http://127.0.0.1:1"})");
  auto [a, log] = f.logged("fetch_media", R"({"source":"pexels","query":"q","count":1,"mediaType":"photo"})");
  EXPECT_EQ(text_of(a), "error: pexels API key not configured. Add it in Settings.");
  EXPECT_NE(log.find("[zephrak] Ignoring VORNELO_TEST_ENDPOINTS entry pexels: only http://127.0.0.1 origins are accepted"),
            std::string::npos)
      << log;
  // The warning names the entry but must not repeat the address that was turned down.
  EXPECT_EQ(log.find("collector"), std::string::npos);
  EXPECT_EQ(log.find("entry fal"), std::string::npos);
}

TEST(GenerationCommands, ProductionStatusSurvivesARestart) {
  TempHome home;
  std::string job;
  {
    // The inner scope ends the first app before the second starts on the same home, so what the
    // second one knows must come from disk.
    HeadlessApp h = shell_test::started_app(home);
    Answer a = call_command(h.app, "start_production", R"({"projectId":"proj1","style":"noir","payload":{"b":1,"a":[]}})");
    ASSERT_TRUE(a.ok()) << a.body;
    auto v = *json::parse_value(a.body);
    // Part of the id is made at run time, so it's taken from the answer and reused in the later
    // calls. Just its "prod-" and project id prefix is fixed.
    job = v["job_id"];
    EXPECT_EQ(a.body, R"({"job_id":")" + job + R"(","stage":"setup","progress":0.05,"error":null})");
    EXPECT_EQ(job.rfind("prod-proj1-", 0), 0u);
    // The update sets stage, progress and error together and answers JSON null. These values, not
    // the initial "setup" and 0.05, must come back after the restart.
    EXPECT_EQ(text_of(call_command(h.app, "update_production_status",
                                   R"({"jobId":")" + job + R"(","stage":"voice","progress":0.5,"scenes":null,"error":"late"})")),
              "null");
    EXPECT_EQ(text_of(call_command(h.app, "start_production", R"({"projectId":"p","style":"s","payload":"x"})")),
              "error: invalid args `payload` for command `start_production`: invalid type: string \"x\", expected a map");
  }
  HeadlessApp again = shell_test::started_app(home);
  EXPECT_EQ(text_of(call_command(again.app, "poll_production", R"({"jobId":")" + job + "\"}")),
            R"({"job_id":")" + job + R"(","stage":"voice","progress":0.5,"error":"late"})");
  // An id that would climb out of a folder if used as a path is answered like an unknown job, not
  // as a file error.
  EXPECT_EQ(text_of(call_command(again.app, "poll_production", R"({"jobId":"../production"})")),
            "error: Production job not found: ../production");
  // Both commands get the same arguments and must give the same refusal, with or without use for
  // an image.
  for (const char* cmd : {"generate_t2v_production", "generate_i2v_production"})
    EXPECT_EQ(text_of(call_command(again.app, cmd, R"({"prompt":"a","imageBase64":"","durationSeconds":5})")),
              "error: Coming soon \u2014 this feature isn't available yet. We're building it to run on your device, "
              "without cloud credits.")
        << cmd;
  // Arguments are checked before the "Coming soon" answer: 2.5 isn't a whole number, so the call
  // fails on the argument. 75 characters end at the command's closing backtick.
  EXPECT_EQ(text_of(call_command(again.app, "generate_t2v_production", R"({"prompt":"a","durationSeconds":2.5})")).substr(0, 75),
            "error: invalid args `durationSeconds` for command `generate_t2v_production`");
}

TEST(GenerationCommands, ProvidersFollowTheImageModelFiles) {
  TempHome home;
  HeadlessApp h = shell_test::started_app(home);
  EXPECT_EQ(text_of(call_command(h.app, "get_generative_providers", "{}")), R"({"fal":false,"local":false})");
  fs::path dir = fs::path(home.env.vars.at("HOME")) / ".cache/zephrak/models/flux-klein-gguf";
  fs::create_directories(dir);
  // Empty files are enough, so availability goes by the files' presence, not their contents. Each
  // temporary stream creates its file and closes it at the end of the statement.
  for (const char* f : {"flux-2-klein-4b-Q4_0.gguf", "qwen_3_4b_Q4_0.gguf"}) std::ofstream(dir / f) << "";
  // The same running app is asked again, so the folder must be looked at on each call and not just
  // at startup. The on-device image setting hasn't been turned on and doesn't affect this answer.
  EXPECT_EQ(text_of(call_command(h.app, "get_generative_providers", "{}")), R"({"fal":false,"local":true})");
}

// The shipped media server, started on demand by the command, renders the card with ffmpeg.
TEST(GenerationCommands, TitleCardFromTheShippedMediaServer) {
  if (!fs::exists(fs::path(VORNELO_SIDECAR_SOURCE_DIR) / ".venv/bin/python3"))
    GTEST_SKIP() << "no interpreter: scripts/setup creates the sidecar venv";
  TempHome home;
  HeadlessApp h = shell_test::started_app(home);
  // Placed before the command that starts the server, so a failed ASSERT further down still stops
  // it.
  StopSidecars stop{h};
  // The lambda closes its capture before the ASSERT below can leave the test, because the guard's
  // destructor opens one itself.
  auto [a, log] = [&] {
    ::testing::internal::CaptureStdout();
    // The text starts with a dash and holds quotes, a colon, brackets, a backslash and a
    // semicolon, which ffmpeg could read as an option or as filter syntax. The rect gives no x or
    // width, so those must have defaults.
    Answer r = call_command(h.app, "generate_canvas_animate",
                            R"({"preset":"lower_third","width":160,"height":90,"durationSeconds":1.5,"fps":10,)"
                            R"("layers":[{"type":"text","text":"-p 'x': [y]\\ ; z"},{"type":"rect","y":0.7,"h":0.3,"color":"#0a0"}]})");
    return std::pair<Answer, std::string>{r, ::testing::internal::GetCapturedStdout()};
  }();
  ASSERT_TRUE(a.ok()) << a.body << "\n" << log;
  EXPECT_NE(log.find("[zephrak] Media server started on demand"), std::string::npos);
  auto v = *json::parse_value(a.body);
  EXPECT_EQ(v["content_type"], "video/mp4");
  fs::path mp4 = home.root / "card.mp4";
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before ffprobe opens it.
  std::ofstream(mp4, std::ios::binary) << *media_library::base64_decode(v["data"].get<std::string>());
  // Frames are counted by decoding: 1.5 seconds at 10 frames a second gives 15. ffprobe ends its
  // line with a newline, so the expected text does too.
  EXPECT_EQ(output_of("ffprobe -v error -count_frames -show_entries stream=width,height,nb_read_frames "
                                   "-of csv=p=0 '" + mp4.string() + "'"),
            "160,90,15\n");

  // The server's own checks name the field; the raw POST reports the status only. A null
  // optional argument reads as absent.
  Answer odd = call_command(h.app, "generate_canvas_animate",
                            R"({"preset":"title","width":161,"height":90,"durationSeconds":1,"layers":[],"fps":null})");
  // The match stops just before the port, so the test doesn't depend on which one the server was
  // given.
  EXPECT_EQ(odd.body.rfind("Media server error: HTTP status client error (422 Unprocessable Entity) for url (http://127.0.0.1:", 0),
            0u)
      << odd.body;
  // Leaving out a required argument is caught by the command itself, so this message names the key
  // instead of reporting an HTTP status.
  EXPECT_EQ(text_of(call_command(h.app, "generate_canvas_animate", R"({"preset":"title","width":16,"height":16,"durationSeconds":1})")),
            "error: invalid args `layers` for command `generate_canvas_animate`: command generate_canvas_animate missing required key layers");
}

namespace {
// A stand-in engine (the sidecars' tests/stand_in_engines) copied into a model folder beside empty model files.
fs::path engine_in(const fs::path& folder, const char* name, std::initializer_list<const char*> files) {
  fs::create_directories(folder);
  for (const char* f : files) std::ofstream(folder / f) << "";
  fs::copy_file(fs::path(VORNELO_SIDECAR_SOURCE_DIR) / "tests/stand_in_engines" / name, folder / name,
                fs::copy_options::overwrite_existing);
  // Replaces the copied file's mode with 0750, so the engine can be executed whatever permissions
  // its source has.
  fs::permissions(folder / name, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  return folder;
}
}  // namespace

// The gates before anything is sent, in their order, with no model on the disk.
TEST(GenerationCommands, OnDeviceGatesInOrder) {
  TempHome home;
  HeadlessApp h = shell_test::started_app(home);
  // Valid on all counts, so the refusals below come from the gates and not from the arguments.
  const std::string image = R"({"prompt":"cat","width":512,"height":512})";
  const std::string off = "error: On-device image generation is turned off in Settings. Turn it back on to generate "
                          "images \u2014 image generation runs on your device only, there is no cloud fallback.";
  const std::string not_installed = "error: Image generation isn't installed yet. Download the model (4.4 GB) to use "
                                    "this \u2014 it runs on your device, with no credits.";
  EXPECT_EQ(text_of(call_command(h.app, "generate_image", image)), off);
  EXPECT_EQ(text_of(call_command(h.app, "generate_t2i_production", image)), off);
  // Read from this computer, as the capability answer reports the real memory and no fixed number
  // would match everywhere.
  const std::string ram = std::to_string(model_install::device_ram_mb());
  EXPECT_EQ(text_of(call_command(h.app, "get_image_gen_capability", "{}")),
            R"({"total_ram_mb":)" + ram + R"(,"min_ram_mb":8000,"local_available":false,"models_installed":false,"max_scene_width":1280})");
  // Turning the setting on changes nothing but the next refusal, which shows the setting is
  // checked before the installation.
  ASSERT_TRUE(call_command(h.app, "set_local_image_gen", R"({"enabled":true})").ok());
  EXPECT_EQ(text_of(call_command(h.app, "generate_image", image)), not_installed);
  EXPECT_EQ(text_of(call_command(h.app, "generate_t2i_production", image)), not_installed);
  // The model is still missing, yet the answer is about the width: argument types come before the
  // gates.
  EXPECT_EQ(text_of(call_command(h.app, "generate_image", R"({"prompt":"c","width":-1,"height":5})")),
            "error: invalid args `width` for command `generate_image`: invalid value: integer `-1`, expected u32");
  // A prompt of spaces counts as empty, and it's refused before memory or installation is looked
  // at.
  EXPECT_EQ(text_of(call_command(h.app, "generate_music_local", R"({"prompt":"  ","durationSeconds":10})")),
            "error: Music generation needs a description of the track you want.");
  // The memory gate is this computer's: with 16 GB the music model is only not installed.
  const bool music_fits = model_install::device_ram_mb() >= 16000;
  // 1e39 is beyond the range of a 32-bit float, yet the answer is the memory or installation
  // gate's and not an argument error.
  EXPECT_EQ(text_of(call_command(h.app, "generate_music_local", R"({"prompt":"cat","durationSeconds":1e39})")),
            music_fits ? "error: Music generation isn't installed yet. Download the model (3.1 GB) to use this \u2014 "
                         "it runs on your device, with no credits."
                       : "error: Music generation needs 16 GB memory. This device doesn't meet that, so it isn't offered here.");
  fs::path in = home.root / "in.png";
  std::ofstream(in) << "png";
  // The input file exists and the model doesn't, so this shows that the kind is checked before the
  // installation.
  EXPECT_EQ(text_of(call_command(h.app, "upscale_local", R"({"inputPath":")" + in.string() + R"(","scale":2,"kind":"gif"})")),
            "error: Unknown upscale kind \"gif\". Expected \"image\" or \"video\".");
  // " Image" gets past the kind check, so surrounding space and letter case are ignored. The 0.1
  // GB in the message is the 70 MB of the status list below, rounded to one decimal.
  EXPECT_EQ(text_of(call_command(h.app, "upscale_local", R"({"inputPath":")" + in.string() + R"(","scale":2,"kind":" Image"})")),
            "error: Upscaling isn't installed yet. Download the model (0.1 GB) to use this \u2014 it runs on your "
            "device, with no credits.");
  // The 8 GB rows expect true outright, so the test needs a computer with at least that much
  // memory. Just the 16 GB row follows the machine.
  EXPECT_EQ(text_of(call_command(h.app, "get_local_model_status", "{}")),
            R"([{"model_id":"flux_klein_4b","installed":false,"download_size_mb":4400,"supported":true,"requirement_label":"8 GB memory"},)"
            R"({"model_id":"ace_step_3b","installed":false,"download_size_mb":3100,"supported":)" +
                std::string(music_fits ? "true" : "false") + R"(,"requirement_label":"16 GB memory"},)"
            R"({"model_id":"real_esrgan_x4","installed":false,"download_size_mb":70,"supported":true,"requirement_label":"8 GB memory"}])");
}

// The shipped media server with the stand-in engines, through the real client: a JPEG of the
// clamped size, and an upscaled file beside its input.
TEST(GenerationCommands, ImageAndUpscaleFromTheShippedMediaServer) {
  if (!fs::exists(fs::path(VORNELO_SIDECAR_SOURCE_DIR) / ".venv/bin/python3"))
    GTEST_SKIP() << "no interpreter: scripts/setup creates the sidecar venv";
  TempHome home;
  fs::path cache = fs::path(home.env.vars.at("HOME")) / ".cache/zephrak/models";
  fs::path sd = engine_in(cache / "flux-klein-gguf", "sd", {"flux-2-klein-4b-Q4_0.gguf", "qwen_3_4b_Q4_0.gguf"});
  engine_in(cache / "real-esrgan", "realesrgan-ncnn-vulkan", {"RealESRGAN_x4plus.pth"});
  HeadlessApp h = shell_test::started_app(home);
  StopSidecars stop{h};
  // The setting is off in a new home, and without this the image command would be refused before
  // reaching the server.
  ASSERT_TRUE(call_command(h.app, "set_local_image_gen", R"({"enabled":true})").ok());
  EXPECT_EQ(text_of(call_command(h.app, "get_generative_providers", "{}")), R"({"fal":false,"local":true})");
  ::testing::internal::CaptureStdout();
  // Both sizes are out of range, one on each side: 100 is raised to 256 and 5000 is lowered to
  // 1280. The prompt looks like an option that names an output file.
  Answer a = call_command(h.app, "generate_image", R"({"prompt":"-o /etc/x","width":100,"height":5000})");
  // Taken before the ASSERT, since leaving the test with a capture open would clash with the
  // guard's own.
  std::string log = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(a.ok()) << a.body << "\n" << log;
  auto v = *json::parse_value(a.body);
  // The two ends of the body are matched as text to fix the order of the keys, with the long
  // base64 between them left to the decoding below.
  EXPECT_EQ(a.body.rfind(R"({"data":")", 0), 0u);
  EXPECT_TRUE(a.body.ends_with(R"(","content_type":"image/jpeg"})")) << a.body.substr(0, 80);
  fs::path jpg = home.root / "out.jpg";
  std::ofstream(jpg, std::ios::binary) << *media_library::base64_decode(v["data"].get<std::string>());
  EXPECT_EQ(output_of("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 '" + jpg.string() + "'"),
            "mjpeg,256,1280\n");
  // Shows what reached the engine: the prompt is still one argument, the value of "-p", and the
  // sizes were clamped before the call and not by resizing the result.
  EXPECT_NE(shell_test::read(sd / "calls.jsonl").find(R"("-p", "-o /etc/x", "-W", "256", "-H", "1280")"), std::string::npos);
  // Both sizes are out of range the other way round. Success is all that's checked here.
  Answer t2i = call_command(h.app, "generate_t2i_production", R"({"prompt":"p","width":2000,"height":100})");
  ASSERT_TRUE(t2i.ok()) << t2i.body;

  fs::path in = home.root / "photo.png";
  const auto made = test_support::lavfi_picture("color=c=red:s=40x30", in.string());
  ASSERT_TRUE(made) << made.why;
  // A scale of 1 is raised to 2: the output is named "-upscaled-2x" and the 40x30 picture becomes
  // 80x60.
  Answer up = call_command(h.app, "upscale_local", R"({"inputPath":")" + in.string() + R"(","scale":1,"kind":"image"})");
  ASSERT_TRUE(up.ok()) << up.body;
  EXPECT_EQ(up.body, "\"" + (home.root / "photo-upscaled-2x.png").string() + "\"");
  EXPECT_EQ(output_of("ffprobe -v error -show_entries stream=width,height -of csv=p=0 '" + (home.root / "photo-upscaled-2x.png").string() + "'"),
            "80,60\n");
  // Images and videos have different limits: a video above 2x is refused with a message, not
  // lowered to 2x.
  EXPECT_EQ(text_of(call_command(h.app, "upscale_local", R"({"inputPath":")" + in.string() + R"(","scale":3,"kind":"video"})")),
            "error: Upscaling videos is capped at 2x on this device (you asked for 3x).");
}

namespace {
// The page's run of one planned step: the translation, its jobs through the command table in
// order, and the translation again with all their answers, until it gives edits; the edits
// applied as one step. Answers the project after it, or the first refusal or failure.
std::string carried_out(GenerationFixture& f, const json::Value& planned, std::string& project, json::Value context) {
  // Grows over all rounds, in the order the jobs ran, because the translation is given the full
  // list of answers each time and not just the latest.
  json::Value answers = json::Value::array();
  // The bound stops a translation that keeps asking for more jobs from looping forever.
  for (int round = 0; round < 6; ++round) {
    // The first round goes out without "results". The context is a copy, so the caller can use the
    // same one for another run.
    if (round > 0) context["results"] = answers;
    Answer a = f.call("agent_planned_edits",
                      json::Value{{"args", {{"planned", planned}, {"project", *json::parse_value(project)},
                                              {"context", context}}}}.dump());
    if (!a.ok()) return a.body;
    json::Value step = *json::parse_value(a.body);
    // No jobs left to run means the edits are final. An empty list of edits at that point is
    // reported as a failure, since nothing would change.
    if (step["run"].empty()) {
      const json::Value& edits = step["edits"];
      if (edits.empty()) return "no edits";
      // A single edit is sent as it is, while several are wrapped in one batch so that they count
      // as one step.
      json::Value command = edits.size() == 1 ? edits[0] : json::Value{{"type", "batch"}, {"payload", {{"commands", edits}}}};
      Answer applied = f.call("editor_apply_command", json::Value{{"args", {{"project", *json::parse_value(project)},
                                                                               {"command", command}}}}.dump());
      if (!applied.ok()) return applied.body;
      // Written after the edits have been applied and nowhere else, so a refused or failed run
      // leaves the caller's project as it was and it can be tried again.
      project = (*json::parse_value(applied.body))["project"].dump();
      return "";
    }
    for (const auto& job : step["run"]) {
      Answer r = f.call(job["cmd"].get<std::string>(), job["args"].dump());
      // The command's name is put in front, which lets a caller tell a failed job from a refusal
      // by the translation itself.
      if (!r.ok()) return job["cmd"].get<std::string>() + ": " + r.body;
      answers.push_back(*json::parse_value(r.body));
    }
  }
  return "too many rounds";
}
}  // namespace

// The assistant's speech, as the panel carries it out: with the on-device voice chosen, the
// refusal names what to set up before any request leaves; with a cloud engine, the speech comes
// from the stand-in, lands in the project's media as a sound of its probed length and is placed
// at the playhead on an audio track.
TEST(GenerationCommands, AssistantSpeechLandsInTheProject) {
  GenerationFixture f;
  const fs::path mp3 = f.home.root / "speech.mp3";
  // A real, decodable MP3 is needed because its length is probed when it's added to the project.
  const auto made = test_support::ffmpeg_fixture({"-f", "lavfi", "-i", "sine=f=440:d=1.5", "-c:a", "libmp3lame", mp3.string()});
  ASSERT_TRUE(made) << made.why;
  // The plan's "default" voice is the engine's own default one.
  f.peer.on("/v1/text-to-speech/21m00Tcm4TlvDq8ikWAM", PeerReply(200, {}, shell_test::read(mp3)));
  // The audio list is empty, so placing the speech has to create a track. The id "pg" is the one
  // the media index is loaded by later.
  std::string project =
      R"({"metadata":{"id":"pg","name":"P","duration":0,"createdAt":"c","updatedAt":"u"},"version":1,)"
      R"("scenes":[{"id":"s","name":"S","isMain":true,"bookmarks":[],"createdAt":"c","updatedAt":"u","tracks":{"main":)"
      R"({"type":"video","id":"m","name":"M","elements":[]},"overlay":[],"audio":[]}}],"currentSceneId":"s",)"
      R"("settings":{"fps":{"numerator":30,"denominator":1},"canvasSize":{"width":64,"height":36},)"
      R"("background":{"type":"color","color":"#000000"}}})";
  Answer reply = f.call("agent_dispatch_action",
                        R"({"args":{"actionType":"generate_tts","parameters":{"text":"Welcome","voice":"default"},)"
                        R"("context":{"playheadTimeTicks":2000000}}})");
  ASSERT_TRUE(reply.ok()) << reply.body;
  // The plan is made once and carried out three times, so the engine and key are looked up when
  // it's run and not fixed when it's planned.
  const json::Value planned = (*json::parse_value(reply.body))["planned"];
  const json::Value at{{"playheadTimeTicks", 2'000'000}};

  // There is no "generate_tts: " in front, so the refusal comes from the translation and no job
  // was started.
  EXPECT_EQ(carried_out(f, planned, project, at),
            "cannot carry out generativeJob: generate_tts: speech needs a cloud voice engine on this computer (the "
            "on-device one needs more memory than it has): choose ElevenLabs, Inworld or fal in Settings and add its key");
  // Has to stand before the successful run, after which the peer has seen a request.
  EXPECT_FALSE(f.peer.last());

  ASSERT_TRUE(f.call("set_default_tts_provider", R"({"provider":"elevenlabs"})").ok());
  // With a cloud engine chosen the translation goes through, and now it's the job that fails,
  // hence the command's name in front.
  EXPECT_EQ(carried_out(f, planned, project, at),
            "generate_tts: ElevenLabs API key not configured. Add it in Settings.");
  ASSERT_TRUE(f.call("save_api_key", R"({"service":"elevenlabs","key":")" + kKey + "\"}").ok());
  // An empty string means success, and from here on project holds the edited document.
  ASSERT_EQ(carried_out(f, planned, project, at), "");

  const json::Value doc = *json::parse_value(project);
  const json::Value& audio = doc["scenes"][0]["tracks"]["audio"];
  ASSERT_EQ(audio.size(), 1u) << project;
  ASSERT_EQ(audio[0]["elements"].size(), 1u);
  const json::Value& clip = audio[0]["elements"][0];
  EXPECT_EQ(clip["startTime"], 2'000'000);
  // The clip's times are in millionths of a second, so 1.5 seconds is 1.5e6. The tolerance of
  // 0.1e6 allows for the padding MP3 encoding adds.
  EXPECT_NEAR(clip["duration"].get<double>(), 1.5e6, 0.1e6);
  Answer index = f.call("load_project_media_index", R"({"projectId":"pg"})");
  ASSERT_TRUE(index.ok()) << index.body;
  const json::Value entries = *json::parse_value(index.body);
  ASSERT_EQ(entries.size(), 1u) << index.body;
  // The clip refers to its media by id, so the two must agree or the clip would point at nothing.
  EXPECT_EQ(entries[0]["id"], clip["mediaId"]);
  EXPECT_EQ(entries[0]["type"], "audio");
  EXPECT_EQ(entries[0]["name"], "Generated speech.mp3");
  // The stored file must match the peer's bytes exactly, so the sound isn't encoded again on its
  // way through base64.
  EXPECT_EQ(shell_test::read(entries[0]["localPath"].get<std::string>()), shell_test::read(mp3));

  // What cannot be read as a sound is not kept.
  Answer bad = f.call("import_generated_media", R"({"args":{"projectId":"pg","data":"bm90IGF1ZGlv","contentType":"audio/mpeg"}})");
  // The data is "not audio" in base64: it decodes well and has an accepted content type, so it's
  // the probing of the sound that turns it down.
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(bad.body.rfind("the generated audio cannot be read: ", 0), 0u) << bad.body;
  // Still the one entry from the speech, so a failed import leaves no trace in the index.
  EXPECT_EQ(json::parse_value(f.call("load_project_media_index", R"({"projectId":"pg"})").body)->size(), 1u);
  // Here the content type alone decides, and the message differs from the one for unreadable
  // audio.
  EXPECT_EQ(text_of(f.call("import_generated_media", R"({"args":{"projectId":"pg","data":"eA==","contentType":"text/plain"}})")),
            "error: generated media of type text/plain has no place in the project's media");
}
