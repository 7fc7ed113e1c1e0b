#include "project-model/project.h"

#include <utility>

#include "fields.h"

namespace project_model {
namespace {
using namespace detail;
using PJ = Project;

constexpr Field<PJ> kProjectFields[] = {
    {"metadata", P::Required, &with<&PJ::metadata, read_project_metadata>},
    {"scenes", P::Required, &with<&PJ::scenes, read_scenes>},
    {"currentSceneId", P::Required, S<&PJ::currentSceneId>},
    {"settings", P::Required, &with<&PJ::settings, read_project_settings>},
    {"version", P::Defaulted, U32<&PJ::version>},
    {"timelineViewState", P::Optional, &with<&PJ::timelineViewState, read_timeline_view_state>},
    {"prep", P::Optional, &with<&PJ::prep, any>},
    {"multicam", P::Optional, &with<&PJ::multicam, read_multicam>},
    {"clipIntelligence", P::Optional, &with<&PJ::clipIntelligence, read_clip_intelligence>},
};
constexpr json::Record<PJ> kProjectRecord{"Project", kProjectFields};
}  // namespace

Project read_project_record(Node n, Ctx c) {
  Project p = json::read_record(n, c, kProjectRecord);
  // Outside the record's fields: a repeated or malformed list never refuses the document, as
  // when the key was not read at all.
  if (n.kind() == json::Kind::Object)
    if (auto assets = n.find("mediaAssets")) p.mediaAssets = read_media_assets(*assets);
  return p;
}

json::Result<Project> read_project(json::Node n) {
  return json::read(n, Ctx{}, read_project_record);
}

json::Result<Project> deserialize_project_from_ref(const json::Value& v) {
  return read_project(Node(v));
}

json::Result<Project> deserialize_project(json::Value&& v) {
  // One implementation for both readers; this one takes the value over and lets it go.
  json::Value owned = std::move(v);
  return read_project(Node(owned));
}

void write_project(json::Writer& w, const Project& p) {
  w.open_object();
  if (p.clipIntelligence) {
    w.key("clipIntelligence"_key);
    write_clip_intelligence(w, *p.clipIntelligence);
  }
  w.key("currentSceneId"_key).str(p.currentSceneId);
  w.key("metadata"_key);
  write_project_metadata(w, p.metadata);
  if (p.multicam) {
    w.key("multicam"_key);
    write_multicam(w, *p.multicam);
  }
  if (p.prep) w.key("prep"_key).value(*p.prep);
  w.key("scenes"_key).open_array();
  for (const auto& s : p.scenes) write_scene(w, s);
  w.close_array();
  w.key("settings"_key);
  write_project_settings(w, p.settings);
  if (p.timelineViewState) {
    w.key("timelineViewState"_key);
    write_timeline_view_state(w, *p.timelineViewState);
  }
  w.key("version"_key).u64(p.version);
  w.close_object();
}

namespace {
// A first guess at the written size, so the text grows without copying itself over and over.
std::size_t size_hint(const Project& p) {
  std::size_t elements = 0;
  auto count = [&](const std::vector<Track>& ts) {
    for (const auto& t : ts) elements += t.elements().size();
  };
  for (const auto& s : p.scenes) {
    count(s.tracks.overlay);
    elements += s.tracks.main.elements().size();
    count(s.tracks.audio);
    if (s.tracks.graphic) count(*s.tracks.graphic);
    if (s.tracks.effect) count(*s.tracks.effect);
  }
  return 4096 + elements * 384;
}
}  // namespace

std::string project_to_text(const Project& p) {
  std::string out;
  out.reserve(size_hint(p));
  json::Writer w(out);
  write_project(w, p);
  return out;
}

json::Value serialize_project(const Project& p) {
  // One writer: the Value is the parsed text.
  return detail::written_value([&] { return project_to_text(p); });
}

bool same_project(const Project& a, const Project& b) {
  return project_to_text(a) == project_to_text(b);
}

}  // namespace project_model
