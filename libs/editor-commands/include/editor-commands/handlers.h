#pragma once
// One handler per editor command kind; the dispatcher (dispatch.h) routes every kind here.
//
// The contract every handler keeps:
// - It gets a working copy of what it edits: the active scene's SceneTracks (most kinds), the
//   whole active Scene plus the project frame rate as it stood when the command (or its
//   outermost batch) started (the four bookmark kinds), or the whole Project (the five scene
//   and settings kinds). It changes that copy in place; the apply road keeps the copy only when
//   the whole request succeeds, so the interface's document is never half-edited.
// - It checks everything before changing anything: on failure the copy is exactly as it was.
// - It gets a HandlerContext: `ids` for every id it makes (random version-4 UUIDs; tests inject
//   predictable ones) and `clock` for the scene timestamps. insertElement and addText also get
//   the id of the element to create, drawn by the dispatcher before they run.
// - It returns an ApplyOutcome (outcome.h: the selection it reports, if any, and for addScene
//   the created scene id), or edit_error(text) with the text the interface shows, unchanged.
// - Tick arithmetic on document values saturates (ticks.h) instead of overflowing.
// - Shared helpers: element addressing, rebuild_tracks, the mute edit and the kind display names
//   are in element_ops.h; name tags in name_tags.h.
//
// batch is not a handler: the dispatcher runs its items (dispatch.h). Each handler lives in a
// source file of its own (or with its close relatives).

#include <span>
#include <string>

#include "editor-commands/element_ops.h"
#include "editor-commands/outcome.h"
#include "editor-commands/seams.h"
#include "editor-protocol/command.h"
#include "project-model/project.h"

namespace editor_commands {

struct HandlerContext {
  IdSource& ids;
  Clock& clock;
};

using project_model::FrameRate;
using project_model::Project;
using project_model::Scene;
using project_model::SceneTracks;
namespace ep = editor_protocol;

// Scene-level kinds acting on the active scene's tracks.
Outcome insert_element(SceneTracks& tracks, const ep::InsertElementParams& p,
                       const std::string& new_element_id, HandlerContext& ctx);
Outcome add_text(SceneTracks& tracks, const ep::AddTextParams& p,
                 const std::string& new_element_id, HandlerContext& ctx);
Outcome split_elements(SceneTracks& tracks, const ep::SplitElementsParams& p, HandlerContext& ctx);
Outcome delete_elements(SceneTracks& tracks, const ep::DeleteElementsParams& p,
                        HandlerContext& ctx);
Outcome duplicate_elements(SceneTracks& tracks, const ep::DuplicateElementsParams& p,
                           HandlerContext& ctx);
Outcome move_elements(SceneTracks& tracks, const ep::MoveElementsParams& p, HandlerContext& ctx);
Outcome trim_element(SceneTracks& tracks, const ep::TrimElementParams& p, HandlerContext& ctx);
Outcome fade_element(SceneTracks& tracks, const ep::FadeElementParams& p, HandlerContext& ctx);
Outcome change_speed(SceneTracks& tracks, const ep::ChangeSpeedParams& p, HandlerContext& ctx);
Outcome reverse_clip(SceneTracks& tracks, const ep::ReverseClipParams& p, HandlerContext& ctx);
Outcome slip_clip(SceneTracks& tracks, const ep::SlipClipParams& p, HandlerContext& ctx);
Outcome roll_edit(SceneTracks& tracks, const ep::RollEditParams& p, HandlerContext& ctx);
Outcome set_speed_curve(SceneTracks& tracks, const ep::SetSpeedCurveParams& p,
                        HandlerContext& ctx);
Outcome update_elements(SceneTracks& tracks, const ep::UpdateElementsParams& p,
                        HandlerContext& ctx);
Outcome apply_effect(SceneTracks& tracks, const ep::ApplyEffectParams& p, HandlerContext& ctx);
Outcome remove_effect(SceneTracks& tracks, const ep::RemoveEffectParams& p, HandlerContext& ctx);
Outcome add_keyframe(SceneTracks& tracks, const ep::AddKeyframeParams& p, HandlerContext& ctx);
Outcome remove_keyframe(SceneTracks& tracks, const ep::RemoveKeyframeParams& p,
                        HandlerContext& ctx);
Outcome set_muted(SceneTracks& tracks, const ep::SetElementMutedParams& p, HandlerContext& ctx);
Outcome set_loop(SceneTracks& tracks, const ep::SetElementLoopParams& p, HandlerContext& ctx);
Outcome freeze_frame(SceneTracks& tracks, const ep::FreezeFrameParams& p, HandlerContext& ctx);
Outcome detach_audio(SceneTracks& tracks, const ep::DetachAudioParams& p, HandlerContext& ctx);
Outcome close_gap(SceneTracks& tracks, const ep::CloseGapParams& p, HandlerContext& ctx);
Outcome solo_track(SceneTracks& tracks, const ep::SoloTrackParams& p, HandlerContext& ctx);
Outcome lock_track(SceneTracks& tracks, const ep::LockTrackParams& p, HandlerContext& ctx);
Outcome group_elements(SceneTracks& tracks, const ep::GroupElementsParams& p,
                       HandlerContext& ctx);
Outcome ungroup_elements(SceneTracks& tracks, const ep::UngroupElementsParams& p,
                         HandlerContext& ctx);
Outcome align_elements(SceneTracks& tracks, const ep::AlignElementsParams& p,
                       HandlerContext& ctx);

// Scene-level kinds acting on the whole active scene and the frame rate.
// A run of addBookmark items of one batch at once: the same result as applying them in order,
// with one look-up table and one sort instead of one per item.
Outcome add_bookmarks(Scene& scene, std::span<const editor_protocol::EditorCommand> items,
                      FrameRate fps);
Outcome add_bookmark(Scene& scene, const ep::AddBookmarkParams& p, FrameRate fps,
                     HandlerContext& ctx);
Outcome remove_bookmark(Scene& scene, const ep::RemoveBookmarkParams& p, FrameRate fps,
                        HandlerContext& ctx);
Outcome rename_bookmark(Scene& scene, const ep::RenameBookmarkParams& p, FrameRate fps,
                        HandlerContext& ctx);
Outcome move_bookmark(Scene& scene, const ep::MoveBookmarkParams& p, FrameRate fps,
                      HandlerContext& ctx);

// Project-level kinds; they run even when no scene is active.
Outcome add_scene(Project& project, const ep::AddSceneParams& p, HandlerContext& ctx);
Outcome delete_scene(Project& project, const ep::DeleteSceneParams& p, HandlerContext& ctx);
Outcome rename_scene(Project& project, const ep::RenameSceneParams& p, HandlerContext& ctx);
Outcome set_active_scene(Project& project, const ep::SetActiveSceneParams& p,
                         HandlerContext& ctx);
Outcome update_project_settings(Project& project, const ep::UpdateProjectSettingsParams& p,
                                HandlerContext& ctx);

}  // namespace editor_commands
