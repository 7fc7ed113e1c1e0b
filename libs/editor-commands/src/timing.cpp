// trimElement and the element timing setter.

#include "editor-commands/timing.h"

#include "editor-commands/element_ops.h"
#include "editor-commands/handlers.h"
#include "retime/retime.h"

namespace editor_commands {

// Every kind except text and effect counts as trimmable, so a kind added later is trimmable unless
// it is listed here.
bool is_trimmable(ElementKind kind) {
  return kind != ElementKind::Text && kind != ElementKind::Effect;
}

// The trims are overwritten on each call, while an absent start or duration leaves the element's
// own. A caller changing only the start must therefore pass the current trims along.
void apply_element_timing(TimelineElement& e, const TimingChange& change) {
  std::visit(
      [&](auto& k) {
        // Decided at compile time for each kind: one without trim fields drops the given trims and
        // still takes the start and duration. A kind with trimStart must have trimEnd too, or this
        // does not compile.
        if constexpr (requires { k.trimStart; }) {
          k.trimStart = change.trimStart;
          k.trimEnd = change.trimEnd;
        }
        if (change.startTime) k.startTime = *change.startTime;
        if (change.duration) k.duration = *change.duration;
      },
      e.kind);
}

std::int64_t trim_start_of(const TimelineElement& e) {
  return std::visit(
      [](const auto& k) -> std::int64_t {
        if constexpr (requires { k.trimStart; }) {
          return k.trimStart;
        } else {
          return 0;
        }
      },
      e.kind);
}

std::int64_t trim_end_of(const TimelineElement& e) {
  return std::visit(
      [](const auto& k) -> std::int64_t {
        if constexpr (requires { k.trimEnd; }) {
          return k.trimEnd;
        } else {
          return 0;
        }
      },
      e.kind);
}

double effective_rate(const TimelineElement& e) {
  const std::optional<project_model::RetimeConfig>* retime = nullptr;
  if (auto* v = e.visual()) {
    retime = &v->retime;
  } else if (auto* a = std::get_if<project_model::AudioElement>(&e.kind)) {
    retime = &a->retime;
  }
  // Two cases give normal speed: a kind with no retime field (null pointer) and an element whose
  // retime is unset (empty optional).
  if (!retime || !*retime) return 1.0;
  return retime::effective_rate((*retime)->rate);
}

Outcome trim_element(SceneTracks& tracks, const ep::TrimElementParams& p, HandlerContext&) {
  const TimingChange change{p.trimStart, p.trimEnd, p.startTime, p.duration};
  return edit_one_element(tracks, p.trackId, p.elementId,
                          [&](TimelineElement& e) { apply_element_timing(e, change); });
}

}  // namespace editor_commands
