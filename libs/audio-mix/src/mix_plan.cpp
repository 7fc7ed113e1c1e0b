#include "audio-mix/mix_plan.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "audio-mix/sound_pieces.h"
#include "project-model/element_states.h"
#include "element-params/audio_effects.h"
#include "render-resolve/keyframes.h"
#include "render-resolve/plan.h"
#include "render-resolve/numbers.h"
#include "element-params/param_table.h"
#include "render-resolve/transitions.h"
#include "retime/clip_time_of.h"

namespace audio_mix {
namespace pm = project_model;

namespace {

// Samples per key segment that is not a straight line (a bezier or an unknown shape).
constexpr int kCurveSamples = 16;

const pm::Scene* find_scene(const pm::Project& project, const std::string& id) {
  for (const pm::Scene& s : project.scenes)
    if (s.id == id) return &s;
  return nullptr;
}

template <class F>
void each_track(const pm::SceneTracks& t, F&& f) {
  f(t.main);
  for (const pm::Track& x : t.overlay) f(x);
  for (const pm::Track& x : t.audio) f(x);
  if (t.graphic)
    for (const pm::Track& x : *t.graphic) f(x);
  if (t.effect)
    for (const pm::Track& x : *t.effect) f(x);
}

bool params_flag(const pm::FreeMap& params, std::string_view key) {
  auto it = params.find(std::string(key));
  return it != params.end() && it->second.is_boolean() && it->second.get<bool>();
}

// A gain as given: a finite number, never below 0; anything else is the default.
double clean_gain(double v, double fallback) { return std::isfinite(v) ? std::max(v, 0.0) : fallback; }

using element_params::element_param;

double params_volume(const pm::FreeMap& params) {
  const auto& row = element_param("volume");
  auto it = params.find(std::string(row.key));
  if (it == params.end() || !it->second.is_number()) return row.def;
  return clean_gain(it->second.get<double>(), row.def);
}

// The element's place between the speakers: a number in [-1, 1], clamped; NaN or anything that
// is not a number is the centre.
double params_pan(const pm::FreeMap& params) {
  const auto& row = element_param("pan");
  auto it = params.find(std::string(row.key));
  if (it == params.end() || !it->second.is_number()) return row.def;
  const double v = it->second.get<double>();
  return std::isnan(v) ? row.def : std::clamp(v, row.min, row.max);
}

// The media id of an element that could sound: video and audio elements that are not hidden,
// muted or detached.
const std::optional<std::string>* sound_media(const pm::TimelineElement& e) {
  if (e.hidden()) return nullptr;
  const std::optional<std::string>* id = nullptr;
  if (auto* v = std::get_if<pm::VideoElement>(&e.kind)) id = &v->mediaId;
  if (auto* a = std::get_if<pm::AudioElement>(&e.kind)) {
    if (params_flag(a->params, element_param("muted").key)) return nullptr;
    id = &a->mediaId;
  }
  if (!id) return nullptr;
  const pm::ElementStates st = pm::read_element_states(e);
  if (st.muted || st.audio_detached) return nullptr;
  return id;
}

bool track_muted(const pm::Track& t) {
  const bool* m = t.muted();
  return m && *m;
}

template <class F>
void each_sounding(const pm::Scene& scene, F&& f) {
  each_track(scene.tracks, [&](const pm::Track& track) {
    if (track_muted(track)) return;
    for (const pm::TimelineElement& e : track.elements())
      if (auto* id = sound_media(e)) f(e, *id);
  });
}

std::optional<std::string> path_of(const std::map<std::string, std::string>& paths,
                                   const std::optional<std::string>& id) {
  if (!id) return std::nullopt;
  auto it = paths.find(*id);
  if (it == paths.end()) return std::nullopt;
  return it->second;
}

const pm::Scene* scene_of(const pm::Project& project, const std::optional<std::string>& scene_id) {
  return find_scene(project, scene_id ? *scene_id : project.currentSceneId);
}

// Where a clip's sound crosses with its neighbour's under a transition: the stretches of its own
// time (ticks from its start) over which it comes in and goes out; a length of 0 for none.
struct CrossFade {
  std::int64_t in_at = 0, in_len = 0;
  std::int64_t out_at = 0, out_len = 0;
};

// The picture dissolves where a clip overlaps the one before it on its track, over the overlap
// (at most half the later clip); the two clips' sounds cross over the same stretch, when both
// sound: a muted or detached sound keeps no part in it, and the other plays as it is.
std::map<std::string, CrossFade, std::less<>> cross_fades(const pm::Scene& scene) {
  std::map<std::string, CrossFade, std::less<>> out;
  auto pairs = [&](const pm::Track& track) {
    if (track_muted(track)) return;
    std::set<std::string_view> sounding;
    for (const pm::TimelineElement& e : track.elements())
      if (sound_media(e)) sounding.insert(e.id());
    auto order = render_resolve::visual_elements_in_order(track.elements());
    for (std::size_t i = 1; i < order.size(); ++i) {
      const auto& prev = order[i - 1];
      const auto& cur = order[i];
      const std::int64_t prev_end = render_resolve::saturating_add(prev.start_time, prev.duration);
      if (!(cur.start_time < prev_end) || cur.start_time < prev.start_time) continue;
      const std::int64_t len = std::min(prev_end - cur.start_time, cur.duration / 2);
      if (len <= 0 || !sounding.count(prev.id) || !sounding.count(cur.id)) continue;
      CrossFade& in = out[std::string(cur.id)];
      in.in_at = 0;
      in.in_len = len;
      CrossFade& gone = out[std::string(prev.id)];
      gone.out_at = cur.start_time - prev.start_time;
      gone.out_len = len;
    }
  };
  pairs(scene.tracks.main);
  for (const pm::Track& t : scene.tracks.overlay) pairs(t);
  return out;
}

// The element's gain over its own time: its volume (or its volume keys) times its fades and its
// cross-fade under a transition (equal power: the two gains' squares add up to one).
std::vector<GainPoint> element_gain(const pm::TimelineElement& e, const pm::ElementStates& st,
                                    const CrossFade& cross = {}) {
  const std::int64_t d = std::max<std::int64_t>(e.duration(), 0);
  const double base = params_volume(e.params());
  const pm::ScalarChannel* keys = nullptr;
  if (const auto& anims = e.animations()) {
    auto it = anims->channels.find(std::string(element_param("volume").key));
    if (it != anims->channels.end() && !it->second.keys.empty()) keys = &it->second;
  }
  std::set<std::int64_t> at{0, d};
  if (keys) {
    std::vector<const pm::ScalarAnimationKey*> sorted;
    for (const auto& k : keys->keys) sorted.push_back(&k);
    std::stable_sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->time < b->time; });
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      const auto& k = *sorted[i];
      if (k.time > 0 && k.time < d) at.insert(k.time);
      if (i + 1 == sorted.size()) continue;
      const std::int64_t t0 = k.time, t1 = sorted[i + 1]->time;
      if (t1 <= t0) continue;
      if (k.segmentToNext == "step") {
        if (t1 - 1 > 0 && t1 - 1 < d) at.insert(t1 - 1);
      } else if (k.segmentToNext != "linear") {
        for (int j = 1; j < kCurveSamples; ++j) {
          const std::int64_t t = t0 + (t1 - t0) * j / kCurveSamples;
          if (t > 0 && t < d) at.insert(t);
        }
      }
    }
  }
  const std::int64_t fin = st.fade_in ? std::clamp<std::int64_t>(*st.fade_in, 0, d) : 0;
  const std::int64_t fout = st.fade_out ? std::clamp<std::int64_t>(*st.fade_out, 0, d) : 0;
  if (fin > 0) at.insert(fin);
  if (fout > 0) at.insert(d - fout);
  // The curves of a cross-fade are sampled, the envelope being straight between its points.
  auto sample = [&](std::int64_t from, std::int64_t len) {
    if (len <= 0) return;
    for (int j = 0; j <= kCurveSamples; ++j) {
      const std::int64_t t = from + len * j / kCurveSamples;
      if (t >= 0 && t <= d) at.insert(t);
    }
  };
  sample(cross.in_at, cross.in_len);
  sample(cross.out_at, cross.out_len);
  constexpr double kQuarterTurn = 1.5707963267948966;
  auto fade = [&](std::int64_t t) {
    double g = 1;
    if (fin > 0 && t < fin) g *= static_cast<double>(t) / static_cast<double>(fin);
    if (fout > 0 && t > d - fout) g *= static_cast<double>(d - t) / static_cast<double>(fout);
    if (cross.in_len > 0 && t >= cross.in_at && t < cross.in_at + cross.in_len)
      g *= std::sin(kQuarterTurn * static_cast<double>(t - cross.in_at) / static_cast<double>(cross.in_len));
    if (cross.out_len > 0 && t >= cross.out_at)
      g *= t >= cross.out_at + cross.out_len
               ? 0.0
               : std::cos(kQuarterTurn * static_cast<double>(t - cross.out_at) / static_cast<double>(cross.out_len));
    return g;
  };
  std::vector<GainPoint> out;
  for (std::int64_t t : at) {
    const double v = keys ? clean_gain(render_resolve::evaluate_keyframes(keys, t, base), base) : base;
    out.push_back({e.startTime() + t, v * fade(t)});
  }
  return out;
}

}  // namespace

std::vector<SoundingFile> sounding_files(const pm::Project& project, const std::optional<std::string>& scene_id,
                                         const std::map<std::string, std::string>& media_paths) {
  std::vector<SoundingFile> out;
  const pm::Scene* scene = scene_of(project, scene_id);
  if (!scene) return out;
  std::set<std::string> seen;
  each_sounding(*scene, [&](const pm::TimelineElement& e, const std::optional<std::string>& id) {
    auto path = path_of(media_paths, id);
    if (path && seen.insert(*path).second) out.push_back({e.id(), *path});
  });
  return out;
}

json::Result<MixPlan> plan_scene_mix(const pm::Project& project, const std::optional<std::string>& scene_id,
                                       const MixInputs& inputs) {
  const std::string wanted = scene_id ? *scene_id : project.currentSceneId;
  const pm::Scene* scene = find_scene(project, wanted);
  if (!scene) return json::Error{"scene not found: " + wanted};
  MixPlan plan;
  // The length an export of the scene has; a project that states none lasts to its last element.
  if (auto frame = render_resolve::resolve_scene_frame(project, wanted)) plan.duration = frame->duration;
  if (plan.duration <= 0)
    each_track(scene->tracks, [&](const pm::Track& t) {
      for (const pm::TimelineElement& e : t.elements())
        if (e.duration() > 0 && e.startTime() >= 0 && e.startTime() <= INT64_MAX - e.duration())
          plan.duration = std::max(plan.duration, e.startTime() + e.duration());
    });
  plan.master = clean_gain(project.settings.masterVolume.value_or(1), 1);
  const auto crossing = cross_fades(*scene);
  std::optional<std::string> error;
  each_sounding(*scene, [&](const pm::TimelineElement& e, const std::optional<std::string>& id) {
    if (error || e.duration() <= 0) return;
    if (!id) {
      error = "cannot mix " + e.id() + ": it names no media file";
      return;
    }
    auto path = path_of(inputs.media_paths, id);
    if (!path) {
      error = "cannot mix " + e.id() + ": no file for media " + *id;
      return;
    }
    MediaFacts facts;
    if (auto f = inputs.facts.find(*path); f != inputs.facts.end()) facts = f->second;
    if (!facts.has_audio) return;  // a picture without sound
    MixVoice v;
    v.element_id = e.id();
    v.path = *path;
    const pm::ElementStates st = pm::read_element_states(e);
    const retime::ClipTime clip = retime::clip_time_of(e, facts.duration);
    v.keep_pitch = clip.retime && clip.retime->maintain_pitch.value_or(false);
    v.pieces = sound_pieces(clip, e.startTime());
    if (v.pieces.empty()) return;
    auto cross = crossing.find(e.id());
    v.gain = element_gain(e, st, cross == crossing.end() ? CrossFade{} : cross->second);
    v.pan = params_pan(e.params());
    if (auto fx = e.params().find(std::string(element_param("audioEffects").key)); fx != e.params().end())
      v.effects = element_params::audio_effects_chain(fx->second);
    plan.voices.push_back(std::move(v));
  });
  if (error) return json::Error{*error};
  return plan;
}

}  // namespace audio_mix
