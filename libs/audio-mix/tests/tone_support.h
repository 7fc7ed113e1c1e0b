#pragma once
// Generated tones and the level of a frequency in a window of a WAV file.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media_test_support.h"
#include "process/process.h"

namespace tone_test {
namespace fs = std::filesystem;

using media_test::ScratchDir;

inline bool run_ffmpeg(std::vector<std::string> args) {
  process::SpawnOptions o;
  o.program = "ffmpeg";
  o.args = {"-nostdin", "-v", "error", "-y"};
  o.args.insert(o.args.end(), args.begin(), args.end());
  o.out = process::Stdio::Null;
  o.err = process::Stdio::Pipe;
  int err = 0;
  auto r = process::run_captured(o, err);
  EXPECT_TRUE(r && r->status.success()) << (r ? r->err : process::os_error_text(err));
  return r && r->status.success();
}

// A mono sine of `hz` at amplitude 1/8 lasting `secs`, as a 44.1 kHz WAV (a rate unlike the
// mix's, so resampling is always on the road).
inline std::string tone(const ScratchDir& dir, const std::string& name, int hz, double secs) {
  std::string path = (dir / name).string();
  run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=" + std::to_string(hz) + ":sample_rate=44100:duration=" +
                                      std::to_string(secs),
              "-c:a", "pcm_s16le", path});
  return path;
}

// A small video with a tone as its sound.
inline std::string video_with_tone(const ScratchDir& dir, const std::string& name, int hz, double secs) {
  std::string path = (dir / name).string();
  run_ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=64x36:r=10:d=" + std::to_string(secs), "-f", "lavfi", "-i",
              "sine=frequency=" + std::to_string(hz) + ":sample_rate=48000:duration=" + std::to_string(secs),
              "-shortest", "-c:v", "mpeg4", "-c:a", "aac", path});
  return path;
}

// One channel (0 left, 1 right) of a file's sound at 48 kHz, decoded by ffmpeg.
inline std::vector<float> channel_of(const std::string& path, int channel) {
  process::SpawnOptions o;
  o.program = "ffmpeg";
  o.args = {"-nostdin", "-v", "error", "-i", path, "-af", "pan=mono|c0=c" + std::to_string(channel), "-ar", "48000",
            "-f", "f32le", "pipe:1"};
  o.out = process::Stdio::Pipe;
  o.err = process::Stdio::Pipe;
  int err = 0;
  auto r = process::run_captured(o, err);
  EXPECT_TRUE(r && r->status.success()) << (r ? r->err : process::os_error_text(err));
  std::vector<float> out(r ? r->out.size() / 4 : 0);
  if (r) std::memcpy(out.data(), r->out.data(), out.size() * 4);
  return out;
}

// The first channel of a file's sound at 48 kHz.
inline std::vector<float> left_channel(const std::string& path) { return channel_of(path, 0); }

// The amplitude of `hz` in [from, to) seconds (Goertzel, Hann window): a full-scale sine of
// that frequency gives about 1.
inline double level(const std::vector<float>& s, double hz, double from, double to, double rate = 48000) {
  const std::size_t a = static_cast<std::size_t>(std::max(0.0, from * rate));
  const std::size_t b = std::min(s.size(), static_cast<std::size_t>(to * rate));
  if (b <= a + 2) return 0;
  const std::size_t n = b - a;
  const double w = 2 * M_PI * hz / rate;
  double re = 0, im = 0, norm = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double win = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(n - 1));
    re += s[a + i] * win * std::cos(w * static_cast<double>(i));
    im -= s[a + i] * win * std::sin(w * static_cast<double>(i));
    norm += win;
  }
  return 2 * std::sqrt(re * re + im * im) / norm;
}

}  // namespace tone_test
