// Decoded audio of the last few files the preview played. During play the interface asks for a
// block about 43 times a second, nearly always from the same file; decoding it whole each time
// would cost far more than the block's playing time.
#include <sys/stat.h>

#include <cmath>
#include <list>
#include <mutex>

#include "audio-analysis/audio_preview.h"
#include "audio-decode/audio.h"

namespace audio_analysis {
namespace {

constexpr std::size_t kMaxEntries = 4;
constexpr std::size_t kMaxBytes = std::size_t{512} << 20;

struct Entry {
  std::string path;
  std::int64_t size = 0;
  std::int64_t mtime_ns = 0;
  PreviewAudio audio;
  std::size_t bytes() const { return audio.samples ? audio.samples->size() * sizeof(float) : 0; }
};

struct Cache {
  std::mutex lock;
  std::list<Entry> entries;  // most recent first
  std::size_t bytes = 0;
};
Cache& cache() {
  static Cache c;
  return c;
}

json::Result<PreviewAudio> decode_cached(const std::string& path) {
  struct stat st {};
  const bool known = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  const std::int64_t mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  Cache& c = cache();
  if (known) {
    std::lock_guard g(c.lock);
    for (auto it = c.entries.begin(); it != c.entries.end(); ++it) {
      if (it->path == path && it->size == st.st_size && it->mtime_ns == mtime) {
        c.entries.splice(c.entries.begin(), c.entries, it);
        return c.entries.front().audio;
      }
    }
  }
  // Decoded outside the lock: another file's blocks need not wait for this one.
  auto r = audio_decode::decode_audio(path);
  if (!r) return json::Error{r.error()};
  // Counted from the file's start, as the picture is: a track that begins late is preceded by
  // silence.
  if (r->lead_secs > 0 && r->sample_rate > 0)
    r->samples.insert(r->samples.begin(), static_cast<std::size_t>(std::llround(r->lead_secs * r->sample_rate)), 0.0f);
  PreviewAudio audio{std::make_shared<const std::vector<float>>(std::move(r->samples)), r->sample_rate};
  if (!known) return audio;
  Entry e{path, static_cast<std::int64_t>(st.st_size), mtime, audio};
  if (e.bytes() > kMaxBytes) return audio;
  std::lock_guard g(c.lock);
  for (auto it = c.entries.begin(); it != c.entries.end();) {
    if (it->path == path) {
      c.bytes -= it->bytes();
      it = c.entries.erase(it);
    } else {
      ++it;
    }
  }
  c.bytes += e.bytes();
  c.entries.push_front(std::move(e));
  while (c.entries.size() > kMaxEntries || c.bytes > kMaxBytes) {
    c.bytes -= c.entries.back().bytes();
    c.entries.pop_back();
  }
  return audio;
}

}  // namespace

const PreviewDecoder& cached_preview_decoder() {
  static const PreviewDecoder d = decode_cached;
  return d;
}

void clear_preview_cache() {
  Cache& c = cache();
  std::lock_guard g(c.lock);
  c.entries.clear();
  c.bytes = 0;
}

}  // namespace audio_analysis
