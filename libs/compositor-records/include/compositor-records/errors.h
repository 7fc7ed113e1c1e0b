#pragma once
// Error records of the compositor and its effect and transition renderers, each with one text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

namespace compositor {

struct EffectError {
  enum class Kind : std::uint8_t { NoPasses, ShaderNotFound, MissingUniform, NotANumber, WrongLength };
  Kind kind = Kind::NoPasses;
  std::string shader;
  std::string uniform;
  std::size_t expected_length = 0;

  std::string text() const;
};

struct TransitionError {
  enum class Kind : std::uint8_t { NoPasses, ShaderNotFound };
  Kind kind = Kind::NoPasses;
  std::string shader;

  std::string text() const;
};

struct TextureMissing {
  std::string key;
};

// "Texture '{}' is not available", "Failed to apply effects: {}", "Failed to apply transitions: {}".
struct CompositorError {
  std::variant<TextureMissing, EffectError, TransitionError> cause;

  std::string text() const;
};

}  // namespace compositor
