#pragma once
// Pictures that move: animated GIFs, APNGs and animated WebP files play as clips do, each frame
// for its own delay, looping as the file says. A GIF or an APNG is decoded as FFmpeg decodes it
// (through the video frame reader, which times it by its frames' own times); a WebP animation
// through libwebp's animation decoder, which FFmpeg does not read.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "frame-render/element_bitmaps.h"
#include "json/value.h"

namespace frame_render {

enum class AnimationFormat { Gif, Png, WebP };

struct AnimationFacts {
  AnimationFormat format = AnimationFormat::Gif;
  std::size_t frames = 0;
  double period = 0;  // seconds of one pass through the frames
  int plays = 1;      // passes the file asks for; 0 for ever
};

// What a file's bytes say of its animation; none for a still picture (one frame), a damaged
// file or another format. GIF delays below 2 hundredths count as 10, as FFmpeg takes them; an
// APNG's period is the sum of its delays as the file writes them (a denominator of 0 meaning
// hundredths).
std::optional<AnimationFacts> scan_animation(std::string_view bytes);
// The same for a file, read from disk.
std::optional<AnimationFacts> animation_of(const std::string& path);

// The time within one pass that `seconds` into a clip shows: passes repeat while the file asks
// for more, after the last one its end is held. Never negative.
double animation_time(double seconds, const AnimationFacts& facts);

// The frame of an animated WebP file whose display interval holds `seconds` (within one pass).
json::Result<SharedBitmap> webp_animation_frame(const std::string& path, std::uint64_t fingerprint, double seconds);

}  // namespace frame_render
