/*
 * Routes one editor command to the handler for its kind and returns that handler's outcome.
 * Control enters at apply_command, which checks the total size, sends project-level kinds straight
 * to their own switch, and otherwise fixes the scene id and frame rate for the whole command. A
 * batch loops through run_batch, which calls the two dispatchers again for its items or hands a
 * run of equal kinds to a bulk handler. The kind is taken from the index of the payload variant,
 * so CommandKind must list its values in the same order as the variant's alternatives.
 */
#include "editor-commands/dispatch.h"

#include <span>
#include <variant>

#include "editor-commands/batch_runs.h"

namespace editor_commands {

using editor_protocol::CommandKind;
using editor_protocol::EditorCommand;

// A range test, so it relies on the project kinds being contiguous in the enum. A kind placed
// between these two counts as a project command and needs a case in dispatch_project_command.
bool is_project_command(CommandKind k) {
  return k >= CommandKind::AddScene && k <= CommandKind::UpdateProjectSettings;
}

namespace {

// The pointer leads into project.scenes and holds only until that container changes; callers look
// the scene up again rather than keep it across commands.
Scene* find_scene(Project& project, const std::string& id) {
  for (Scene& s : project.scenes) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

std::string active_scene_not_found(const std::string& id) {
  return "active scene not found: " + id;
}

// std::get throws when the payload holds another type, so P must be the parameter type that
// belongs to the kind just switched on.
template <class P>
const P& params(const EditorCommand& cmd) {
  return std::get<P>(cmd.payload);
}

// Runs the items in order and stops at the first error, leaving the changes of earlier items in
// project. The answer is that of the last item that reported a selection or a created scene:
// duplicateElements followed by closeGap still answers with the copies. An empty batch succeeds
// with an empty outcome.
Outcome run_batch(Project& project, const std::string& scene_id, FrameRate fps,
                  const ep::BatchParams& batch, HandlerContext& ctx, int depth) {
  // Items are dispatched with depth + 1, so a batch inside a batch arrives here one level deeper.
  // The test comes before any item of this batch runs.
  if (depth >= kMaxBatchDepth) {
    return edit_error("batch nested deeper than " + std::to_string(kMaxBatchDepth) + " levels");
  }
  ApplyOutcome outcome;
  const auto& items = batch.commands;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const EditorCommand& item = items[i];
    const auto kind = static_cast<CommandKind>(item.payload.index());
    // These four kinds have a handler that takes a whole run; other kinds go one at a time.
    const bool indexed = kind == CommandKind::AddBookmark || kind == CommandKind::AddText ||
                         kind == CommandKind::SplitElements || kind == CommandKind::AddKeyframe;
    // One past the last item of the run. For addText, addText, splitElements with i at 0, end
    // becomes 2.
    std::size_t end = i + 1;
    if (indexed) {
      while (end < items.size() && static_cast<CommandKind>(items[end].payload.index()) == kind)
        ++end;
    }
    // Bookmarks take the run handler even when alone, while the other three kinds need at least
    // kIndexedRunLength neighbours and otherwise fall through to single dispatch.
    if (indexed && (kind == CommandKind::AddBookmark || end - i >= kIndexedRunLength)) {
      // A run of one kind goes in at once: one sort, one index for the whole run.
      Scene* scene = find_scene(project, scene_id);
      if (!scene) return edit_error(active_scene_not_found(scene_id));
      const auto run = std::span(items).subspan(i, end - i);
      Outcome r = kind == CommandKind::AddBookmark ? add_bookmarks(*scene, run, fps)
                  : kind == CommandKind::AddText   ? add_texts(scene->tracks, run, ctx)
                  : kind == CommandKind::SplitElements
                      ? split_elements_run(scene->tracks, run, ctx)
                      : add_keyframes(scene->tracks, run, ctx);
      if (!r) return r;
      if (r->selection || r->createdSceneId) outcome = std::move(*r);
      // The loop's own increment then lands on the first item after the run: with i at 2 and end
      // at 5, i becomes 4 and the next pass starts at 5.
      i = end - 1;
      continue;
    }
    Outcome r = is_project_command(kind)
                    ? dispatch_project_command(project, item, ctx)
                    : dispatch_scene_command(project, scene_id, fps, item, ctx, depth + 1);
    if (!r) return r;
    if (r->selection || r->createdSceneId) outcome = std::move(*r);
  }
  return outcome;
}

}  // namespace

// Counts the command itself and everything nested in it, but gives up just past the limit, so the
// result is never more than limit + 1. With limit 3 and a batch of five plain items, n goes 1, 2,
// 3, 4 and the loop breaks, returning 4. The limit shrinks with each level, which also bounds the
// recursion, and limit - n can't wrap because n > limit is tested first.
std::size_t count_commands(const EditorCommand& cmd, std::size_t limit) {
  std::size_t n = 1;
  if (const auto* batch = std::get_if<ep::BatchParams>(&cmd.payload)) {
    for (const EditorCommand& item : batch->commands) {
      if (n > limit) break;
      n += count_commands(item, limit - n);
    }
  }
  return n;
}

Outcome apply_command(Project& project, const EditorCommand& cmd, HandlerContext& ctx) {
  // Done before any handler runs, so an oversized batch is refused with the project unchanged.
  if (std::size_t n = count_commands(cmd, kMaxBatchCommands); n > kMaxBatchCommands) {
    return edit_error("batch too large: more than " + std::to_string(kMaxBatchCommands) +
                      " commands");
  }
  // Comes before the scene check, so a project command such as setActiveScene works even when
  // currentSceneId names no scene. A batch is not a project command: it needs an active scene even
  // if it holds only project commands.
  if (is_project_command(static_cast<CommandKind>(cmd.payload.index())))
    return dispatch_project_command(project, cmd, ctx);
  if (!find_scene(project, project.currentSceneId))
    return edit_error(active_scene_not_found(project.currentSceneId));
  // The scene id and frame rate are taken once, so that a batch item such as setActiveScene
  // or updateProjectSettings does not redirect or re-time the items after it.
  const std::string scene_id = project.currentSceneId;
  return dispatch_scene_command(project, scene_id, project.settings.fps, cmd, ctx);
}

Outcome dispatch_scene_command(Project& project, const std::string& scene_id, FrameRate fps,
                               const EditorCommand& cmd, HandlerContext& ctx, int depth) {
  const auto kind = static_cast<CommandKind>(cmd.payload.index());
  // Handled before the scene lookup, since run_batch finds the scene itself, item by item.
  if (kind == CommandKind::Batch)
    return run_batch(project, scene_id, fps, params<ep::BatchParams>(cmd), ctx, depth);
  // Found again by id for every item: earlier items of a batch may have moved or removed it.
  Scene* scene = find_scene(project, scene_id);
  if (!scene) return edit_error(active_scene_not_found(scene_id));
  SceneTracks& t = scene->tracks;
  switch (kind) {
    case CommandKind::InsertElement: {
      // The new id is drawn before the handler runs, so one is used up even if the insertion
      // fails.
      std::string id = ctx.ids.new_id();
      return insert_element(t, params<ep::InsertElementParams>(cmd), id, ctx);
    }
    case CommandKind::AddText: {
      std::string id = ctx.ids.new_id();
      return add_text(t, params<ep::AddTextParams>(cmd), id, ctx);
    }
    case CommandKind::SplitElements:
      return split_elements(t, params<ep::SplitElementsParams>(cmd), ctx);
    case CommandKind::DeleteElements:
      return delete_elements(t, params<ep::DeleteElementsParams>(cmd), ctx);
    case CommandKind::DuplicateElements:
      return duplicate_elements(t, params<ep::DuplicateElementsParams>(cmd), ctx);
    case CommandKind::MoveElements:
      return move_elements(t, params<ep::MoveElementsParams>(cmd), ctx);
    case CommandKind::TrimElement:
      return trim_element(t, params<ep::TrimElementParams>(cmd), ctx);
    case CommandKind::FadeElement:
      return fade_element(t, params<ep::FadeElementParams>(cmd), ctx);
    case CommandKind::ChangeSpeed:
      return change_speed(t, params<ep::ChangeSpeedParams>(cmd), ctx);
    case CommandKind::ReverseClip:
      return reverse_clip(t, params<ep::ReverseClipParams>(cmd), ctx);
    case CommandKind::SlipClip:
      return slip_clip(t, params<ep::SlipClipParams>(cmd), ctx);
    case CommandKind::RollEdit:
      return roll_edit(t, params<ep::RollEditParams>(cmd), ctx);
    case CommandKind::SetSpeedCurve:
      return set_speed_curve(t, params<ep::SetSpeedCurveParams>(cmd), ctx);
    case CommandKind::UpdateElements:
      return update_elements(t, params<ep::UpdateElementsParams>(cmd), ctx);
    case CommandKind::AddBookmark:
      // Bookmark handlers get the whole scene and the frame rate fixed at the start, where the
      // element and track handlers work on the tracks alone.
      return add_bookmark(*scene, params<ep::AddBookmarkParams>(cmd), fps, ctx);
    case CommandKind::RemoveBookmark:
      return remove_bookmark(*scene, params<ep::RemoveBookmarkParams>(cmd), fps, ctx);
    case CommandKind::RenameBookmark:
      return rename_bookmark(*scene, params<ep::RenameBookmarkParams>(cmd), fps, ctx);
    case CommandKind::MoveBookmark:
      return move_bookmark(*scene, params<ep::MoveBookmarkParams>(cmd), fps, ctx);
    case CommandKind::ApplyEffect:
      return apply_effect(t, params<ep::ApplyEffectParams>(cmd), ctx);
    case CommandKind::RemoveEffect:
      return remove_effect(t, params<ep::RemoveEffectParams>(cmd), ctx);
    case CommandKind::AddKeyframe:
      return add_keyframe(t, params<ep::AddKeyframeParams>(cmd), ctx);
    case CommandKind::RemoveKeyframe:
      return remove_keyframe(t, params<ep::RemoveKeyframeParams>(cmd), ctx);
    case CommandKind::SetElementMuted:
      return set_muted(t, params<ep::SetElementMutedParams>(cmd), ctx);
    case CommandKind::SetElementLoop:
      return set_loop(t, params<ep::SetElementLoopParams>(cmd), ctx);
    case CommandKind::FreezeFrame:
      return freeze_frame(t, params<ep::FreezeFrameParams>(cmd), ctx);
    case CommandKind::DetachAudio:
      return detach_audio(t, params<ep::DetachAudioParams>(cmd), ctx);
    case CommandKind::CloseGap:
      return close_gap(t, params<ep::CloseGapParams>(cmd), ctx);
    case CommandKind::SoloTrack:
      return solo_track(t, params<ep::SoloTrackParams>(cmd), ctx);
    case CommandKind::LockTrack:
      return lock_track(t, params<ep::LockTrackParams>(cmd), ctx);
    case CommandKind::GroupElements:
      return group_elements(t, params<ep::GroupElementsParams>(cmd), ctx);
    case CommandKind::UngroupElements:
      return ungroup_elements(t, params<ep::UngroupElementsParams>(cmd), ctx);
    case CommandKind::AlignElements:
      return align_elements(t, params<ep::AlignElementsParams>(cmd), ctx);
    default:
      // A project-level kind inside dispatch_scene_command: route it where it belongs.
      return dispatch_project_command(project, cmd, ctx);
  }
}

Outcome dispatch_project_command(Project& project, const EditorCommand& cmd, HandlerContext& ctx) {
  switch (static_cast<CommandKind>(cmd.payload.index())) {
    case CommandKind::AddScene:
      return add_scene(project, params<ep::AddSceneParams>(cmd), ctx);
    case CommandKind::DeleteScene:
      return delete_scene(project, params<ep::DeleteSceneParams>(cmd), ctx);
    case CommandKind::RenameScene:
      return rename_scene(project, params<ep::RenameSceneParams>(cmd), ctx);
    case CommandKind::SetActiveScene:
      return set_active_scene(project, params<ep::SetActiveSceneParams>(cmd), ctx);
    case CommandKind::UpdateProjectSettings:
      return update_project_settings(project, params<ep::UpdateProjectSettingsParams>(cmd), ctx);
    // Answers with an error instead of passing the command back. The scene switch sends its
    // unmatched kinds here, so returning them would make the two dispatchers call each other
    // without end.
    default:
      return edit_error("not a project command: " +
                        std::string(editor_protocol::kind_text(
                            static_cast<CommandKind>(cmd.payload.index()))));
  }
}

}  // namespace editor_commands
