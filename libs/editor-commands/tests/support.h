#pragma once
// Small documents and commands for the editing tests, written as JSON text.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "editor-commands/dispatch.h"
#include "editor-commands/handlers.h"
#include "editor-protocol/io.h"
#include "project-model/project.h"

namespace editor_commands::test {

// Ids "00000000-0000-4000-8000-000000000001", ...2, ... in drawing order.
class SequentialIds : public IdSource {
 public:
  std::string new_id() override {
    char buf[40];
    std::snprintf(buf, sizeof buf, "00000000-0000-4000-8000-%012d", ++count);
    return buf;
  }
  static std::string nth(int n) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "00000000-0000-4000-8000-%012d", n);
    return buf;
  }
  int count = 0;
};

class FixedClock : public Clock {
 public:
  std::chrono::system_clock::time_point now() override { return at; }
  std::chrono::system_clock::time_point at{std::chrono::milliseconds(1709622489012)};
};

struct Env {
  SequentialIds ids;
  FixedClock clock;
  HandlerContext ctx{ids, clock};
};

// One element of the kind with its required members; extra members (",\"k\":v"-free JSON
// members without the leading comma) are appended.
std::string el(const std::string& type, const std::string& id, const std::string& name,
               std::int64_t start, std::int64_t duration, const std::string& extra = "");
std::string track(const std::string& type, const std::string& id,
                  const std::vector<std::string>& elements, const std::string& name = "T");
std::string tracks(const std::vector<std::string>& overlay, const std::string& main,
                   const std::vector<std::string>& audio,
                   const std::optional<std::vector<std::string>>& graphic = std::nullopt,
                   const std::optional<std::vector<std::string>>& effect = std::nullopt);
std::string scene(const std::string& id, const std::string& tracks_json, bool is_main = false,
                  const std::string& name = "Scene");
// A project whose scenes are given; currentSceneId as given.
std::string project(const std::vector<std::string>& scenes, const std::string& current,
                    const std::string& extra = "");
// A project with one scene "s1" (main, active) holding these tracks.
std::string project_with(const std::string& tracks_json);

project_model::Project read_project_text(const std::string& json);
editor_protocol::EditorCommand read_command_text(const std::string& json);
std::string text_of(const project_model::Project& p);

// Mutes element "e" of track "m".
inline const std::string kMute =
    R"({"type":"setElementMuted","payload":{"trackId":"m","elementId":"e","muted":true}})";

// Applies a command given as JSON text to the project through the dispatcher.
Outcome apply(project_model::Project& p, const std::string& command_json, Env& env);

// The first element with the id anywhere in the active scene (or null).
const project_model::TimelineElement* element(const project_model::Project& p,
                                              const std::string& id);
const project_model::SceneTracks& scene_tracks(const project_model::Project& p);
std::vector<std::string> selected(const Outcome& o);  // "track/element" texts

}  // namespace editor_commands::test
