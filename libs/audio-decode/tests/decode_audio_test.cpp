// In-process decoding against exact WAV files and against ffmpeg's own decoding of the
// generated media.
#include <cstring>

#include <gtest/gtest.h>

#include "audio-decode/audio.h"
#include "media_test_support.h"
#include "process/process.h"
#include "wav_writer.h"

using namespace audio_decode;
using namespace media_test;

namespace {
// ffmpeg's decoding of the file; stereo mixed as the mean of the two channels.
std::vector<float> ffmpeg_mono(const std::string& path, bool stereo) {
  process::SpawnOptions o;
  o.program = "ffmpeg";
  // The output is raw little-endian f32 with no header, so the captured bytes are the samples
  // themselves; -v error keeps stderr down to what explains a failure.
  o.args = {"-nostdin", "-v", "error", "-i", path, "-f", "f32le"};
  if (stereo) {
    // The weights are spelled out so the mix is exactly the mean, independent of ffmpeg's own
    // down-mix matrix.
    o.args.insert(o.args.end(), {"-af", "pan=mono|c0=0.5*c0+0.5*c1"});
  } else {
    o.args.insert(o.args.end(), {"-ac", "1"});
  }
  o.args.push_back("pipe:1");
  o.out = process::Stdio::Pipe;
  o.err = process::Stdio::Pipe;
  int err = 0;
  auto run = process::run_captured(o, err);
  EXPECT_TRUE(run && run->status.success()) << (run ? run->err : process::os_error_text(err));
  // Four bytes make one sample. The EXPECT above does not stop the function, so a run that never
  // started has to yield an empty vector here.
  std::vector<float> out(run ? run->out.size() / 4 : 0);
  if (run) std::memcpy(out.data(), run->out.data(), out.size() * 4);
  return out;
}
}  // namespace

TEST(DecodeAudio, ExactValuesFromWavFiles) {
  ScratchDir dir;
  // The expected integer samples are the stored value over half its range, which f32 holds
  // exactly, so they can be compared with ==. 32767 / 32768 is 0.999969482421875; the unsigned
  // byte 0xff is (255 - 128) / 128 = 0.9921875; the 24-bit 0x400000 is 0.5. The last stereo frame
  // is the mean of 0.25 and 0, so 0.125.
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<float> samples;
    double rate;
  } cases[] = {
      {"s16.wav", pcm16(1, 8000, {-32768, 32767, 0, 16384}), {-1.0f, 0.999969482421875f, 0.0f, 0.5f}, 8000},
      {"u8.wav", wav_bytes(1, 1, 8000, 8, std::string("\x80\x00\xff", 3)), {0.0f, -1.0f, 0.9921875f}, 8000},
      {"stereo.wav", pcm16(2, 44100, {16384, -16384, 16384, -16384, 8192, 0}), {0.0f, 0.0f, 0.125f}, 44100},
      {"s24.wav", wav_bytes(1, 1, 48000, 24, std::string("\x00\x00\x40\x00\x00\xc0", 6)), {0.5f, -0.5f}, 48000},
      {"f32.wav", wav_bytes(3, 1, 16000, 32, raw(std::vector<float>{0.25f, -0.75f})), {0.25f, -0.75f}, 16000},
      {"f64.wav", wav_bytes(3, 1, 16000, 64, raw(std::vector<double>{0.1, -2.0})), {0.1f, -2.0f}, 16000},
      {"empty.wav", pcm16(1, 22050, {}), {}, 22050},
  };
  for (const auto& c : cases) {
    fs::path p = dir / c.name;
    write_file(p, c.bytes);
    auto a = decode_audio(p.string());
    // ASSERT rather than EXPECT, because the lines below dereference the result.
    ASSERT_TRUE(a) << c.name << ": " << a.error();
    EXPECT_EQ(a->samples, c.samples) << c.name;
    EXPECT_EQ(a->sample_rate, c.rate) << c.name;
    // The empty file belongs here too: 0 samples over 22050 is a duration of 0, and decoding it is
    // a success, not an error.
    EXPECT_EQ(a->duration_secs, c.samples.size() / c.rate) << c.name;
  }
  // Six channels give a sixth of the interleaved count.
  std::vector<std::int16_t> six(6 * 100, 600);
  write_file(dir / "six.wav", pcm16(6, 48000, six));
  auto a = decode_audio((dir / "six.wav").string());
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(a->samples.size(), 100u);
  // The content decides, not the name.
  write_file(dir / "really-wav.mp3", pcm16(1, 8000, {-32768, 0}));
  a = decode_audio((dir / "really-wav.mp3").string());
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(a->samples, (std::vector<float>{-1.0f, 0.0f}));
}

TEST(DecodeAudio, CodecsUsersBringMatchFfmpeg) {
  for (const char* name : {"tone.flac", "tone.ogg", "tone.mp3", "tone.m4a", "tone.opus", "av.mp4"}) {
    REQUIRE_MEDIA(path, name);
    auto a = decode_audio(path);
    ASSERT_TRUE(a) << name << ": " << a.error();
    // Only av.mp4 is mixed with the explicit half-and-half weights; the others go through -ac 1.
    auto want = ffmpeg_mono(path, std::string(name) == "av.mp4");
    // Must stop the test on a mismatch, since the loop below indexes both vectors by want's size.
    ASSERT_EQ(a->samples.size(), want.size()) << name;
    // A floor on the length, so that two empty or nearly empty decodings cannot pass as a match.
    ASSERT_GT(want.size(), 10000u) << name;
    float worst = 0;
    for (std::size_t i = 0; i < want.size(); ++i) worst = std::max(worst, std::fabs(a->samples[i] - want[i]));
    // The limit is about a thirtieth of one 16-bit step (1 / 32768), which leaves room for float
    // rounding but not for a shifted or differently scaled signal.
    EXPECT_LT(worst, 1e-6f) << name;
    EXPECT_NEAR(a->duration_secs, static_cast<double>(want.size()) / a->sample_rate, 1e-12) << name;
  }
}

TEST(DecodeAudio, CorruptPacketsInTheMiddleAreSkipped) {
  REQUIRE_MEDIA(noise, "noise.flac");
  auto whole = decode_audio(noise);
  ASSERT_TRUE(whole) << whole.error();
  ScratchDir dir;
  std::string bytes = read_file(noise);
  // Overwrites 200 bytes from the middle on; the file's length and its beginning stay intact, so
  // it still opens as FLAC.
  std::memset(bytes.data() + bytes.size() / 2, 0x5a, 200);
  write_file(dir / "damaged.flac", bytes);
  auto damaged = decode_audio((dir / "damaged.flac").string());
  ASSERT_TRUE(damaged) << damaged.error();
  // Fewer samples show that the damage cost something; the next check, that over half remain,
  // bounds the loss.
  EXPECT_LT(damaged->samples.size(), whole->samples.size());
  EXPECT_GT(damaged->samples.size(), whole->samples.size() / 2);
  // The samples before the damage stay as they were.
  EXPECT_TRUE(std::equal(whole->samples.begin(), whole->samples.begin() + 4096, damaged->samples.begin()));
}

TEST(DecodeAudio, BadInput) {
  ScratchDir dir;
  std::string missing = (dir / "missing.wav").string();
  auto r = decode_audio(missing);
  ASSERT_FALSE(r);
  EXPECT_TRUE(starts_with(r.error(), "open " + missing + ": No such file or directory")) << r.error();
  r = decode_audio(dir.path().string());
  ASSERT_FALSE(r);
  EXPECT_TRUE(starts_with(r.error(), "open " + dir.path().string() + ": Is a directory")) << r.error();
  write_file(dir / "notes.wav", "just some words, nothing to hear\n");
  r = decode_audio((dir / "notes.wav").string());
  ASSERT_FALSE(r);
  // Only the prefix is compared, as the reason after it varies with what the probe reports.
  EXPECT_TRUE(starts_with(r.error(), "probe " + (dir / "notes.wav").string() + ": ")) << r.error();
  REQUIRE_MEDIA(silent_video, "frames30.nut");
  EXPECT_EQ(decode_audio(silent_video).error(), "no audio track in " + silent_video);
}

TEST(DecodeAudio, ExtensionHintAndMixing) {
  // The hint is what follows the last dot of the last path component, with its case kept. A dot
  // that starts or ends the name gives none, and neither does one in a directory name, as in
  // a.b/c.
  struct Case {
    const char* path;
    const char* hint;
  } cases[] = {{"a/b.WAV", "WAV"}, {"a/.wav", ""}, {"a/b.tar.gz", "gz"}, {"..", ""},
               {"a.b/c", ""},      {"noext", ""},  {"d/x.", ""}};
  for (const auto& c : cases) EXPECT_EQ(extension_hint(c.path), c.hint) << c.path;
  // An incomplete last frame is dropped: five values over two channels give (1 + 2) / 2 and (3 +
  // 4) / 2, and the 5 is left out.
  EXPECT_EQ(mix_to_mono(std::vector<float>{1, 2, 3, 4, 5}, 2), (std::vector<float>{1.5f, 3.5f}));
  EXPECT_EQ(mix_to_mono(std::vector<float>{1, 2}, 3), std::vector<float>{});
  // Compared exactly, so the channels have to be added in order in f32 and divided once at the
  // end.
  EXPECT_EQ(mix_to_mono(std::vector<float>{0.1f, 0.2f, 0.3f}, 3), std::vector<float>{(0.1f + 0.2f + 0.3f) / 3.0f});
}
