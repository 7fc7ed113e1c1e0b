#pragma once
// The element timing setter shared by trim, slip and roll, and the rate a roll converts
// timeline ticks into source ticks with.

#include <cstdint>
#include <optional>

#include "project-model/element.h"

namespace editor_commands {

struct TimingChange {
  std::int64_t trimStart = 0;
  std::int64_t trimEnd = 0;
  std::optional<std::int64_t> startTime;  // none: unchanged
  std::optional<std::int64_t> duration;   // none: unchanged
};

// True for the kinds with trimStart and trimEnd (all but text and effect).
bool is_trimmable(project_model::ElementKind kind);

// Writes the change in place: both trims on trimmable kinds (ignored on text and effect), start
// and duration when given. Nothing is checked or clamped; the kind and every other field stay.
void apply_element_timing(project_model::TimelineElement& e, const TimingChange& change);

// The trims of a trimmable element (0 for text and effect).
std::int64_t trim_start_of(const project_model::TimelineElement& e);
std::int64_t trim_end_of(const project_model::TimelineElement& e);

// A video, image or audio element's retime rate (zero, negative or non-finite: 1; otherwise
// limited to 0.1 ... 3); 1 for every other element and without a retime.
double effective_rate(const project_model::TimelineElement& e);

}  // namespace editor_commands
