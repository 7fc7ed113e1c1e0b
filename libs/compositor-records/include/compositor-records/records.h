#pragma once
// The compositor's per-frame input: a scene of layers, the passes of effects and transitions,
// masks, keys and mattes. Plain records: no GPU types, so scene resolution can build them
// without linking the GPU layer.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace compositor {

// One number or a list of numbers, under a name beginning "u_".
using UniformValue = std::variant<float, std::vector<float>>;
using UniformMap = std::map<std::string, UniformValue, std::less<>>;

// One pass of an effect chain: a row name of the effect shader table and its uniforms.
struct EffectPass {
  std::string shader;
  UniformMap uniforms;
};

// One pass of a transition: a row name of the transition shader table and its uniforms.
struct TransitionPass {
  std::string shader;
  UniformMap uniforms;
};

using EffectGroup = std::vector<EffectPass>;          // never empty in a scene
using TransitionGroup = std::vector<TransitionPass>;  // never empty in a scene

// A shape mask; its picture is stretched over the whole frame.
struct LayerMask {
  std::string key;
  float feather = 0.0f;  // pixels; 0 or less is a hard edge
  bool inverted = false;
};

struct DifferenceKey {
  std::string reference_key;
  float threshold = 0.0f;   // negative counts as 0
  float smoothness = 0.0f;  // below 0.0005 counts as 0.0005
};

// Owns a value on the heap and copies it deeply, so a layer can hold a layer.
template <class T>
class Box {
 public:
  Box() : p_(std::make_unique<T>()) {}
  Box(T v) : p_(std::make_unique<T>(std::move(v))) {}  // NOLINT: implicit on purpose
  Box(const Box& o) : p_(std::make_unique<T>(*o.p_)) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& o) {
    if (this != &o) p_ = std::make_unique<T>(*o.p_);
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }

 private:
  std::unique_ptr<T> p_;
};

struct TexturedLayer;

// A track matte: another picture layer whose alpha or luma multiplies this layer's alpha.
// Modes: 0 alpha, 1 luma, 2 inverted alpha, 3 inverted luma; any other value acts as alpha.
struct Matte {
  Box<TexturedLayer> layer;
  std::uint8_t mode = 0;
};

using CornerPin = std::array<std::array<float, 2>, 4>;  // TL, TR, BL, BR as frame fractions

struct TexturedLayer {
  std::string texture_key;
  std::vector<EffectGroup> effects;
  std::vector<TransitionGroup> transitions;
  std::optional<LayerMask> mask;
  std::optional<DifferenceKey> difference_key;
  std::optional<Matte> matte;
  std::optional<CornerPin> corner_pin;
  float center_x = 0.0f, center_y = 0.0f;  // frame pixels, origin top-left, y down
  float width = 1.0f, height = 1.0f;       // placed size in frame pixels
  float rotation_degrees = 0.0f;           // clockwise on screen
  float skew_x_degrees = 0.0f, skew_y_degrees = 0.0f;
  bool flip_x = false, flip_y = false;
  float opacity = 1.0f;
  std::uint8_t blend_mode = 0;  // 0-16; any other value draws as 0
};

// Runs its effects over everything below it.
struct AdjustmentLayer {
  std::vector<EffectGroup> effects;
  std::optional<LayerMask> mask;
  float opacity = 1.0f;
};

using CompositorLayer = std::variant<TexturedLayer, AdjustmentLayer>;

struct CompositorScene {
  std::vector<CompositorLayer> layers;  // bottom first
  std::array<float, 4> clear_color{0.0f, 0.0f, 0.0f, 0.0f};
  std::uint32_t width = 0, height = 0;
};

}  // namespace compositor
