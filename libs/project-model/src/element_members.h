/*
 * Supplies the pieces that the element tables and element writers have in common. The variable
 * templates bind a member pointer to a value reader, giving the constant function pointer a table
 * row needs. The inline functions write one key with its value and decide whether the key appears
 * at all; each caller must place the call where that key falls in its sorted order.
 */
#pragma once
// Member readers and writers shared by the element records.

#include <optional>
#include <vector>

#include "fields.h"
#include "project-model/animation.h"
#include "project-model/effect.h"
#include "project-model/mask.h"
#include "project-model/retime.h"

namespace project_model::detail {

template <auto M>
constexpr auto Effects = &with<M, read_effect_chain>;
template <auto M>
constexpr auto Animations = &with<M, read_animations>;
template <auto M>
constexpr auto Masks = &with<M, read_element_masks>;
template <auto M>
constexpr auto Matte = &with<M, read_track_matte>;
template <auto M>
constexpr auto Retime = &with<M, read_retime>;

// Only an unset chain is left out. A chain that is set but empty still gets its key, unlike masks
// below.
inline void write_effects_member(json::Writer& w,
                                 const std::optional<std::vector<EffectInstance>>& v) {
  if (v) {
    w.key("effects"_key);
    write_effect_chain(w, *v);
  }
}

inline void write_animations_member(json::Writer& w, const std::optional<ElementAnimations>& v) {
  if (v) {
    w.key("animations"_key);
    write_animations(w, *v);
  }
}

// Left out when empty: an empty list and an absent one mean the same.
inline void write_masks_member(json::Writer& w, const std::vector<ElementMask>& v) {
  if (v.empty()) return;
  w.key("masks"_key).open_array();
  for (const auto& m : v) write_element_mask(w, m);
  w.close_array();
}

inline void write_matte_member(json::Writer& w, const std::optional<TrackMatteConfig>& v) {
  if (v) {
    w.key("matte"_key);
    write_track_matte(w, *v);
  }
}

inline void write_retime_member(json::Writer& w, const std::optional<RetimeConfig>& v) {
  if (v) {
    w.key("retime"_key);
    write_retime(w, *v);
  }
}

// Has no condition: the params key is written even for an empty map.
inline void write_params_member(json::Writer& w, const FreeMap& m) {
  w.key("params"_key);
  write_free_map(w, m);
}

// Tests only whether a value is set, so an empty string is still written, as is a zero in the two
// number versions below. An unset value leaves no key, not a null.
inline void write_opt_str(json::Writer& w, const json::ConstKey& key,
                          const std::optional<std::string>& v) {
  if (v) w.key(key).str(*v);
}

inline void write_opt_i64(json::Writer& w, const json::ConstKey& key, const std::optional<Ticks>& v) {
  if (v) w.key(key).i64(*v);
}

inline void write_opt_f64(json::Writer& w, const json::ConstKey& key, const std::optional<double>& v) {
  if (v) w.key(key).f64(*v);
}

}  // namespace project_model::detail
