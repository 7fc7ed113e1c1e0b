// Scene and project-settings commands: they change the project's scene list and settings, never
// its metadata.

#include "editor-commands/handlers.h"
#include "editor-commands/scene_ops.h"

namespace editor_commands {

namespace {
std::string scene_not_found(const std::string& id) { return "scene not found: " + id; }

// Returns end() for an unknown id, which callers must check before using the result. Inserting or
// erasing scenes invalidates it.
std::vector<Scene>::iterator scene_position(Project& project, const std::string& id) {
  auto it = project.scenes.begin();
  for (; it != project.scenes.end(); ++it) {
    if (it->id == id) break;
  }
  return it;
}
}  // namespace

std::string current_timestamp(Clock& clock) { return utc_timestamp(clock.now()); }

// Draws two ids, the scene's first and then its main track's; a source with a fixed sequence makes
// that order visible. The caller still has to put the scene into the project.
Scene new_scene(const std::string& name, HandlerContext& ctx) {
  Scene s;
  s.id = ctx.ids.new_id();
  s.name = name;
  s.isMain = false;
  project_model::VideoTrack main;
  main.id = ctx.ids.new_id();
  main.name = "Main Track";
  s.tracks.main.kind = std::move(main);
  s.createdAt = current_timestamp(ctx.clock);
  // Copied rather than read from the clock again, so that both times of a new scene are equal.
  s.updatedAt = s.createdAt;
  return s;
}

Outcome add_scene(Project& project, const ep::AddSceneParams& p, HandlerContext& ctx) {
  // Without afterSceneId the scene goes to the end; after the scene at index 1 it goes to index 2.
  // An unknown id is refused before new_scene draws any ids.
  auto at = project.scenes.end();
  if (p.afterSceneId) {
    auto after = scene_position(project, *p.afterSceneId);
    if (after == project.scenes.end()) return edit_error(scene_not_found(*p.afterSceneId));
    at = after + 1;
  }
  Scene s = new_scene(p.name, ctx);
  // Copied now because the scene is moved into the list on the next line.
  std::string id = s.id;
  project.scenes.insert(at, std::move(s));
  ApplyOutcome out;
  out.createdSceneId = std::move(id);
  return out;
}

Outcome delete_scene(Project& project, const ep::DeleteSceneParams& p, HandlerContext&) {
  auto it = scene_position(project, p.sceneId);
  if (it == project.scenes.end()) return edit_error(scene_not_found(p.sceneId));
  if (it->isMain) return edit_error("cannot delete main scene");
  // A project must keep a scene, whether or not the one deleted is the active one: without
  // scenes every scene-level command would fail from then on.
  if (project.scenes.size() == 1) return edit_error("no scenes remain after delete");
  // Must be read before the erase, which invalidates the iterator.
  const bool was_active = it->id == project.currentSceneId;
  project.scenes.erase(it);
  if (was_active) {
    // The main scene becomes active, or the first one if none is marked main. The size check above
    // leaves at least one scene, so front() is valid.
    const Scene* next = &project.scenes.front();
    for (const Scene& s : project.scenes) {
      if (s.isMain) {
        next = &s;
        break;
      }
    }
    project.currentSceneId = next->id;
  }
  return nothing_reported();
}

Outcome rename_scene(Project& project, const ep::RenameSceneParams& p, HandlerContext& ctx) {
  auto it = scene_position(project, p.sceneId);
  if (it == project.scenes.end()) return edit_error(scene_not_found(p.sceneId));
  // The name is stored as given, even if another scene already has it.
  it->name = p.name;
  it->updatedAt = current_timestamp(ctx.clock);
  return nothing_reported();
}

Outcome set_active_scene(Project& project, const ep::SetActiveSceneParams& p, HandlerContext&) {
  // Only an existing scene can become the current one; a refused id leaves the selection as it
  // was.
  if (scene_position(project, p.sceneId) == project.scenes.end())
    return edit_error(scene_not_found(p.sceneId));
  project.currentSceneId = p.sceneId;
  return nothing_reported();
}

Outcome update_project_settings(Project& project, const ep::UpdateProjectSettingsParams& p,
                                HandlerContext&) {
  // Both checks come before the first write, so a refused command changes no setting, even when
  // only the volume is wrong.
  if (!p.fps && !p.canvasSize && !p.canvasSizeMode && !p.background && !p.masterVolume)
    return edit_error("updateProjectSettings requires at least one setting");
  // Written as a negated comparison so that NaN is refused too; a test for less than 0 would let
  // it pass. A gain of 0 is accepted.
  if (p.masterVolume && !(*p.masterVolume >= 0))
    return edit_error("masterVolume must be a gain of 0 or more");
  auto& s = project.settings;
  // A setting the command leaves out keeps its present value.
  if (p.fps) s.fps = *p.fps;
  if (p.canvasSize) s.canvasSize = *p.canvasSize;
  if (p.canvasSizeMode) s.canvasSizeMode = *p.canvasSizeMode;
  if (p.background) s.background = *p.background;
  if (p.masterVolume) s.masterVolume = *p.masterVolume;
  return nothing_reported();
}

}  // namespace editor_commands
