// The media analysis commands through the command table, with the media services replaced by
// fakes where the sampling and the order of file operations matter.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands/analysis_commands.h"
#include "desktop/headless.h"
#include "shell_test_support.h"
#include "test-support/temp_dir.h"
#include "test-support/tools.h"

using namespace desktop;

namespace {

// Gives results and errors as one string, so a single comparison also checks which of the two came
// back.
std::string answer_of(const Answer& a) { return (a.ok() ? "" : "error: ") + a.body; }

// Records every file operation; frames are solid grey of the probed size, except at the times
// listed as failing.
struct FakeMedia {
  std::vector<std::string> calls;
  // Duration in seconds, width and height; a test may replace them between two calls.
  AnalysisVideoInfo info{100, 1920, 1080};
  std::vector<double> failing;
  AnalysisAudio audio;

  // The callbacks capture this, so the FakeMedia must outlive the services made from it. They read
  // info, failing and audio at the time of each call, so later changes to these fields take effect
  // without installing the fake again.
  AnalysisMedia services() {
    AnalysisMedia m;
    m.decode_audio = [this](const std::string& p) -> json::Result<AnalysisAudio> {
      calls.push_back("decode " + p);
      // The one path that can't be decoded; it lets a test follow an error from the decoder to the
      // command's answer.
      if (p == "missing.wav") return json::Error{"open missing.wav: No such file or directory (os error 2)"};
      return audio;
    };
    m.open_video_source = [this](const std::string& p) -> json::Result<AnalysisVideoInfo> {
      calls.push_back("probe " + p);
      return info;
    };
    m.read_video_frame_at = [this](const std::string& p, double t) -> json::Result<AnalysisFrame> {
      calls.push_back("frame " + p + " " + std::to_string(t));
      // Times are compared exactly. That works because the sampled times are multiples of 1.5,
      // which a double holds without rounding.
      for (double f : failing)
        if (f == t) return json::Error{"decode failed"};
      AnalysisFrame fr;
      fr.width = info.width;
      fr.height = info.height;
      // Four bytes per pixel, all 128. The cast comes first so that the product is computed in
      // size_t.
      fr.rgba.assign(static_cast<std::size_t>(info.width) * info.height * 4, 128);
      return fr;
    };
    return m;
  }
};

// Puts the fake in place for one test.
struct WithFake {
  // Members are initialised before the constructor body runs, so this holds the services from
  // before the fake. The destructor puts them back even when an ASSERT leaves the test early.
  // Declare the FakeMedia before this object, so that it is destroyed after it.
  AnalysisMedia saved = analysis_media();
  explicit WithFake(FakeMedia& f) { analysis_media() = f.services(); }
  ~WithFake() { analysis_media() = saved; }
};

// std::to_string writes six decimals, so the command sees samples rounded to a millionth.
std::string samples_json(const std::vector<float>& s) {
  std::string out = "[";
  for (std::size_t i = 0; i < s.size(); ++i) out += (i ? "," : "") + std::to_string(s[i]);
  return out + "]";
}

// 8 s at 1024 Hz, loud but for 1 s … 3 s: the default preset finds (0.95, 2.05).
std::vector<float> pause_signal() {
  // 8192 samples at 1024 Hz make 8 s, and the zeros at 1024 to 3071 cover the seconds from 1 to 3.
  std::vector<float> s(8 * 1024);
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = (i >= 1024 && i < 3072) ? 0.0f : static_cast<float>(0.5 * std::sin(i * 0.3));
  return s;
}

// The order of the members matters: home must exist before started_app uses it, and is destroyed
// only after the app.
class AnalysisCommands : public ::testing::Test {
 protected:
  shell_test::TempHome home;
  HeadlessApp h = shell_test::started_app(home);
  std::string call(std::string_view name, const std::string& args) {
    return answer_of(call_command(h.app, name, args));
  }
};

// Covers where the samples come from, which parameters count and how bad arguments are reported.
// With neither samples nor a path, or with samples but no rate, the answer is an empty list and
// not an error. The ranges expected here share a core of 1.0 to 2.0 s, widened on both sides by
// 0.05 by default, by 0.08 with speech_pauses and by 0.5 where paddingSeconds says so. The mode is
// matched exactly here, so "Speech_Pauses" doesn't select the preset.
TEST_F(AnalysisCommands, SilenceChoosesItsAudioAndParameters) {
  FakeMedia fake;
  fake.audio = {pause_signal(), 1024, 8};
  WithFake with(fake);
  // The same signal as text, for the cases that send samples directly instead of having a file
  // decoded.
  const std::string s = samples_json(pause_signal());
  struct C {
    std::string args;
    std::string want;
  } cases[] = {
      {R"({"args":{"samples":)" + s + R"(,"sampleRate":1024,"duration":8}})", R"([{"start":0.95,"end":2.05}])"},
      {R"({"args":{}})", "[]"},
      {R"({"args":{"samples":)" + s + R"(,"duration":8}})", "[]"},
      // Empty samples: the file is decoded and the given rate and duration are ignored.
      {R"({"args":{"samples":[],"audioPath":"a.wav","sampleRate":5,"duration":1}})", R"([{"start":0.95,"end":2.05}])"},
      {R"({"args":{"audioPath":"missing.wav"}})", "error: open missing.wav: No such file or directory (os error 2)"},
      // The preset overrides the given values; written otherwise the values count.
      {R"({"args":{"samples":)" + s + R"(,"sampleRate":1024,"duration":8,"mode":"speech_pauses","thresholdRatio":0.5}})",
       R"([{"start":0.92,"end":2.08}])"},
      {R"({"args":{"samples":)" + s + R"(,"sampleRate":1024,"duration":8,"mode":"Speech_Pauses","paddingSeconds":0.5}})",
       R"([{"start":0.5,"end":2.5}])"},
      // Array form: the three values may be left off the end.
      {R"({"args":[)" + s + R"(,1024,8,null,null]})", R"([{"start":0.95,"end":2.05}])"},
      {R"({"args":{"samples":null}})",
       "error: invalid args `args` for command `audio_detect_silence`: invalid type: null, expected a sequence"},
      {R"({"args":{"samples":["x"]}})",
       "error: invalid args `args` for command `audio_detect_silence`: invalid type: string \"x\", expected f32"},
      {R"({"args":{"samples":[],"samples":[]}})",
       "error: invalid args `args` for command `audio_detect_silence`: duplicate field `samples`"},
  };
  // The arguments can hold 8192 numbers, so a failure prints just their first 120 characters.
  for (const auto& c : cases) EXPECT_EQ(call("audio_detect_silence", c.args), c.want) << c.args.substr(0, 120);
}

// The fake's call log shows which files each mode opens and how often, so the order of the calls
// below and the clearing of the log between them matter.
TEST_F(AnalysisCommands, SmartCutModeAndArguments) {
  FakeMedia fake;
  fake.audio = {pause_signal(), 1024, 8};
  WithFake with(fake);
  EXPECT_EQ(call("smart_autocut_ranges", R"({"args":{"mode":"cut","videoPath":"v.mp4"}})"),
            "error: unsupported smart autocut mode: cut");
  // The mode must have its underscore, and the message repeats the text as given, leading blank
  // included.
  EXPECT_EQ(call("smart_autocut_ranges", R"({"args":{"mode":" Speech pauses","videoPath":"v.mp4"}})"),
            "error: unsupported smart autocut mode:  Speech pauses");
  EXPECT_TRUE(fake.calls.empty()) << "nothing is opened before the mode check";
  EXPECT_EQ(call("smart_autocut_ranges", R"({"args":{"videoPath":"v.mp4"}})"),
            "error: invalid args `args` for command `smart_autocut_ranges`: missing field `mode`");
  // A null list of frames is an error, whereas leaving the field out is allowed, as the next call
  // shows.
  EXPECT_EQ(call("smart_autocut_ranges", R"({"args":{"mode":"vision","visionFrames":null}})"),
            "error: invalid args `args` for command `smart_autocut_ranges`: invalid type: null, expected a sequence");
  // With no frames and no video there is nothing to examine, so the answer is empty; the same goes
  // for silence without any path.
  EXPECT_EQ(call("smart_autocut_ranges", R"({"args":{"mode":"vision"}})"), "[]");
  EXPECT_EQ(call("smart_autocut_ranges", R"({"args":{"mode":"silence"}})"), "[]");
  // Blanks around the mode and its capitals are ignored here, unlike in audio_detect_silence. The
  // range is the one that the speech_pauses preset gives there.
  EXPECT_EQ(call("smart_autocut_ranges", R"({"args":{"mode":" Speech_Pauses ","audioPath":"a.wav"}})"),
            R"([{"start":0.92,"end":2.08}])");
  // Only the audio path: decoded once for the duration, and its samples reused.
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"decode a.wav"}));
  // Cleared so that the next comparison sees the operations of one call alone.
  fake.calls.clear();
  // Silence with only the video: probed for the duration, the video's audio decoded.
  fake.info = {8, 640, 360};
  EXPECT_EQ(call("smart_autocut_ranges", R"({"args":{"mode":"silence","videoPath":"v.mp4"}})"),
            R"([{"start":0.95,"end":2.05}])");
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"probe v.mp4", "decode v.mp4"}));
  fake.calls.clear();
  // A failed decode ends the whole command, although the video could still have been examined.
  EXPECT_EQ(call("smart_autocut_ranges", R"({"args":{"mode":"multimodal","videoPath":"v.mp4","audioPath":"missing.wav","duration":8}})"),
            "error: open missing.wav: No such file or directory (os error 2)");
}

TEST_F(AnalysisCommands, VisionSamplesTheVideo) {
  FakeMedia fake;
  WithFake with(fake);
  // 100 s, 1920 × 1080: 48 frames at 0 … 70.5 s scaled to 320 × 180, all alike.
  EXPECT_EQ(call("smart_autocut_ranges", R"({"args":{"mode":"vision","videoPath":"v.mp4"}})"),
            R"([{"start":0.0,"end":70.5}])");
  // Two probes and then one read for each of the 48 frames.
  ASSERT_EQ(fake.calls.size(), 2u + 48u);
  EXPECT_EQ(fake.calls[0], "probe v.mp4");
  EXPECT_EQ(fake.calls[1], "probe v.mp4");
  EXPECT_EQ(fake.calls[2], "frame v.mp4 0.000000");
  EXPECT_EQ(fake.calls.back(), "frame v.mp4 70.500000");
  // One failed read: every frame is marked, (t − 0.5, t + 1.5) merged into one stretch.
  fake.failing = {3.0};
  // Each marked stretch is 2 s long and the frames are 1.5 s apart, so neighbours overlap and
  // merge. The first start, −0.5, is raised to 0, and the last end is 70.5 + 1.5 = 72.
  EXPECT_EQ(call("smart_autocut_ranges", R"({"args":{"mode":"vision","videoPath":"v.mp4"}})"),
            R"([{"start":0.0,"end":72.0}])");
  // A small video keeps its frames as read.
  fake.failing.clear();
  fake.info = {4, 300, 200};
  // In 4 s there is room for frames at 0, 1.5 and 3 s, so the still range ends at 3.0.
  EXPECT_EQ(call("smart_autocut_ranges", R"({"args":{"mode":"vision","videoPath":"v.mp4"}})"),
            R"([{"start":0.0,"end":3.0}])");
}

// The frames come with the call, so no file is named and no fake is needed.
TEST_F(AnalysisCommands, VisionFramesFromTheInterface) {
  auto frame = [](int v, double t) {
    std::string px = "[";
    // 16 × 16 pixels of four channels, all with the value v, alpha included.
    for (int i = 0; i < 16 * 16 * 4; ++i) px += (i ? "," : "") + std::to_string(v);
    return R"({"rgba":)" + px + R"(],"width":16,"height":16,"seconds":)" + std::to_string(t) + "}";
  };
  // Three black frames and then a white one at 4.5 s: the still range ends at the last frame that
  // is like the others, 3 s.
  const std::string alike = frame(0, 0) + "," + frame(0, 1.5) + "," + frame(0, 3) + "," + frame(255, 4.5);
  EXPECT_EQ(call("smart_autocut_ranges", R"({"args":{"mode":"vision","duration":9,"visionFrames":[)" + alike + "]}}"),
            R"([{"start":0.0,"end":3.0}])");
}

// Frames are given here in array form, as pixels, width, height and seconds. Covers the default
// thresholds, null in their place, the positional form of the arguments and the errors.
TEST_F(AnalysisCommands, SceneCuts) {
  auto frame = [](int v, int w, double t) {
    // The height stays 16 while w varies, which makes the frames of unequal width for the error
    // case.
    std::string px = "[";
    for (int i = 0; i < w * 16 * 4; ++i) px += (i ? "," : "") + std::to_string(v);
    return "[" + px + "]," + std::to_string(w) + ",16," + std::to_string(t) + "]";
  };
  // Black at 75 s and white at 75.4 s, the strongest change there is between two plain frames.
  const std::string bw = "[" + frame(0, 16, 75) + "," + frame(255, 16, 75.4) + "]";
  // The cut carries the time of the later frame: 75.4 s is shown as 1:15, with the fraction
  // dropped, while seconds keeps it.
  const std::string cut =
      R"j([{"time":"1:15","seconds":75.4,"description":"Scene cut (hist=1.41, ssim=0.00)","score":1.4140721551575794}])j";
  EXPECT_EQ(call("cv_detect_scene_changes", R"({"args":{"frames":)" + bw + "}}"), cut);
  EXPECT_EQ(call("cv_detect_scene_changes", R"({"args":{"frames":)" + bw +
                                                R"(,"histogramThreshold":null,"ssimThreshold":null,"minGapSeconds":null}})"),
            cut);
  EXPECT_EQ(call("cv_detect_scene_changes", R"({"args":[)" + bw + "]}"), cut);
  EXPECT_EQ(call("cv_detect_scene_changes", R"({"args":{"frames":)" + bw + R"(,"histogramThreshold":1}})"), cut);
  // The histogram score is about 1.414, so a threshold of 1 lets the cut through and 2 doesn't,
  // even though the ssim is 0.00.
  EXPECT_EQ(call("cv_detect_scene_changes", R"({"args":{"frames":)" + bw + R"(,"histogramThreshold":2}})"), "[]");
  EXPECT_EQ(call("cv_detect_scene_changes", R"({"args":{"frames":[]}})"), "[]");
  // Widths of 16 and 8 in one list fail the whole call.
  EXPECT_EQ(call("cv_detect_scene_changes", R"({"args":{"frames":[)" + frame(0, 16, 0) + "," + frame(0, 8, 1) + "]}}"),
            "error: all frames must share width/height");
  // A threshold of the wrong type is reported even though a single frame could never form a cut.
  EXPECT_EQ(call("cv_detect_scene_changes", R"({"args":{"frames":[)" + frame(0, 16, 0) + R"(],"ssimThreshold":"x"}})"),
            "error: invalid args `args` for command `cv_detect_scene_changes`: invalid type: string \"x\", expected f64");
  EXPECT_EQ(call("cv_detect_scene_changes", R"({"args":{}})"),
            "error: invalid args `args` for command `cv_detect_scene_changes`: missing field `frames`");
}

}  // namespace

// The same commands on real files: generated media decoded and read by the media services.
namespace {
namespace fs = std::filesystem;

// The media files are made once for the suite and shared by its tests, while each test gets its
// own home and app.
class AnalysisOnMedia : public ::testing::Test {
 protected:
  static inline fs::path dir;
  static void SetUpTestSuite() {
    dir = test_support::make_temp_dir("vornelo-analysis");
    // A 6 s tone, digitally silent from 2.0 s to 3.5 s.
    const std::vector<std::string> tone = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=16000:duration=6",
                                           "-af", "volume=enable='between(t,2,3.5)':volume=0"};
    const std::vector<std::string> picture = {"-f", "lavfi", "-i", "color=c=red:s=64x36:r=10:d=6"};
    // Takes its first list by value, so tone and picture stay intact for the next fixture.
    auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
      a.insert(a.end(), b.begin(), b.end());
      return a;
    };
    // ffmpeg wants the inputs before the output's options. The tone list ends with -af, an option
    // for the output, so it has to follow the picture list. In still.mp4 the colour is blue from 6
    // s and yellow from 7.5 s, and then alternates.
    const std::vector<std::vector<std::string>> fixtures = {
        join(tone, {"-ac", "1", (dir / "tone.wav").string()}),
        join(join(picture, tone), {"-c:v", "libtheora", "-c:a", "libvorbis", "-shortest", (dir / "av.ogg").string()}),
        join(join(picture, tone), {"-c:v", "mpeg4", "-c:a", "aac", "-shortest", (dir / "av.mp4").string()}),
        // Still red for 6 s, then a colour change every 1.5 s.
        {"-f", "lavfi", "-i",
         "nullsrc=s=640x360:r=10:d=12,format=gbrp,geq=r='if(lt(T,6),200,255*mod(floor(T/1.5),2))'"
         ":g='if(lt(T,6),20,255*mod(floor(T/1.5),2))':b='if(lt(T,6),20,255*mod(floor(T/1.5)+1,2))'",
         "-c:v", "mpeg4", "-q:v", "2", "-pix_fmt", "yuv420p", (dir / "still.mp4").string()},
    };
    for (const auto& f : fixtures) {
      const auto made = test_support::ffmpeg_fixture(f);
      // ffmpeg_fixture gives its reason in why, which is printed if a file could not be made.
      ASSERT_TRUE(made) << made.why;
    }
    // Text under a video's name, to see how a file that exists but can't be read as video is
    // reported.
    std::ofstream(dir / "notes.mp4") << "this is not a video\n";
  }
  static void TearDownTestSuite() {
    test_support::remove_temp_dir(dir);
  }
  shell_test::TempHome home;
  HeadlessApp h = shell_test::started_app(home);
  std::string call(std::string_view name, const std::string& args) { return answer_of(call_command(h.app, name, args)); }
  static std::string file(const char* name) { return (dir / name).string(); }
};

// The one silent stretch, within a window plus the padding of 2.0 … 3.5 s.
void expect_pause(const std::string& answer) {
  auto v = json::parse_value(answer);
  // ASSERT returns from this helper only; the calling test goes on with its next container.
  ASSERT_TRUE(v && v->is_array() && v->size() == 1) << answer;
  // The expected ends are 2.0 − 0.05 and 3.5 + 0.05. The tolerance allows for where the analysis
  // windows fall and for lossy audio codecs.
  EXPECT_NEAR((*v)[0]["start"].get<double>(), 1.95, 0.07) << answer;
  EXPECT_NEAR((*v)[0]["end"].get<double>(), 3.55, 0.07) << answer;
}

// The same pause must be found in WAV, MP4 and Ogg, through either command.
TEST_F(AnalysisOnMedia, SilenceOfEveryContainer) {
  expect_pause(call("audio_detect_silence", R"({"args":{"audioPath":")" + file("tone.wav") + R"("}})"));
  expect_pause(call("audio_detect_silence", R"({"args":{"audioPath":")" + file("av.mp4") + R"("}})"));
  expect_pause(call("smart_autocut_ranges", R"({"args":{"mode":"silence","videoPath":")" + file("av.ogg") + R"("}})"));
  expect_pause(call("smart_autocut_ranges", R"({"args":{"mode":"silence","audioPath":")" + file("tone.wav") + R"("}})"));
  const std::string missing = file("missing.wav");
  // rfind with position 0 tests for a prefix; the system's own wording after it is left open.
  EXPECT_EQ(call("audio_detect_silence", R"({"args":{"audioPath":")" + missing + R"("}})").rfind("error: open " + missing + ": ", 0), 0u);
  EXPECT_EQ(call("smart_autocut_ranges", R"({"args":{"mode":"vision","videoPath":")" + missing + R"("}})"),
            "error: video file not found: " + missing);
  const std::string notes = call("smart_autocut_ranges", R"({"args":{"mode":"vision","videoPath":")" + file("notes.mp4") + R"("}})");
  EXPECT_EQ(notes.rfind("error: ", 0), 0u) << notes;
  // Only the file's name is required in the message, not its exact words.
  EXPECT_NE(notes.find(file("notes.mp4")), std::string::npos) << notes;
}

// Frames come every 1.5 s, so those at 0, 1.5, 3 and 4.5 s are red and the one at 6 s is blue,
// which ends the still range at 4.5. In combined mode the tone's pause, about 1.95 to 3.55 s, lies
// wholly inside that range, so the merged answer is the same.
TEST_F(AnalysisOnMedia, VisionFindsTheStillStretch) {
  // Frames at 0 … 10.5 s scaled from 640 × 360 to 320 × 180: red until 6 s, then changing.
  EXPECT_EQ(call("smart_autocut_ranges", R"({"args":{"mode":"vision","videoPath":")" + file("still.mp4") + R"("}})"),
            R"([{"start":0.0,"end":4.5}])");
  // Combined adds the still stretch to the silence of a clip's own sound.
  EXPECT_EQ(call("smart_autocut_ranges", R"({"args":{"mode":"combined","videoPath":")" + file("still.mp4") +
                                             R"(","audioPath":")" + file("tone.wav") + R"("}})"),
            R"([{"start":0.0,"end":4.5}])");
}

}  // namespace
