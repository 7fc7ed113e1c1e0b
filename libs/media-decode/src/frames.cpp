#include "media-decode/frames.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "jsonio/write.h"
#include "media-decode/tool_location.h"

namespace media_decode {
namespace {

using jsonio::Error;

// A structure behind its own lock that an aborted operation marks unusable.
template <class T>
struct Guarded {
  std::mutex mutex;
  bool unusable = false;
  T value;
};

// Marks the structure unusable when the scope is left by an exception.
class AbortMark {
 public:
  explicit AbortMark(bool& flag) : flag_(flag), exceptions_(std::uncaught_exceptions()) {}
  ~AbortMark() {
    if (std::uncaught_exceptions() > exceptions_) flag_ = true;
  }

 private:
  bool& flag_;
  int exceptions_;
};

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

// One stream of the pool. Its lock is held while a caller reads from the stream, so that the
// streams of different layers decode, seek and restart at the same time; the pool's own lock
// only finds, adds and evicts slots, and is never waited for while a slot is held the other way
// round (the pool takes a slot's lock only by trying).
struct PoolSlot {
  // Under the pool's lock.
  FileIdentity identity;
  std::uint32_t width = 0, height = 0;  // the decoded size asked for
  std::uint64_t last_used = 0;

  // Under the slot's own lock.
  std::mutex mutex;
  bool retired = false;  // out of the pool: a caller that waited for it looks again
  std::unique_ptr<FrameStream> stream;
  // The stream's next frame, being read on a thread of its own while the caller composes the one
  // it has: decoding and converting overlap the rest of the frame, stream by stream. While it is
  // pending the reader owns the stream.
  std::future<jsonio::Result<VideoFrame>> ahead;
  std::int64_t ahead_frame = -1;  // the frame being read ahead

  PoolSlot(FileIdentity id, std::uint32_t w, std::uint32_t h, std::uint64_t used)
      : identity(std::move(id)), width(w), height(h), last_used(used) {}
  ~PoolSlot() { close(); }

  // A pending read ends once ffmpeg is gone; the stream is then of no further use.
  void stop_reading() {
    if (!ahead.valid()) return;
    if (stream) stream->child.kill(SIGKILL);
    ahead.wait();
    ahead = {};
  }
  void close() {
    stop_reading();
    if (stream) close_frame_stream(*stream);
    stream.reset();
  }
  // The frame read ahead, once it is there; nothing when none was started.
  std::optional<jsonio::Result<VideoFrame>> land() {
    if (!ahead.valid()) return std::nullopt;
    return ahead.get();
  }
  void read_ahead() {
    FrameStream* s = stream.get();
    ahead_frame = s->next_frame;
    ahead = std::async(std::launch::async, [s] { return read_next_frame(*s); });
  }
  // Whether the frame being read ahead is on the way to `frame_index`: the frame itself or one a
  // short skip before it. Anything else starts the stream again without waiting for it.
  bool ahead_leads_to(std::int64_t frame_index) const {
    return frame_index >= ahead_frame && static_cast<double>(frame_index - ahead_frame) <= std::ceil(stream->fps);
  }
};

struct DecoderPool {
  std::vector<std::shared_ptr<PoolSlot>> slots;
  std::uint64_t clock = 0;
};

using ProbeCache = std::vector<std::pair<FileIdentity, VideoInfo>>;

// Created on first use, alive until the process ends.
Guarded<FrameCache>& frame_cache() {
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

FrameCacheKey key_of(const FileIdentity& id, std::int64_t frame_index, std::uint32_t w, std::uint32_t h) {
  return {id.path, id.mtime_secs, id.size, frame_index, w, h};
}

std::optional<std::size_t> frame_bytes_of(std::uint32_t w, std::uint32_t h) {
  std::uint64_t px = static_cast<std::uint64_t>(w) * h;
  if (px >= (std::uint64_t{1} << 62)) return std::nullopt;
  return static_cast<std::size_t>(px * 4);
}

// Fills buf completely from the pipe: none, or the reason it could not.
std::optional<std::string> fill(int fd, std::uint8_t* buf, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(fd, buf + got, n - got);
    if (r > 0) {
      got += static_cast<std::size_t>(r);
      continue;
    }
    if (r == 0) return std::string("failed to fill whole buffer");
    if (errno == EINTR) continue;
    return process::os_error_text(errno);
  }
  return std::nullopt;
}

std::string ended_text(const FrameStream& s, const std::string& why) {
  return "ffmpeg stream ended at frame " + std::to_string(s.next_frame) + " (" + std::to_string(s.width) +
         "x" + std::to_string(s.height) + "): " + why;
}

// The caller's own copy, as one block copy.
VideoFrame copy_of(const VideoFrame& f) {
  VideoFrame out;
  out.width = f.width;
  out.height = f.height;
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

jsonio::Result<FileIdentity> file_identity(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return Error{"cannot stat " + path + ": " + process::os_error_text(errno)};
  FileIdentity id;
  id.path = path;
  id.size = static_cast<std::uint64_t>(st.st_size);
  id.mtime_secs = st.st_mtim.tv_sec > 0 ? static_cast<std::uint64_t>(st.st_mtim.tv_sec) : 0;
  return id;
}

jsonio::Result<VideoInfo> open_video_source(const std::string& path) {
  if (!is_regular_file(path)) return Error{"video file not found: " + path};
  auto id = file_identity(path);
  if (!id) return Error{id.error()};
  auto& g = probe_cache();
  {
    std::lock_guard<std::mutex> hold(g.mutex);
    if (!g.unusable) {
      AbortMark mark(g.unusable);
      for (const auto& [k, v] : g.value)
        if (k == *id) return v;
    }
  }
  auto info = probe_media(path);
  if (!info) return info;
  {
    std::lock_guard<std::mutex> hold(g.mutex);
    if (!g.unusable) {
      AbortMark mark(g.unusable);
      std::erase_if(g.value, [&](const auto& e) { return same_path(e.first.path, path); });
      g.value.emplace_back(*id, *info);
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
  return jsonio::fixed_number(static_cast<double>(start) / fps, 6);
}

std::vector<std::string> frame_stream_args(const std::string& path, const std::string& seek) {
  return frame_stream_args(path, seek, 0, 0, false);
}

std::vector<std::string> frame_stream_args(const std::string& path, const std::string& seek, std::uint32_t width,
                                           std::uint32_t height, bool scaled) {
  std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-ss", seek, "-i", path};
  if (scaled) {
    // Area averaging, every source pixel counting as in the full frame scaled down; the chroma
    // interpolated at full size first, or colour edges smear (about 24 dB against the full frame
    // scaled down instead of 43).
    args.insert(args.end(), {"-vf", "scale=" + std::to_string(width) + ":" + std::to_string(height) +
                                        ":flags=area+accurate_rnd+full_chroma_int"});
  }
  args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"});
  return args;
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
  std::string v = std::isfinite(seconds) ? jsonio::plain_number(seconds) : jsonio::f64_text(seconds);
  return "invalid seek time: " + v;
}

namespace {
jsonio::Result<std::unique_ptr<FrameStream>> spawn_stream(std::vector<std::string> args, const VideoInfo& info,
                                                          std::int64_t start, std::uint32_t width = 0,
                                                          std::uint32_t height = 0) {
  double fps = effective_fps(info);
  process::SpawnOptions o;
  o.program = resolve_tool_path("FFMPEG_PATH", "ffmpeg");
  o.args = std::move(args);
  o.in = process::Stdio::Null;
  o.out = process::Stdio::Pipe;
  o.err = process::Stdio::Null;
  o.die_with_parent = true;  // a killed program leaves no decoder running
  int err = 0;
  auto child = process::Child::spawn(o, err);
  if (!child) return Error{"failed to spawn ffmpeg: " + process::os_error_text(err)};
  if (child->stdout_fd() < 0) return Error{"ffmpeg stdout unavailable"};
  // A larger pipe lets ffmpeg decode ahead while the caller copies and caches a frame; the
  // default size is kept when the system refuses.
  ::fcntl(child->stdout_fd(), F_SETPIPE_SZ, 1 << 20);
  if (width == 0 && height == 0) width = info.width, height = info.height;
  auto s = std::make_unique<FrameStream>(FrameStream{fps, start, width, height, std::move(*child)});
  return s;
}
}  // namespace

jsonio::Result<std::unique_ptr<FrameStream>> spawn_frame_stream(const std::string& path, const VideoInfo& info,
                                                                std::int64_t start_frame, FrameFit fit) {
  std::int64_t start = start_frame < 0 ? 0 : start_frame;
  const auto [w, h] = fitted_frame_size(info.width, info.height, fit);
  const bool scaled = w != info.width || h != info.height;
  return spawn_stream(frame_stream_args(path, seek_text(start, effective_fps(info)), w, h, scaled), info, start, w, h);
}

namespace {
// "eq(n,a)+eq(n,b)+…" for frames [from, to). ffmpeg's expression parser takes about a hundred
// terms in one sum, so longer lists become sums of parenthesised sums of at most 50.
void append_frame_sum(std::string& out, const std::vector<std::int64_t>& frames, std::size_t from, std::size_t to,
                      std::int64_t first_frame) {
  constexpr std::size_t kTerms = 50;
  if (to - from <= kTerms) {
    for (std::size_t i = from; i < to; ++i)
      out += (i > from ? "+eq(n\\," : "eq(n\\,") + std::to_string(frames[i] - first_frame) + ")";
    return;
  }
  std::size_t chunk = kTerms;
  while ((to - from + chunk - 1) / chunk > kTerms) chunk *= kTerms;
  for (std::size_t at = from; at < to; at += chunk) {
    out += at > from ? "+(" : "(";
    append_frame_sum(out, frames, at, std::min(to, at + chunk), first_frame);
    out += ")";
  }
}
}  // namespace

std::vector<std::string> sampling_stream_args(const std::string& path, std::int64_t first_frame,
                                              const std::vector<std::int64_t>& frames, double fps) {
  std::string pick = "select='";
  append_frame_sum(pick, frames, 0, frames.size(), first_frame);
  pick += "'";
  return {"-hide_banner", "-loglevel", "error", "-ss", seek_text(first_frame, fps), "-i", path, "-an", "-sn",
          "-vf", pick, "-fps_mode", "passthrough", "-frames:v", std::to_string(frames.size()),
          "-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"};
}

void read_video_frames_at(const std::string& path, std::span<const double> seconds,
                          const std::function<void(std::size_t, jsonio::Result<VideoFrame>)>& take) {
  auto fail_all = [&](const std::string& why) {
    for (std::size_t i = 0; i < seconds.size(); ++i) take(i, Error{why});
  };
  if (!is_regular_file(path)) return fail_all("video file not found: " + path);
  auto info = open_video_source(path);
  if (!info) return fail_all(info.error());
  const double fps = effective_fps(*info);
  // The wanted frames in decoding order, each with the times that show it.
  std::vector<std::pair<std::int64_t, std::size_t>> order;
  for (std::size_t i = 0; i < seconds.size(); ++i) {
    if (!std::isfinite(seconds[i]) || seconds[i] < 0) {
      take(i, Error{invalid_seek_text(seconds[i])});
      continue;
    }
    order.push_back({frame_index_at(seconds[i], fps), i});
  }
  if (order.empty()) return;
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::int64_t> frames;
  for (const auto& [f, i] : order)
    if (frames.empty() || frames.back() != f) frames.push_back(f);
  auto stream = spawn_stream(sampling_stream_args(path, frames.front(), frames, fps), *info, frames.front());
  if (!stream) {
    for (const auto& [f, i] : order) take(i, Error{stream.error()});
    return;
  }
  FrameStream& s = **stream;
  // A reader drains the pipe a few frames ahead while `take` works on the last one: a frame is
  // larger than the pipe, so without it ffmpeg would stop decoding whenever the caller is busy.
  constexpr std::size_t kAhead = 3;
  std::mutex m;
  std::condition_variable changed;
  std::deque<jsonio::Result<VideoFrame>> ready;
  bool stop = false;
  std::thread reader([&] {
    std::optional<std::string> ended;
    for (std::int64_t f : frames) {
      s.next_frame = f;
      jsonio::Result<VideoFrame> frame = ended ? jsonio::Result<VideoFrame>(Error{*ended}) : read_next_frame(s);
      if (!frame && !ended) ended = frame.error();
      std::unique_lock<std::mutex> hold(m);
      changed.wait(hold, [&] { return stop || ready.size() < kAhead; });
      if (stop) return;
      ready.push_back(std::move(frame));
      changed.notify_all();
    }
  });
  auto next = [&] {
    std::unique_lock<std::mutex> hold(m);
    changed.wait(hold, [&] { return !ready.empty(); });
    jsonio::Result<VideoFrame> frame = std::move(ready.front());
    ready.pop_front();
    changed.notify_all();
    return frame;
  };
  try {
    for (std::size_t k = 0; k < order.size();) {
      const std::int64_t f = order[k].first;
      std::size_t end = k;
      while (end < order.size() && order[end].first == f) ++end;
      jsonio::Result<VideoFrame> frame = next();
      for (; k + 1 < end; ++k) take(order[k].second, frame ? jsonio::Result<VideoFrame>(copy_of(*frame)) : frame);
      take(order[k].second, std::move(frame));
      ++k;
    }
  } catch (...) {
    // The reader may be blocked on the pipe: killing ffmpeg ends its read.
    {
      std::lock_guard<std::mutex> hold(m);
      stop = true;
    }
    changed.notify_all();
    s.child.kill(SIGKILL);  // its pipe then ends; the reader stops before anything is closed
    reader.join();
    close_frame_stream(s);
    throw;
  }
  reader.join();
  // Whatever the file holds after the last wanted frame is not decoded.
  close_frame_stream(s);
}

jsonio::Result<VideoFrame> read_next_frame(FrameStream& s) {
  auto bytes = frame_bytes_of(s.width, s.height);
  if (!bytes) return Error{"video dimensions overflow"};
  VideoFrame f;
  f.width = s.width;
  f.height = s.height;
  f.rgba.resize(*bytes);
  if (*bytes > 0) {
    if (auto why = fill(s.child.stdout_fd(), f.rgba.data(), *bytes)) return Error{ended_text(s, *why)};
  }
  ++s.next_frame;
  return f;
}

std::optional<std::string> skip_frames(FrameStream& s, std::int64_t count) {
  auto bytes = frame_bytes_of(s.width, s.height);
  if (!bytes) return std::string("video dimensions overflow");
  if (*bytes == 0) {
    if (count > 0) s.next_frame += count;
    return std::nullopt;
  }
  if (count <= 0) return std::nullopt;
  FrameBytes scratch(*bytes);
  for (std::int64_t i = 0; i < count; ++i) {
    if (auto why = fill(s.child.stdout_fd(), scratch.data(), *bytes)) return ended_text(s, *why);
    ++s.next_frame;
  }
  return std::nullopt;
}

void close_frame_stream(FrameStream& s) { s.child.terminate(); }

void store_cached_frame(const FrameCacheKey& key, std::shared_ptr<const VideoFrame> frame) {
  auto& g = frame_cache();
  std::lock_guard<std::mutex> hold(g.mutex);
  if (g.unusable) return;
  AbortMark mark(g.unusable);
  if (frame->rgba.size() > FRAME_CACHE_MAX_BYTES) return;
  auto& c = g.value;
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
  while ((c.total_bytes > FRAME_CACHE_MAX_BYTES && !c.order.empty()) || c.order.size() > FRAME_CACHE_MAX_FRAMES) {
    auto old = c.map.find(c.order.front());
    c.total_bytes -= old->second->rgba.size();
    c.map.erase(old);
    c.order.pop_front();
  }
}

namespace {
// A time at the very end of the media (where the next clip is cut in) shows the last frame,
// which a stream started there does not deliver. Containers give the duration up to the end of
// the last frame or only up to its start, so one frame past the duration counts as the end.
bool at_media_end(const VideoInfo& info, std::int64_t frame_index) {
  return frame_index > 0 && info.duration > 0 &&
         frame_index <= frame_index_at(info.duration, effective_fps(info)) + 1;
}

// The last frame the file holds before frame_index: a stream started up to a second earlier,
// read to its end.
jsonio::Result<VideoFrame> read_last_frame_before(const std::string& path, const VideoInfo& info,
                                                  std::int64_t frame_index, FrameFit size) {
  const auto back = static_cast<std::int64_t>(std::ceil(effective_fps(info)));
  auto stream = spawn_frame_stream(path, info, std::max<std::int64_t>(0, frame_index - back), size);
  if (!stream) return Error{stream.error()};
  jsonio::Result<VideoFrame> last = Error{""};
  for (std::int64_t i = (*stream)->next_frame; i < frame_index; ++i) {
    auto f = read_next_frame(**stream);
    if (!f) break;
    last = std::move(f);
  }
  close_frame_stream(**stream);
  return last;
}
}  // namespace

namespace {
std::shared_ptr<const VideoFrame> cached_frame(const FrameCacheKey& key) {
  auto& g = frame_cache();
  std::lock_guard<std::mutex> hold(g.mutex);
  if (g.unusable) return nullptr;
  AbortMark mark(g.unusable);
  auto& c = g.value;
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

// The pool is unusable after an exception left a slot half changed.
struct PoisonOnThrow {
  int exceptions = std::uncaught_exceptions();
  ~PoisonOnThrow() {
    if (std::uncaught_exceptions() <= exceptions) return;
    auto& g = decoder_pool();
    std::lock_guard<std::mutex> hold(g.mutex);
    g.unusable = true;
  }
};

// Takes a slot out of the pool; the caller holds its lock.
void retire_slot(PoolSlot& slot) {
  slot.retired = true;
  auto& g = decoder_pool();
  std::lock_guard<std::mutex> hold(g.mutex);
  std::erase_if(g.value.slots, [&](const auto& p) { return p.get() == &slot; });
}

// The slot of a file at a decoded size, added when there is none. A full pool evicts the slot
// used longest ago among those no caller holds; the evicted streams close after the pool's lock
// is released.
jsonio::Result<std::shared_ptr<PoolSlot>> pool_slot(const FileIdentity& id, std::uint32_t w, std::uint32_t h) {
  std::vector<std::shared_ptr<PoolSlot>> evicted;
  std::shared_ptr<PoolSlot> slot;
  {
    auto& g = decoder_pool();
    std::lock_guard<std::mutex> hold(g.mutex);
    if (g.unusable) return Error{"decoder pool lock poisoned"};
    AbortMark mark(g.unusable);
    auto& pool = g.value;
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
        if (!oldest) break;  // every stream in use: the pool grows for a moment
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

// The frame from the slot's stream, which is started again where the frame is not a short skip
// ahead; the next frame is then read ahead. The caller holds the slot's lock.
jsonio::Result<VideoFrame> decode_in_slot(PoolSlot& e, const std::string& path, const VideoInfo& info,
                                          std::int64_t frame_index, FrameFit size) {
  jsonio::Result<VideoFrame> frame = Error{""};
  if (!e.stream) {
    auto fresh = spawn_frame_stream(path, info, frame_index, size);
    if (!fresh) {
      retire_slot(e);
      return Error{fresh.error()};
    }
    frame = read_next_frame(**fresh);
    if (!frame) {
      close_frame_stream(**fresh);
      retire_slot(e);
      if (!at_media_end(info, frame_index)) return Error{frame.error()};
      auto last = read_last_frame_before(path, info, frame_index, size);
      if (!last) return Error{frame.error()};
      return last;
    }
    e.stream = std::move(*fresh);
    e.read_ahead();
    return frame;
  }

  bool broken = false, have = false, restart = false;
  if (e.ahead.valid() && !e.ahead_leads_to(frame_index)) {
    // A seek elsewhere: the frame on its way is not wanted, and nothing waits for it.
    restart = true;
  } else if (auto ahead = e.land()) {
    if (!*ahead) {
      broken = true;
    } else if (e.ahead_frame == frame_index) {
      frame = std::move(*ahead);
      have = true;
    }
  } else {
    const std::int64_t gap = frame_index - e.stream->next_frame;
    restart = gap < 0 || static_cast<double>(gap) > std::ceil(e.stream->fps);
  }
  if (restart) {
    // The new decoder starts before the old one is stopped: its start-up overlaps the reaping.
    auto fresh = spawn_frame_stream(path, info, frame_index, size);
    if (!fresh) return Error{fresh.error()};
    e.close();
    e.stream = std::move(*fresh);
  }
  FrameStream* s = e.stream.get();
  std::optional<std::string> skipped;
  if (broken) {
    skipped = "the frame read ahead failed";  // the stream is started again once
  } else if (!have) {
    skipped = skip_frames(*s, frame_index - s->next_frame);
    if (!skipped) frame = read_next_frame(*s);
  }
  if (skipped || !frame) {
    auto fresh = spawn_frame_stream(path, info, frame_index, size);
    if (!fresh) return Error{fresh.error()};
    e.close();
    e.stream = std::move(*fresh);
    frame = read_next_frame(*e.stream);
    if (!frame) {
      e.close();
      retire_slot(e);
      if (!at_media_end(info, frame_index)) return Error{frame.error()};
      auto last = read_last_frame_before(path, info, frame_index, size);
      if (!last) return Error{frame.error()};
      return last;
    }
  }
  e.read_ahead();
  return frame;
}
}  // namespace

jsonio::Result<VideoFrame> read_video_frame_at(const std::string& path, double seconds, FrameFit fit) {
  auto shared = shared_video_frame_at(path, seconds, fit);
  if (!shared) return Error{shared.error()};
  return copy_of(**shared);
}

jsonio::Result<std::shared_ptr<const VideoFrame>> shared_video_frame_at(const std::string& path, double seconds,
                                                                        FrameFit fit) {
  if (!is_regular_file(path)) return Error{"video file not found: " + path};
  if (!std::isfinite(seconds) || seconds < 0) return Error{invalid_seek_text(seconds)};
  auto id = file_identity(path);
  if (!id) return Error{id.error()};
  auto info = open_video_source(path);
  if (!info) return Error{info.error()};
  double fps = effective_fps(*info);
  std::int64_t frame_index = frame_index_at(seconds, fps);
  const auto [fw, fh] = fitted_frame_size(info->width, info->height, fit);
  FrameCacheKey key = key_of(*id, frame_index, fw, fh);

  if (auto hit = cached_frame(key)) return hit;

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
    auto got = decode_in_slot(e, path, *info, frame_index, size);
    if (!got) return Error{got.error()};
    // Cached before the slot is let go: a layer waiting for the same frame must find it there,
    // or it would take the stream back from the frame now being read ahead.
    auto shared = std::make_shared<const VideoFrame>(std::move(*got));
    store_cached_frame(key, shared);
    return shared;
  }
}

std::vector<PoolEntryInfo> decoder_pool_entries() {
  std::vector<std::pair<std::shared_ptr<PoolSlot>, std::uint64_t>> slots;
  {
    auto& g = decoder_pool();
    std::lock_guard<std::mutex> hold(g.mutex);
    for (auto& p : g.value.slots) slots.emplace_back(p, p->last_used);
  }
  std::vector<PoolEntryInfo> out;
  for (auto& [p, used] : slots) {
    std::lock_guard<std::mutex> hold(p->mutex);
    if (p->retired || !p->stream) continue;
    // A frame read ahead is still the stream's next one for its callers.
    // The frame being read ahead is waited for first: its reader moves the stream on.
    std::int64_t next = 0;
    if (p->ahead.valid()) {
      p->ahead.wait();
      next = p->ahead_frame;
    } else {
      next = p->stream->next_frame;
    }
    out.push_back({p->identity, next, p->stream->child.pid(), used});
  }
  return out;
}

std::size_t frame_cache_size() {
  auto& g = frame_cache();
  std::lock_guard<std::mutex> hold(g.mutex);
  return g.value.order.size();
}

bool frame_cache_holds(const FrameCacheKey& key) {
  auto& g = frame_cache();
  std::lock_guard<std::mutex> hold(g.mutex);
  return g.value.map.count(key) > 0;
}

void reset_media_caches() {
  {
    auto& g = frame_cache();
    std::lock_guard<std::mutex> hold(g.mutex);
    g.value = FrameCache{};
    g.unusable = false;
  }
  std::vector<std::shared_ptr<PoolSlot>> slots;
  {
    auto& g = decoder_pool();
    std::lock_guard<std::mutex> hold(g.mutex);
    slots.swap(g.value.slots);
    g.value = DecoderPool{};
    g.unusable = false;
  }
  for (auto& p : slots) {  // closed outside the pool's lock: a caller may still hold one
    std::lock_guard<std::mutex> hold(p->mutex);
    p->retired = true;
    p->close();
  }
  slots.clear();
  {
    auto& g = probe_cache();
    std::lock_guard<std::mutex> hold(g.mutex);
    g.value.clear();
    g.unusable = false;
  }
}

void mark_unusable_for_test(MediaStructure s) {
  auto mark = [](auto& g) {
    std::lock_guard<std::mutex> hold(g.mutex);
    g.unusable = true;
  };
  switch (s) {
    case MediaStructure::DecoderPool:
      mark(decoder_pool());
      break;
    case MediaStructure::FrameCache:
      mark(frame_cache());
      break;
    case MediaStructure::ProbeCache:
      mark(probe_cache());
      break;
  }
}

}  // namespace media_decode
