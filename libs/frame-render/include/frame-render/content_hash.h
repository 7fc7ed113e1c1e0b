#pragma once
// The 64-bit fingerprints of element pictures: SipHash-1-3 with both keys zero, fed texts
// (their bytes and 0xFF) and little-endian integers in order.

#include <cstdint>
#include <cstring>
#include <string_view>

namespace frame_render {

class SipHasher13 {
 public:
  void bytes(const void* data, std::size_t n);
  void text(std::string_view s) {
    bytes(s.data(), s.size());
    const std::uint8_t ff = 0xFF;
    bytes(&ff, 1);
  }
  void u64(std::uint64_t v) { le(v, 8); }
  void u32(std::uint32_t v) { le(v, 4); }
  void f32(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    u32(bits);
  }
  std::uint64_t finish() const;

 private:
  void le(std::uint64_t v, int n) {
    std::uint8_t b[8];
    for (int i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
    bytes(b, static_cast<std::size_t>(n));
  }
  void compress(std::uint64_t m);
  std::uint64_t v0_ = 0x736f6d6570736575ULL, v1_ = 0x646f72616e646f6dULL, v2_ = 0x6c7967656e657261ULL,
                v3_ = 0x7465646279746573ULL;
  std::uint64_t tail_ = 0;
  std::size_t ntail_ = 0, length_ = 0;
};

}  // namespace frame_render
