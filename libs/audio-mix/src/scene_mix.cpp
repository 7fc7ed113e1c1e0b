#include <sys/stat.h>

#include "audio-mix/mix_render.h"

namespace audio_mix {

jsonio::Result<SceneMix> mix_scene_to_file(const project_model::Project& project,
                                           const std::optional<std::string>& scene_id,
                                           const std::map<std::string, std::string>& media_paths,
                                           const std::string& output, const std::atomic<bool>* cancel) {
  MixInputs inputs;
  inputs.media_paths = media_paths;
  for (const SoundingFile& f : sounding_files(project, scene_id, media_paths)) {
    if (inputs.facts.count(f.path)) continue;
    struct stat st;
    if (::stat(f.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      return jsonio::Error{"cannot mix " + f.element_id + ": media file not found: " + f.path};
    auto facts = probe_media_facts(f.path);
    if (!facts) return jsonio::Error{"cannot mix " + f.element_id + ": " + facts.error()};
    inputs.facts.emplace(f.path, *facts);
  }
  auto plan = plan_scene_mix(project, scene_id, inputs);
  if (!plan) return jsonio::Error{plan.error()};
  if (auto e = render_mix(*plan, inputs.facts, output, cancel)) return jsonio::Error{*e};
  return SceneMix{output, plan->duration};
}

}  // namespace audio_mix
