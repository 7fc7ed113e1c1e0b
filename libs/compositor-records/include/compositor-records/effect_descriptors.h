#pragma once
// One descriptor per effect with a uniform set of its own, and one for the generic set every
// other effect row shares: the shader row, its uniform block, and per parameter the uniform it
// fills, its type, range, step, default, label and whether it animates. The uniform packing,
// the shaders' uniform blocks, the scene resolution and the interface's catalogue are all read
// from here, so adding a parameter to an effect is one row below and its test.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace compositor {

// The five layouts of the effect uniform block, by byte size: 32, 560, 80, 64, 48.
enum class EffectLayout : std::uint8_t { Classic, Curve, LiftGammaGain, Secondary, Generic };

// One member of a layout's std140 block: a GLSL type and name starting at a float lane. Every
// member is one float, a vec2 or a vec4 (the lanes std140 packs without padding here).
struct BlockMember {
  std::string_view glsl_type;  // "float", "vec2", "vec4"
  std::string_view name;       // read in GLSL as uniforms.<name>
  std::uint8_t lane;           // the first float it occupies
  std::uint8_t floats;         // 1, 2 or 4
  std::uint8_t count = 0;      // an array of this many; 0 for a single member
};

// The members of a layout in block order, resolution first.
std::span<const BlockMember> block_members(EffectLayout layout);
std::size_t effect_layout_bytes(EffectLayout layout);

// The GLSL expression a shader reads a lane through, with its component where the member is a
// vector: Classic lane 5 is "uniforms.scalars.y"; an array member is its name alone.
std::string lane_field(EffectLayout layout, std::uint8_t lane);

// Whether GLSL source reads the lane: its member under any swizzle naming the lane's component,
// or the member whole.
bool source_reads_lane(std::string_view source, EffectLayout layout, std::uint8_t lane);

// One named uniform of a pass and where the packing puts it.
struct EffectUniform {
  std::string_view name;    // the key in the pass's uniform map, "u_..."
  std::uint8_t lane;        // its first float in the block
  std::uint8_t length = 0;  // 0: one number; n: a list of exactly n numbers
};

// A lane the block holds before any uniform is read (and keeps when the generic block finds
// nothing under a name).
struct LaneValue {
  std::uint8_t lane;
  float value;
};

enum class EffectParamType : std::uint8_t { Number, Color, Curve };

// One key under an effect instance's "params".
struct EffectParam {
  std::string_view key;
  // The uniform it fills unchanged (a colour fills <uniform>_r, _g and _b); empty where the
  // effect's resolver derives its uniforms from it (the blur's strength, the wheels, curves).
  std::string_view uniform;
  EffectParamType type = EffectParamType::Number;
  double min = 0, max = 1, step = 0.01, def = 0;  // numbers
  std::string_view label;  // as the inspector names it; empty: read, but no control is offered
  bool animates = false;   // keyframes under effects.<id>.params.<key> change it over time
  std::string_view alt_key = {};    // a second spelling read when the key holds no number
  std::string_view def_color = {};  // colours: "#rrggbb"
};

struct EffectDescriptor {
  std::string_view shader;  // the row of the effect shader table ("" for the generic set)
  EffectLayout layout;
  // Read in this order; for every layout but Generic a missing or ill-typed one is the error.
  std::vector<EffectUniform> uniforms;
  std::vector<LaneValue> starts;
  std::vector<EffectParam> params;     // in the order the inspector shows them
  std::vector<std::string_view> aliases;  // further identifiers an instance names it by
  bool by_instance = true;  // false for a row drawn only by the system (the matte)
};

// The effects with uniform sets of their own, in the classic table's order, then the grading rows.
std::span<const EffectDescriptor> effect_descriptors();
// The set of every other row.
const EffectDescriptor& generic_effect_descriptor();
// The shader's own descriptor, else the generic one.
const EffectDescriptor& effect_descriptor(std::string_view shader);
// A parameter of a descriptor; asking for a key it does not list is the caller's fault and
// throws std::logic_error, so a resolver never reads a key the table does not hold.
const EffectParam& effect_param(const EffectDescriptor& d, std::string_view key);

EffectLayout effect_layout(std::string_view shader);

// The names that use the classic layout, in their fixed order.
extern const std::vector<std::string_view> kClassicEffectShaders;

}  // namespace compositor
