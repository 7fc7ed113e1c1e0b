#pragma once
// Managed state keyed by type: one value per type, the first registration wins, and a lookup
// from any thread answers the value or nothing.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>

namespace desktop {

class StateManager {
 public:
  // Registers value unless a value of its type is already managed; true when it was taken.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard<std::mutex> hold(mutex_);
    return values_.emplace(std::type_index(typeid(T)), std::static_pointer_cast<void>(value)).second;
  }

  template <class T>
  std::shared_ptr<T> try_get() const {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> values_;
};

// The refusal of a command that needs a state nobody has registered yet.
std::string state_not_managed_text(std::string_view field, std::string_view command);

}  // namespace desktop
