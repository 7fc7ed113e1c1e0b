#pragma once
// What an editing operation answers: an ApplyOutcome on success, or an error text.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "editor-protocol/multi_element.h"
#include "json/value.h"

namespace editor_commands {

using editor_protocol::ElementRef;

// The selection sent back to the interface. Operations fill only selectedElements.
struct EditorSelection {
  std::vector<ElementRef> selectedElements;
  std::vector<json::Value> selectedKeyframes;
  std::optional<json::Value> keyframeSelectionAnchor;
  std::optional<json::Value> selectedMaskPoints;
};

struct ApplyOutcome {
  std::optional<EditorSelection> selection;
  std::optional<std::string> createdSceneId;  // set by addScene alone
};

// An operation's result; a failure carries the text the interface shows, unchanged.
using Outcome = json::Result<ApplyOutcome>;

inline json::Error edit_error(std::string text) { return json::Error{std::move(text)}; }

// No selection, no created scene.
inline ApplyOutcome nothing_reported() { return {}; }

// A selection of the given elements, in the given order (possibly none).
inline ApplyOutcome selecting(std::vector<ElementRef> refs) {
  ApplyOutcome out;
  out.selection.emplace();
  out.selection->selectedElements = std::move(refs);
  return out;
}

// The one element an element command addressed.
inline ApplyOutcome selecting_one(const std::string& track_id, const std::string& element_id) {
  return selecting({ElementRef{track_id, element_id}});
}

}  // namespace editor_commands
