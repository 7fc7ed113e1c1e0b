#pragma once
// Video frames as RGBA, decoded in process: a pool of up to sixteen open decoders (one per file
// version and decoded size, each keeping its place with the next frame decoded ahead on a thread
// of its own, each behind a lock of its own so that the decoders of different layers decode and
// seek at the same time), a frame cache of the last 32 frames (256 MiB at most), a probe cache,
// and the frame times of the animations among the files (animation_times.h), by which their
// frame indices count. Only a decoder's lock is ever held while another is taken (the cache's, or the pool's to
// drop the decoder).

#include <cstdint>
#include <functional>
#include <span>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/value.h"
#include "video-decode/frame_buffer.h"
#include "video-decode/probe.h"

namespace video_decode {

// Every visible video layer keeps its own decoder: a composition of many layers must not evict
// and re-seek a decoder per layer and frame.
inline constexpr std::size_t POOL_CAPACITY = 16;
inline constexpr std::size_t FRAME_CACHE_MAX_FRAMES = 32;
inline constexpr std::size_t FRAME_CACHE_MAX_BYTES = 268435456;
inline constexpr double DEFAULT_FPS = 30.0;

struct VideoFrame {
  FrameBytes rgba;  // width * height * 4, rows from the top, no padding
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // The source has no alpha channel, so every alpha byte is 255: a compositor may copy the
  // picture where it would otherwise blend it over black.
  bool opaque = false;
};

// Path equality by components: repeated separators, "." after the first component and a
// trailing separator make no difference; nothing else is normalised.
bool same_path(const std::string& a, const std::string& b);
std::size_t path_hash(const std::string& p);
// The components that equality compares ("/" stands for the root).
std::vector<std::string> path_components(const std::string& p);

struct FileIdentity {
  std::string path;
  std::uint64_t mtime_secs = 0;
  std::uint64_t size = 0;
  bool operator==(const FileIdentity& o) const {
    return mtime_secs == o.mtime_secs && size == o.size && same_path(path, o.path);
  }
};

json::Result<FileIdentity> file_identity(const std::string& path);

// The probed facts of a file, from the probe cache or ffprobe.
json::Result<VideoInfo> open_video_source(const std::string& path);

// The rate that turns frame indices into seconds: the probed one when positive, else 30.
double effective_fps(const VideoInfo& info);
// round(seconds * fps), halves away from zero, saturated to int64.
std::int64_t frame_index_at(double seconds, double fps);
// A start frame's time as ffmpeg's "-ss" takes it: start / fps with exactly 6 decimals. The
// frame index rule (frame_pick.h) counts from it.
std::string seek_text(std::int64_t start_frame, double fps);
// A box a decoded frame is scaled down into, aspect kept; 0 x 0 is the source size.
struct FrameFit {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
// The size frames of a `source_width` x `source_height` video are decoded at within `fit`:
// the source size when it already fits (never scaled up), else the largest size of the same
// aspect inside the box, each side at least 1.
std::pair<std::uint32_t, std::uint32_t> fitted_frame_size(std::uint32_t source_width, std::uint32_t source_height,
                                                         FrameFit fit);
// "invalid seek time: {}" with the shortest round-trip decimal (NaN, inf, -inf).
std::string invalid_seek_text(double seconds);

struct FrameCacheKey {
  std::string path;
  std::uint64_t mtime_secs = 0;
  std::uint64_t size = 0;
  std::int64_t frame_index = 0;
  std::uint32_t width = 0, height = 0;  // the decoded size
  bool operator==(const FrameCacheKey& o) const {
    return frame_index == o.frame_index && mtime_secs == o.mtime_secs && size == o.size && width == o.width &&
           height == o.height && same_path(path, o.path);
  }
};

void store_cached_frame(const FrameCacheKey& key, std::shared_ptr<const VideoFrame> frame);

// The frame of the file at a time, as the caller's own copy.
json::Result<VideoFrame> read_video_frame_at(const std::string& path, double seconds, FrameFit fit = {});
// How long a decoded frame is kept for the next caller that asks for it.
enum class FrameKeeping : std::uint8_t {
  Cached,  // in the frame cache, as scrubbing and a paused monitor ask for frames again
  // A few frames only, apart from the frame cache: for a road that asks for every frame once,
  // in order (an export), and for the layers of one frame that show the same picture.
  Brief,
};
inline constexpr std::size_t FRAME_CACHE_BRIEF_FRAMES = 4;

// The same frame as the cache holds it, shared and never copied.
json::Result<std::shared_ptr<const VideoFrame>> shared_video_frame_at(const std::string& path, double seconds,
                                                                        FrameFit fit = {},
                                                                        FrameKeeping keeping = FrameKeeping::Cached);

// The frames of a file at many times in one decoding pass: one decoder of its own decodes the
// file in order from the first wanted frame (seeking over what lies between keyframes), and
// converts and hands over only the wanted frames, the next one decoded while `take` works on the
// last. Each time gets the frame read_video_frame_at gives it, or the error it would get; `take`
// is called once per time, in the order of the frames. The pool and the cache are left alone:
// sampling a whole file would only evict what scrubbing keeps there.
void read_video_frames_at(const std::string& path, std::span<const double> seconds,
                          const std::function<void(std::size_t, json::Result<VideoFrame>)>& take);

// What the pool holds, for diagnostics and tests.
struct PoolEntryInfo {
  FileIdentity identity;
  std::int64_t next_frame = 0;  // the frame after the last one it gave
  std::uint64_t decoder = 0;    // which opening of a decoder: a new one for every open
  std::uint64_t seeks = 0;      // how often that decoder was repositioned
  std::uint64_t last_used = 0;
};
std::vector<PoolEntryInfo> decoder_pool_entries();
std::size_t frame_cache_size();
bool frame_cache_holds(const FrameCacheKey& key);

// Empties the structures (closing every decoder) and clears their unusable marks; for
// tests that need a cold start.
void reset_media_caches();
// Called with the path before a decoder of the pool opens its file (none: nothing); for tests of
// what runs at the same time.
void set_decoder_open_hook_for_test(std::function<void(const std::string&)> hook);
// Marks a structure unusable, as an operation aborted while holding its lock would; for tests.
enum class MediaStructure { DecoderPool, FrameCache, ProbeCache };
void mark_unusable_for_test(MediaStructure s);

}  // namespace video_decode
