#pragma once
// Storage of frame pixels. A frame of a large video is megabytes that are written once, read a
// few times and dropped, at the video's frame rate: taking fresh memory from the system for each
// costs more than the pipe read that fills it (every page faulted in and cleared). Large blocks
// therefore go back to a small free list when dropped and serve the next frame of that size,
// and bytes are not cleared before the pipe read overwrites them all.

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace video_decode {

namespace frame_buffer_pool {
// A block of exactly `bytes` from the free list, or none.
void* take(std::size_t bytes);
// Keeps the block for reuse while the list is under its bound; false when the caller frees it.
bool give(void* p, std::size_t bytes);
// Blocks at least this large are recycled.
inline constexpr std::size_t kMinBytes = 256 * 1024;
}  // namespace frame_buffer_pool

template <class T>
struct FrameBufferAllocator {
  using value_type = T;
  FrameBufferAllocator() = default;
  template <class U>
  FrameBufferAllocator(const FrameBufferAllocator<U>&) {}

  T* allocate(std::size_t n) {
    std::size_t bytes = n * sizeof(T);
    if (bytes >= frame_buffer_pool::kMinBytes) {
      if (void* p = frame_buffer_pool::take(bytes)) return static_cast<T*>(p);
    }
    return static_cast<T*>(::operator new(bytes));
  }
  void deallocate(T* p, std::size_t n) {
    std::size_t bytes = n * sizeof(T);
    if (bytes >= frame_buffer_pool::kMinBytes && frame_buffer_pool::give(p, bytes)) return;
    ::operator delete(p);
  }
  // Elements are default-initialised: resize() leaves the bytes as they are.
  template <class U>
  void construct(U* p) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  friend bool operator==(const FrameBufferAllocator&, const FrameBufferAllocator&) { return true; }
};

using FrameBytes = std::vector<std::uint8_t, FrameBufferAllocator<std::uint8_t>>;

}  // namespace video_decode
