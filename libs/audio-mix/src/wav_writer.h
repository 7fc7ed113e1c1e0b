#pragma once
// A 16-bit stereo WAV at 48 kHz written as the mix goes, so a long scene never sits whole in
// memory; the header's sizes are filled in when it is finished.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace audio_mix {

class WavWriter {
 public:
  // Creates or overwrites `path` (an existing file keeps its permissions). Error: why not.
  std::optional<std::string> open(const std::string& path);
  ~WavWriter();
  // Planar float samples, rounded to 16 bits and held to the 16-bit range as the ffmpeg
  // program converts them.
  std::optional<std::string> write(const float* left, const float* right, std::size_t n);
  // The header's sizes; the file is complete after this.
  std::optional<std::string> finish();
  std::int64_t written() const { return frames_; }

 private:
  std::optional<std::string> flush();
  int fd_ = -1;
  std::string path_;
  std::vector<std::int16_t> buffer_;
  std::int64_t frames_ = 0;
};

}  // namespace audio_mix
