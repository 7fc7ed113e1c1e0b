/*
 * Reads scenes, their track groups and their bookmarks from JSON and writes them back. Reading is
 * driven by constant tables whose rows pair a key with a presence rule and a function that fills
 * one struct member. The scene table calls the track and bookmark readers, so one read_scene call
 * builds the whole tree. The writers don't use the tables: they emit keys in alphabetical order by
 * hand, so a new member needs both a table row and a line at its sorted place in the writer.
 */
#include "project-model/scene.h"

#include "fields.h"

namespace project_model {
namespace {
using namespace detail;

// Row order is the item order of a bookmark's array form, so rows can't be sorted to match the
// writer. Only time is required, and as the first item it may stand alone.
constexpr Field<Bookmark> kBookmarkFields[] = {
    {"time", P::Required, I64<&Bookmark::time>},
    {"note", P::Optional, S<&Bookmark::note>},
    {"color", P::Optional, S<&Bookmark::color>},
    {"duration", P::Optional, I64<&Bookmark::duration>},
    {"id", P::Optional, S<&Bookmark::id>},
    {"label", P::Optional, S<&Bookmark::label>},
};
constexpr json::Record<Bookmark> kBookmark{"Bookmark", kBookmarkFields};

using ST = SceneTracks;
// A missing audio group reads as an empty list, while a missing graphic or effect group stays
// absent, apart from an empty one.
constexpr Field<ST> kTracksFields[] = {
    {"overlay", P::Required, &with<&ST::overlay, read_tracks>},
    {"main", P::Required, &with<&ST::main, read_track>},
    {"audio", P::Defaulted, &with<&ST::audio, read_tracks>},
    {"graphic", P::Optional, &with<&ST::graphic, read_tracks>},
    {"effect", P::Optional, &with<&ST::effect, read_tracks>},
};
constexpr json::Record<ST> kTracks{"SceneTracks", kTracksFields};

// Gives the list reader the plain node-and-context signature that a row passes to with as a
// template argument.
std::vector<Bookmark> bookmarks(Node n, Ctx c) { return json::read_list(n, c, read_bookmark); }

constexpr Field<Scene> kSceneFields[] = {
    {"id", P::Required, S<&Scene::id>},
    {"name", P::Required, S<&Scene::name>},
    {"isMain", P::Defaulted, B<&Scene::isMain>},
    {"tracks", P::Required, &with<&Scene::tracks, read_scene_tracks>},
    {"bookmarks", P::Defaulted, &with<&Scene::bookmarks, bookmarks>},
    {"createdAt", P::Defaulted, S<&Scene::createdAt>},
    {"updatedAt", P::Defaulted, S<&Scene::updatedAt>},
};
constexpr json::Record<Scene> kScene{"Scene", kSceneFields};
}  // namespace

Bookmark read_bookmark(Node n, Ctx c) { return json::read_record(n, c, kBookmark); }
SceneTracks read_scene_tracks(Node n, Ctx c) { return json::read_record(n, c, kTracks); }
Scene read_scene(Node n, Ctx c) { return json::read_record(n, c, kScene); }
std::vector<Scene> read_scenes(Node n, Ctx c) { return json::read_list(n, c, read_scene); }

// The time is written even when 0, the other members only when present: time 5 with label x gives
// {"label":"x","time":5}.
void write_bookmark(json::Writer& w, const Bookmark& v) {
  auto str = [](json::Writer& w, const std::string& s) { w.str(s); };
  w.open_object();
  w.omit_if_none("color"_key, v.color, str);
  w.omit_if_none("duration"_key, v.duration, [](json::Writer& w, Ticks t) { w.i64(t); });
  w.omit_if_none("id"_key, v.id, str);
  w.omit_if_none("label"_key, v.label, str);
  w.omit_if_none("note"_key, v.note, str);
  w.key("time"_key).i64(v.time);
  w.close_object();
}

void write_scene_tracks(json::Writer& w, const SceneTracks& v) {
  w.open_object();
  w.key("audio"_key);
  write_tracks(w, v.audio);
  // Absent groups are left out, so a written scene never holds null for them.
  if (v.effect) {
    w.key("effect"_key);
    write_tracks(w, *v.effect);
  }
  if (v.graphic) {
    w.key("graphic"_key);
    write_tracks(w, *v.graphic);
  }
  w.key("main"_key);
  write_track(w, v.main);
  w.key("overlay"_key);
  write_tracks(w, v.overlay);
  w.close_object();
}

void write_scene(json::Writer& w, const Scene& v) {
  w.open_object();
  w.key("bookmarks"_key).open_array();
  for (const auto& b : v.bookmarks) write_bookmark(w, b);
  w.close_array();
  w.key("createdAt"_key).str(v.createdAt);
  w.key("id"_key).str(v.id);
  w.key("isMain"_key).boolean(v.isMain);
  w.key("name"_key).str(v.name);
  w.key("tracks"_key);
  write_scene_tracks(w, v.tracks);
  w.key("updatedAt"_key).str(v.updatedAt);
  w.close_object();
}

void serialize_track_list_field(Value& obj, std::string_view key,
                                const std::optional<std::vector<Track>>& tracks) {
  // An absent list leaves v empty, so the key is stored with null, unlike write_scene_tracks,
  // which drops the key. An empty list is stored as [].
  std::optional<Value> v;
  if (tracks) {
    // Going through write_tracks keeps the stored value in the same shape as the tracks of a
    // written scene.
    v = detail::written_value([&] {
      std::string text;
      json::Writer w(text);
      write_tracks(w, *tracks);
      return text;
    });
  }
  serialize_json_value_field(obj, key, v);
}

}  // namespace project_model
