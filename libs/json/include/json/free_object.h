#pragma once
// A free JSON object (string keys in byte order, values exactly as read) that can stay the text
// it was read from until its content is needed.
//
// Documents carry thousands of such objects (element params) that most requests only pass
// through: building each as a tree of nlohmann values, writing it out again and freeing it was
// most of a request's cost. A FreeObject read from a canonical span (Node::canonical()) holds
// that text alone; writing copies it, and the first look at its content builds the map. Every
// member function behaves as the map's own, so callers see a std::map of Values.
//
// Const access may build the map from the text; that is safe from several threads at once.
// Non-const access builds it too and then drops the text: the map is the content from then on.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "json/value.h"

namespace json {

class FreeObject {
 public:
  using map_type = Value::object_t;
  using key_type = map_type::key_type;
  using mapped_type = map_type::mapped_type;
  using value_type = map_type::value_type;
  using size_type = map_type::size_type;
  using iterator = map_type::iterator;
  using const_iterator = map_type::const_iterator;

  FreeObject() = default;
  FreeObject(const map_type& m) : map_(m) {}             // NOLINT: a map is a free object
  FreeObject(map_type&& m) noexcept : map_(std::move(m)) {}  // NOLINT
  FreeObject(std::initializer_list<value_type> items) : map_(items) {}
  FreeObject(const FreeObject& o);
  FreeObject(FreeObject&& o) noexcept;
  FreeObject& operator=(const FreeObject& o);
  FreeObject& operator=(FreeObject&& o) noexcept;
  ~FreeObject() = default;

  // text must be canonical compact object text (a span that Node::canonical() accepts) with
  // `height` levels of containers, the object itself included.
  static FreeObject from_text(std::string_view text, std::uint32_t height);

  // Whether the object is (still) held as its text, and that text.
  bool has_text() const { return !text_.empty(); }
  std::string_view text() const { return text_; }
  std::uint32_t height() const { return height_; }

  const map_type& map() const {
    if (!filled_.load(std::memory_order_acquire)) fill();
    return map_;
  }
  map_type& map() {
    if (!text_.empty()) take_map();
    return map_;
  }
  operator const map_type&() const { return map(); }  // NOLINT: reads as the map

  const_iterator begin() const { return map().begin(); }
  const_iterator end() const { return map().end(); }
  const_iterator cbegin() const { return map().begin(); }
  const_iterator cend() const { return map().end(); }
  iterator begin() { return map().begin(); }
  iterator end() { return map().end(); }

  size_type size() const { return map().size(); }
  bool empty() const { return has_text() ? text_.size() == 2 : map_.empty(); }

  template <class K>
  const_iterator find(const K& k) const {
    return map().find(k);
  }
  template <class K>
  iterator find(const K& k) {
    return map().find(k);
  }
  template <class K>
  size_type count(const K& k) const {
    return map().count(k);
  }
  template <class K>
  bool contains(const K& k) const {
    return map().contains(k);
  }
  const mapped_type& at(const key_type& k) const { return map().at(k); }
  mapped_type& at(const key_type& k) { return map().at(k); }
  mapped_type& operator[](const key_type& k) { return map()[k]; }
  mapped_type& operator[](key_type&& k) { return map()[std::move(k)]; }

  template <class K, class M>
  std::pair<iterator, bool> insert_or_assign(K&& k, M&& m) {
    return map().insert_or_assign(std::forward<K>(k), std::forward<M>(m));
  }
  template <class K, class... A>
  std::pair<iterator, bool> try_emplace(K&& k, A&&... a) {
    return map().try_emplace(std::forward<K>(k), std::forward<A>(a)...);
  }
  template <class... A>
  std::pair<iterator, bool> emplace(A&&... a) {
    return map().emplace(std::forward<A>(a)...);
  }
  std::pair<iterator, bool> insert(const value_type& v) { return map().insert(v); }
  std::pair<iterator, bool> insert(value_type&& v) { return map().insert(std::move(v)); }
  iterator erase(iterator it) { return map().erase(it); }
  iterator erase(const_iterator it) { return map().erase(it); }
  size_type erase(const key_type& k) { return map().erase(k); }
  void clear() {
    drop_text();
    map_.clear();
  }

  // Same content (nlohmann's ==: 1 equals 1.0, as for the map itself).
  friend bool operator==(const FreeObject& a, const FreeObject& b) {
    if (a.has_text() && b.has_text() && a.text_ == b.text_) return true;
    return a.map() == b.map();
  }

 private:
  void fill() const;  // builds map_ from text_
  void take_map();    // fill(), then the map alone holds the content
  void drop_text() {
    std::string().swap(text_);
    height_ = 0;
    filled_.store(true, std::memory_order_relaxed);
  }

  std::string text_;  // the canonical text, or empty when the map holds the content
  std::uint32_t height_ = 0;
  mutable std::atomic<bool> filled_{true};  // map_ holds the content (text or not)
  mutable map_type map_;
};

// nlohmann conversions: a FreeObject becomes an object value; an object value a FreeObject.
void to_json(Value& j, const FreeObject& o);
void from_json(const Value& j, FreeObject& o);

}  // namespace json
