#pragma once
// Numbers written into ffmpeg filter text. ffmpeg reads them with a dot whatever the user's
// locale, so they are never formatted through printf.

#include <string>

namespace audio_ml {

// The exact value of v rounded to `places` decimals in fixed notation (half to even on exact
// ties), "-" before negative values; -0 is written as 0.
std::string fixed_decimals(float v, int places);

}  // namespace audio_ml
