// File fingerprints, texture upload, the texture fingerprint table and the CSS
// colour reader.
#include "frame-render/element_bitmaps.h"

#include <sys/stat.h>

#include <map>

#include "base/css_color.h"
#include "base/guarded.h"
#include "frame-render/content_hash.h"

namespace frame_render {
namespace {

constexpr std::size_t kMaxFingerprints = 4096;

struct Fingerprint {
  std::uint64_t content_hash = 0;
  std::uint32_t width = 0, height = 0;
};
// Keyed by the compositor's process-wide unique id, never its address: compositors move, and a
// new one must never see a dropped one's entries.
using FingerprintTable = std::map<std::pair<std::uint64_t, std::string>, Fingerprint, std::less<>>;

// Never destroyed (as every process-wide table of frame rendering): a frame may still be in
// progress on another thread when the process ends.
base::Guarded<FingerprintTable>& fingerprint_table() {
  static auto* table = new base::Guarded<FingerprintTable>;
  return *table;
}

}  // namespace

bool file_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::uint64_t file_fingerprint(const std::string& path) {
  std::uint64_t seconds = 0, length = 0;
  std::uint32_t nanos = 0;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    length = static_cast<std::uint64_t>(st.st_size);
    if (st.st_mtim.tv_sec >= 0) {
      seconds = static_cast<std::uint64_t>(st.st_mtim.tv_sec);
      nanos = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
    }
  }
  SipHasher13 h;
  h.text(path);
  h.u64(seconds);
  h.u32(nanos);
  h.u64(length);
  return h.finish();
}

void upload_texture(const gpu::GpuContext& gpu, compositor::Compositor& compositor, std::string_view key,
                    const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, bool opaque) {
  auto texture = gpu.device->create_texture("desktop-image-texture", width, height,
                                            gpu::kCopySrc | gpu::kCopyDst | gpu::kTextureBinding |
                                                gpu::kRenderAttachment);
  gpu::upload_rgba(gpu, texture, pixels);  // swaps red and blue on "bgra8unorm"
  texture->opaque = opaque;
  compositor.insert_texture(std::string(key), std::move(texture));
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> find_uploaded_texture(const compositor::Compositor& compositor,
                                                                             std::string_view key,
                                                                             std::uint64_t content_hash) {
  if (!compositor.has_texture(key)) return std::nullopt;
  auto lock = fingerprint_table().lock();
  if (lock.poisoned()) return std::nullopt;
  auto it = lock->find(std::pair<std::uint64_t, std::string>(compositor.id(), std::string(key)));
  if (it == lock->end() || it->second.content_hash != content_hash) return std::nullopt;
  return std::pair{it->second.width, it->second.height};
}

void remember_texture(const compositor::Compositor& compositor, std::string_view key, std::uint64_t content_hash,
                      std::uint32_t width, std::uint32_t height) {
  auto lock = fingerprint_table().lock();
  if (lock.poisoned()) return;
  if (lock->size() >= kMaxFingerprints) lock->clear();
  (*lock)[{compositor.id(), std::string(key)}] = Fingerprint{content_hash, width, height};
}

std::size_t texture_fingerprint_count() {
  auto lock = fingerprint_table().lock();
  return lock.poisoned() ? 0 : lock->size();
}

std::array<float, 4> parse_css_color(std::string_view text) {
  const auto c = base::parse_css_color(text);
  if (!c) return {0, 0, 0, 1};
  return {c->r / 255.0f, c->g / 255.0f, c->b / 255.0f, c->a / 255.0f};
}

}  // namespace frame_render
