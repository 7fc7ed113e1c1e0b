/*
 * Answers, for the clips of one scene, which stretch of source media plays at which stretch of
 * clip time. The command restores the project from its JSON, picks the scene and walks its main,
 * overlay and audio tracks, with write_clip adding one entry per element that can have media. Each
 * entry is keyed by the element's id and holds its base rate and its pieces.
 */
#include "commands/clip_time_commands.h"

#include <algorithm>

#include "frame-render/media_timing.h"
#include "json/fields.h"
#include "project-model/project.h"
#include "render-resolve/media_lookup.h"
#include "retime/clip_time_of.h"
#include "retime/source_pieces.h"

namespace desktop {

namespace {
using json::Ctx;
using json::Field;
using json::Node;
using P = json::Presence;
using namespace json::fields;

using CA = ClipSourcePiecesArgs;
constexpr Field<CA> kFields[] = {
    {"project", P::Required, Any<&CA::project>},
    {"sceneId", P::Nullable, S<&CA::sceneId>},
    {"mediaDurations", P::Defaulted,
     [](CA& r, Node n, Ctx c) { r.mediaDurations = json::read_map(n, c, json::read_i64); }},
    {"steps", P::Defaulted, U32<&CA::steps>},
};
constexpr json::Record<CA> kRecord{"ClipSourcePiecesArgs", kFields};

// Two kinds of absence differ here: a null pointer means this kind of element has no media field,
// while a pointer to an empty optional means the field is there but unset.
const std::optional<std::string>* media_id_of(const project_model::TimelineElement& e) {
  if (const auto* v = e.visual()) return &v->mediaId;
  if (const auto* a = std::get_if<project_model::AudioElement>(&e.kind)) return &a->mediaId;
  return nullptr;
}

void write_clip(json::Writer& w, const project_model::TimelineElement& e, const project_model::Project& p,
                const ClipSourcePiecesArgs& a) {
  const auto* media_id = media_id_of(e);
  // Elements that cannot have media are left out of the answer. One whose media is unset or
  // unknown still gets an entry, computed from a default clock.
  if (!media_id) return;
  render_resolve::MediaClock clock;
  if (*media_id) {
    // What the project records comes first. A duration sent by the caller is used only when
    // nothing is recorded, and only if it is above zero.
    if (auto recorded = render_resolve::recorded_media_clock(**media_id, p.mediaAssets)) {
      clock = *recorded;
      // An animation's own frames over what its asset records, as the picture plays it.
      if (auto path = render_resolve::find_media_asset(**media_id, p.mediaAssets, {}))
        if (auto own = frame_render::animation_timing(*path)) clock = *own;
    } else if (auto given = a.mediaDurations.find(**media_id); given != a.mediaDurations.end() && given->second > 0) {
      clock.duration = given->second;
    }
  }
  const retime::ClipTime clip = retime::clip_time_of(e, clock.duration, clock.frame_ticks);
  w.key(e.id()).open_object().key("rate").f64(retime::base_rate(clip)).key("pieces").open_array();
  // The limit is applied while steps is still unsigned. Converted first, a value such as
  // 4294967295 would become -1 and slip under it.
  for (const retime::SourcePiece& s : retime::source_pieces(clip, static_cast<int>(std::min<std::uint32_t>(a.steps, retime::kMaxSourceSteps))))
    w.open_array().i64(s.local_from).i64(s.local_to).i64(s.source_from).i64(s.source_to).close_array();
  w.close_array().close_object();
}
}  // namespace

ClipSourcePiecesArgs read_clip_source_pieces_args(Node n, Ctx c) { return json::read_record(n, c, kRecord); }

Answer clip_source_pieces_command(CommandContext& c) {
  const auto& a = *record_arg<ClipSourcePiecesArgs>(c.args, 0);
  auto project = project_model::deserialize_project_from_ref(a.project);
  if (!project) return Answer::error(project.error());
  // Without a scene id the project's current scene is used; an id that matches no scene is an
  // error, not an empty answer.
  const std::string& scene_id = a.sceneId ? *a.sceneId : project->currentSceneId;
  const auto scene = std::find_if(project->scenes.begin(), project->scenes.end(),
                                  [&](const project_model::Scene& s) { return s.id == scene_id; });
  if (scene == project->scenes.end()) return Answer::error("no scene " + scene_id);
  std::string out;
  json::Writer w(out);
  w.open_object().key("clips").open_object();
  // Overlay and audio are lists of tracks, whereas main is a single track and is walked directly
  // below.
  auto tracks = [&](const std::vector<project_model::Track>& list) {
    for (const auto& t : list)
      for (const auto& e : t.elements()) write_clip(w, e, *project, a);
  };
  for (const auto& e : scene->tracks.main.elements()) write_clip(w, e, *project, a);
  tracks(scene->tracks.overlay);
  tracks(scene->tracks.audio);
  w.close_object().close_object();
  return Answer::json(std::move(out));
}

}  // namespace desktop
