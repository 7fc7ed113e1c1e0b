#pragma once
// The scene description that `vornelo-cli compose` reads: frame size, clear colour, textures
// (a fill, a list of pixels or a file of raw RGBA) and layers with the compositor's own fields.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "compositor-records/records.h"
#include "json/value.h"

namespace cli {

struct TextureDescription {
  std::uint32_t width = 0, height = 0;
  std::optional<std::array<std::uint8_t, 4>> fill;
  std::optional<std::vector<std::array<std::uint8_t, 4>>> pixels;
  std::optional<std::string> file;
};

struct SceneDescription {
  compositor::CompositorScene scene;
  std::map<std::string, TextureDescription> textures;
};

// The reader's message on malformed text; "width and height must be at least 1" for a zero size.
json::Result<SceneDescription> read_scene_description(std::string_view text);

// The texture's tight RGBA rows, or an error naming what is wrong with them.
json::Result<std::vector<std::uint8_t>> texture_pixels(const std::string& key, const TextureDescription& t);

}  // namespace cli
