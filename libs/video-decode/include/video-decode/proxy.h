#pragma once
// Proxies: what a proxy is asked to be, how its file is named, the registry that remembers which
// proxy belongs to which source ("proxy-registry.json"), the choice between proxy and source,
// and the ffmpeg argument list of a proxy encode.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "json/json.h"
#include "video-decode/probe.h"

namespace video_decode {

enum class ProxyCodec : std::uint8_t { H264, Prores };

struct ProxySpec {
  std::uint32_t longEdge = 960;
  ProxyCodec codec = ProxyCodec::H264;
  std::optional<std::uint32_t> crf;  // 23 wherever a number is needed
};

struct ProxyEntry {
  std::string sourcePath;
  std::int64_t sourceMtimeSecs = 0;
  std::uint64_t sourceSize = 0;
  std::string proxyPath;
  ProxySpec spec;
  std::uint64_t createdAtSecs = 0;
};

struct ProxyRegistry {
  std::uint32_t version = 1;
  bool enabled = true;
  std::unordered_map<std::string, ProxyEntry> entries;  // keyed by source path text
};

inline ProxySpec default_proxy_spec() { return {}; }
inline ProxyRegistry default_proxy_registry() { return {}; }

// "h264" or "prores".
std::string_view proxy_codec_text(ProxyCodec c);
// "mp4" or "mov".
std::string_view proxy_extension(ProxyCodec c);

ProxySpec read_proxy_spec(json::Node n, json::Ctx c);
ProxyRegistry read_proxy_registry(json::Node n, json::Ctx c);
// Two-space indented, keys in declaration order, crf null when absent.
std::string write_proxy_registry(const ProxyRegistry& r);

// A path as text, each invalid UTF-8 sequence replaced by U+FFFD.
std::string path_text(const std::filesystem::path& p);
// The stem of the last component: none for an empty path, the root or a trailing "..";
// ".hidden" is its own stem; otherwise what precedes the last dot.
std::optional<std::string> proxy_stem(const std::filesystem::path& p);

// Modification time in whole seconds (links followed); 0 when unreadable or before the epoch.
std::int64_t source_mtime_secs(const std::filesystem::path& p);
// Size in bytes (links followed), none when the metadata cannot be read.
std::optional<std::uint64_t> source_size(const std::filesystem::path& p);
// FNV-1a of "{path}|{mtime}|le=…;codec=…;crf=…" as 16 lower-case hexadecimal digits.
std::string proxy_cache_key(std::string_view source_text, std::int64_t mtime, const ProxySpec& spec);
// dir / "{stem}.{key}.{ext}", the stem "proxy" when there is none or it is not UTF-8.
std::filesystem::path proxy_file_path(const std::filesystem::path& dir, const std::filesystem::path& source,
                                      std::int64_t mtime, const ProxySpec& spec);

// Never fails: every problem gives the default registry. A file that exists but does not read
// is renamed to "{path}.bad" (so the next save cannot destroy it) and a "[proxy] …" line is
// logged.
ProxyRegistry load_proxy_registry(const std::filesystem::path& path);
// Writes the whole file through a temporary file and a rename; nothing or the error text.
std::optional<std::string> save_proxy_registry(const std::filesystem::path& path, const ProxyRegistry& r);
void upsert_proxy_entry(ProxyRegistry& r, ProxyEntry e);

// The proxy when proxies are on, not forced off, the entry's proxy file exists and the source
// (when its metadata reads) still has the recorded size and modification time; else the source.
std::filesystem::path resolve_proxy_path(const ProxyRegistry& r, const std::filesystem::path& source,
                                         bool force_source);
std::string resolve_media_path(const ProxyRegistry& r, const std::filesystem::path& source, bool force_source);

// The scale element of the proxy encode: fits into L x L without ever enlarging.
std::string proxy_scale_filter(std::uint32_t long_edge);
// 27 elements for h264, 23 for prores; the first is "ffmpeg". A source whose picture carries
// alpha gets a proxy that keeps it: ProRes 4444 with its alpha plane, in a QuickTime file
// whatever its name says (an mp4 file cannot hold ProRes), its input read by the decoder that
// reads the alpha.
std::vector<std::string> build_proxy_ffmpeg_args(const std::filesystem::path& input,
                                                 const std::filesystem::path& output, const ProxySpec& spec,
                                                 const PictureAlpha& source_alpha = {});

// The outcome of a failed proxy job.
struct ProxyError {
  enum class Kind : std::uint8_t { SourceNotFound, Probe, Io, Ffmpeg, Cancelled };
  Kind kind;
  std::string text;
  std::string display() const;
};

// The progress of an "out_time_us=" value: min(0.999, max(0, value / duration_us)); none for a
// text that is not a signed decimal or when the duration is not positive.
std::optional<double> proxy_progress_of(std::string_view value_text, std::int64_t duration_us);
// max(duration, 0) seconds in microseconds, saturating, NaN giving 0.
std::int64_t duration_micros(double seconds);

}  // namespace video_decode
