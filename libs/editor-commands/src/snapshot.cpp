/*
 * Stores a text as a list of shared immutable chunks, so texts that differ in one place can share
 * the memory of the rest. plan_chunks cuts and hashes the text without touching the pool.
 * ChunkPool::build then takes that plan with the same text, since the plan holds only offsets,
 * reuses a live chunk with equal bytes or makes a new one, and wraps the list in a SnapshotText.
 * The pool's index holds chunks weakly, so a chunk lives only as long as something else owns it.
 */
#include "editor-commands/snapshot.h"

#include <cstring>
#include <stdexcept>

#include "json/json.h"

namespace editor_commands {

void SnapshotText::append_to(std::string& out) const {
  out.reserve(out.size() + size_);
  for (const Chunk& c : chunks_) out.append(*c);
}

std::string SnapshotText::str() const {
  std::string out;
  append_to(out);
  return out;
}

bool SnapshotText::equals(std::string_view text) const {
  // Equal sizes also keep the memcmp calls below inside text.
  if (text.size() != size_) return false;
  std::size_t at = 0;
  for (const Chunk& c : chunks_) {
    if (std::memcmp(text.data() + at, c->data(), c->size()) != 0) return false;
    at += c->size();
  }
  return true;
}

// A text not marked compact is joined, parsed and written again on each call, so this costs far
// more than append_to.
void SnapshotText::write_compact(std::string& out) const {
  if (compact_) {
    append_to(out);
    return;
  }
  // The text came from a parsed request, so it parses again.
  auto doc = json::Doc::parse(str());
  if (!doc) throw std::logic_error("a stored snapshot does not parse: " + doc.error());
  json::Writer(out).node(doc->root());
}

namespace {

// No cut is looked for in the first kMinChunk bytes of a chunk; only the last piece of a text can
// be shorter.
constexpr std::size_t kMinChunk = 2048;
constexpr std::size_t kMaxChunk = 65536;
constexpr std::size_t kWindow = 64;
// About one "}," in 16 becomes a cut, chosen by the hash of the bytes before it.
constexpr std::uint64_t kCutOneIn = 16;

std::uint64_t load64(const char* p) {
  std::uint64_t v;
  // memcpy, because p need not be aligned to 8 bytes.
  std::memcpy(&v, p, 8);
  return v;
}

std::uint64_t mix(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

// Hash of the kWindow bytes before end (fewer at the start of the text).
std::uint64_t window_hash(const char* begin, const char* end) {
  const char* p = end - kWindow < begin ? begin : end - kWindow;
  std::uint64_t h = 0x9e3779b97f4a7c15ULL;
  for (; p + 8 <= end; p += 8) h = (h ^ load64(p)) * 0x100000001b3ULL + 0x9e3779b97f4a7c15ULL;
  for (; p < end; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 0x100000001b3ULL;
  return mix(h);
}

// A fast hash of a chunk's bytes; equal hashes are confirmed byte for byte before sharing.
std::uint64_t content_hash(const char* p, std::size_t n) {
  constexpr std::uint64_t k1 = 0x9e3779b97f4a7c15ULL, k2 = 0xc2b2ae3d27d4eb4fULL;
  std::uint64_t a = n * k1, b = k2, c = n, d = k1 ^ k2;
  const char* end = p + n;
  for (; p + 32 <= end; p += 32) {
    a = (a ^ load64(p)) * k1;
    b = (b ^ load64(p + 8)) * k2;
    c = (c ^ load64(p + 16)) * k1;
    d = (d ^ load64(p + 24)) * k2;
    a = (a << 29) | (a >> 35);
    b = (b << 31) | (b >> 33);
    c = (c << 27) | (c >> 37);
    d = (d << 33) | (d >> 31);
  }
  std::uint64_t h = a ^ (b * 3) ^ (c * 5) ^ (d * 7);
  for (; p + 8 <= end; p += 8) h = (h ^ load64(p)) * k1 + k2;
  for (; p < end; ++p) h = (h ^ static_cast<unsigned char>(*p)) * k1;
  return mix(h);
}

}  // namespace

ChunkPlan plan_chunks(std::string_view text) {
  ChunkPlan plan;
  plan.pieces.reserve(text.size() / 4096 + 1);
  const char* base = text.data();
  const std::size_t n = text.size();
  std::size_t start = 0;
  // Moves start to the new cut, so the pos = start + kMinChunk after each call counts from the new
  // chunk. A cut at 3002 resumes the search at 5050.
  auto cut = [&](std::size_t end) {
    plan.pieces.push_back({start, end - start, content_hash(base + start, end - start)});
    start = end;
  };
  // Cuts go just after "}," (between the objects of a list) where the bytes before them say
  // so; an edit therefore only changes the chunks around it, wherever the rest moved to.
  std::size_t pos = kMinChunk;
  while (pos < n) {
    // Reached when kMaxChunk bytes held no chosen cut: the chunk ends there, even inside an
    // object.
    if (pos - start >= kMaxChunk) {
      cut(start + kMaxChunk);
      pos = start + kMinChunk;
      continue;
    }
    std::size_t limit = start + kMaxChunk < n ? start + kMaxChunk : n;
    const void* hit = std::memchr(base + pos, '}', limit - pos);
    if (!hit) {
      pos = limit;
      continue;
    }
    std::size_t at = static_cast<const char*>(hit) - base;
    pos = at + 1;
    if (at + 1 < n && base[at + 1] == ',') {
      // The comma stays with the left chunk. When '}' is the last byte before limit, the chunk is
      // kMaxChunk + 1 bytes long.
      std::size_t end = at + 2;
      if (window_hash(base, base + at + 1) % kCutOneIn == 0) {
        cut(end);
        pos = start + kMinChunk;
      }
    }
  }
  // An empty text still gets one empty piece; a cut that fell exactly on n adds none.
  if (start < n || n == 0) cut(n);
  return plan;
}

Snapshot ChunkPool::build(std::string_view text, const ChunkPlan& plan, bool compact) {
  std::vector<SnapshotText::Chunk> chunks;
  chunks.reserve(plan.pieces.size());
  for (const ChunkPlan::Piece& p : plan.pieces) {
    std::string_view bytes = text.substr(p.offset, p.size);
    auto it = index_.find(p.hash);
    if (it != index_.end()) {
      // The entry may have expired or hold other bytes with the same hash; both cases fall through
      // to a new chunk.
      if (auto live = it->second.lock(); live && std::string_view(*live) == bytes) {
        chunks.push_back(std::move(live));
        continue;
      }
    }
    auto fresh = std::make_shared<const std::string>(bytes);
    // Replaces the old entry for this hash. Indexing at once also lets a repeated piece later in
    // the same text share the chunk.
    index_.insert_or_assign(p.hash, fresh);
    chunks.push_back(std::move(fresh));
  }
  if (index_.size() >= purge_at_) purge();
  return std::make_shared<const SnapshotText>(std::move(chunks), text.size(), compact);
}

void ChunkPool::purge() {
  for (auto it = index_.begin(); it != index_.end();) {
    if (it->second.expired()) {
      it = index_.erase(it);
    } else {
      ++it;
    }
  }
  // Waiting for the index to double keeps the sweeps rare: 3000 live entries put the next one at
  // 6000, 1000 put it at 4096.
  purge_at_ = index_.size() * 2 > 4096 ? index_.size() * 2 : 4096;
}

}  // namespace editor_commands
