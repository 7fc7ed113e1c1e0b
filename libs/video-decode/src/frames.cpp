#include "video-decode/frames.h"

#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <unordered_map>

#include "base/guarded.h"
#include "json/write.h"
#include "video-decode/animation_times.h"
#include "video-decode/video_decoder.h"
#include "process/process.h"

namespace video_decode {
namespace {

using json::Error;

constexpr std::string_view kVideoMissing = "video file not found: ";

// The caches and the pool behind their own locks: an operation aborted by an exception leaves
// its structure poisoned, and every later caller passes it by.
using base::Guarded;

struct KeyHash {
  std::size_t operator()(const FrameCacheKey& k) const {
    std::size_t h = path_hash(k.path);
    for (std::uint64_t v : {k.mtime_secs, k.size, static_cast<std::uint64_t>(k.frame_index),
                            (std::uint64_t{k.width} << 32) | k.height})
      h ^= std::hash<std::uint64_t>{}(v) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
  }
};

struct FrameCache {
  std::unordered_map<FrameCacheKey, std::shared_ptr<const VideoFrame>, KeyHash> map;
  std::deque<FrameCacheKey> order;  // least recently used at the front
  std::size_t total_bytes = 0;
};

// One decoder of the pool. Its lock is held while a caller reads from it, so that the decoders
// of different layers decode and seek at the same time; the pool's own lock only finds, adds and
// evicts slots, and is never waited for while a slot is held the other way round (the pool
// takes a slot's lock only by trying).
struct PoolSlot {
  // Under the pool's lock.
  FileIdentity identity;
  std::uint32_t width = 0, height = 0;  // the decoded size asked for
  std::uint64_t last_used = 0;

  // Under the slot's own lock.
  std::mutex mutex;
  bool retired = false;  // out of the pool: a caller that waited for it looks again
  std::unique_ptr<VideoDecoder> decoder;
  std::uint64_t serial = 0;
  // The frame expected next, being decoded and converted on a thread of its own while the
  // caller composes the one it has: decoding overlaps the rest of the frame, decoder by
  // decoder. While it is pending the reader owns the decoder.
  std::future<void> ahead;
  std::int64_t ahead_frame = -1;

  PoolSlot(FileIdentity id, std::uint32_t w, std::uint32_t h, std::uint64_t used)
      : identity(std::move(id)), width(w), height(h), last_used(used) {}
  ~PoolSlot() { close(); }

  // Waits for the frame read ahead; told it is not on the way to `wanted`, it stops it early.
  void settle(std::optional<std::int64_t> wanted = std::nullopt) {
    if (!ahead.valid()) return;
    const std::int64_t given = decoder->last_given();
    if (!wanted || *wanted < given || *wanted > ahead_frame + kAheadReach) decoder->cancel();
    try {
      ahead.get();
    } catch (...) {
      decoder.reset();  // left half way by a failure: the next caller opens the file again
    }
    ahead = {};
  }
  void close() {
    settle();
    decoder.reset();
  }
  // Reads ahead by the step the caller last moved by: a player that drops frames to keep time
  // asks every second or third frame, and the frames between need no converting.
  void read_ahead(std::int64_t given, std::int64_t previous) {
    const std::int64_t step = previous >= 0 && given > previous ? std::min<std::int64_t>(given - previous, 3) : 1;
    VideoDecoder* d = decoder.get();
    ahead_frame = given + step;
    try {
      ahead = std::async(std::launch::async, [d, n = ahead_frame] { d->prepare(n); });
    } catch (const std::system_error&) {
      ahead = {};  // no thread: the next frame is decoded when it is asked for
    }
  }
  // A frame at most this far past the one read ahead is still worth waiting for it.
  static constexpr std::int64_t kAheadReach = 30;
};

struct DecoderPool {
  std::vector<std::shared_ptr<PoolSlot>> slots;
  std::uint64_t clock = 0;
};

using ProbeCache = std::vector<std::pair<FileIdentity, VideoInfo>>;
// Whether a file is an animation, and its frames' times (null: it is not one), per file version.
using AnimationCache = std::vector<std::pair<FileIdentity, std::shared_ptr<const AnimationTimes>>>;
constexpr std::size_t kAnimationCacheEntries = 256;

// Created on first use, alive until the process ends.
Guarded<FrameCache>& frame_cache() {
  static auto* g = new Guarded<FrameCache>();
  return *g;
}
// The frames of a road that asks each frame once, in order (an export): kept only as long as
// the layers of one frame, or of the frames rendered side by side, may share them, so that
// they neither hold a quarter of a gigabyte of pictures nobody asks for again nor push out what
// the monitor keeps.
Guarded<FrameCache>& brief_frame_cache() {
  static auto* g = new Guarded<FrameCache>();
  return *g;
}
Guarded<DecoderPool>& decoder_pool() {
  static auto* g = new Guarded<DecoderPool>();
  return *g;
}
Guarded<ProbeCache>& probe_cache() {
  static auto* g = new Guarded<ProbeCache>();
  return *g;
}
Guarded<AnimationCache>& animation_cache() {
  static auto* g = new Guarded<AnimationCache>();
  return *g;
}

std::shared_ptr<const AnimationTimes> animation_times_of(const FileIdentity& id) {
  auto& g = animation_cache();
  {
    auto hold = g.lock();
    if (!hold.poisoned())
      for (const auto& [k, v] : *hold)
        if (k == id) return v;
  }
  auto times = read_animation_times(id.path);  // outside the lock: it reads the whole file
  auto hold = g.lock();
  if (hold.poisoned()) return times;
  std::erase_if(*hold, [&](const auto& e) { return same_path(e.first.path, id.path); });
  if (hold->size() >= kAnimationCacheEntries) hold->erase(hold->begin());
  hold->emplace_back(id, times);
  return times;
}

// The frame index a time shows: an animation's own frame, else the frame of the nominal rate.
std::int64_t frame_index_for(double seconds, double fps, const AnimationTimes* times) {
  return times ? animation_frame_at(*times, seconds) : frame_index_at(seconds, fps);
}

FrameCacheKey key_of(const FileIdentity& id, std::int64_t frame_index, std::uint32_t w, std::uint32_t h) {
  return {id.path, id.mtime_secs, id.size, frame_index, w, h};
}

std::optional<std::size_t> frame_bytes_of(std::uint32_t w, std::uint32_t h) {
  std::uint64_t px = static_cast<std::uint64_t>(w) * h;
  if (px >= (std::uint64_t{1} << 62)) return std::nullopt;
  return static_cast<std::size_t>(px * 4);
}

// The caller's own copy, as one block copy.
VideoFrame copy_of(const VideoFrame& f) {
  VideoFrame out;
  out.width = f.width;
  out.height = f.height;
  out.opaque = f.opaque;
  out.rgba.resize(f.rgba.size());
  if (!f.rgba.empty()) std::memcpy(out.rgba.data(), f.rgba.data(), f.rgba.size());
  return out;
}

}  // namespace

std::vector<std::string> path_components(const std::string& p) {
  std::vector<std::string> out;
  std::size_t i = 0;
  if (!p.empty() && p[0] == '/') {
    out.emplace_back("/");
    i = 1;
  }
  while (i <= p.size()) {
    std::size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    std::string_view part(p.data() + i, j - i);
    if (!part.empty() && !(part == "." && !out.empty())) out.emplace_back(part);
    i = j + 1;
  }
  return out;
}

bool same_path(const std::string& a, const std::string& b) {
  if (a == b) return true;
  return path_components(a) == path_components(b);
}

std::size_t path_hash(const std::string& p) {
  std::size_t h = 0;
  for (const auto& c : path_components(p)) h = h * 1000003u ^ std::hash<std::string>{}(c);
  return h;
}

json::Result<FileIdentity> file_identity(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return Error{"cannot stat " + path + ": " + process::os_error_text(errno)};
  FileIdentity id;
  id.path = path;
  id.size = static_cast<std::uint64_t>(st.st_size);
  id.mtime_secs = st.st_mtim.tv_sec > 0 ? static_cast<std::uint64_t>(st.st_mtim.tv_sec) : 0;
  return id;
}

std::shared_ptr<const AnimationTimes> animation_times(const std::string& path) {
  auto id = file_identity(path);
  if (!id) return nullptr;
  return animation_times_of(*id);
}

json::Result<VideoInfo> open_video_source(const std::string& path) {
  if (auto problem = media_file_problem(path, kVideoMissing)) return Error{*problem};
  auto id = file_identity(path);
  if (!id) return Error{id.error()};
  auto& g = probe_cache();
  {
    auto hold = g.lock();
    if (!hold.poisoned()) {
      for (const auto& [k, v] : *hold)
        if (k == *id) return v;
    }
  }
  auto info = probe_media(path);
  if (!info) return info;
  {
    auto hold = g.lock();
    if (!hold.poisoned()) {
      std::erase_if(*hold, [&](const auto& e) { return same_path(e.first.path, path); });
      hold->emplace_back(*id, *info);
    }
  }
  return info;
}

double effective_fps(const VideoInfo& info) { return info.fps > 0 ? info.fps : DEFAULT_FPS; }

std::int64_t frame_index_at(double seconds, double fps) {
  double r = std::round(seconds * fps);
  if (std::isnan(r)) return 0;
  if (r >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

std::string seek_text(std::int64_t start_frame, double fps) {
  std::int64_t start = start_frame < 0 ? 0 : start_frame;
  return json::fixed_number(static_cast<double>(start) / fps, 6);
}

std::pair<std::uint32_t, std::uint32_t> fitted_frame_size(std::uint32_t source_width, std::uint32_t source_height,
                                                         FrameFit fit) {
  if (fit.width == 0 || fit.height == 0 || source_width == 0 || source_height == 0) return {source_width, source_height};
  if (source_width <= fit.width && source_height <= fit.height) return {source_width, source_height};
  const double k = std::min(static_cast<double>(fit.width) / source_width, static_cast<double>(fit.height) / source_height);
  auto side = [k](std::uint32_t v, std::uint32_t box) {
    return std::clamp<std::uint32_t>(static_cast<std::uint32_t>(std::lround(v * k)), 1, box);
  };
  return {side(source_width, fit.width), side(source_height, fit.height)};
}

std::string invalid_seek_text(double seconds) {
  std::string v = std::isfinite(seconds) ? json::plain_number(seconds) : json::f64_text(seconds);
  return "invalid seek time: " + v;
}

namespace {
bool dimensions_overflow(std::uint32_t w, std::uint32_t h) { return !frame_bytes_of(w, h); }
}  // namespace

void read_video_frames_at(const std::string& path, std::span<const double> seconds,
                          const std::function<void(std::size_t, json::Result<VideoFrame>)>& take) {
  auto fail_all = [&](const std::string& why) {
    for (std::size_t i = 0; i < seconds.size(); ++i) take(i, Error{why});
  };
  if (auto problem = media_file_problem(path, kVideoMissing)) return fail_all(*problem);
  auto info = open_video_source(path);
  if (!info) return fail_all(info.error());
  const double fps = effective_fps(*info);
  auto id = file_identity(path);
  if (!id) return fail_all(id.error());
  const auto times = animation_times_of(*id);
  // The wanted frames in decoding order, each with the times that show it.
  std::vector<std::pair<std::int64_t, std::size_t>> order;
  for (std::size_t i = 0; i < seconds.size(); ++i) {
    if (!std::isfinite(seconds[i]) || seconds[i] < 0) {
      take(i, Error{invalid_seek_text(seconds[i])});
      continue;
    }
    order.push_back({frame_index_for(seconds[i], fps, times.get()), i});
  }
  if (order.empty()) return;
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  if (dimensions_overflow(info->width, info->height)) {
    for (const auto& [f, i] : order) take(i, Error{"video dimensions overflow"});
    return;
  }
  auto decoder = VideoDecoder::open(path, *info, {}, times);
  if (!decoder) {
    for (const auto& [f, i] : order) take(i, Error{stream_ended_text(f, info->width, info->height, decoder.error())});
    return;
  }
  VideoDecoder& d = **decoder;
  // The next wanted frame is decoded on a thread of its own while `take` works on this one.
  std::future<void> ahead;
  auto settle = [&] {
    if (!ahead.valid()) return;
    try {
      ahead.get();
    } catch (...) {
      // Only the head start is lost: frame_at decodes the frame itself.
    }
    ahead = {};
  };
  try {
    for (std::size_t k = 0; k < order.size();) {
      const std::int64_t f = order[k].first;
      std::size_t end = k;
      while (end < order.size() && order[end].first == f) ++end;
      settle();
      json::Result<VideoFrame> frame = d.frame_at(f);
      if (end < order.size()) {
        try {
          ahead = std::async(std::launch::async, [&d, next = order[end].first] { d.prepare(next); });
        } catch (const std::system_error&) {
          ahead = {};
        }
      }
      for (; k + 1 < end; ++k) take(order[k].second, frame ? json::Result<VideoFrame>(copy_of(*frame)) : frame);
      take(order[k].second, std::move(frame));
      ++k;
    }
  } catch (...) {
    settle();  // the decoder outlives its reader
    throw;
  }
  settle();
}

namespace {
void store_in(Guarded<FrameCache>& g, std::size_t max_frames, const FrameCacheKey& key,
              std::shared_ptr<const VideoFrame> frame) {
  auto hold = g.lock();
  if (hold.poisoned()) return;
  if (frame->rgba.size() > FRAME_CACHE_MAX_BYTES) return;
  auto& c = *hold;
  std::size_t len = frame->rgba.size();
  auto it = c.map.find(key);
  if (it != c.map.end()) {
    c.total_bytes -= it->second->rgba.size();
    it->second = std::move(frame);
    for (auto q = c.order.begin(); q != c.order.end(); ++q) {
      if (*q == key) {
        c.order.erase(q);
        break;
      }
    }
  } else {
    c.map.emplace(key, std::move(frame));
  }
  c.order.push_back(key);
  c.total_bytes += len;
  while ((c.total_bytes > FRAME_CACHE_MAX_BYTES && !c.order.empty()) || c.order.size() > max_frames) {
    auto old = c.map.find(c.order.front());
    c.total_bytes -= old->second->rgba.size();
    c.map.erase(old);
    c.order.pop_front();
  }
}
}  // namespace

void store_cached_frame(const FrameCacheKey& key, std::shared_ptr<const VideoFrame> frame) {
  store_in(frame_cache(), FRAME_CACHE_MAX_FRAMES, key, std::move(frame));
}

namespace {
std::shared_ptr<const VideoFrame> cached_in(Guarded<FrameCache>& g, const FrameCacheKey& key) {
  auto hold = g.lock();
  if (hold.poisoned()) return nullptr;
  auto& c = *hold;
  auto it = c.map.find(key);
  if (it == c.map.end()) return nullptr;
  for (auto q = c.order.begin(); q != c.order.end(); ++q) {
    if (*q == key) {
      c.order.erase(q);
      break;
    }
  }
  c.order.push_back(key);
  return it->second;
}
std::shared_ptr<const VideoFrame> cached_frame(const FrameCacheKey& key) {
  if (auto kept = cached_in(frame_cache(), key)) return kept;
  return cached_in(brief_frame_cache(), key);
}

// The pool is unusable after an exception left a slot half changed.
struct PoisonOnThrow {
  int exceptions = std::uncaught_exceptions();
  ~PoisonOnThrow() {
    if (std::uncaught_exceptions() <= exceptions) return;
    auto& g = decoder_pool();
    g.lock().poison();
  }
};

// Takes a slot out of the pool; the caller holds its lock.
void retire_slot(PoolSlot& slot) {
  slot.retired = true;
  auto& g = decoder_pool();
  auto hold = g.lock();
  std::erase_if(hold->slots, [&](const auto& p) { return p.get() == &slot; });
}

// The slot of a file at a decoded size, added when there is none. A full pool evicts the slot
// used longest ago among those no caller holds; the evicted decoders close after the pool's lock
// is released.
json::Result<std::shared_ptr<PoolSlot>> pool_slot(const FileIdentity& id, std::uint32_t w, std::uint32_t h) {
  std::vector<std::shared_ptr<PoolSlot>> evicted;
  std::shared_ptr<PoolSlot> slot;
  {
    auto& g = decoder_pool();
    auto hold = g.lock();
    if (hold.poisoned()) return Error{"decoder pool lock poisoned"};
    auto& pool = *hold;
    const std::uint64_t stamp = ++pool.clock;
    for (auto& p : pool.slots)
      if (p->identity == id && p->width == w && p->height == h) slot = p;
    if (!slot) {
      while (pool.slots.size() >= POOL_CAPACITY) {
        std::shared_ptr<PoolSlot>* oldest = nullptr;
        for (auto& p : pool.slots) {
          if (oldest && p->last_used >= (*oldest)->last_used) continue;
          if (!p->mutex.try_lock()) continue;  // in use: not this one
          if (oldest) (*oldest)->mutex.unlock();
          oldest = &p;
        }
        if (!oldest) break;  // every decoder in use: the pool grows for a moment
        (*oldest)->retired = true;
        (*oldest)->mutex.unlock();
        evicted.push_back(std::move(*oldest));
        pool.slots.erase(pool.slots.begin() + (oldest - pool.slots.data()));
      }
      slot = pool.slots.emplace_back(std::make_shared<PoolSlot>(id, w, h, stamp));
    }
    slot->last_used = stamp;
  }
  for (auto& old : evicted) {
    std::lock_guard<std::mutex> hold(old->mutex);
    old->close();
  }
  return slot;
}

// The frame from the slot's decoder, opened on first use; the frame after it is then read
// ahead. The caller holds the slot's lock.
std::uint64_t next_serial() {
  static std::atomic<std::uint64_t> serial{0};
  return ++serial;
}

std::mutex g_open_hook_mutex;
std::function<void(const std::string&)> g_open_hook;

json::Result<VideoFrame> decode_in_slot(PoolSlot& e, const std::string& path, const VideoInfo& info,
                                          const std::shared_ptr<const AnimationTimes>& times,
                                          std::int64_t frame_index, FrameFit size, int threads) {
  if (!e.decoder) {
    std::function<void(const std::string&)> hook;
    {
      std::lock_guard<std::mutex> hold(g_open_hook_mutex);
      hook = g_open_hook;
    }
    if (hook) hook(path);
    auto opened = VideoDecoder::open(path, info, size, times, threads);
    if (!opened) {
      retire_slot(e);
      return Error{stream_ended_text(frame_index, size.width, size.height, opened.error())};
    }
    e.decoder = std::move(*opened);
    e.serial = next_serial();
  }
  e.settle(frame_index);
  if (!e.decoder) return decode_in_slot(e, path, info, times, frame_index, size, threads);  // the read ahead failed
  const std::int64_t previous = e.decoder->last_given();
  auto frame = e.decoder->frame_at(frame_index);
  if (frame) e.read_ahead(frame_index, previous);
  return frame;
}
}  // namespace

json::Result<VideoFrame> read_video_frame_at(const std::string& path, double seconds, FrameFit fit) {
  auto shared = shared_video_frame_at(path, seconds, fit);
  if (!shared) return Error{shared.error()};
  return copy_of(**shared);
}

json::Result<std::shared_ptr<const VideoFrame>> shared_video_frame_at(const std::string& path, double seconds,
                                                                        FrameFit fit, FrameKeeping keeping) {
  if (auto problem = media_file_problem(path, kVideoMissing)) return Error{*problem};
  if (!std::isfinite(seconds) || seconds < 0) return Error{invalid_seek_text(seconds)};
  auto id = file_identity(path);
  if (!id) return Error{id.error()};
  auto info = open_video_source(path);
  if (!info) return Error{info.error()};
  double fps = effective_fps(*info);
  const auto times = animation_times_of(*id);
  std::int64_t frame_index = frame_index_for(seconds, fps, times.get());
  const auto [fw, fh] = fitted_frame_size(info->width, info->height, fit);
  FrameCacheKey key = key_of(*id, frame_index, fw, fh);

  if (auto hit = cached_frame(key)) return hit;

  if (dimensions_overflow(fw, fh)) return Error{"video dimensions overflow"};
  const FrameFit size{fw, fh};
  for (;;) {
    auto slot = pool_slot(*id, fw, fh);
    if (!slot) return Error{slot.error()};
    PoolSlot& e = **slot;
    std::unique_lock<std::mutex> hold(e.mutex);
    if (e.retired) continue;  // evicted while this caller waited for it
    // Another layer showing the same frame may have decoded it while this one waited.
    if (auto hit = cached_frame(key)) return hit;
    PoisonOnThrow poison;
    // A road that asks for every frame once decodes its layers' files side by side (and its
    // frames in lanes): a file's own frame threads would only add pictures in flight, one a
    // thread, to a decoder it opens.
    auto got = decode_in_slot(e, path, *info, times, frame_index, size, keeping == FrameKeeping::Brief ? 1 : 0);
    if (!got) return Error{got.error()};
    // Cached before the slot is let go: a layer waiting for the same frame must find it there,
    // or it would take the decoder back from the frame now being read ahead.
    auto shared = std::make_shared<const VideoFrame>(std::move(*got));
    if (keeping == FrameKeeping::Brief) store_in(brief_frame_cache(), FRAME_CACHE_BRIEF_FRAMES, key, shared);
    else store_cached_frame(key, shared);
    return shared;
  }
}

std::vector<PoolEntryInfo> decoder_pool_entries() {
  std::vector<std::pair<std::shared_ptr<PoolSlot>, std::uint64_t>> slots;
  {
    auto& g = decoder_pool();
    auto hold = g.lock();
    for (auto& p : hold->slots) slots.emplace_back(p, p->last_used);
  }
  std::vector<PoolEntryInfo> out;
  for (auto& [p, used] : slots) {
    std::lock_guard<std::mutex> hold(p->mutex);
    // The frame being read ahead is waited for first: its reader moves the decoder on.
    if (p->ahead.valid()) p->settle(p->ahead_frame);
    if (p->retired || !p->decoder) continue;
    out.push_back({p->identity, p->decoder->last_given() + 1, p->serial, p->decoder->seeks(), used});
  }
  return out;
}

std::size_t frame_cache_size() {
  auto& g = frame_cache();
  auto hold = g.lock();
  return hold->order.size();
}

bool frame_cache_holds(const FrameCacheKey& key) {
  auto& g = frame_cache();
  auto hold = g.lock();
  return hold->map.count(key) > 0;
}

void reset_media_caches() {
  frame_cache().lock().restore(FrameCache{});
  brief_frame_cache().lock().restore(FrameCache{});
  std::vector<std::shared_ptr<PoolSlot>> slots;
  {
    auto& g = decoder_pool();
    auto hold = g.lock();
    slots.swap(hold->slots);
    hold.restore(DecoderPool{});
  }
  for (auto& p : slots) {  // closed outside the pool's lock: a caller may still hold one
    std::lock_guard<std::mutex> hold(p->mutex);
    p->retired = true;
    p->close();
  }
  slots.clear();
  {
    auto& g = probe_cache();
    g.lock().restore({});
  }
  {
    auto& g = animation_cache();
    g.lock().restore({});
  }
}

void set_decoder_open_hook_for_test(std::function<void(const std::string&)> hook) {
  std::lock_guard<std::mutex> hold(g_open_hook_mutex);
  g_open_hook = std::move(hook);
}

void mark_unusable_for_test(MediaStructure s) {
  auto mark = [](auto& g) {
    g.lock().poison();
  };
  switch (s) {
    case MediaStructure::DecoderPool:
      mark(decoder_pool());
      break;
    case MediaStructure::FrameCache:
      mark(frame_cache());
      mark(brief_frame_cache());
      break;
    case MediaStructure::ProbeCache:
      mark(probe_cache());
      break;
  }
}

}  // namespace video_decode
