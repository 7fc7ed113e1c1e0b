#pragma once
// Routing one editor command to its handler: scene-level kinds act on the active scene,
// project-level kinds on the project, batches run their items in order as one unit.

#include <string>

#include "editor-commands/handlers.h"

namespace editor_commands {

// Batches nest at most this deep; the reader bounds commands read from text already, this also
// bounds commands built in memory.
inline constexpr int kMaxBatchDepth = 128;
// One command applies at most this many commands, counted through every nested batch; a larger
// one is refused before anything is applied (editor commands run on the window's thread).
inline constexpr std::size_t kMaxBatchCommands = 1'000'000;

// The commands cmd stands for: 1, or for a batch 1 plus those of its items; counting stops
// once past limit.
std::size_t count_commands(const editor_protocol::EditorCommand& cmd, std::size_t limit);

bool is_project_command(editor_protocol::CommandKind k);

// Changes project in place; the caller keeps the change only on success.
Outcome apply_command(Project& project, const editor_protocol::EditorCommand& cmd,
                      HandlerContext& ctx);

// A scene-level command on the scene with scene_id (the first with that id), with the frame
// rate the bookmark kinds use. depth counts the batches around cmd.
Outcome dispatch_scene_command(Project& project, const std::string& scene_id, FrameRate fps,
                               const editor_protocol::EditorCommand& cmd, HandlerContext& ctx,
                               int depth = 0);

Outcome dispatch_project_command(Project& project, const editor_protocol::EditorCommand& cmd,
                                 HandlerContext& ctx);

}  // namespace editor_commands
