#pragma once
// The piecewise-constant speeds behind the sampled sums: the span is cut into equal bins of
// source, bin i played at den[i] source ticks per timeline tick (rate included, floored). The
// duration of a span and the source time at a moment both come from these, so a clip plays
// exactly the span its duration was computed for.

#include <optional>
#include <vector>

#include "retime/retime.h"

namespace retime::detail {

enum class Shape : std::uint8_t { Constant, Preset, Ramp };

struct Sampled {
  Shape shape = Shape::Constant;
  double rate = 1.0;        // the effective rate
  std::vector<double> den;  // per bin, when not constant
};

Sampled sample(const std::optional<Retime>& retime);
std::vector<double> ramp_dens(const std::vector<RampPoint>& points, double r);
// The same values as source_to_timeline_duration / source_span_for_duration.
double sampled_duration(const Sampled& s, double x);
double sampled_span(const Sampled& s, double duration);

}  // namespace retime::detail
