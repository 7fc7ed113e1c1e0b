#pragma once
// Element edits of the state commands (mute, loop, detach, freeze, reverse, speed, fade).
// Each changes one element in place and keeps its kind and id.

#include <optional>

#include "editor-commands/element_ops.h"

namespace editor_commands {

void set_element_loop(TimelineElement& e, bool enabled);
void toggle_audio_detached(TimelineElement& e);
void freeze_element(TimelineElement& e, double source_seconds);
void reverse_element(TimelineElement& e);
void set_element_speed(TimelineElement& e, double new_speed);
void append_fade_tag(TimelineElement& e, bool fade_out, std::int64_t duration_ticks);

// Not finite: 1.0; otherwise limited to 0.1 ... 3.0.
double clamp_speed(double v);
// The speed a video or image element plays at: its retime rate, else its [speed=] tag, else 1.
double previous_speed(const project_model::VisualElement& v);

}  // namespace editor_commands
