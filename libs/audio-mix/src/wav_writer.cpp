/*
 * Streams interleaved 16-bit samples to disk behind a header whose sizes are known only at the
 * end. The calls run open, then write as often as needed, then finish. Samples gather in buffer_,
 * which flush appends to the file, while frames_ counts what the final header must state.
 */
#include "wav_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "audio-mix/mix_plan.h"
#include "base/os_error.h"

namespace audio_mix {

namespace {
constexpr std::size_t kHeader = 44;
constexpr std::size_t kBufferFrames = 16384;

// Low byte first whatever the host's order, as WAV fields require: 0x1234 is stored as 34 12.
void put16(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* p, std::uint32_t v) {
  put16(p, v & 0xffff);
  put16(p + 2, v >> 16);
}

// A negative `at` appends at the descriptor's own position; otherwise pwrite targets that offset.
// It loops because one call may take fewer bytes than asked.
bool write_all(int fd, const void* data, std::size_t n, off_t at) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t w = at < 0 ? ::write(fd, p, n) : ::pwrite(fd, p, n, at);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
    if (at >= 0) at += w;
  }
  return true;
}

void header(unsigned char* h, std::uint32_t data_bytes) {
  std::memcpy(h, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the samples.
  put32(h + 4, 36 + data_bytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(h + 16, 16);
  put16(h + 20, 1);  // integer samples
  put16(h + 22, kMixChannels);
  put32(h + 24, kMixSampleRate);
  put32(h + 28, kMixSampleRate * kMixChannels * 2);
  put16(h + 32, kMixChannels * 2);
  put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  put32(h + 40, data_bytes);
}

std::int16_t to16(float x) {
  // Full scale 1.0 gives 32768, one past the range, so it becomes 32767; -1.0 fits exactly.
  const long v = std::lrintf(x * 32768.0f);
  return static_cast<std::int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}
}  // namespace

std::optional<std::string> WavWriter::open(const std::string& path) {
  path_ = path;
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) return "cannot write " + path + ": " + base::os_error_text(errno);
  unsigned char h[kHeader];
  // Zero sizes hold the place, so samples start at byte 44.
  header(h, 0);
  if (!write_all(fd_, h, kHeader, -1)) return "cannot write " + path + ": " + base::os_error_text(errno);
  buffer_.reserve(kBufferFrames * kMixChannels);
  return std::nullopt;
}

WavWriter::~WavWriter() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> WavWriter::flush() {
  if (buffer_.empty()) return std::nullopt;
  if (!write_all(fd_, buffer_.data(), buffer_.size() * sizeof(std::int16_t), -1))
    return "cannot write " + path_ + ": " + base::os_error_text(errno);
  buffer_.clear();
  return std::nullopt;
}

std::optional<std::string> WavWriter::write(const float* left, const float* right, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    buffer_.push_back(to16(left[i]));
    buffer_.push_back(to16(right[i]));
    // Tested after both sides are pushed, so a flush never splits a frame.
    if (buffer_.size() >= kBufferFrames * kMixChannels)
      if (auto e = flush()) return e;
  }
  frames_ += static_cast<std::int64_t>(n);
  return std::nullopt;
}

std::optional<std::string> WavWriter::finish() {
  if (auto e = flush()) return e;
  const std::uint64_t bytes = static_cast<std::uint64_t>(frames_) * kMixChannels * 2;
  // The 32-bit RIFF size must also hold the extra 36.
  if (bytes > 0xffffffffull - 36) return "the sound is too long for a WAV file: " + path_;
  unsigned char h[kHeader];
  header(h, static_cast<std::uint32_t>(bytes));
  if (!write_all(fd_, h, kHeader, 0)) return "cannot write " + path_ + ": " + base::os_error_text(errno);
  if (::close(fd_) != 0) {
    // Cleared even on failure, so the destructor won't close the descriptor twice.
    fd_ = -1;
    return "cannot write " + path_ + ": " + base::os_error_text(errno);
  }
  fd_ = -1;
  return std::nullopt;
}

}  // namespace audio_mix
