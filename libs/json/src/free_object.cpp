#include "json/free_object.h"

#include <mutex>

#include "json/parse.h"

namespace json {

namespace {
// Building a map from its text is rare and short; one lock for all of them is enough.
std::mutex& fill_lock() {
  static std::mutex m;
  return m;
}
}  // namespace

FreeObject::FreeObject(const FreeObject& o) : text_(o.text_), height_(o.height_) {
  // A copy of the text builds its own map when asked; a map is copied.
  if (o.has_text()) {
    filled_.store(false, std::memory_order_relaxed);
  } else {
    map_ = o.map_;
  }
}

FreeObject::FreeObject(FreeObject&& o) noexcept
    : text_(std::move(o.text_)), height_(o.height_), map_(std::move(o.map_)) {
  filled_.store(o.filled_.load(std::memory_order_relaxed), std::memory_order_relaxed);
  // What is left behind is an empty map.
  o.text_.clear();
  o.height_ = 0;
  o.filled_.store(true, std::memory_order_relaxed);
  o.map_.clear();
}

FreeObject& FreeObject::operator=(const FreeObject& o) {
  if (this != &o) *this = FreeObject(o);
  return *this;
}

FreeObject& FreeObject::operator=(FreeObject&& o) noexcept {
  if (this == &o) return *this;
  text_ = std::move(o.text_);
  height_ = o.height_;
  map_ = std::move(o.map_);
  filled_.store(o.filled_.load(std::memory_order_relaxed), std::memory_order_relaxed);
  o.text_.clear();
  o.height_ = 0;
  o.filled_.store(true, std::memory_order_relaxed);
  o.map_.clear();
  return *this;
}

FreeObject FreeObject::from_text(std::string_view text, std::uint32_t height) {
  FreeObject out;
  out.text_.assign(text);
  out.height_ = height;
  out.filled_.store(false, std::memory_order_relaxed);
  return out;
}

void FreeObject::fill() const {
  std::lock_guard<std::mutex> lock(fill_lock());
  if (filled_.load(std::memory_order_relaxed)) return;
  // The text was checked when it was first parsed; its depth is its own height.
  auto doc = Doc::parse(std::string_view(text_), static_cast<int>(height_) + 2);
  map_type m;
  if (doc) m = std::move(doc->root().copy().get_ref<map_type&>());
  map_ = std::move(m);
  filled_.store(true, std::memory_order_release);
}

void FreeObject::take_map() {
  if (!filled_.load(std::memory_order_acquire)) fill();
  drop_text();
}

void to_json(Value& j, const FreeObject& o) { j = o.map(); }

void from_json(const Value& j, FreeObject& o) { o = FreeObject(j.get_ref<const Value::object_t&>()); }

}  // namespace json
