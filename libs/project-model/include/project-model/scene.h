#pragma once
// Scenes, their track groups and bookmarks.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "project-model/rules.h"
#include "project-model/track.h"

namespace project_model {

struct Bookmark {
  Ticks time = 0;
  std::optional<std::string> note;
  std::optional<std::string> color;
  std::optional<Ticks> duration;  // 0 and absent kept apart
  std::optional<std::string> id;
  std::optional<std::string> label;
  friend bool operator==(const Bookmark&, const Bookmark&) = default;
};

// Any track kind is accepted in any group.
struct SceneTracks {
  std::vector<Track> overlay;
  Track main;
  std::vector<Track> audio;
  std::optional<std::vector<Track>> graphic;  // empty and absent kept apart
  std::optional<std::vector<Track>> effect;
  friend bool operator==(const SceneTracks&, const SceneTracks&) = default;
};

struct Scene {
  std::string id;
  std::string name;
  bool isMain = false;
  SceneTracks tracks;
  std::vector<Bookmark> bookmarks;
  std::string createdAt;
  std::string updatedAt;
  friend bool operator==(const Scene&, const Scene&) = default;
};

Bookmark read_bookmark(Node n, Ctx c);
SceneTracks read_scene_tracks(Node n, Ctx c);
Scene read_scene(Node n, Ctx c);
std::vector<Scene> read_scenes(Node n, Ctx c);

void write_bookmark(json::Writer& w, const Bookmark& v);
void write_scene_tracks(json::Writer& w, const SceneTracks& v);
void write_scene(json::Writer& w, const Scene& v);

// Adds `key` to `obj` with the tracks as an array, or null when the list is absent.
void serialize_track_list_field(Value& obj, std::string_view key,
                                const std::optional<std::vector<Track>>& tracks);

}  // namespace project_model
