/*
 * Evaluates animated numbers: a channel is found by its path, its keys are put in time order, and
 * the value at t is held, stepped, eased or interpolated between the two keys around it. A missing
 * or empty channel gives back the static value.
 */
#include "render-resolve/keyframes.h"

#include <algorithm>
#include <string>
#include <vector>

namespace render_resolve {

double animated_param(const std::optional<ElementAnimations>& animations, std::string_view path,
                      Ticks t, double static_value) {
  return animated_param(animations ? &*animations : nullptr, path, t, static_value);
}

double animated_param(const ElementAnimations* animations, std::string_view path, Ticks t,
                      double static_value) {
  if (!animations || animations->channels.empty()) return static_value;
  auto it = animations->channels.find(std::string(path));
  if (it == animations->channels.end()) return static_value;
  return evaluate_keyframes(&it->second, t, static_value);
}

// Treats the segment as a cubic curve in time and value: it first finds the s at which the curve's
// time reaches t, then reads the value at that s.
double bezier_ease(Ticks t, const ScalarAnimationKey& left, const ScalarAnimationKey& right) {
  const double p0t = static_cast<double>(left.time), p0v = left.value;
  const double p3t = static_cast<double>(right.time), p3v = right.value;
  Ticks d1t;
  double d1v;
  if (left.rightHandle) {
    d1t = left.rightHandle->dt;
    d1v = left.rightHandle->dv;
  } else {
    // Handles are offsets from their own key. A missing one is put a third of the way along, so
    // keys at 0 and 300 without handles get control times 100 and 200, which makes a straight
    // line.
    d1t = saturating_sub(right.time, left.time) / 3;
    d1v = (right.value - left.value) / 3;
  }
  Ticks d2t;
  double d2v;
  if (right.leftHandle) {
    d2t = right.leftHandle->dt;
    d2v = right.leftHandle->dv;
  } else {
    d2t = saturating_sub(left.time, right.time) / 3;
    d2v = (left.value - right.value) / 3;
  }
  const double p1t = static_cast<double>(saturating_add(left.time, d1t)), p1v = p0v + d1v;
  const double p2t = static_cast<double>(saturating_add(right.time, d2t)), p2v = p3v + d2v;
  auto at = [](double s, double a, double b, double c, double d) {
    double u = 1 - s;
    return u * u * u * a + 3 * u * u * s * b + 3 * u * s * s * c + s * s * s * d;
  };
  const double target = static_cast<double>(t);
  double lo = 0, hi = 1;
  // Bisection relies on time rising with s; 20 halvings narrow s to about a millionth.
  for (int i = 0; i < 20; ++i) {
    double mid = (lo + hi) / 2;
    if (at(mid, p0t, p1t, p2t, p3t) < target) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  double s = (lo + hi) / 2;
  return at(s, p0v, p1v, p2v, p3v);
}

double evaluate_keyframes(const ScalarChannel* channel, Ticks t, double static_value) {
  if (!channel || channel->keys.empty()) return static_value;
  // Times before the start count as 0.
  t = std::max<Ticks>(t, 0);
  const auto& keys = channel->keys;
  // Short channels are the rule: sort pointers on the stack when they fit.
  const ScalarAnimationKey* small[16];
  std::vector<const ScalarAnimationKey*> large;
  const ScalarAnimationKey** order = small;
  if (keys.size() > 16) {
    large.resize(keys.size());
    order = large.data();
  }
  const std::size_t n = keys.size();
  for (std::size_t i = 0; i < n; ++i) order[i] = &keys[i];
  // Sorts pointers, so the channel itself is untouched; being stable, it keeps keys of equal time
  // in channel order.
  std::stable_sort(order, order + n, [](const ScalarAnimationKey* a, const ScalarAnimationKey* b) {
    return a->time < b->time;
  });
  // Outside the keys the nearest end value is held.
  if (t <= order[0]->time) return order[0]->value;
  if (t >= order[n - 1]->time) return order[n - 1]->value;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const ScalarAnimationKey& left = *order[i];
    const ScalarAnimationKey& right = *order[i + 1];
    // Tested before the step case, so a step segment already shows the next value exactly at the
    // next key.
    if (t == right.time) return right.value;
    if (t < left.time || t > right.time) continue;
    if (left.segmentToNext == "step") return left.value;
    if (left.time == right.time) return right.value;
    if (left.segmentToNext == "bezier") return bezier_ease(t, left, right);
    // Linear for any other segment word: from 0 at time 100 to 10 at 200, t = 125 gives s = 0.25
    // and 2.5.
    double span = static_cast<double>(saturating_sub(right.time, left.time));
    double s = static_cast<double>(saturating_sub(t, left.time)) / span;
    s = std::clamp(s, 0.0, 1.0);
    return left.value + (right.value - left.value) * s;
  }
  return order[n - 1]->value;
}

}  // namespace render_resolve
