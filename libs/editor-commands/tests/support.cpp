/*
 * Builds JSON text for elements, tracks, scenes and projects by plain concatenation, and turns
 * such text into project and command objects for the editing tests. The builders nest from the
 * inside out: element texts go into a track, tracks into a scene's track set, that into a scene,
 * and scenes into a project. The two readers throw on text that fails to parse or read, so a
 * malformed fixture stops the test before its checks. The remaining functions run a command and
 * look at its outcome or at the active scene.
 */
#include "support.h"

#include <stdexcept>

#include "editor-commands/element_ops.h"

namespace editor_commands::test {

namespace {
std::string join(const std::vector<std::string>& items) {
  std::string s;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) s += ",";
    s += items[i];
  }
  return s;
}
}  // namespace

// Nothing is escaped: type, id and name go into the text as they are, so a quote or backslash in
// them has to be escaped by the caller.
std::string el(const std::string& type, const std::string& id, const std::string& name,
               std::int64_t start, std::int64_t duration, const std::string& extra) {
  std::string s = "{\"type\":\"" + type + "\",\"id\":\"" + id + "\",\"name\":\"" + name +
                  "\",\"startTime\":" + std::to_string(start) +
                  ",\"duration\":" + std::to_string(duration);
  if (type == "audio") s += ",\"sourceType\":\"upload\"";
  if (type == "sticker") s += ",\"stickerId\":\"st\"";
  if (type == "graphic") s += ",\"definitionId\":\"def\"";
  if (type == "htmlcss") s += ",\"htmlContent\":\"<p>\",\"cssContent\":\"p{}\"";
  if (type == "effect") s += ",\"effectType\":\"blur\"";
  if (!extra.empty()) s += "," + extra;
  return s + "}";
}

std::string track(const std::string& type, const std::string& id,
                  const std::vector<std::string>& elements, const std::string& name) {
  return "{\"type\":\"" + type + "\",\"id\":\"" + id + "\",\"name\":\"" + name +
         "\",\"elements\":[" + join(elements) + "]}";
}

std::string tracks(const std::vector<std::string>& overlay, const std::string& main,
                   const std::vector<std::string>& audio,
                   const std::optional<std::vector<std::string>>& graphic,
                   const std::optional<std::vector<std::string>>& effect) {
  std::string s = "{\"overlay\":[" + join(overlay) + "],\"main\":" + main + ",\"audio\":[" +
                  join(audio) + "]";
  // An absent list leaves its key out altogether, while an empty vector writes an empty array, so
  // a test can tell the two apart.
  if (graphic) s += ",\"graphic\":[" + join(*graphic) + "]";
  if (effect) s += ",\"effect\":[" + join(*effect) + "]";
  return s + "}";
}

std::string scene(const std::string& id, const std::string& tracks_json, bool is_main,
                  const std::string& name) {
  return "{\"id\":\"" + id + "\",\"name\":\"" + name + "\",\"isMain\":" +
         (is_main ? "true" : "false") + ",\"tracks\":" + tracks_json +
         ",\"bookmarks\":[],\"createdAt\":\"c\",\"updatedAt\":\"u\"}";
}

std::string project(const std::vector<std::string>& scenes, const std::string& current,
                    const std::string& extra) {
  std::string s =
      "{\"metadata\":{\"id\":\"p1\",\"name\":\"P\",\"duration\":0,\"createdAt\":\"c\","
      "\"updatedAt\":\"u\"},\"scenes\":[" +
      join(scenes) + "],\"currentSceneId\":\"" + current +
      "\",\"settings\":{\"fps\":{\"numerator\":30,\"denominator\":1},\"canvasSize\":{\"width\":"
      "1920,\"height\":1080},\"background\":{\"type\":\"color\",\"color\":\"#000000\"}},"
      "\"version\":1";
  if (!extra.empty()) s += "," + extra;
  return s + "}";
}

// The scene id and the current scene id must both be "s1", or scene_tracks would find no active
// scene.
std::string project_with(const std::string& tracks_json) {
  return project({scene("s1", tracks_json, true)}, "s1");
}

project_model::Project read_project_text(const std::string& json) {
  auto doc = json::Doc::parse(json);
  if (!doc) throw std::runtime_error("test document does not parse: " + doc.error());
  auto p = project_model::read_project(doc->root());
  if (!p) throw std::runtime_error("test document does not read: " + p.error());
  return std::move(*p);
}

editor_protocol::EditorCommand read_command_text(const std::string& json) {
  auto doc = json::Doc::parse(json);
  if (!doc) throw std::runtime_error("test command does not parse: " + doc.error());
  auto c = editor_protocol::deserialize_editor_command(doc->root());
  if (!c) throw std::runtime_error("test command does not read: " + c.error());
  return std::move(*c);
}

std::string text_of(const project_model::Project& p) { return project_model::project_to_text(p); }

Outcome apply(project_model::Project& p, const std::string& command_json, Env& env) {
  return apply_command(p, read_command_text(command_json), env.ctx);
}

// The reference points into p, so p has to outlive it. With no null to return, a project without
// an active scene throws.
const project_model::SceneTracks& scene_tracks(const project_model::Project& p) {
  for (const auto& s : p.scenes) {
    if (s.id == p.currentSceneId) return s.tracks;
  }
  throw std::runtime_error("no active scene");
}

const project_model::TimelineElement* element(const project_model::Project& p,
                                              const std::string& id) {
  const project_model::TimelineElement* found = nullptr;
  for_each_track(scene_tracks(p), [&](const project_model::Track& t) {
    for (const auto& e : t.elements()) {
      // The walk over the tracks goes on after a match, so the check on found is what keeps the
      // first one when ids repeat.
      if (!found && e.id() == id) found = &e;
    }
  });
  return found;
}

std::vector<std::string> selected(const Outcome& o) {
  std::vector<std::string> out;
  // A failed command, a success without a selection and an empty selection all give an empty list.
  // Tests that need the difference look at o->selection themselves.
  if (o && o->selection) {
    for (const auto& r : o->selection->selectedElements) out.push_back(r.trackId + "/" + r.elementId);
  }
  return out;
}

}  // namespace editor_commands::test
