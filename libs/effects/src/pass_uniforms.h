#pragma once
// A pass's uniform by name, when it holds a value of type T.

#include <variant>

#include "compositor-records/records.h"

namespace effects::detail {

template <class T>
const T* pass_uniform(const compositor::EffectPass& pass, const char* name) {
  const auto it = pass.uniforms.find(name);
  return it == pass.uniforms.end() ? nullptr : std::get_if<T>(&it->second);
}

}  // namespace effects::detail
