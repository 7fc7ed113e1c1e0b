// The assistant's jobs that find or fetch what the edit needs, through the command table on
// small generated media in a private home: scene changes found in the clip's own media, and a
// stock search served by a loopback stand-in, each from the tool call to the document.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "assistant_job_fixture.h"
#include "cloud-services/loopback_peer.h"

namespace fs = std::filesystem;
using namespace desktop;
using namespace assistant_jobs_test;
using cloud_services::testing::LoopbackPeer;
using PeerReply = cloud_services::testing::Reply;

namespace {
const std::string kClip = "7c1e0b2a-0000-4000-8000-0000000000c1";

// 3.4 s of 64x36 picture: dark red for 1.1 s, pale blue for 1.3 s, then a moving test pattern (the
// detector compares brightness, so each scene differs from the last in it). Neither change falls
// on a sample, so each is found between two and placed on its frame.
std::string three_scenes(const fs::path& dir) {
  return make_media(dir, "scenes.mp4",
                    {"-filter_complex",
                     "color=c=0x300808:s=64x36:r=30:d=1.1[a];color=c=0xd0e0ff:s=64x36:r=30:d=1.3[b];"
                     "testsrc2=s=64x36:r=30:d=1[c];[a][b][c]concat=n=3:v=1:a=0,format=yuv420p",
                     "-c:v", "libx264", "-g", "15"});
}

// The events of one job, by name, with their payloads.
std::vector<Value> events_of(const HeadlessApp& h, const std::string& name, const std::string& job) {
  std::vector<Value> out;
  for (const auto& [n, payload] : h.platform->events()) {
    if (n != name) continue;
    Value v = parse(payload);
    if (v.value("jobId", std::string()) == job) out.push_back(v);
  }
  return out;
}

// The downloads' files in the folder, whole or partial.
std::size_t downloads_in(const fs::path& dir) {
  std::size_t n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) n += e.path().filename().string().rfind("download_", 0) == 0 ? 1 : 0;
  return n;
}

}  // namespace

// "Split the clip at each scene change": the back end samples the clip's media, places each
// change on the frame it starts on, and the clip is split there in one step.
TEST(AssistantJobs, SceneChangesSplitTheClipOnTheirFrames) {
  Fixture f(project_with_clip(kClip, 3'400'000));
  if (!f.store(kClip, "scenes.mp4", "video/mp4", three_scenes(f.home.root / "src")))
    FAIL() << "ffmpeg could not make the clip";
  const Value planned = f.planned("detect_scene_changes", Value{{"apply", "split"}});
  // The panel's context: the selected clip.
  Value context{{"selectedElementId", "v1"}, {"selectedTrackId", "main"}};
  const Value first = f.carried(planned, context);
  ASSERT_EQ(first["run"].size(), 1u) << first.dump();
  Value args = first["run"][0]["args"];
  ASSERT_EQ(first["run"][0]["cmd"], "detect_media_scene_cuts");
  args["args"]["jobId"] = "scenes-1";  // as the panel names the job it may cancel
  const Value cuts = f.ok("detect_media_scene_cuts", args);
  ASSERT_EQ(cuts.size(), 2u) << cuts.dump();
  EXPECT_NEAR(cuts[0]["seconds"].get<double>(), 1.1, 0.5 / 30) << cuts.dump();
  EXPECT_NEAR(cuts[1]["seconds"].get<double>(), 2.4, 0.5 / 30) << cuts.dump();
  EXPECT_EQ(cuts[1]["time"], "0:02");
  // Progress rises to the end.
  const auto progress = events_of(f.h, "scene_cuts:progress", "scenes-1");
  ASSERT_GE(progress.size(), 2u);
  for (std::size_t i = 1; i < progress.size(); ++i)
    EXPECT_GE(progress[i]["progress"].get<double>(), progress[i - 1]["progress"].get<double>());
  EXPECT_EQ(progress.back()["progress"], 1.0);

  context["results"] = Value::array({cuts});
  f.apply(f.carried(planned, context)["edits"]);
  const Value pieces = f.main_track();
  ASSERT_EQ(pieces.size(), 3u) << pieces.dump();
  std::vector<long> starts;
  for (const auto& e : pieces) starts.push_back(e["startTime"].get<long>());
  std::sort(starts.begin(), starts.end());
  EXPECT_EQ(starts[0], 0);
  EXPECT_NEAR(starts[1], 1'100'000, 20'000);
  EXPECT_NEAR(starts[2], 2'400'000, 20'000);
  // One undo puts the clip back whole.
  Value undone = f.ok("editor_undo", Value{{"args", {{"projectId", "p1"}}}});
  EXPECT_EQ(undone["project"]["scenes"][0]["tracks"]["main"]["elements"].size(), 1u);
}

TEST(AssistantJobs, SceneChangesCancelAndNameWhatTheyCannotRead) {
  Fixture f(project_with_clip(kClip, 20'000'000));
  const std::string bytes = make_media(f.home.root / "src", "long.mp4",
                                       {"-f", "lavfi", "-i", "testsrc2=s=640x360:r=30:d=20", "-c:v", "libx264",
                                        "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
  if (!f.store(kClip, "long.mp4", "video/mp4", bytes)) FAIL() << "ffmpeg could not make the clip";
  Answer answer;
  std::thread job([&] {
    answer = f.call("detect_media_scene_cuts", R"({"args":{"projectId":"p1","mediaId":")" + kClip + R"(","jobId":"s9"}})");
  });
  bool cancelled = false;
  for (int i = 0; i < 400 && !cancelled; ++i) {
    cancelled = f.call("cancel_media_scene_cuts", R"({"jobId":"s9"})").body == "true";
    if (!cancelled) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  job.join();
  // Twenty seconds of video take far longer to read than the cancel takes to arrive: a cancel
  // that is not taken is a fault, not a race to excuse.
  EXPECT_TRUE(cancelled) << "the pass ended before the cancel reached it: " << answer.body;
  if (cancelled) {
    EXPECT_EQ(answer.kind, Answer::Kind::Error);
    EXPECT_EQ(answer.body, "cancelled");
  }
  EXPECT_EQ(f.call("cancel_media_scene_cuts", R"({"jobId":"s9"})").body, "false");

  EXPECT_EQ(f.call("detect_media_scene_cuts", R"({"args":{"projectId":"p1","mediaId":"nope"}})").body,
            "no media nope in the project");
  const std::string still = make_media(f.home.root / "src", "still.png", {"-f", "lavfi", "-i", "color=c=red:s=8x8", "-frames:v", "1"});
  ASSERT_TRUE(f.store("a1b2c3d4-0000-4000-8000-000000000001", "still.png", "image/png", still));
  EXPECT_EQ(f.call("detect_media_scene_cuts",
                   R"({"args":{"projectId":"p1","mediaId":"a1b2c3d4-0000-4000-8000-000000000001"}})").body,
            "still.png is not a video");
}

// "Find stock footage of the sea": the search goes to the stock provider (a stand-in here), the
// chosen item is downloaded into the project's media, and placed at the playhead in one step.
TEST(AssistantJobs, StockFootageLandsInTheProjectAndOnTheTimeline) {
  LoopbackPeer peer;
  Fixture f(project_with_clip(kClip, 2'000'000), R"({"pexels":")" + peer.origin() + "\"}");
  const std::string sea = make_media(f.home.root / "src", "sea.mp4",
                                     {"-f", "lavfi", "-i", "testsrc2=s=64x36:r=30:d=2", "-c:v", "libx264", "-pix_fmt", "yuv420p"});
  if (sea.empty()) FAIL() << "ffmpeg could not make the stock clip";
  ASSERT_TRUE(f.call("save_api_key", R"({"service":"pexels","key":"k-123"})").ok());
  peer.on("/videos/search", PeerReply(200, {}, R"({"videos":[{"video_files":[{"quality":"hd","link":")" + peer.origin() +
                                                     R"(/v/sea.mp4"}],"duration":2,"width":64,"height":36}]})"));
  peer.on("/v/sea.mp4", PeerReply(200, {{"Content-Type", "video/mp4"}}, sea));

  const Value planned = f.planned("fetch_media", Value{{"query", "sea"}, {"mediaType", "video"}});
  const Value context{{"playheadTimeTicks", 2'000'000}};
  const Value search = f.carried(planned, context)["run"][0];
  ASSERT_EQ(search["cmd"], "fetch_media") << search.dump();
  const Value items = f.ok("fetch_media", search["args"]);
  ASSERT_EQ(items.size(), 1u) << items.dump();

  Value download = f.carried(planned, Value{{"playheadTimeTicks", 2'000'000}, {"results", {items}}})["run"][0];
  ASSERT_EQ(download["cmd"], "download_project_media") << download.dump();
  download["args"]["args"]["jobId"] = "dl-1";
  const Value got = f.ok("download_project_media", download["args"]);
  ASSERT_TRUE(got.contains("assetId")) << got.dump();
  EXPECT_EQ(got["entry"]["type"], "video");
  EXPECT_NEAR(got["entry"]["duration"].get<double>(), 2.0, 0.05);
  EXPECT_EQ(got["entry"]["sourceUrl"], peer.origin() + "/v/sea.mp4");
  EXPECT_EQ(fs::path(got["path"].get<std::string>()).parent_path(), f.media());
  EXPECT_FALSE(events_of(f.h, "download:progress", "dl-1").empty());
  bool listed = false;
  for (const auto& e : f.ok("load_project_media_index", Value{{"projectId", "p1"}}))
    listed = listed || (e["id"] == got["assetId"] && e["name"] == "sea (pexels)");
  EXPECT_TRUE(listed);

  f.apply(f.carried(planned, Value{{"playheadTimeTicks", 2'000'000}, {"results", {items, got}}})["edits"]);
  const Value track = f.main_track();
  ASSERT_EQ(track.size(), 2u) << track.dump();
  EXPECT_EQ(track[1]["mediaId"], got["assetId"]);
  EXPECT_EQ(track[1]["startTime"], 2'000'000);
  EXPECT_NEAR(track[1]["duration"].get<double>(), 2'000'000, 50'000);
}

// A download is stopped by its cancel and leaves nothing in the project's media; an address
// that is not public is never fetched.
TEST(AssistantJobs, StockDownloadsCancelAndRefuseLocalAddresses) {
  LoopbackPeer peer;
  Fixture f(project_with_clip(kClip, 2'000'000), R"({"pexels":")" + peer.origin() + "\"}");
  PeerReply slow(200, {{"Content-Type", "video/mp4"}, {"Content-Length", "10000000"}});
  slow.stream = [](const std::function<bool(const char*, std::size_t)>& write) {
    const std::string piece(1000, 'x');
    for (int i = 0; i < 10000; ++i) {
      if (!write(piece.data(), piece.size())) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  };
  peer.on("/v/slow.mp4", slow);
  Answer answer;
  std::thread job([&] {
    answer = f.call("download_project_media",
                    R"({"args":{"projectId":"p1","url":")" + peer.origin() + R"(/v/slow.mp4","jobId":"dl-2"}})");
  });
  bool cancelled = false;
  for (int i = 0; i < 1000 && !cancelled; ++i) {
    cancelled = f.call("cancel_project_media_download", R"({"jobId":"dl-2"})").body == "true";
    if (!cancelled) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  job.join();
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(answer.body, "cancelled");
  EXPECT_EQ(downloads_in(f.media()), 0u);
  EXPECT_TRUE(f.ok("load_project_media_index", Value{{"projectId", "p1"}}).empty());

  Answer local = f.call("download_project_media", R"({"args":{"projectId":"p1","url":"http://10.1.2.3/x.mp4"}})");
  EXPECT_EQ(local.body, "Download request failed: refused to connect to 10.1.2.3: not a public address");
  Answer text = f.call("download_project_media", R"({"args":{"projectId":"p1","url":"file:///etc/hostname"}})");
  EXPECT_EQ(text.kind, Answer::Kind::Error);
  EXPECT_EQ(downloads_in(f.media()), 0u);
}

// "Make the voice in this clip sound like a robot": the voice changer runs on the clip's own
// file, its result is copied into the project's media (the file it wrote stays where it was), and
// the changed sound goes under the clip, whose own sound is muted, in one step.
TEST(AssistantJobs, AChangedVoiceLandsUnderTheClip) {
  Fixture f(project_with_clip(kClip, 2'000'000));
  if (!f.store(kClip, "talk.mp4", "video/mp4",
               make_media(f.home.root / "src", "talk.mp4",
                          {"-f", "lavfi", "-i", "color=c=gray:s=64x36:r=30:d=2", "-f", "lavfi", "-i",
                           "sine=frequency=300:sample_rate=48000:duration=2", "-shortest", "-c:v", "libx264",
                           "-pix_fmt", "yuv420p", "-c:a", "aac"})))
    FAIL() << "ffmpeg could not make the clip";
  const Value planned = f.planned("apply_voice_changer", Value{{"preset", "robot"}});
  const Value context{{"selectedElementId", "v1"}, {"selectedTrackId", "main"}};
  std::vector<Value> results;
  auto next = [&] {
    Value ctx = context;
    if (!results.empty()) ctx["results"] = Value(results);
    return f.carried(planned, ctx);
  };
  for (const char* cmd : {"load_project_media_index", "apply_voice_changer", "import_project_media_file"}) {
    const Value job = next()["run"][0];
    ASSERT_EQ(job["cmd"], cmd) << job.dump();
    results.push_back(f.ok(cmd, job["args"]));
  }
  const Value& got = results.back();
  ASSERT_TRUE(got.contains("assetId")) << got.dump();
  EXPECT_EQ(got["entry"]["type"], "audio");
  EXPECT_EQ(got["entry"]["name"], "Clip (voice changed)");
  EXPECT_NEAR(got["entry"]["duration"].get<double>(), 2.0, 0.1);
  EXPECT_EQ(fs::path(got["path"].get<std::string>()).parent_path(), f.media());
  EXPECT_TRUE(fs::exists(results[1]["outputPath"].get<std::string>())) << "the import copies, never moves";

  f.apply(next()["edits"]);
  EXPECT_EQ(f.clip()["muted"], true);
  const Value sounds = f.project["scenes"][0]["tracks"]["audio"];
  ASSERT_EQ(sounds.size(), 1u) << sounds.dump();
  ASSERT_EQ(sounds[0]["elements"].size(), 1u);
  EXPECT_EQ(sounds[0]["elements"][0]["mediaId"], got["assetId"]);
  EXPECT_EQ(sounds[0]["elements"][0]["startTime"], 0);

  // Only a file that holds sound is brought in.
  const fs::path text = f.home.root / "notes.txt";
  std::ofstream(text) << "not a sound";
  for (const std::string& path : {text.string(), (f.home.root / "missing.wav").string()}) {
    Answer refused = f.call("import_project_media_file", Value{{"args", {{"projectId", "p1"}, {"path", path}}}}.dump());
    EXPECT_EQ(refused.kind, Answer::Kind::Error) << path;
  }
}

// The first sound brought into a project that has no media yet makes the project's media
// folder; when the folder cannot be made, the refusal says why, never "Success".
TEST(AssistantJobs, ImportIntoAProjectWithoutMediaMakesItsFolder) {
  Fixture f(project_with_clip(kClip, 1'000'000));
  const fs::path src = f.home.root / "src";
  if (make_media(src, "voice.wav", {"-f", "lavfi", "-i", "sine=f=440:d=0.5"}).empty())
    FAIL() << "ffmpeg could not make the sound";
  const std::string voice = (src / "voice.wav").string();
  ASSERT_FALSE(fs::exists(f.media()));
  const Value got = f.ok("import_project_media_file", Value{{"args", {{"projectId", "p1"}, {"path", voice}}}});
  ASSERT_TRUE(got.contains("path")) << got.dump();
  EXPECT_EQ(fs::path(got["path"].get<std::string>()).parent_path(), f.media());
  EXPECT_TRUE(fs::is_regular_file(got["path"].get<std::string>()));

  // A project whose media folder's place is taken by a file.
  fs::create_directories(f.home.data_dir() / "projects" / "p2");
  std::ofstream(f.home.data_dir() / "projects" / "p2" / "media") << "in the way";
  Answer refused = f.call("import_project_media_file", Value{{"args", {{"projectId", "p2"}, {"path", voice}}}}.dump());
  ASSERT_EQ(refused.kind, Answer::Kind::Error);
  EXPECT_NE(refused.body.find("into the project's media: "), std::string::npos) << refused.body;
  EXPECT_EQ(refused.body.find("Success"), std::string::npos) << refused.body;
}
