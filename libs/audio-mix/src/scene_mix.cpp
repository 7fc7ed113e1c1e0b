/*
 * Makes the sound of a project's scene, either whole or one block per call. Both ways start with
 * the same step, which probes the files the scene sounds and plans the mix on what they hold, and
 * both pass that plan and those facts to the renderer. The block way also divides the plan, picks
 * the next block to make and renders just that cut. Nothing is kept between calls, so each one
 * probes and plans afresh.
 */
#include <sys/stat.h>

#include "audio-mix/mix_render.h"

namespace audio_mix {

namespace {
// The facts travel with the plan because dividing it into blocks and rendering it both need them,
// looked up by file path.
struct PlannedScene {
  MixPlan plan;
  std::map<std::string, MediaFacts> facts;
};

// The scene's files probed (each must exist) and its plan made on what they hold.
json::Result<PlannedScene> plan_probed(const project_model::Project& project, const std::optional<std::string>& scene_id,
                                         const std::map<std::string, std::string>& media_paths) {
  MixInputs inputs;
  inputs.media_paths = media_paths;
  for (const SoundingFile& f : sounding_files(project, scene_id, media_paths)) {
    // Facts are kept by path, so a file used by three clips is probed once.
    if (inputs.facts.count(f.path)) continue;
    struct stat st;
    if (::stat(f.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      return json::Error{"cannot mix " + f.element_id + ": media file not found: " + f.path};
    auto facts = probe_media_facts(f.path);
    if (!facts) return json::Error{"cannot mix " + f.element_id + ": " + facts.error()};
    inputs.facts.emplace(f.path, *facts);
  }
  auto plan = plan_scene_mix(project, scene_id, inputs);
  if (!plan) return json::Error{plan.error()};
  // The facts can be moved out only now, since planning reads them from the inputs.
  return PlannedScene{std::move(*plan), std::move(inputs.facts)};
}
}  // namespace

json::Result<SceneMix> mix_scene_to_file(const project_model::Project& project,
                                           const std::optional<std::string>& scene_id,
                                           const std::map<std::string, std::string>& media_paths,
                                           const std::string& output, const std::atomic<bool>* cancel, MixRoad road) {
  auto scene = plan_probed(project, scene_id, media_paths);
  if (!scene) return json::Error{scene.error()};
  if (auto e = render_mix(scene->plan, scene->facts, output, cancel, road)) return json::Error{*e};
  return SceneMix{output, scene->plan.duration};
}

json::Result<SceneBlockMix> mix_scene_block(const project_model::Project& project,
                                              const std::optional<std::string>& scene_id,
                                              const std::map<std::string, std::string>& media_paths,
                                              std::int64_t block_ticks, std::int64_t from,
                                              const std::set<std::string>& known, const std::string& output,
                                              const std::atomic<bool>* cancel, MixRoad road) {
  auto scene = plan_probed(project, scene_id, media_paths);
  if (!scene) return json::Error{scene.error()};
  SceneBlockMix out;
  out.duration_ticks = scene->plan.duration;
  out.blocks = plan_blocks(scene->plan, block_ticks, scene->facts);
  out.index = next_block(out.blocks, from, known);
  // With no block left to make, the result still carries the duration and the block list; the
  // empty index tells the caller that nothing was written to the output.
  if (!out.index) return out;
  const MixBlock& b = out.blocks[*out.index];
  // Only the plan is cut to the block's start and end. The facts describe whole files, so they
  // serve any block unchanged.
  if (auto e = render_mix(cut_plan(scene->plan, b.start, b.end), scene->facts, output, cancel, road))
    return json::Error{*e};
  return out;
}

}  // namespace audio_mix
