// Subject crop, keying colour, multicam sync and the audio preview block through the command
// table: argument records, the trivial cases, the answers' exact forms, and real files.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands/analysis_commands.h"
#include "desktop/headless.h"
#include "json/parse.h"
#include "shell_test_support.h"
#include "test-support/temp_dir.h"
#include "test-support/tools.h"

using namespace desktop;
namespace fs = std::filesystem;

namespace {

// Folds an answer into one string so that a table can hold results and errors side by side. A
// binary answer is reduced to its length; its content is checked separately.
std::string answer_or_bytes(const Answer& a) {
  if (a.kind == Answer::Kind::Bytes) return "bytes " + std::to_string(a.body.size());
  return (a.ok() ? "" : "error: ") + a.body;
}

// A w x h frame as JSON, grey with a checker of detail over columns [x0, x1).
std::string frame_json(int w, int h, int x0, int x1) {
  std::string px = "[";
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Neighbouring pixels jump between 0 and 250 inside the range and stay at 100 outside. With
      // x0 equal to x1 the frame is flat grey.
      int v = (x >= x0 && x < x1) ? ((x + y) % 2 ? 250 : 0) : 100;
      px += (px.size() > 1 ? "," : "") + std::to_string(v) + "," + std::to_string(v) + "," + std::to_string(v) + ",255";
    }
  return R"({"rgba":)" + px + "],\"width\":" + std::to_string(w) + ",\"height\":" + std::to_string(h) + ",\"seconds\":0}";
}

using Dir = test_support::TempDir;

class FrameAnalysis : public ::testing::Test {
 protected:
  shell_test::TempHome home;
  // Initialised from `home`, so it has to be declared after it.
  HeadlessApp h = shell_test::started_app(home);
  Answer raw(std::string_view name, const std::string& args) { return call_command(h.app, name, args); }
  std::string call(std::string_view name, const std::string& args) { return answer_or_bytes(raw(name, args)); }
};

TEST_F(FrameAnalysis, SubjectCropArguments) {
  // In the 40-pixel width the detail fills columns 1 to 5 on the left and 34 to 38 on the right,
  // the end column being excluded.
  const std::string left = frame_json(40, 20, 1, 6), right = frame_json(40, 20, 34, 39);
  const std::string both = "[" + left + "," + right + "]";
  // In pixels the box runs from 8.75 to 31.25 with its centre at 20, which is also halfway between
  // the two blocks of detail, centred at 3.5 and 36.5.
  const std::string whole = R"({"x":0.21875,"y":0.0,"w":0.5625,"h":1.0})";
  // Arguments may come as an object or as a positional list. Leaving targetAspect out, giving 9:16
  // and giving the unusable "nan:1" lead to the same box, but an explicit null is an error. No
  // frames, or a flat one, answer null.
  struct C {
    std::string args, want;
  } cases[] = {
      {R"({"args":{"frames":)" + both + "}}", whole},
      {R"({"args":{"frames":)" + both + R"(,"targetAspect":"9:16"}})", whole},
      {R"({"args":[)" + both + "]}", whole},
      {R"({"args":[)" + both + R"(,"nan:1"]})", whole},
      {R"({"args":{"frames":[]}})", "null"},
      {R"({"args":{"frames":[)" + frame_json(40, 20, 0, 0) + "]}}", "null"},
      {R"({"args":{"frames":[)" + left + "," + frame_json(20, 20, 1, 5) + "]}}", "error: all frames must share width/height"},
      {R"({"args":{"frames":)" + both + R"(,"targetAspect":null}})",
       "error: invalid args `args` for command `cv_infer_subject_crop`: invalid type: null, expected a string"},
      {R"({"args":{}})", "error: invalid args `args` for command `cv_infer_subject_crop`: missing field `frames`"},
  };
  // A failure prints the first 80 characters, as the pixel lists run to thousands.
  for (const auto& c : cases) EXPECT_EQ(call("cv_infer_subject_crop", c.args), c.want) << c.args.substr(0, 80);
}

TEST_F(FrameAnalysis, KeyColourSources) {
  // A 2 x 1 frame with green corners.
  const std::string green = R"([0,200,0,255,0,200,0,255])";
  const std::string green_answer = R"({"color":"#00FF00","tolerance":0.3,"method":"green_screen"})";
  std::vector<std::string> reads;
  // The media functions are shared by the process, so a copy is kept to put back.
  AnalysisMedia saved = analysis_media();
  // Stands in for the decoder and logs each request. It holds a reference to the local `reads`, so
  // it must be gone before this test returns.
  analysis_media().read_video_frame_at = [&](const std::string& p, double t) -> json::Result<AnalysisFrame> {
    reads.push_back(p + " " + std::to_string(t));
    if (p == "missing.mp4") return json::Error{"video file not found: missing.mp4"};
    AnalysisFrame f;
    f.width = 1, f.height = 1;
    f.rgba.assign({255, 255, 255, 255});
    return f;
  };
  const std::string white = R"({"color":"#FFFFFF","tolerance":0.2,"method":"white_wall"})";
  // Pixels that fit their size win over mediaPath. Eight bytes don't fill 3 x 1, which needs
  // twelve, so that case answers null. An empty pixel list falls through to the file, and a
  // missing or null time reads at 0.
  struct C {
    std::string args, want;
  } cases[] = {
      {R"({"args":{"rgba":)" + green + R"(,"width":2,"height":1,"mediaPath":"clip.mp4"}})", green_answer},
      {R"({"args":[)" + green + ",2,1]}", green_answer},
      {R"({"args":{"rgba":)" + green + R"(,"width":3,"height":1}})", "null"},
      {R"({"args":{"rgba":[],"mediaPath":"clip.mp4","seconds":2}})", white},
      {R"({"args":[[],0,0,"clip.mp4"]})", white},
      {R"({"args":{"mediaPath":"clip.mp4","seconds":null}})", white},
      {R"({"args":{"mediaPath":"missing.mp4"}})", "error: video file not found: missing.mp4"},
      {R"({"args":{}})", "null"},
      {R"({"args":{"mediaPath":null}})", "null"},
      {R"({"args":{"rgba":null}})",
       "error: invalid args `args` for command `cv_detect_background`: invalid type: null, expected a sequence"},
  };
  for (const auto& c : cases) EXPECT_EQ(call("cv_detect_background", c.args), c.want) << c.args;
  analysis_media() = saved;
  // Four reads for ten cases: the ones with usable or ill-fitting pixels, or without a path,
  // didn't touch the reader. std::to_string writes six decimals, hence 2.000000.
  EXPECT_EQ(reads, (std::vector<std::string>{"clip.mp4 2.000000", "clip.mp4 0.000000", "clip.mp4 0.000000",
                                             "missing.mp4 0.000000"}));
}

TEST_F(FrameAnalysis, MulticamOnRecordings) {
  Dir d;
  // The same burst of noise, 1 s in and 2 s in.
  for (const auto& [delay, name] : {std::pair{"1000", "a.wav"}, std::pair{"2000", "b.wav"}}) {
    // The fixed seed makes the noise identical in both files, so the delay in milliseconds is the
    // one thing that tells them apart. Both are padded to 6 s.
    const auto made = test_support::ffmpeg_fixture({"-f", "lavfi", "-i", "anoisesrc=d=0.5:r=16000:a=0.8:seed=3", "-af",
                                                    std::string("adelay=delays=") + delay + ":all=1,apad=whole_dur=6",
                                                    d.file(name)});
    ASSERT_TRUE(made) << made.why;
  }
  std::ofstream(d.path / "notes.wav") << "not audio";
  const std::string a = d.file("a.wav"), b = d.file("b.wav");
  EXPECT_EQ(call("multicam_sync_offsets", R"({"args":{"mediaPaths":[]}})"), R"({"offsetsSeconds":[]})");
  // A single path is its own reference at 0.0; the file isn't there, yet no error comes back.
  EXPECT_EQ(call("multicam_sync_offsets", R"({"args":{"mediaPaths":["/nowhere.wav"]}})"), R"({"offsetsSeconds":[0.0]})");
  // Offsets are relative to the first path. The burst comes at 1 s in a and 2 s in b, giving +1.0;
  // swapping the files gives -1.0, here with a null limit in the positional form.
  EXPECT_EQ(call("multicam_sync_offsets", R"({"args":{"mediaPaths":[")" + a + R"(",")" + b + R"("]}})"),
            R"({"offsetsSeconds":[0.0,1.0]})");
  EXPECT_EQ(call("multicam_sync_offsets", R"({"args":[[")" + b + R"(",")" + a + R"("],null]})"),
            R"({"offsetsSeconds":[0.0,-1.0]})");
  // A limit below the true offset keeps the answer within it.
  const std::string limited = call("multicam_sync_offsets", R"({"args":{"mediaPaths":[")" + a + R"(",")" + b + R"("],"maxLagSeconds":0.5}})");
  auto v = json::parse_value(limited);
  ASSERT_TRUE(v) << limited;
  // The true offset of 1 s lies outside the limit, so just the bound is checked and not a
  // particular value.
  EXPECT_LE(std::abs((*v)["offsetsSeconds"][1].get<double>()), 0.5);
  const std::string bad = call("multicam_sync_offsets", R"({"args":{"mediaPaths":[")" + a + R"(",")" + d.file("notes.wav") + R"("]}})");
  EXPECT_EQ(bad.rfind("error: ", 0), 0u) << bad;
  // The error has to name the file that failed, as several are passed at once.
  EXPECT_NE(bad.find(d.file("notes.wav")), std::string::npos) << bad;
  EXPECT_EQ(call("multicam_sync_offsets", R"({"args":{}})"),
            "error: invalid args `args` for command `multicam_sync_offsets`: missing field `mediaPaths`");
  EXPECT_EQ(call("multicam_sync_offsets", R"({"args":{"mediaPaths":null}})"),
            "error: invalid args `args` for command `multicam_sync_offsets`: invalid type: null, expected a sequence");
}

// A project whose one audio element (media "tone") spans 1 s … 3 s.
std::string project_json() {
  return R"({"metadata":{"id":"p","name":"P","duration":0,"createdAt":"","updatedAt":""},)"
         R"("scenes":[{"id":"s1","name":"S","isMain":true,"createdAt":"","updatedAt":"","bookmarks":[],)"
         R"("tracks":{"overlay":[],"main":{"type":"video","id":"m","name":"Main","elements":[]},)"
         R"("audio":[{"type":"audio","id":"t","name":"A","muted":false,"elements":[{"type":"audio","id":"a","name":"a",)"
         R"("startTime":1000000,"duration":2000000,"sourceType":"upload","mediaId":"tone"}]}]}}],)"
         R"("currentSceneId":"s1","settings":{"fps":{"numerator":30,"denominator":1},)"
         R"("canvasSize":{"width":64,"height":36},"background":{"type":"color","color":"#000000"}},"version":1})";
}

TEST_F(FrameAnalysis, AudioPreviewAnswers) {
  Dir d;
  // Made as 32-bit float at 44100 Hz, so the samples checked below go through neither resampling
  // nor rounding to integers.
  const auto made = test_support::ffmpeg_fixture(
      {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=3", "-c:a", "pcm_f32le", d.file("tone.wav")});
  ASSERT_TRUE(made) << made.why;
  std::ofstream(d.path / "bad.wav") << "not audio";
  const std::string p = project_json();
  // A fragment that follows the project, hence the leading comma. Cases without it leave the
  // tone's path unresolved.
  const std::string paths = R"(,"mediaPaths":{"tone":")" + d.file("tone.wav") + R"("})";
  const std::string e = "error: invalid args `args` for command `audio_preview_frame`: ";
  // The sizes are a 32-byte header plus 8 bytes per frame, two floats. 8224 is the default of 1024
  // frames, also used for null; 40 shows that a request for 0 frames yields one. 4294967296 is one
  // above the largest u32 and fails while the arguments are read, before the limit of 1048576
  // applies.
  struct C {
    std::string args, want;
  } cases[] = {
      {R"({"args":{"project":)" + p + paths + R"(,"mediaTimeTicks":1500000}})", "bytes 8224"},
      {R"({"args":{"project":)" + p + paths + R"(,"mediaTimeTicks":1500000,"frameSamples":null,"frameIndex":null}})", "bytes 8224"},
      {R"({"args":{"project":)" + p + paths + R"(,"mediaTimeTicks":1500000,"frameSamples":0}})", "bytes 40"},
      {R"({"args":[1500000,)" + p + "]}", "bytes 8224"},
      {R"({"args":{"project":)" + p + R"(,"mediaTimeTicks":0,"frameSamples":1048577}})",
       "error: frameSamples 1048577 exceeds the limit of 1048576 frames"},
      {R"({"args":{"project":)" + p + R"(,"mediaTimeTicks":0,"frameSamples":4294967296}})",
       e + "invalid value: integer `4294967296`, expected u32"},
      {R"({"args":{"mediaTimeTicks":0}})", "error: project is required for native audio preview"},
      {R"({"args":{"project":null,"mediaTimeTicks":0}})", "error: project is required for native audio preview"},
      {R"({"args":{"project":{"scenes":3},"mediaTimeTicks":0}})", "error: invalid project: "},
      {R"({"args":{"project":)" + p + "}}", e + "missing field `mediaTimeTicks`"},
      {R"({"args":{"project":)" + p + R"(,"mediaTimeTicks":1.5}})", e + "invalid type: floating point `1.5`, expected i64"},
      {R"({"args":{"project":)" + p + R"(,"mediaTimeTicks":0,"frameIndex":-1}})", e + "invalid value: integer `-1`, expected u64"},
  };
  for (const auto& c : cases) {
    const std::string got = call("audio_preview_frame", c.args);
    // Compared over the length of `want`, so the invalid project case can leave out the parser's
    // detail.
    EXPECT_EQ(got.substr(0, c.want.size()), c.want) << c.args.substr(0, 120);
  }
  // The decoder's text for a file that does not decode.
  const std::string bad = call("audio_preview_frame", R"({"args":{"project":)" + p + R"(,"mediaPaths":{"tone":")" +
                                                          d.file("bad.wav") + R"("},"mediaTimeTicks":1500000}})");
  EXPECT_EQ(bad.rfind("error: ", 0), 0u) << bad;
  EXPECT_NE(bad.find(d.file("bad.wav")), std::string::npos) << bad;

  // The header and the samples: the tone from 0.5 s into the file, both channels alike.
  Answer a = raw("audio_preview_frame", R"({"args":{"project":)" + p + paths + R"(,"mediaTimeTicks":1500000,"frameIndex":7,"frameSamples":64}})");
  ASSERT_EQ(a.body.size(), 32u + 8 * 64);
  // The requested 64 samples come back at offset 8 and the frame index 7 at offset 16. The
  // comparison stops at byte 24, where the echoed time begins.
  const unsigned char head[] = {0x44, 0xAC, 0, 0, 2, 0, 0, 0, 64, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(a.body.data(), head, sizeof head), 0);
  std::vector<float> s(128);
  std::memcpy(s.data(), a.body.data() + 32, 512);
  for (int k = 0; k < 64; ++k) {
    // The block starts at 1.5 s and the element at 1 s, so the first sample is 0.5 s into the
    // file: 0.5 x 44100 = 22050. The amplitude 0.125 is that of ffmpeg's sine source. Channels are
    // interleaved, left at 2k and right at 2k + 1.
    EXPECT_NEAR(s[2 * k], 0.125 * std::sin(2 * M_PI * 440 * (22050 + k) / 44100.0), 2e-3) << k;
    EXPECT_EQ(s[2 * k], s[2 * k + 1]);
  }
  // Outside the element: silence, no source; a time of -1 is echoed as eight 0xFF bytes.
  a = raw("audio_preview_frame", R"({"args":{"project":)" + p + paths + R"(,"mediaTimeTicks":-1,"frameSamples":2}})");
  // Two frames of 8 bytes after the header. A time before the start is no error: the block keeps
  // its full size, and its 16 sample bytes are zero.
  ASSERT_EQ(a.body.size(), 48u);
  EXPECT_EQ(a.body.substr(12, 4), std::string(4, '\0'));
  EXPECT_EQ(a.body.substr(24, 8), std::string(8, '\xFF'));
  EXPECT_EQ(a.body.substr(32), std::string(16, '\0'));
}

}  // namespace
