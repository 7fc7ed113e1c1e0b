#pragma once
// Whole-document snapshots for the edit history, kept compact: a snapshot is the document's
// JSON text, cut into chunks at places chosen by the text itself, and chunks with equal bytes
// are shared between the snapshots of one history. Two successive edits of a large project
// differ in a few chunks, so a hundred of them cost little more than one document.
//
// A snapshot holds either the compact text (keys in byte order, as every answer writes it) or
// the text of a document exactly as a request carried it; the latter is written out compactly
// only when an answer needs it (write_compact), which keeps that cost off the edit itself.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace editor_commands {

class SnapshotText {
 public:
  using Chunk = std::shared_ptr<const std::string>;

  SnapshotText() = default;
  SnapshotText(std::vector<Chunk> chunks, std::size_t size, bool compact = true)
      : chunks_(std::move(chunks)), size_(size), compact_(compact) {}

  std::size_t size() const { return size_; }
  // True when the text is already the compact form.
  bool compact() const { return compact_; }
  const std::vector<Chunk>& chunks() const { return chunks_; }
  void append_to(std::string& out) const;
  std::string str() const;
  bool equals(std::string_view text) const;
  // Appends the compact text of the document.
  void write_compact(std::string& out) const;

 private:
  std::vector<Chunk> chunks_;
  std::size_t size_ = 0;
  bool compact_ = true;
};

// Shared and immutable; released when the last holder lets go.
using Snapshot = std::shared_ptr<const SnapshotText>;

// Where a text is cut, and the hash of each piece. Pure; computed before the history lock.
struct ChunkPlan {
  struct Piece {
    std::size_t offset, size;
    std::uint64_t hash;
  };
  std::vector<Piece> pieces;
};
ChunkPlan plan_chunks(std::string_view text);

// The chunks alive in one history's snapshots, found again by content.
class ChunkPool {
 public:
  // text must be one JSON value; compact tells whether it is already in the compact form.
  Snapshot build(std::string_view text, const ChunkPlan& plan, bool compact = true);
  Snapshot build(std::string_view text, bool compact = true) {
    return build(text, plan_chunks(text), compact);
  }
  std::size_t entries() const { return index_.size(); }

 private:
  void purge();
  std::unordered_map<std::uint64_t, std::weak_ptr<const std::string>> index_;
  std::size_t purge_at_ = 4096;
};

}  // namespace editor_commands
