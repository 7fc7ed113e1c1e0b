#include "audio-ml/decimals.h"

#include <charconv>

namespace audio_ml {

std::string fixed_decimals(float v, int places) {
  // Widening is exact, and to_chars rounds the exact binary value correctly.
  double d = v == 0.0f ? 0.0 : static_cast<double>(v);
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, places);
  return std::string(buf, r.ptr);
}

}  // namespace audio_ml
