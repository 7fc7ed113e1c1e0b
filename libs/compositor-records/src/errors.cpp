/*
 * Turns the error values of effect and transition passes into messages for people. CompositorError
 * wraps the other two and puts its own prefix before their text, so a message reads from the outer
 * failure to the inner cause.
 */
#include "compositor-records/errors.h"

namespace compositor {

std::string EffectError::text() const {
  switch (kind) {
    case Kind::NoPasses:
      return "At least one effect pass is required";
    case Kind::ShaderNotFound:
      return "Unknown effect shader '" + shader + "'";
    case Kind::MissingUniform:
      return "Missing uniform '" + uniform + "' for shader '" + shader + "'";
    case Kind::NotANumber:
      return "Uniform '" + uniform + "' for shader '" + shader + "' must be a number";
    case Kind::WrongLength:
      return "Uniform '" + uniform + "' for shader '" + shader + "' must be a vector of length " +
             std::to_string(expected_length);
  }
  // Reached when `kind` holds none of the listed values.
  return {};
}

std::string TransitionError::text() const {
  if (kind == Kind::NoPasses) return "At least one transition pass is required";
  return "Unknown transition shader '" + shader + "'";
}

// std::get throws if the variant holds another type, so a new cause needs its own branch before
// the last line.
std::string CompositorError::text() const {
  if (auto* m = std::get_if<TextureMissing>(&cause)) return "Texture '" + m->key + "' is not available";
  if (auto* e = std::get_if<EffectError>(&cause)) return "Failed to apply effects: " + e->text();
  return "Failed to apply transitions: " + std::get<TransitionError>(cause).text();
}

}  // namespace compositor
