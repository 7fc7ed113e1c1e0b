#pragma once
// Element pictures on their way to the GPU: file fingerprints, decoded images
// through a process-wide cache, texture upload and the table of what each texture shows.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compositor/compositor.h"
#include "frame-render/frame_renderer.h"
#include "gpu/context.h"
#include "json/value.h"

namespace frame_render {

struct RgbaBitmap {
  std::vector<std::uint8_t> pixels;  // width * height * 4, straight alpha, rows from the top
  std::uint32_t width = 0, height = 0;
};
using SharedBitmap = std::shared_ptr<const RgbaBitmap>;

bool file_exists(const std::string& path);
// SipHash-1-3 (zero keys) of the path, 0xFF, modification seconds (8 bytes), nanoseconds (4) and
// length (8); zeros when the metadata cannot be read.
std::uint64_t file_fingerprint(const std::string& path);

inline constexpr std::size_t kDecodedImageBudget = 268435456;
inline constexpr std::uint32_t kMaxImageSide = 16384;
// Bytes that all decodes in flight may hold together (the largest picture, a 16384 x 16384
// GIF, needs 3 GiB at its peak); a decode waits until its share is free.
inline constexpr std::size_t kDecodeMemoryBudget = std::size_t(3) << 30;
// "failed to load image {}: {}". Decoded once per fingerprint, then served from the cache.
json::Result<SharedBitmap> load_image_rgba(const std::string& path, std::uint64_t fingerprint);
// The decoder alone (format recognised from the content), no cache. Pictures come out as they are
// to be shown: a recorded orientation is applied, an SVG drawing is drawn at its own size.
json::Result<RgbaBitmap> decode_image_file(const std::string& path);

// SVG drawings are drawn at the size they are shown at: whether the file is one (by its
// content); for a file that is, its own size in pixels (none for any other picture; remembered
// per fingerprint); and the drawing at a size, cached per file and size as load_image_rgba
// caches ("failed to load image {}: {}").
bool is_svg_file(const std::string& path);
json::Result<std::optional<std::pair<std::uint32_t, std::uint32_t>>> svg_drawing_size(const std::string& path,
                                                                                        std::uint64_t fingerprint);
json::Result<SharedBitmap> load_svg_rgba(const std::string& path, std::uint64_t fingerprint, std::uint32_t width,
                                           std::uint32_t height);

// Creates a texture of the context's format, fills it and registers it under `key`; `opaque`
// when every alpha byte of `pixels` is 255.
void upload_texture(const gpu::GpuContext& gpu, compositor::Compositor& compositor, std::string_view key,
                    const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                    bool opaque = false);
std::optional<std::pair<std::uint32_t, std::uint32_t>> find_uploaded_texture(const compositor::Compositor& compositor,
                                                                             std::string_view key,
                                                                             std::uint64_t content_hash);
void remember_texture(const compositor::Compositor& compositor, std::string_view key, std::uint64_t content_hash,
                      std::uint32_t width, std::uint32_t height);

// The shared colour reader (base::parse_css_color) as fractions; a text it cannot read is opaque black,
// as the export's fallback colour, so that the preview and the export clear to one colour.
std::array<float, 4> parse_css_color(std::string_view text);

// Test views of the process-wide caches.
struct DecodedImageCacheState {
  std::vector<std::uint64_t> recency;  // least recently used first
  std::size_t total = 0;
};
DecodedImageCacheState decoded_image_cache_state();
// Stores a bitmap as a decode of `fingerprint` would (for tests of the byte budget).
void store_decoded_image_for_tests(std::uint64_t fingerprint, SharedBitmap bitmap);
void clear_decoded_image_cache_for_tests();
std::size_t texture_fingerprint_count();

}  // namespace frame_render
