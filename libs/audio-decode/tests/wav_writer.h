/*
 * Builds whole WAV files as byte strings in memory. raw turns a vector of values into its bytes,
 * wav_bytes puts the header and chunk sizes around such bytes, and pcm16 joins the two for 16-bit
 * sound. Numbers are copied in the machine's own byte order, so the result is a valid WAV on a
 * little-endian host.
 */
#pragma once
// WAV files with exact sample values, written by the tests themselves.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace media_test {

// format 1: integer PCM (8 bits unsigned, else signed little-endian); 3: IEEE float.
inline std::string wav_bytes(int format, int channels, int rate, int bits, const std::string& data) {
  auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](std::uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
  // The last fields are bytes per second and per frame, then bits per sample: 16-bit stereo at
  // 44100 Hz gives 176400, 4 and 16.
  std::string fmt = u16(static_cast<std::uint16_t>(format)) + u16(static_cast<std::uint16_t>(channels)) +
                    u32(static_cast<std::uint32_t>(rate)) +
                    u32(static_cast<std::uint32_t>(rate * channels * bits / 8)) +
                    u16(static_cast<std::uint16_t>(channels * bits / 8)) + u16(static_cast<std::uint16_t>(bits));
  std::string body = "WAVE" + std::string("fmt ") + u32(static_cast<std::uint32_t>(fmt.size())) + fmt + "data" +
                     u32(static_cast<std::uint32_t>(data.size())) + data;
  // The RIFF size leaves out its own eight header bytes: 36 plus the data length.
  return "RIFF" + u32(static_cast<std::uint32_t>(body.size())) + body;
}

template <class T>
std::string raw(const std::vector<T>& v) {
  return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
}

inline std::string pcm16(int channels, int rate, const std::vector<std::int16_t>& samples) {
  return wav_bytes(1, channels, rate, 16, raw(samples));
}

}  // namespace media_test
