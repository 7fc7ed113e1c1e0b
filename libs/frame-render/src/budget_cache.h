#pragma once
// A table of values kept within a byte budget: each value is stored with what it costs, a
// lookup makes it the most recently used, and storing past the budget drops the least recently
// used first. A value that costs more than the whole budget is not kept. Not locked: its owner
// keeps it behind a lock of its own.

#include <cstddef>
#include <list>
#include <unordered_map>
#include <utility>

namespace frame_render {

template <class Key, class Value>
class BudgetCache {
 public:
  explicit BudgetCache(std::size_t budget) : budget_(budget) {}

  // The value under key, made the most recently used; null when none is kept.
  const Value* find(const Key& key) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return nullptr;
    recency_.remove(key);
    recency_.push_back(key);
    return &it->second.value;
  }

  void store(const Key& key, Value value, std::size_t cost) {
    if (cost > budget_) return;
    forget(key);
    total_ += cost;
    entries_.emplace(key, Entry{std::move(value), cost});
    recency_.push_back(key);
    while (total_ > budget_ && !recency_.empty()) forget(recency_.front());
  }

  void forget(const Key& key) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    total_ -= it->second.cost;
    entries_.erase(it);
    recency_.remove(key);
  }

  const std::list<Key>& recency() const { return recency_; }  // least recently used first
  std::size_t total() const { return total_; }

 private:
  struct Entry {
    Value value;
    std::size_t cost;
  };
  std::size_t budget_;
  std::unordered_map<Key, Entry> entries_;
  std::list<Key> recency_;
  std::size_t total_ = 0;
};

}  // namespace frame_render
