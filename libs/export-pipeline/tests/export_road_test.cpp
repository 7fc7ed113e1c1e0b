/*
 * Runs whole exports through run_export_road with a fake renderer and a real ffmpeg, or a shell
 * script in its place, and judges them by what is left: the outcome, the progress reports, the
 * decoded pixels and sound, and the files in the folder. Tests build an ExportRoadInput with
 * input(), pass it to export_with and read the file back with run, centre or sound_of. The fake
 * renderer paints frame i in the colour (i, 255 - i, 7 * i), so a pixel tells which frame it came
 * from. Temporary files go to a tmp folder beside the outputs.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "export-pipeline/encoder_process.h"
#include "export-pipeline/export_road.h"
#include "process/process.h"
#include "road_support.h"

using namespace export_pipeline;
using namespace export_test;

namespace {
// Gives back stdout alone and does not look at the exit status. A command that could not run or
// failed therefore shows as an empty or short string, which is why the pixel checks test the size
// before they index into it.
std::string run(const std::vector<std::string>& argv) {
  process::SpawnOptions o;
  o.program = argv[0];
  o.args.assign(argv.begin() + 1, argv.end());
  o.out = process::Stdio::Pipe;
  int err = 0;
  auto r = process::run_captured(o, err);
  return r ? r->out : "";
}
// The decoded frames as RGBA.
std::string decoded_rgba(const fs::path& file) {
  return run({"ffmpeg", "-v", "error", "-i", file.string(), "-f", "rawvideo", "-pix_fmt", "rgba", "-"});
}
// Counts the processes whose parent is this one by reading /proc. A child that has exited but was
// not waited for still has its entry there, so an unreaped encoder is counted too.
int children_of_this_process() {
  int n = 0;
  for (auto& e : fs::directory_iterator("/proc")) {
    std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string status = read_file(e.path() / "status");
    // The key with its tab is six characters long, so at + 6 is the first digit, and stoi stops at
    // the line's end.
    auto at = status.find("PPid:\t");
    if (at != std::string::npos && std::stoi(status.substr(at + 6)) == getpid()) ++n;
  }
  return n;
}

// What one export told its caller. The outcome starts as an error, so a run that never sets it
// cannot pass for a success.
struct RoadRun {
  std::vector<RenderProgress> reports;
  compositor::Expected<std::uint64_t, ExportError> outcome = compositor::Err{ExportError::io("not run")};
  // Empty on success, so a comparison with an expected text also shows that the export failed.
  std::string error_text() const { return outcome ? "" : outcome.error().text(); }
  std::size_t count(RenderProgressKind k) const {
    std::size_t n = 0;
    for (const auto& r : reports) n += r.kind == k;
    return n;
  }
};

// At this size an RGBA frame is 64 * 36 * 4 = 9216 bytes, a number the tests below rely on.
ExportConfig config(ExportFormat f = ExportFormat::Mp4) {
  ExportConfig c;
  c.width = 64, c.height = 36, c.fps = {30, 1}, c.format = f, c.quality = ExportQuality::Low;
  return c;
}

// Hands cancel_when the run as collected so far, so a test can cancel after a given number of
// reports. Both callbacks capture r by reference and share its reports without a lock, so they
// must not run at the same time. With no cancel_when the poll answers false.
RoadRun export_with(const ExportRoadInput& in, const ExportRendererFactory& factory,
                std::function<bool(const RoadRun&)> cancel_when = nullptr) {
  RoadRun r;
  r.outcome = run_export_road(
      in, factory, [&] { return cancel_when && cancel_when(r); },
      [&](const RenderProgress& p) { r.reports.push_back(p); });
  return r;
}

// The duration is in microseconds: at 30 frames a second the default 1000000 gives 30 frames and
// 300000 gives 9.
ExportRoadInput input(const fs::path& out, ExportConfig c = config(), std::int64_t duration = 1000000,
                      std::string_view background = R"({"type":"color","color":"#102030"})") {
  ExportRoadInput in;
  in.job_id = "export-p-1";
  in.scene_id = "s";
  in.output_path = out.string();
  in.config = c;
  in.project = project_value(duration, background);
  return in;
}

std::vector<fs::path> files_in(const fs::path& dir) {
  std::vector<fs::path> v;
  for (auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename());
  std::sort(v.begin(), v.end());
  return v;
}

// The pixel at the centre of frame i of a decoded 64 × 36 stream.
std::array<int, 4> centre(const std::string& rgba, std::size_t i) {
  // Whole frames first, then row 18 and column 32 inside the frame: frame 1 starts at 9216 and its
  // centre pixel at 9216 + 4736 = 13952.
  std::size_t at = i * 64 * 36 * 4 + (18 * 64 + 32) * 4;
  // char may be signed, and 255 would then read as -1 without the cast.
  return {static_cast<unsigned char>(rgba[at]), static_cast<unsigned char>(rgba[at + 1]),
          static_cast<unsigned char>(rgba[at + 2]), static_cast<unsigned char>(rgba[at + 3])};
}
}  // namespace

class ExportRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(have_ffmpeg()) << test_support::not_installed("ffmpeg") << " (and ffprobe)";
    tmp_.emplace("TMPDIR", (dir_.path / "tmp").string());
    fs::create_directories(dir_.path / "tmp");
  }
  TempDir dir_;
  // Filled in SetUp, hence the optional. Declared after dir_, it is destroyed first, while the
  // folder still exists.
  std::optional<ScopedEnv> tmp_;
};

TEST_F(ExportRoad, NumberedFramesIntoMp4) {
  const fs::path out = dir_.path / "out.mp4";
  int calls = 0;
  RoadRun r = export_with(input(out), fake_factory([&](FakeRenderer& f) { f.calls = &calls; }));
  ASSERT_TRUE(r.outcome) << r.error_text();
  EXPECT_EQ(*r.outcome, fs::file_size(out));
  EXPECT_EQ(probe(out), "h264,yuv420p,30");
  EXPECT_EQ(calls, 30);
  // One Started, 30 Frame and one Done report, so frame i sits at index i + 1.
  ASSERT_EQ(r.reports.size(), 32u);
  EXPECT_EQ(r.reports.front().kind, RenderProgressKind::Started);
  EXPECT_EQ(r.reports.front().frame_total, 30u);
  EXPECT_EQ(r.reports[16].frame_index, 15u);
  EXPECT_EQ(r.reports[16].time, 500000);  // frame 15 at its start, half a second in
  EXPECT_DOUBLE_EQ(r.reports[30].progress, 1.0);
  EXPECT_EQ(r.reports.back().kind, RenderProgressKind::Done);
  EXPECT_EQ(r.reports.back().bytes_written, fs::file_size(out));
  EXPECT_EQ(files_in(dir_.path), (std::vector<fs::path>{"out.mp4", "tmp"}));
}

// A renderer that makes the encoder's planes is asked for them where the stream is 4:2:0 8-bit
// anyway, and the stream is tagged with what they are; elsewhere (4:2:2, an encoder that
// chooses) and from a renderer that cannot, frames are RGBA. A fallback frame comes in the
// encoder's input too.
TEST_F(ExportRoad, PlanarFramesWhereTheStreamIs420) {
  struct Case {
    const char* name;
    ExportFormat format;
    bool renders_planes;
    EncoderInput want;
    const char* tags;  // range, colour space
  } cases[] = {
      {"mp4", ExportFormat::Mp4, true, EncoderInput::Yuv420p, "tv,bt709"},
      {"mp4 from a renderer of RGBA", ExportFormat::Mp4, false, EncoderInput::Rgba, "unknown,unknown"},
      {"prores 4:2:2", ExportFormat::Mov, true, EncoderInput::Rgba, nullptr},
      {"vp9 choosing", ExportFormat::Webm, true, EncoderInput::Rgba, nullptr},
  };
  for (const auto& k : cases) {
    const fs::path out = dir_.path / (std::string("planar.") + to_text(k.format));
    ExportConfig c = config(k.format);
    c.quality = ExportQuality::VeryHigh;
    // Each format runs once cleanly and once with frame 4 failing, which puts a fallback frame
    // among the encoder's input.
    for (int fail_at : {-1, 4}) {
      std::vector<EncoderInput> asked;
      RoadRun r = export_with(input(out, c, 300000), fake_factory([&](FakeRenderer& f) {
                                f.planar = k.renders_planes;
                                f.asked = &asked;
                                f.fail_at = fail_at;
                              }));
      // 300000 microseconds are 9 frames. A frame that fails is not recorded in asked, which
      // leaves 8.
      EXPECT_EQ(asked, std::vector<EncoderInput>(fail_at < 0 ? 9 : 8, k.want)) << k.name;
      if (fail_at >= 0) {
        // Not a size mismatch: the fallback frame is as large as the others.
        EXPECT_EQ(r.error_text(), "render failed for 1 of 9 frames: decoder broke at 4") << k.name;
        continue;
      }
      ASSERT_TRUE(r.outcome) << k.name << ": " << r.error_text();
      if (!k.tags) continue;
      const std::string rgba = decoded_rgba(out);
      ASSERT_EQ(rgba.size(), 9u * 64 * 36 * 4) << k.name;
      for (int i : {0, 8}) {
        const auto got = centre(rgba, static_cast<std::size_t>(i));
        const std::array<int, 3> want{i, 255 - i, 7 * i};
        // Frame 8 should decode to about (8, 247, 56). H.264 and the trip through YUV shift values
        // a little, hence the margin of 3; the lossless tests compare exactly.
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(got[ch], want[ch], 3) << k.name << " frame " << i << " channel " << ch;
      }
      EXPECT_EQ(run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=color_range,color_space",
                     "-of", "csv=p=0", out.string()}),
                std::string(k.tags) + "\n")
          << k.name;
    }
  }
}

TEST_F(ExportRoad, LosslessFramesReadBackInOrder) {
  const fs::path out = dir_.path / "out.mov";
  ExportConfig c = config(ExportFormat::Mov);
  // PNG video keeps every RGBA value, so the pixels can be compared exactly, alpha included.
  c.videoCodec = "png";
  RoadRun r = export_with(input(out, c, 300000), fake_factory());
  ASSERT_TRUE(r.outcome) << r.error_text();
  std::string rgba = decoded_rgba(out);
  ASSERT_EQ(rgba.size(), 9u * 64 * 36 * 4);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(centre(rgba, i), (std::array<int, 4>{i, 255 - i, 7 * i, 255})) << i;
}

// Renderers side by side, each taking longer on some frames than on others: the encoder still
// gets every frame once and in order, and failures are reported by their frame order.
TEST_F(ExportRoad, LanesOfRenderersGiveTheFramesInOrder) {
  const fs::path out = dir_.path / "lanes.mov";
  ExportConfig c = config(ExportFormat::Mov);
  c.videoCodec = "png";
  std::atomic<int> calls{0};
  std::mutex lock;
  std::set<std::thread::id> threads;
  // 900000 microseconds make 27 frames. The last one has 7 * 26 = 182 in blue, which still fits a
  // byte, so every frame has its own colour.
  RoadRun r = export_with(input(out, c, 900000), fake_factory([&](FakeRenderer& f) {
                            f.lanes = 3;
                            f.jitter_ms = 4;
                            f.on_frame = [&](int) {
                              ++calls;
                              // on_frame runs on the lanes' threads at the same time, and a set is
                              // not made for that; the counter is atomic for the same reason.
                              std::lock_guard g(lock);
                              threads.insert(std::this_thread::get_id());
                            };
                          }));
  ASSERT_TRUE(r.outcome) << r.error_text();
  EXPECT_EQ(calls.load(), 27);
  // Two rather than three, since scheduling may leave a lane without a frame.
  EXPECT_GE(threads.size(), 2u);
  // The thread that called the export draws nothing itself when lanes are used.
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
  std::string rgba = decoded_rgba(out);
  ASSERT_EQ(rgba.size(), 27u * 64 * 36 * 4);
  for (int i = 0; i < 27; ++i) EXPECT_EQ(centre(rgba, i), (std::array<int, 4>{i, 255 - i, 7 * i, 255})) << i;
  for (std::size_t i = 0; i < r.reports.size(); ++i) {
    if (r.reports[i].kind == RenderProgressKind::Frame) {
      EXPECT_EQ(r.reports[i].frame_index, i - 1);
    }
  }

  // Frame 2 fails on one lane while later frames succeed on others: the first failure told is
  // frame 2's, as with one renderer.
  const fs::path failed = dir_.path / "lanes-failed.mov";
  RoadRun f = export_with(input(failed, c, 300000), fake_factory([](FakeRenderer& k) {
                            k.lanes = 2;
                            k.jitter_ms = 4;
                            k.fail_at = 2;
                            // A second failure with another text, two frames later: the count must
                            // hold both while the text is the earlier one's.
                            k.wrong_size_at = 4;
                          }));
  ASSERT_FALSE(f.outcome);
  EXPECT_EQ(f.error_text(), "render failed for 2 of 9 frames: decoder broke at 2");
}

TEST_F(ExportRoad, FallbackFramesEndInRenderFailedWithNothingAtTheOutput) {
  struct Case {
    const char* name;
    ExportRendererFactory factory;
    const char* want;
  } cases[] = {
      {"one failing frame", fake_factory([](FakeRenderer& f) { f.fail_at = 3; }),
       "render failed for 1 of 9 frames: decoder broke at 3"},
      {"no renderer", failing_factory(), "render failed for 9 of 9 frames: failed to initialize GPU: no adapter"},
      {"wrong size", fake_factory([](FakeRenderer& f) { f.wrong_size_at = 3; }),
       "render failed for 1 of 9 frames: frame size mismatch (32x36 vs 64x36)"},
  };
  for (auto& k : cases) {
    const fs::path out = dir_.path / (std::string(k.name) + ".mov");
    ExportConfig c = config(ExportFormat::Mov);
    c.videoCodec = "png";
    RoadRun r = export_with(input(out, c, 300000), k.factory);
    ASSERT_FALSE(r.outcome) << k.name;
    EXPECT_EQ(r.outcome.error().kind, ExportErrorKind::RenderFailed) << k.name;
    EXPECT_EQ(r.error_text(), k.want) << k.name;
    EXPECT_EQ(r.count(RenderProgressKind::Done), 0u) << k.name;
    // Failed frames are reported like the others: a fallback takes their place, and the export
    // gives its verdict only after the last frame.
    EXPECT_EQ(r.count(RenderProgressKind::Frame), 9u) << k.name;
    // A file that does not show the project is not left where the user expects the export.
    EXPECT_EQ(files_in(dir_.path), (std::vector<fs::path>{"tmp"})) << k.name;
  }
}

// A failure every later frame shares ends the export at that frame, with its reason, whether
// one renderer draws the frames or lanes draw ahead; a passing failure does not.
TEST_F(ExportRoad, ALastingFailureStopsAtItsFirstFrame) {
  struct Case {
    const char* name;
    std::uint32_t lanes;
  } cases[] = {{"one renderer", 1}, {"two lanes", 2}};
  for (const auto& k : cases) {
    const fs::path out = dir_.path / (std::string(k.name) + ".mov");
    ExportConfig c = config(ExportFormat::Mov);
    c.videoCodec = "png";
    std::atomic<int> calls{0};
    // 10 seconds are 300 frames, enough to tell stopping early from running to the end.
    RoadRun r = export_with(input(out, c, 10000000), fake_factory([&](FakeRenderer& f) {
                              f.fail_from = 3;
                              f.lanes = k.lanes;
                              f.on_frame = [&](int) { ++calls; };
                            }));
    ASSERT_FALSE(r.outcome) << k.name;
    EXPECT_EQ(r.outcome.error().kind, ExportErrorKind::RenderFailed) << k.name;
    // The text counts from 1, so index 3 is called frame 4, and the three frames before it are the
    // only ones reported.
    EXPECT_EQ(r.error_text(), "render stopped at frame 4 of 300: picture does not decode") << k.name;
    EXPECT_EQ(r.count(RenderProgressKind::Frame), 3u) << k.name;
    EXPECT_LT(calls.load(), 30) << k.name;  // lanes draw a few ahead, never the whole run
    EXPECT_EQ(files_in(dir_.path), (std::vector<fs::path>{"tmp"})) << k.name;
  }
  // The same frames failing for a reason that may pass still render to the end.
  const fs::path out = dir_.path / "passing.mov";
  ExportConfig c = config(ExportFormat::Mov);
  c.videoCodec = "png";
  // fail_at breaks frame 3 alone, in a way that may pass, so all 9 frames are still reported.
  RoadRun r = export_with(input(out, c, 300000), fake_factory([](FakeRenderer& f) { f.fail_at = 3; }));
  EXPECT_EQ(r.count(RenderProgressKind::Frame), 9u);
}

TEST_F(ExportRoad, CancelKeepsAnEarlierFileAndLeavesNothingBehind) {
  const fs::path out = dir_.path / "out.mp4";
  // The export must not touch an existing output until it has succeeded; this content would show
  // if it did.
  write_file(out, "earlier export");
  const int children_before = children_of_this_process();
  // The delay of 5 ms a frame keeps rendering slow enough for the cancel to land well before frame
  // 30.
  RoadRun r = export_with(input(out), fake_factory([](FakeRenderer& f) { f.delay_ms = 5; }),
                      [](const RoadRun& run) { return run.count(RenderProgressKind::Frame) >= 3; });
  ASSERT_FALSE(r.outcome);
  EXPECT_EQ(r.outcome.error().kind, ExportErrorKind::Cancelled);
  // Exactly 3: the cancel is seen before a fourth frame is reported.
  EXPECT_EQ(r.count(RenderProgressKind::Frame), 3u);
  EXPECT_EQ(r.reports.back().kind, RenderProgressKind::Canceled);
  EXPECT_EQ(read_file(out), "earlier export");
  EXPECT_EQ(files_in(dir_.path), (std::vector<fs::path>{"out.mp4", "tmp"}));
  // The encoder must be both stopped and waited for, or it would still be counted here.
  EXPECT_EQ(children_of_this_process(), children_before);
}

TEST_F(ExportRoad, EncoderFailures) {
  const fs::path out = dir_.path / "out.mp4";
  write_file(out, "earlier");
  // The rows differ in how the encoder ends; expected texts are matched from the start, and a null
  // failed_report or cause skips that check.
  struct Case {
    const char* name;
    const char* script;
    const char* prefix;
    const char* failed_report;  // the bare messages published first, when the encoder's exit decides
    const char* cause = nullptr;  // how the error's first line ends
  } cases[] = {
      {"reads a little and exits 3", "head -c 100 >/dev/null; echo 'Conversion failed!' >&2; exit 3",
       "ffmpeg error: Conversion failed!\n(failed to write frame to ffmpeg: Broken pipe (os error 32))",
       nullptr},
      {"reads everything and exits 3", "cat >/dev/null; printf '  bad things\\n' >&2; exit 3",
       "ffmpeg error: bad things", "bad things"},
      // A disk that fills up: writes fail (here past a file-size limit, whose signal is ignored
      // as a full disk sends none). ffmpeg's own words lead, and its exit status 0 after a
      // trailer it could not write is no success.
      {"full disk", "trap '' XFSZ; ulimit -f 1; exec ffmpeg \"$@\"", "ffmpeg error: ", nullptr, ": File too large"},
  };
  for (const auto& k : cases) {
    const fs::path fake = dir_.path / "tmp" / "fake-ffmpeg";
    write_file(fake, std::string("#!/bin/sh\n") + k.script + "\n");
    fs::permissions(fake, fs::perms::owner_all);
    ScopedEnv ff("FFMPEG_PATH", fake.string());
    ExportConfig c = config(ExportFormat::Mov);
    c.videoCodec = "png";
    // 640 * 360 * 4 makes 921600 bytes a frame, against 64 KiB in a default Linux pipe.
    c.width = 640, c.height = 360;  // more than the pipe holds, so a dead encoder stops the writer
    RoadRun r = export_with(input(out, c), fake_factory());
    ASSERT_FALSE(r.outcome) << k.name;
    EXPECT_EQ(r.error_text().rfind(k.prefix, 0), 0u) << k.name << ": " << r.error_text();
    if (k.cause) {
      const std::string first = r.error_text().substr(0, r.error_text().find('\n'));
      EXPECT_TRUE(first.ends_with(k.cause)) << k.name << ": " << r.error_text();
    }
    if (k.failed_report) {
      ASSERT_EQ(r.reports.back().kind, RenderProgressKind::Failed) << k.name;
      EXPECT_EQ(r.reports.back().message, k.failed_report) << k.name;
    }
    EXPECT_EQ(read_file(out), "earlier") << k.name;
    EXPECT_EQ(files_in(dir_.path), (std::vector<fs::path>{"out.mp4", "tmp"})) << k.name;
  }
}

TEST_F(ExportRoad, BadInputEndsBeforeTheEncoder) {
  const fs::path log = dir_.path / "tmp" / "ran";
  const fs::path fake = dir_.path / "tmp" / "logging-ffmpeg";
  // Notes each start before it hands over to the real ffmpeg, so a missing log proves that no
  // export got as far as the encoder.
  write_file(fake, "#!/bin/sh\necho ran >> '" + log.string() + "'\nexec ffmpeg \"$@\"\n");
  fs::permissions(fake, fs::perms::owner_all);
  ScopedEnv ff("FFMPEG_PATH", fake.string());
  struct Case {
    const char* name;
    // Spoils one thing in an otherwise valid input, so the error can only come from that.
    std::function<void(ExportRoadInput&)> set;
    const char* want;
  } cases[] = {
      {"scene", [](ExportRoadInput& in) { in.scene_id = "nope"; }, "scene not found: nope"},
      {"project", [](ExportRoadInput& in) { in.project = *json::parse_value(R"({"metadata":1})"); },
       "unsupported export configuration: invalid project: "},
      {"config", [](ExportRoadInput& in) { in.config.crf = 99; },
       "unsupported export configuration: crf 99 out of range (max 63)"},
      {"rate", [](ExportRoadInput& in) { in.config.fps = {0, 1}; }, "invalid frame rate"},
      {"missing folder", [&](ExportRoadInput& in) { in.output_path = (dir_.path / "no" / "o.mp4").string(); },
       "io error: the output folder no does not exist"},
      {"output is a folder", [&](ExportRoadInput& in) { in.output_path = (dir_.path / "tmp").string(); },
       "io error: tmp is a folder; choose a file name inside it"},
      {"folder is a file", [&](ExportRoadInput& in) { in.output_path = (dir_.path / "tmp" / "logging-ffmpeg" / "o.mp4").string(); },
       "io error: logging-ffmpeg is not a folder"},
      {"no output", [](ExportRoadInput& in) { in.output_path = ""; }, "io error: no output file chosen"},
      {"missing wav",
       [&](ExportRoadInput& in) {
         in.config.exportWithAudio = true;
         in.config.audioWavPath = (dir_.path / "tmp" / "gone.wav").string();
       },
       "audio file not found: gone.wav"},
      {"wav is a folder",
       [&](ExportRoadInput& in) {
         in.config.exportWithAudio = true;
         in.config.audioWavPath = (dir_.path / "tmp").string();
       },
       "audio file not found: tmp"},
      {"missing media", [&](ExportRoadInput& in) {
         in.project = *json::parse_value(project_with_video("m1"));
         // The path comes from media_paths here, and from the project's own asset list in the next
         // row.
         in.media_paths = {{"m1", (dir_.path / "tmp" / "clip.mp4").string()}};
       },
       "io error: media file cannot be read: clip.mp4 (No such file or directory"},
      {"missing media in the asset list", [&](ExportRoadInput& in) {
         in.project = *json::parse_value(project_with_video("m1", (dir_.path / "tmp" / "lost.mp4").string()));
       },
       "io error: media file cannot be read: lost.mp4 (No such file or directory"},
  };
  for (const auto& k : cases) {
    ExportRoadInput in = input(dir_.path / "o.mp4");
    k.set(in);
    RoadRun r = export_with(in, fake_factory());
    ASSERT_FALSE(r.outcome) << k.name;
    EXPECT_EQ(r.error_text().rfind(k.want, 0), 0u) << k.name << ": " << r.error_text();
    EXPECT_EQ(r.count(RenderProgressKind::Frame), 0u) << k.name;
  }
  EXPECT_FALSE(fs::exists(log));
  EXPECT_EQ(files_in(dir_.path), (std::vector<fs::path>{"tmp"}));
  EXPECT_EQ(files_in(dir_.path / "tmp"), (std::vector<fs::path>{"logging-ffmpeg"}));
}

TEST_F(ExportRoad, WrongByteCountAborts) {
  // The frame comes 4 bytes, one pixel, short. Raw video has no frame markers, so sending it would
  // shift every later frame; the export ends instead of counting a failed frame.
  RoadRun r = export_with(input(dir_.path / "o.mp4"), fake_factory([](FakeRenderer& f) { f.short_at = 2; }));
  EXPECT_EQ(r.error_text(), "frame size mismatch: expected 9216 bytes, got 9212");
  EXPECT_EQ(files_in(dir_.path), (std::vector<fs::path>{"tmp"}));
}

TEST_F(ExportRoad, SceneWithoutFrames) {
  // 10 microseconds are far less than the 33333 of one frame, so the frame count rounds to 0.
  RoadRun r = export_with(input(dir_.path / "o.mp4", config(), 10), fake_factory());
  ASSERT_GE(r.reports.size(), 1u);
  EXPECT_EQ(r.reports[0].frame_total, 0u);
  EXPECT_EQ(r.count(RenderProgressKind::Frame), 0u);
  // The encoder's exit decides; a failed run leaves no partial file.
  if (!r.outcome) {
    EXPECT_EQ(files_in(dir_.path), (std::vector<fs::path>{"tmp"}));
  }
}

TEST_F(ExportRoad, AudioIsMuxedThroughAPrivateIntermediate) {
  const fs::path wav = dir_.path / "a.wav", out = dir_.path / "o.mp4";
  auto made = test_support::ffmpeg_fixture({"-f", "lavfi", "-i", "sine=d=1", wav.string()});
  ASSERT_TRUE(made) << made.why;
  // A planted file at the intermediate's name is neither used nor touched.
  const fs::path planted = export_temp_video_path(out, [&] {
    // The intermediate's name depends on the audio settings, so the same ones are needed to plant
    // a file where the export will want it.
    ExportConfig c = config();
    c.exportWithAudio = true, c.audioWavPath = wav.string();
    return c;
  }());
  write_file(planted, "someone else's");
  ExportConfig c = config();
  c.exportWithAudio = true;
  c.audioWavPath = wav.string();
  RoadRun r = export_with(input(out, c), fake_factory());
  ASSERT_TRUE(r.outcome) << r.error_text();
  EXPECT_EQ(read_file(planted), "someone else's");
  // The planted file alone remains, so the export used another name and removed its own file after
  // the mux.
  EXPECT_EQ(files_in(dir_.path / "tmp"), (std::vector<fs::path>{planted.filename()}));
  std::string streams = run({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0",
                             out.string()});
  EXPECT_EQ(streams, "video\naudio\n");
  // A WAV that goes missing during the video pass fails the mux, and the output never appears.
  const fs::path late = dir_.path / "late.wav";
  fs::copy_file(wav, late);
  c.audioWavPath = late.string();
  RoadRun missing = export_with(input(dir_.path / "m.mp4", c), fake_factory([&](FakeRenderer& f) {
                                  // The WAV is there for the checks at the start and goes only at
                                  // frame 2, so it is the mux that finds it missing.
                                  f.on_frame = [&](int i) {
                                    if (i == 2) fs::remove(late);
                                  };
                                }));
  EXPECT_EQ(missing.error_text(), "audio file not found: " + late.string());
  EXPECT_FALSE(fs::exists(dir_.path / "m.mp4"));
  // A disk that fills during the mux: ffmpeg exits with 0 over a file it could not finish, and
  // the export fails with its words.
  const fs::path fake = dir_.path / "tmp" / "full-mux-ffmpeg";
  // Only the mux passes -c:v copy, so the video pass runs without the limit. The ignored signal
  // carries over through exec, and the write then fails with File too large instead of ending
  // ffmpeg.
  write_file(fake, "#!/bin/sh\ncase \"$*\" in *\"-c:v copy\"*) trap '' XFSZ; ulimit -f 1;; esac\nexec ffmpeg \"$@\"\n");
  fs::permissions(fake, fs::perms::owner_all);
  ScopedEnv ff("FFMPEG_PATH", fake.string());
  c.audioWavPath = wav.string();
  RoadRun full = export_with(input(dir_.path / "f.mp4", c), fake_factory());
  ASSERT_FALSE(full.outcome);
  EXPECT_EQ(full.error_text().rfind("ffmpeg error: ffmpeg audio mux failed: ", 0), 0u) << full.error_text();
  EXPECT_NE(full.error_text().find("File too large"), std::string::npos) << full.error_text();
  EXPECT_FALSE(fs::exists(dir_.path / "f.mp4"));
}

namespace {
// A 2 s project whose audio track holds a 440 Hz tone from 0.5 s to 1.5 s, and a video clip of a
// 1000 Hz tone over the whole scene that is muted.
json::Value sounding_project() {
  // The audio element points to m1 and the muted clip to m2, so a test can give each its own
  // pitch.
  const std::string text =
      R"({"metadata":{"id":"p","name":"P","duration":2000000},"currentSceneId":"s",)"
      R"("settings":{"canvasSize":{"width":64,"height":36},"background":{"type":"color","color":"#000"}},)"
      R"("scenes":[{"id":"s","name":"S","tracks":{"overlay":[],)"
      R"("main":{"type":"video","id":"t1","name":"T","elements":[{"type":"video","id":"v1","name":"Clip",)"
      R"("duration":2000000,"startTime":0,"mediaId":"m2","muted":true}]},)"
      R"("audio":[{"type":"audio","id":"t2","name":"A","elements":[{"type":"audio","id":"a1","name":"Tone",)"
      R"("duration":1000000,"startTime":500000,"sourceType":"upload","mediaId":"m1"}]}]}}]})";
  return *json::parse_value(text);
}

// The amplitude of `hz` in [from, to) seconds of 48 kHz samples (Goertzel).
double tone_level(const std::vector<float>& s, double hz, double from, double to) {
  // b is clipped to the samples there are. 0.7 to 1.3 s, for example, covers samples 33600 up to
  // 62400.
  const auto a = static_cast<std::size_t>(from * 48000), b = std::min(s.size(), static_cast<std::size_t>(to * 48000));
  // Avoids a division by zero. Silence and a missing stretch both give 0, so a caller that expects
  // silence must check the length itself.
  if (b <= a) return 0;
  double re = 0, im = 0;
  const double w = 2 * M_PI * hz / 48000;
  for (std::size_t i = a; i < b; ++i) {
    // Summing against both cosine and sine makes the result independent of the tone's phase.
    re += s[i] * std::cos(w * static_cast<double>(i - a));
    im -= s[i] * std::sin(w * static_cast<double>(i - a));
  }
  // A sine of amplitude A over whole periods sums to A * n / 2, so the factor 2 / n gives A back.
  return 2 * std::sqrt(re * re + im * im) / static_cast<double>(b - a);
}

std::vector<float> sound_of(const fs::path& file) {
  // Takes the first channel alone, resampled to the 48000 that tone_level assumes, as raw
  // little-endian floats.
  std::string raw = run({"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-af", "pan=mono|c0=c0", "-ar",
                         "48000", "-f", "f32le", "-"});
  std::vector<float> out(raw.size() / 4);
  std::memcpy(out.data(), raw.data(), out.size() * 4);
  return out;
}
}  // namespace

TEST_F(ExportRoad, SceneSoundIsMixedWhenNoFileReplacesIt) {
  const fs::path tone = dir_.path / "tone.wav", other = dir_.path / "other.wav", out = dir_.path / "o.mp4";
  for (const auto& [sound, file] : {std::pair{"sine=f=440:d=2", tone}, std::pair{"sine=f=1000:d=2", other}}) {
    auto made = test_support::ffmpeg_fixture({"-f", "lavfi", "-i", sound, file.string()});
    ASSERT_TRUE(made) << made.why;
  }
  ExportConfig c = config();
  // No audioWavPath is set, and that is what makes the export mix the scene's own sound.
  c.exportWithAudio = true;
  ExportRoadInput in = input(out, c);
  in.project = sounding_project();
  in.media_paths = {{"m1", tone.string()}, {"m2", other.string()}};
  RoadRun r = export_with(in, fake_factory());
  ASSERT_TRUE(r.outcome) << r.error_text();
  // The private mix is gone; the file carries the tone where the element is, and the muted
  // clip's tone nowhere.
  EXPECT_TRUE(files_in(dir_.path / "tmp").empty());
  std::vector<float> s = sound_of(out);
  // 91200 samples are 1.9 s, the end of the last window below, so the silence checks do not pass
  // on missing samples.
  ASSERT_GT(s.size(), 48000u * 19 / 10);
  // The windows keep 0.1 s or more away from the tone's edges at 0.5 and 1.5 s, where a lossy
  // codec smears the sound.
  EXPECT_LT(tone_level(s, 440, 0.05, 0.4), 0.01);
  // ffmpeg's sine source has an amplitude of 1/8, so 0.08 leaves room for losses.
  EXPECT_GT(tone_level(s, 440, 0.7, 1.3), 0.08);
  EXPECT_LT(tone_level(s, 440, 1.6, 1.9), 0.01);
  EXPECT_LT(tone_level(s, 1000, 0.1, 1.9), 0.01);

  // A missing file of an element that sounds fails the export, naming the element.
  in.media_paths["m1"] = (dir_.path / "gone.wav").string();
  // A new name, so that the earlier success does not hide an output left by this failure.
  in.output_path = (dir_.path / "m.mp4").string();
  RoadRun missing = export_with(in, fake_factory());
  EXPECT_EQ(missing.error_text(), "io error: cannot mix a1: media file not found: " + (dir_.path / "gone.wav").string());
  EXPECT_FALSE(fs::exists(dir_.path / "m.mp4"));
  EXPECT_TRUE(files_in(dir_.path / "tmp").empty());

  // Without sound asked for, the file has none.
  in.config.exportWithAudio = false;
  in.output_path = (dir_.path / "q.mp4").string();
  // m1 still points to a missing file, so this success shows that it is not needed when no sound
  // is asked for.
  ASSERT_TRUE(export_with(in, fake_factory()).outcome);
  EXPECT_EQ(run({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0", in.output_path}),
            "video\n");
}

TEST_F(ExportRoad, CancelWhileTheSceneSoundMixesLeavesNothing) {
  const fs::path out = dir_.path / "o.mp4";
  ExportConfig c = config();
  c.exportWithAudio = true;
  // 3 s are 90 frames at 5 ms each or more, so the cancel after the third comes long before the
  // end.
  ExportRoadInput in = input(out, c, 3000000);
  RoadRun r = export_with(in, fake_factory([](FakeRenderer& f) { f.delay_ms = 5; }),
                          [](const RoadRun& r) { return r.count(RenderProgressKind::Frame) >= 3; });
  EXPECT_EQ(r.error_text(), "export cancelled");
  EXPECT_EQ(files_in(dir_.path), (std::vector<fs::path>{"tmp"}));
  EXPECT_TRUE(files_in(dir_.path / "tmp").empty());
}

// A video whose sound starts half a second after its picture (-itsoffset): in the export the beep
// sounds half a second in, as it does against the file's own picture, and at once once the clip
// is trimmed by that half second.
TEST_F(ExportRoad, AVideosLateSoundKeepsItsPlaceInTheExport) {
  const fs::path late = dir_.path / "late.mp4";
  // -itsoffset applies to the input after it, so only the beep moves: it sounds from 0.5 to 0.9 s
  // while the picture starts at 0.
  auto made = test_support::ffmpeg_fixture({"-f", "lavfi", "-i", "color=c=red:s=64x36:r=25:d=2", "-itsoffset", "0.5", "-f", "lavfi", "-i",
                               "sine=f=1000:d=0.4", "-c:v", "mpeg4", "-c:a", "aac", late.string()});
  ASSERT_TRUE(made) << made.why;
  // Untrimmed, the beep is expected from 0.5 to 0.9 s; with 500000 microseconds cut off the front,
  // from 0 to 0.4 s.
  for (const int trim : {0, 500000}) {
    SCOPED_TRACE(trim);
    const std::string clip = R"({"type":"video","id":"v1","name":"Clip","duration":1000000,"startTime":0,)"
                             R"("trimStart":)" + std::to_string(trim) + R"(,"mediaId":"m1"})";
    const std::string text =
        R"({"metadata":{"id":"p","name":"P","duration":1000000},"currentSceneId":"s",)"
        R"("settings":{"canvasSize":{"width":64,"height":36},"background":{"type":"color","color":"#000"}},)"
        R"("scenes":[{"id":"s","name":"S","tracks":{"overlay":[],"main":{"type":"video","id":"t1","name":"T",)"
        R"("elements":[)" + clip + R"(]},"audio":[]}}]})";
    ExportConfig c = config();
    c.exportWithAudio = true;
    const fs::path out = dir_.path / ("late" + std::to_string(trim) + ".mp4");
    ExportRoadInput in = input(out, c);
    in.project = *json::parse_value(text);
    in.media_paths = {{"m1", late.string()}};
    RoadRun r = export_with(in, fake_factory());
    ASSERT_TRUE(r.outcome) << r.error_text();
    const std::vector<float> s = sound_of(out);
    const double beep = trim ? 0.0 : 0.5;
    // With the trim the beep comes first and there is nothing before it to measure; beep - 0.3
    // would be negative.
    if (beep > 0) {
      EXPECT_LT(tone_level(s, 1000, beep - 0.3, beep - 0.05), 0.01) << "before the beep";
    }
    EXPECT_GT(tone_level(s, 1000, beep + 0.05, beep + 0.35), 0.08) << "the beep";
    // The beep lasts 0.4 s, so this window opens 0.05 s after its end.
    EXPECT_LT(tone_level(s, 1000, beep + 0.45, beep + 0.5), 0.02) << "after the beep";
  }
}
