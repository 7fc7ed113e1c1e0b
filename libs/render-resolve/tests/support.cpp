/*
 * Builds project documents for tests by joining pieces of JSON text, and turns such text into the
 * model types the resolver takes. Elements go into tracks, tracks into scenes and scenes into a
 * document, which is then parsed into a project. Nothing is escaped or checked while building, so
 * a malformed fragment shows up only at parsing. A parse error is recorded as a test failure and
 * an empty result comes back, so the calling test keeps running.
 */
#include "support.h"

#include <gtest/gtest.h>

#include "project-model/animation.h"
#include "project-model/mask.h"

namespace rr_test {

std::string el(std::string_view type, std::string_view id, std::int64_t start, std::int64_t dur,
               std::string_view extra) {
  std::string s = "{\"type\":\"" + std::string(type) + "\",\"id\":\"" + std::string(id) +
                  "\",\"name\":\"n\",\"startTime\":" + std::to_string(start) +
                  ",\"duration\":" + std::to_string(dur);
  if (type == "audio") s += ",\"sourceType\":\"upload\"";
  if (!extra.empty()) s += "," + std::string(extra);
  return s + "}";
}

std::string track(std::string_view type, const std::vector<std::string>& elements,
                  std::string_view extra) {
  // The counter is shared by the whole process, so each track gets a new id (t1, t2, ...) and the
  // number depends on what ran before; a test should not expect a fixed one.
  static int counter = 0;
  std::string s = "{\"type\":\"" + std::string(type) + "\",\"id\":\"t" +
                  std::to_string(++counter) + "\",\"name\":\"T\",\"elements\":[";
  for (std::size_t i = 0; i < elements.size(); ++i) s += (i ? "," : "") + elements[i];
  s += "]";
  if (!extra.empty()) s += "," + std::string(extra);
  return s + "}";
}

std::string scene(std::string_view id, const std::string& main,
                  const std::vector<std::string>& overlay) {
  std::string s = "{\"id\":\"" + std::string(id) + "\",\"name\":\"S\",\"tracks\":{\"main\":" + main +
                  ",\"overlay\":[";
  for (std::size_t i = 0; i < overlay.size(); ++i) s += (i ? "," : "") + overlay[i];
  return s + "]}}";
}

std::string doc(const std::vector<std::string>& scenes, std::string_view background,
                std::int64_t duration) {
  std::string s = "{\"metadata\":{\"id\":\"p\",\"name\":\"P\",\"duration\":" +
                  std::to_string(duration) + "},\"scenes\":[";
  for (std::size_t i = 0; i < scenes.size(); ++i) s += (i ? "," : "") + scenes[i];
  // currentSceneId is "s" whatever ids the scenes have, and background is pasted in as raw JSON,
  // so it must be a complete value.
  s += "],\"currentSceneId\":\"s\",\"settings\":{\"canvasSize\":{\"width\":1920,\"height\":1080},"
       "\"background\":" +
       std::string(background) + "}}";
  return s;
}

json::Value value(std::string_view text) {
  auto v = json::parse_value(text);
  if (!v) {
    ADD_FAILURE() << v.error() << " in " << text;
    // ADD_FAILURE does not end the test, so a default value is returned and the caller goes on
    // with it.
    return {};
  }
  return std::move(*v);
}

std::string with_assets(std::string_view doc_text, std::string_view assets_array) {
  // substr(1) drops the opening brace, so doc_text must start with it and hold at least one
  // member: {"a":1} with [] becomes {"mediaAssets":[],"a":1}.
  return "{\"mediaAssets\":" + std::string(assets_array) + "," + std::string(doc_text.substr(1));
}

std::vector<project_model::MediaAsset> assets(std::string_view array_text) {
  json::Value v = value(array_text);
  return project_model::read_media_assets(json::Node(v));
}

project_model::Project project(std::string_view text) {
  auto p = project_model::deserialize_project(value(text));
  if (!p) {
    ADD_FAILURE() << p.error() << " in " << text;
    return {};
  }
  return std::move(*p);
}

render_resolve::ParamMap params(std::string_view text) {
  json::Value v = value(text);
  // Valid JSON that is not an object gives an empty map with no failure recorded.
  if (!v.is_object()) return {};
  return v.get_ref<const json::Value::object_t&>();
}

std::optional<project_model::ElementAnimations> anims(std::string_view text) {
  json::Value v = value(text);
  auto r = json::read(json::Node(v), json::Ctx{}, project_model::read_animations);
  if (!r) {
    ADD_FAILURE() << r.error();
    return std::nullopt;
  }
  return std::move(*r);
}

std::vector<project_model::ElementMask> masks(std::string_view text) {
  json::Value v = value(text);
  auto r = json::read(json::Node(v), json::Ctx{}, project_model::read_element_masks);
  if (!r) {
    ADD_FAILURE() << r.error();
    // The same result as for no masks, so only the recorded failure tells the two apart.
    return {};
  }
  return std::move(*r);
}

}  // namespace rr_test
