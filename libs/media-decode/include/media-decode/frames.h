#pragma once
// Video frames as RGBA from ffmpeg decoder processes: a pool of up to sixteen streams (one per
// file version and decoded size, each paused at a known frame with the next one decoded ahead
// on a thread of its own, each behind a lock of its own so that the streams of different layers
// decode and restart at the same time), a frame cache of the last 32 frames (256 MiB at most)
// and a probe cache. Only a stream's lock is ever held while another is taken (the cache's, or
// the pool's to drop the stream).

#include <cstdint>
#include <functional>
#include <span>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "jsonio/value.h"
#include "media-decode/frame_buffer.h"
#include "media-decode/probe.h"
#include "process/process.h"

namespace media_decode {

// Every visible video layer keeps its own stream: a composition of many layers must not evict
// and re-seek a stream per layer and frame.
inline constexpr std::size_t POOL_CAPACITY = 16;
inline constexpr std::size_t FRAME_CACHE_MAX_FRAMES = 32;
inline constexpr std::size_t FRAME_CACHE_MAX_BYTES = 268435456;
inline constexpr double DEFAULT_FPS = 30.0;

struct VideoFrame {
  FrameBytes rgba;  // width * height * 4, rows from the top, no padding
  std::uint32_t width = 0;
  std::uint32_t height = 0;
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

jsonio::Result<FileIdentity> file_identity(const std::string& path);

// The probed facts of a file, from the probe cache or ffprobe.
jsonio::Result<VideoInfo> open_video_source(const std::string& path);

// The rate that turns frame indices into seconds: the probed one when positive, else 30.
double effective_fps(const VideoInfo& info);
// round(seconds * fps), halves away from zero, saturated to int64.
std::int64_t frame_index_at(double seconds, double fps);
// The "-ss" value for a start frame: start / fps with exactly 6 decimals.
std::string seek_text(std::int64_t start_frame, double fps);
// A box a decoded frame is scaled down into by ffmpeg, aspect kept; 0 x 0 is the source size.
struct FrameFit {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
// The size frames of a `source_width` x `source_height` video are decoded at within `fit`:
// the source size when it already fits (never scaled up), else the largest size of the same
// aspect inside the box, each side at least 1.
std::pair<std::uint32_t, std::uint32_t> fitted_frame_size(std::uint32_t source_width, std::uint32_t source_height,
                                                         FrameFit fit);
// The ffmpeg arguments of a frame stream (after the program name); a size other than the
// source's is scaled to in ffmpeg's own graph.
std::vector<std::string> frame_stream_args(const std::string& path, const std::string& seek);
std::vector<std::string> frame_stream_args(const std::string& path, const std::string& seek,
                                           std::uint32_t width, std::uint32_t height, bool scaled);
// "invalid seek time: {}" with the shortest round-trip decimal (NaN, inf, -inf).
std::string invalid_seek_text(double seconds);

// One ffmpeg child decoding one file from one start frame to raw RGBA on its stdout.
struct FrameStream {
  double fps = DEFAULT_FPS;
  std::int64_t next_frame = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  process::Child child;
};

jsonio::Result<std::unique_ptr<FrameStream>> spawn_frame_stream(const std::string& path,
                                                                const VideoInfo& info,
                                                                std::int64_t start_frame, FrameFit fit = {});
jsonio::Result<VideoFrame> read_next_frame(FrameStream& s);
std::optional<std::string> skip_frames(FrameStream& s, std::int64_t count);
// SIGKILL unless reaped, wait, close the pipe.
void close_frame_stream(FrameStream& s);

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
jsonio::Result<VideoFrame> read_video_frame_at(const std::string& path, double seconds, FrameFit fit = {});
// The same frame as the cache holds it, shared and never copied.
jsonio::Result<std::shared_ptr<const VideoFrame>> shared_video_frame_at(const std::string& path, double seconds,
                                                                        FrameFit fit = {});

// The frames of a file at many times in one decoding pass: one ffmpeg child, started at the
// first wanted frame as read_video_frame_at starts its stream, decodes the file in order and
// converts and hands over only the wanted frames; it stops after the last. Each time gets the
// frame of the same index rule as read_video_frame_at, or the error it would get; `take` is
// called once per time, in the order of the frames. The pool and the cache are left alone:
// sampling a whole file would only evict what scrubbing keeps there.
void read_video_frames_at(const std::string& path, std::span<const double> seconds,
                          const std::function<void(std::size_t, jsonio::Result<VideoFrame>)>& take);
// The ffmpeg arguments of that pass (after the program name); `frames` ascending, the first
// equal to `first_frame`.
std::vector<std::string> sampling_stream_args(const std::string& path, std::int64_t first_frame,
                                              const std::vector<std::int64_t>& frames, double fps);

// What the pool holds, for diagnostics and tests.
struct PoolEntryInfo {
  FileIdentity identity;
  std::int64_t next_frame = 0;
  pid_t pid = -1;
  std::uint64_t last_used = 0;
};
std::vector<PoolEntryInfo> decoder_pool_entries();
std::size_t frame_cache_size();
bool frame_cache_holds(const FrameCacheKey& key);

// Empties the three structures (closing every stream) and clears their unusable marks; for
// tests that need a cold start.
void reset_media_caches();
// Marks a structure unusable, as an operation aborted while holding its lock would; for tests.
enum class MediaStructure { DecoderPool, FrameCache, ProbeCache };
void mark_unusable_for_test(MediaStructure s);

}  // namespace media_decode
