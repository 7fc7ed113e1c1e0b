#include "video-decode/frame_buffer.h"

#include <mutex>
#include <utility>

namespace video_decode::frame_buffer_pool {
namespace {
// At most this many bytes wait for reuse (eight 1920 x 1080 frames).
constexpr std::size_t kMaxPooledBytes = 8 * 1920 * 1080 * 4;

struct Pool {
  std::mutex mutex;
  std::vector<std::pair<std::size_t, void*>> blocks;
  std::size_t bytes = 0;
};
Pool& pool() {
  static auto* p = new Pool();  // alive until the process ends
  return *p;
}
}  // namespace

void* take(std::size_t bytes) {
  Pool& p = pool();
  std::lock_guard<std::mutex> hold(p.mutex);
  for (std::size_t i = p.blocks.size(); i-- > 0;) {
    if (p.blocks[i].first == bytes) {
      void* block = p.blocks[i].second;
      p.blocks.erase(p.blocks.begin() + static_cast<std::ptrdiff_t>(i));
      p.bytes -= bytes;
      return block;
    }
  }
  return nullptr;
}

bool give(void* block, std::size_t bytes) {
  Pool& p = pool();
  std::lock_guard<std::mutex> hold(p.mutex);
  // Room for it, making room by dropping the oldest blocks of other sizes first.
  while (p.bytes + bytes > kMaxPooledBytes && !p.blocks.empty()) {
    ::operator delete(p.blocks.front().second);
    p.bytes -= p.blocks.front().first;
    p.blocks.erase(p.blocks.begin());
  }
  if (bytes > kMaxPooledBytes) return false;
  p.blocks.emplace_back(bytes, block);
  p.bytes += bytes;
  return true;
}

}  // namespace video_decode::frame_buffer_pool
