// The audio preview block: which element plays, where in its file the block starts, the rate
// conversion, the header, and real decoding of generated WAV files whose every sample is known.
#include "audio-analysis/audio_preview.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "json/parse.h"
#include "test-support/temp_dir.h"

using namespace audio_analysis;
namespace fs = std::filesystem;
using json::Value;

namespace {

// A mono 32-bit float WAV file.
void write_wav(const fs::path& p, const std::vector<float>& s, std::uint32_t rate) {
  std::string b;
  auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(char((v >> (8 * i)) & 0xFF)); };
  auto u16 = [&](std::uint16_t v) { b.push_back(char(v & 0xFF)), b.push_back(char(v >> 8)); };
  const std::uint32_t data = static_cast<std::uint32_t>(s.size() * 4);
  // The RIFF size leaves out its own first 8 bytes, hence 36 plus the data for a 44-byte header.
  // Format 3 is IEEE float; one channel of 32 bits makes 4 bytes per sample frame and rate * 4
  // bytes per second.
  b += "RIFF", u32(36 + data), b += "WAVEfmt ", u32(16), u16(3), u16(1), u32(rate), u32(rate * 4), u16(4), u16(32);
  b += "data", u32(data);
  b.append(reinterpret_cast<const char*>(s.data()), data);
  std::ofstream(p, std::ios::binary) << b;
}

// Each sample's value gives away its index, so a test can tell exactly which position of the file
// was read. Dividing by a power of two loses nothing, which allows comparison with EXPECT_EQ.
std::vector<float> ramp(std::size_t n) {
  std::vector<float> s(n);
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<float>(i) / 65536.0f;  // exact in f32
  return s;
}

// An array of exactly these items (braces alone would fold a single item into itself).
template <class... T>
Value list(T... x) {
  // Starting from an explicit empty array keeps list(x) a one-item array even when x is itself an
  // array or object.
  Value a = Value::array();
  (a.push_back(std::move(x)), ...);
  return a;
}

// The JSON is kept beside the parsed project so that a test can change the document and parse it
// again.
struct Doc {
  Value json;
  project_model::Project project;
};
// Builds the smallest project the tests need: one scene, which is also the current one, with the
// given tracks in it. Times in the elements are in ticks, a million to the second.
Doc doc(const Value& main_elements, const Value& audio_tracks, const Value& overlay = Value::array(),
        const char* main_type = "video", bool main_muted = false) {
  Value main = {{"type", main_type}, {"id", "m"}, {"name", "Main"}, {"elements", main_elements}};
  // Only a video main track gets the muted key, so main_muted has no effect with another
  // main_type.
  if (std::string(main_type) == "video") main["muted"] = main_muted;
  Value j = {{"metadata", {{"id", "p"}, {"name", "P"}, {"duration", 0}, {"createdAt", ""}, {"updatedAt", ""}}},
             {"scenes", Value::array({{{"id", "s1"}, {"name", "S"}, {"isMain", true}, {"createdAt", ""}, {"updatedAt", ""},
                                       {"bookmarks", Value::array()},
                                       {"tracks", {{"overlay", overlay}, {"main", main}, {"audio", audio_tracks}}}}})},
             {"currentSceneId", "s1"},
             {"settings", {{"fps", {{"numerator", 30}, {"denominator", 1}}}, {"canvasSize", {{"width", 64}, {"height", 36}}},
                           {"background", {{"type", "color"}, {"color", "#000000"}}}}},
             {"version", 1}};
  auto p = project_model::deserialize_project_from_ref(j);
  // A parse failure is recorded with the whole document, and an empty project is returned so that
  // the remaining cases still run.
  EXPECT_TRUE(p) << (p ? "" : p.error()) << "\n" << j.dump();
  return {j, p ? *p : project_model::Project{}};
}
// The media id is "m-" plus the element's id, which ties element "v" to the entry "m-v" in kPaths.
// Keys in extra are written last, so they replace the defaults as well as add to them.
Value video(const char* id, std::int64_t start, std::int64_t dur, Value extra = Value::object()) {
  Value v = {{"type", "video"}, {"id", id}, {"name", id}, {"startTime", start}, {"duration", dur}, {"mediaId", "m-" + std::string(id)}};
  for (auto& [k, x] : extra.items()) v[k] = x;
  return v;
}
// Follows the same id scheme as video, so "a" and "b" have files in kPaths while "z" has none.
Value audio(const char* id, std::int64_t start, std::int64_t dur, Value extra = Value::object()) {
  Value v = {{"type", "audio"}, {"id", id}, {"name", id}, {"startTime", start}, {"duration", dur},
             {"sourceType", "upload"}, {"mediaId", "m-" + std::string(id)}};
  for (auto& [k, x] : extra.items()) v[k] = x;
  return v;
}
// Tracks built here share the id "t"; the plan never looks at track ids, so that does not matter.
Value audio_track(Value elements, bool muted = false) {
  return {{"type", "audio"}, {"id", "t"}, {"name", "A"}, {"muted", muted}, {"elements", elements}};
}

const MediaPathMap kPaths = {{"m-a", "/a.wav"}, {"m-b", "/b.wav"}, {"m-v", "/v.mp4"}};

}  // namespace

// Each row checks the active count apart from the path, since the two can differ: an element with
// an unknown file or only a source URL counts as 1 and yet has no path. The pair at 1000 and 1500
// pins down the half-open interval, and the last row an end that would overflow without clamping.
TEST(AudioPreview, WhichElementPlays) {
  const Value none = Value::array();
  struct Case {
    const char* what;
    Doc d;
    std::int64_t t;
    std::uint32_t active;
    const char* path;  // "" for none
  } cases[] = {
      {"audio at its start", doc(none, list(audio_track(list(audio("a", 1000, 500))))), 1000, 1, "/a.wav"},
      {"audio at its end", doc(none, list(audio_track(list(audio("a", 1000, 500))))), 1500, 0, ""},
      {"two overlapping", doc(none, list(audio_track(list(audio("a", 0, 500))), audio_track(list(audio("b", 100, 500))))), 200, 2, ""},
      {"muted audio track", doc(none, list(audio_track(list(audio("a", 0, 500)), true))), 10, 0, ""},
      {"hidden", doc(none, list(audio_track(list(audio("a", 0, 500, {{"hidden", true}}))))), 10, 0, ""},
      {"params muted true", doc(none, list(audio_track(list(audio("a", 0, 500, {{"params", {{"muted", true}}}}))))), 10, 0, ""},
      {"params muted text", doc(none, list(audio_track(list(audio("a", 0, 500, {{"params", {{"muted", "true"}}}}))))), 10, 1, "/a.wav"},
      {"main video", doc(list(video("v", 0, 500)), none), 10, 1, "/v.mp4"},
      {"main video detached", doc(list(video("v", 0, 500, {{"audioDetached", true}})), none), 10, 0, ""},
      {"main video muted", doc(list(video("v", 0, 500, {{"muted", true}})), none), 10, 0, ""},
      {"main track muted", doc(list(video("v", 0, 500)), none, Value::array(), "video", true), 10, 0, ""},
      {"main track not video", doc(list(video("v", 0, 500)), none, Value::array(), "text"), 10, 0, ""},
      {"muted overlay video track",
       doc(none, none, list(Value{{"type", "video"}, {"id", "o"}, {"name", "O"}, {"muted", true}, {"elements", list(video("v", 0, 500))}})), 10, 0, ""},
      {"overlay text track walked",
       doc(none, none, list(Value{{"type", "text"}, {"id", "o"}, {"name", "O"}, {"elements", list(video("v", 0, 500))}})), 10, 1, "/v.mp4"},
      {"source url only", doc(none, list(audio_track(list([] { auto a = audio("a", 0, 500, {{"sourceUrl", "x"}}); a.erase("mediaId"); return a; }())))), 10, 1, ""},
      {"unknown file", doc(none, list(audio_track(list(audio("z", 0, 500))))), 10, 1, ""},
      {"saturating end", doc(none, list(audio_track(list(audio("a", 100, INT64_MAX))))), INT64_MAX - 1, 1, "/a.wav"},
  };
  for (auto& c : cases) {
    const PreviewSource s = plan_audio_preview(c.d.project, kPaths, c.t);
    EXPECT_EQ(s.active, c.active) << c.what;
    EXPECT_EQ(s.path.value_or(""), c.path) << c.what;
  }
  // A current scene id that matches no scene gives an empty plan, even though an element would
  // play at that time.
  Doc d = doc(none, list(audio_track(list(audio("a", 0, 500)))));
  d.project.currentSceneId = "nowhere";
  EXPECT_EQ(plan_audio_preview(d.project, kPaths, 10).active, 0u);
}

TEST(AudioPreview, FileLookupMapBeforeAssets) {
  Doc d = doc(Value::array(), list(audio_track(list(audio("a", 0, 500)))));
  // The project as read from its document with this asset list.
  auto with_assets = [&](const Value& assets) {
    // Edits a copy, so one call's asset list does not carry over into the next.
    Value j = d.json;
    j["mediaAssets"] = assets;
    return *project_model::deserialize_project_from_ref(j);
  };
  // Three entries share one id to show the search order. The first has a number as localPath,
  // which rules out its local_path as well, so the second is the first usable one.
  Value assets = Value::array({{{"id", "m-a"}, {"localPath", 7}, {"local_path", "/num.wav"}},
                               {{"id", "m-a"}, {"local_path", "/snake.wav"}},
                               {{"id", "m-a"}, {"localPath", "/late.wav"}}});
  // The map knows "m-a", so the assets are not consulted; the next check passes an empty map to
  // reach them.
  EXPECT_EQ(plan_audio_preview(with_assets(assets), kPaths, 0).path, "/a.wav");
  EXPECT_EQ(plan_audio_preview(with_assets(assets), {}, 0).path, "/snake.wav");
  // Now the second entry holds both spellings, and localPath is preferred to local_path.
  assets[1]["localPath"] = "/camel.wav";
  EXPECT_EQ(plan_audio_preview(with_assets(assets), {}, 0).path, "/camel.wav");
  // An entry with neither path is passed over.
  EXPECT_EQ(plan_audio_preview(with_assets(Value::array({{{"id", "m-a"}, {"url", "/u.wav"}}, {{"id", "m-a"}, {"local_path", "/x.wav"}}})), {}, 0).path,
            "/x.wav");
}

TEST(AudioPreview, ReadPositionFollowsThePlayhead) {
  const Value none = Value::array();
  // Source time is trim plus elapsed timeline time times speed. In the retimed row 500000 ticks at
  // rate 2 give 1000000; in the clamped row 100000 ticks at rate 10 count as rate 3 and give
  // 300000.
  struct Case {
    const char* what;
    Value element;
    std::int64_t t;
    std::int64_t source;
    double speed;
  } cases[] = {
      {"at the start", audio("a", 2000000, 5000000), 2000000, 0, 1},
      {"half a second in", audio("a", 2000000, 5000000), 2500000, 500000, 1},
      {"with a trim", audio("a", 2000000, 5000000, {{"trimStart", 1000000}}), 2500000, 1500000, 1},
      {"retimed", audio("a", 0, 5000000, {{"retime", {{"rate", 2.0}}}}), 500000, 1000000, 2},
      {"rate clamped", audio("a", 0, 5000000, {{"retime", {{"rate", 10.0}}}}), 100000, 300000, 3},
      {"rate zero ignored", audio("a", 0, 5000000, {{"retime", {{"rate", 0.0}}}}), 100000, 100000, 1},
  };
  for (auto& c : cases) {
    Doc d = doc(none, list(audio_track(list(c.element))));
    const PreviewSource s = plan_audio_preview(d.project, kPaths, c.t);
    EXPECT_EQ(s.sourceTicks, c.source) << c.what;
    EXPECT_EQ(s.speed, c.speed) << c.what;
  }
}

TEST(AudioPreview, BlockFilling) {
  const std::vector<float> r = ramp(100);
  // Eight stereo frames, filled with -1, a value the ramp never takes, so a slot left unwritten
  // would show.
  std::vector<float> out(2 * 8, -1);
  // At 44.1 kHz from the start: the samples one by one in both channels.
  fill_preview_block(r, 44100, 0, 1, out);
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(out[2 * k], r[k]);
    EXPECT_EQ(out[2 * k + 1], r[k]);
  }
  // A 22.05 kHz file advances half a sample per frame, interpolated.
  fill_preview_block(r, 22050, 0, 1, out);
  // Index 2 is the left channel of frame 1, at file position 0.5, halfway between the first two
  // samples. Frame 2 lands on position 1 exactly and needs no interpolation.
  EXPECT_EQ(out[2], (r[0] + r[1]) / 2);
  EXPECT_EQ(out[4], r[1]);
  // Double speed from 0.5 ms in at 44.1 kHz: 22.05 samples in, two per frame.
  fill_preview_block(r, 44100, 500, 2, out);
  // 500 ticks are 0.0005 s, and 0.0005 * 44100 = 22.05. On a ramp, linear interpolation gives back
  // the position itself over 65536; the tolerance covers rounding.
  EXPECT_NEAR(out[0], 22.05f / 65536, 1e-9);
  EXPECT_NEAR(out[2], 24.05f / 65536, 1e-9);
  // Past the end the last sample repeats.
  std::vector<float> ten = ramp(10), block(2 * 1024);
  fill_preview_block(ten, 44100, 0, 1, block);
  // Index 18 is frame 9, the first to reach the last sample. The next check takes the right
  // channel of the block's final frame, and index 16 is frame 8, still inside the file.
  EXPECT_EQ(block[18], ten[9]);
  EXPECT_EQ(block[2 * 1023 + 1], ten[9]);
  EXPECT_EQ(block[16], ten[8]);
}

TEST(AudioPreview, RendersFromRealFiles) {
  const test_support::TempDir scratch("vornelo-preview");
  // A reference into scratch, so it is valid only while scratch lives.
  const fs::path& dir = scratch.path;
  const std::vector<float> r = ramp(44100);
  // The same samples at two rates: only the header differs, so a different read position can come
  // only from the rate conversion.
  write_wav(dir / "r44.wav", r, 44100);
  write_wav(dir / "r22.wav", r, 22050);
  write_wav(dir / "ten.wav", ramp(10), 44100);
  std::ofstream(dir / "bad.wav") << "not audio";
  const Value none = Value::array();
  // The element runs from 1 s to 3 s, so a request at 1000000 reads from the file's start.
  Doc d = doc(none, list(audio_track(list(audio("a", 1000000, 2000000)))));
  // Points the one media id at a different file for each render, while the project stays the same.
  auto with = [&](const char* file) { return MediaPathMap{{"m-a", (dir / file).string()}}; };
  // The real decoder with its process-wide cache, so later renders of an unchanged file may be
  // served from memory.
  const PreviewDecoder& dec = cached_preview_decoder();

  // At the element's start: the file's first samples; 0.5 s in: from sample 22050.
  auto f = render_audio_preview_frame(d.project, with("r44.wav"), {1000000, 3, 1024}, dec);
  ASSERT_TRUE(f) << f.error();
  EXPECT_EQ(f->activeSources, 1u);
  EXPECT_EQ(f->frameIndex, 3u);
  EXPECT_EQ(f->samples.size(), 2048u);
  // Samples are interleaved, so index 2 * 100 is the left channel of frame 100.
  EXPECT_EQ(f->samples[2 * 100], r[100]);
  f = render_audio_preview_frame(d.project, with("r44.wav"), {1500000, 0, 16}, dec);
  // 0.5 s * 44100 = 22050. Frame 15 of the same block is then sample 22065, checked in the right
  // channel.
  EXPECT_EQ(f->samples[0], r[22050]);
  EXPECT_EQ(f->samples[2 * 15 + 1], r[22065]);
  // The 22.05 kHz file at 0.5 s starts at its sample 11025 and moves half a sample per frame.
  f = render_audio_preview_frame(d.project, with("r22.wav"), {1500000, 0, 16}, dec);
  // 0.5 s * 22050 = 11025. Index 4 is frame 2, and two half-sample steps lead to sample 11026.
  EXPECT_EQ(f->samples[0], r[11025]);
  EXPECT_EQ(f->samples[4], r[11026]);
  // A 10-sample file repeats its tenth sample; 0 frames give one.
  f = render_audio_preview_frame(d.project, with("ten.wav"), {1000000, 0, 1024}, dec);
  EXPECT_EQ(f->samples[2 * 9], ramp(10)[9]);
  EXPECT_EQ(f->samples[2 * 1023], ramp(10)[9]);
  f = render_audio_preview_frame(d.project, with("ten.wav"), {1000000, 0, 0}, dec);
  EXPECT_EQ(f->frameSamples, 1u);
  EXPECT_EQ(f->samples.size(), 2u);
  // Outside the element: silence, and no file is opened.
  f = render_audio_preview_frame(d.project, with("missing.wav"), {0, 0, 4}, dec);
  // Time 0 lies before the element's start, so the plan has no path and the nonexistent file
  // causes no error.
  ASSERT_TRUE(f);
  EXPECT_EQ(f->activeSources, 0u);
  EXPECT_EQ(f->samples, std::vector<float>(8, 0.0f));

  // A file that does not decode fails with the decoder's text, naming the path.
  f = render_audio_preview_frame(d.project, with("bad.wav"), {1000000, 0, 4}, dec);
  ASSERT_FALSE(f);
  EXPECT_NE(f.error().find((dir / "bad.wav").string()), std::string::npos) << f.error();
  // A rewritten file is decoded again, not served from the cache.
  write_wav(dir / "r44.wav", ramp(10), 44100);
  // The new file is far shorter, so its size alone already misses the cached entry. Its sample
  // 22050 would lie past the end, so the block repeats the tenth sample.
  f = render_audio_preview_frame(d.project, with("r44.wav"), {1500000, 0, 4}, dec);
  EXPECT_EQ(f->samples[0], ramp(10)[9]);

  // The block bound is checked before anything is allocated or decoded.
  f = render_audio_preview_frame(d.project, with("bad.wav"), {1000000, 0, kMaxPreviewFrames + 1}, dec);
  // The file cannot be decoded either, so getting the limit's text rather than the decoder's shows
  // which check comes first.
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error(), "frameSamples 1048577 exceeds the limit of 1048576 frames");
  // The limit itself is allowed; only a larger count is refused.
  EXPECT_TRUE(render_audio_preview_frame(d.project, with("ten.wav"), {1000000, 0, kMaxPreviewFrames}, dec));
}

// Rate and channels keep their defaults: 44100 is 0xAC44, stored low byte first as 44 AC, and the
// channel count is widened to four bytes. The time -1 becomes eight FF bytes. The samples follow
// at byte 32, with 0.5 as 0x3F000000 and -1.0 as 0xBF800000, which makes 32 + 2 * 4 = 40 bytes.
TEST(AudioPreview, HeaderBytes) {
  AudioPreviewFrame f;
  f.frameSamples = 1;
  f.activeSources = 1;
  f.frameIndex = 7;
  f.mediaTimeTicks = -1;
  f.samples = {0.5f, -1.0f};
  const std::string b = preview_frame_bytes(f);
  ASSERT_EQ(b.size(), 40u);
  const unsigned char want[] = {0x44, 0xAC, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0,
                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x3F, 0, 0, 0x80, 0xBF};
  EXPECT_EQ(std::memcmp(b.data(), want, 40), 0);
}
