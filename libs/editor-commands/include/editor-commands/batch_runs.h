#pragma once
// Runs of one command kind inside a batch, applied with lookups built once for the run instead
// of once per item, so that a batch costs about linear time in its length. Each gives exactly
// the tracks, ids (drawn in the same order), errors and outcome that applying the items one by
// one gives: on success the outcome of the last item that reports one, on the first failing
// item its error, with the items before it applied as the one-by-one road leaves them.

#include <span>

#include "editor-commands/handlers.h"

namespace editor_commands {

// A run shorter than this goes item by item: an index would cost more than it saves.
inline constexpr std::size_t kIndexedRunLength = 2;

Outcome add_texts(SceneTracks& tracks, std::span<const ep::EditorCommand> items,
                  HandlerContext& ctx);
Outcome split_elements_run(SceneTracks& tracks, std::span<const ep::EditorCommand> items,
                           HandlerContext& ctx);
Outcome add_keyframes(SceneTracks& tracks, std::span<const ep::EditorCommand> items,
                      HandlerContext& ctx);

}  // namespace editor_commands
