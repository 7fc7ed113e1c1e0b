#pragma once
// Small hand-written project documents for the resolver tests.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "project-model/project.h"
#include "render-resolve/element_params.h"

namespace rr_test {

// An element object; `extra` adds members (",\"mediaId\":\"m\"" style, without the comma).
std::string el(std::string_view type, std::string_view id, std::int64_t start, std::int64_t dur,
               std::string_view extra = "");
// A track object of the given kind holding the elements.
std::string track(std::string_view type, const std::vector<std::string>& elements,
                  std::string_view extra = "");
std::string scene(std::string_view id, const std::string& main,
                  const std::vector<std::string>& overlay = {});
// A whole document.
std::string doc(const std::vector<std::string>& scenes,
                std::string_view background = R"({"type":"color","color":"#000000"})",
                std::int64_t duration = 0);

// The document with a top-level "mediaAssets" holding `assets_array`.
std::string with_assets(std::string_view doc_text, std::string_view assets_array);

project_model::Project project(std::string_view text);
// The entries of a "mediaAssets" array, as a project reads them.
std::vector<project_model::MediaAsset> assets(std::string_view array_text);
json::Value value(std::string_view text);
render_resolve::ParamMap params(std::string_view text);
std::optional<project_model::ElementAnimations> anims(std::string_view text);
std::vector<project_model::ElementMask> masks(std::string_view text);

}  // namespace rr_test
