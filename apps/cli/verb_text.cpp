// vornelo-cli text --height H --out FILE: a text element's parameter map on standard input
// rasterised for a frame height of H pixels; the bitmap's tight RGBA rows go to FILE and
// {"width":W,"height":H} to standard output, or null (nothing written) when there is nothing
// to draw.
#include <charconv>
#include <fstream>
#include <iostream>

#include "json/json.h"
#include "text-render/text_render.h"
#include "verbs.h"

namespace cli {

int verb_text(const std::vector<std::string>& args) {
  std::string out_path;
  std::optional<std::uint32_t> height;
  for (std::size_t i = 0; i + 1 < args.size() && args.size() == 4; i += 2) {
    const std::string& v = args[i + 1];
    if (args[i] == "--out") {
      out_path = v;
    } else if (args[i] == "--height") {
      std::uint32_t h = 0;
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), h);
      if (ec == std::errc() && end == v.data() + v.size()) height = h;
    }
  }
  if (out_path.empty() || !height) {
    std::cerr << "usage: vornelo-cli text --height H --out FILE\n";
    return 2;
  }
  auto doc = json::Doc::parse(read_stdin());
  if (!doc) {
    std::cerr << "invalid JSON: " << doc.error() << "\n";
    return 1;
  }
  json::Value params = doc->root().copy();
  if (!params.is_object()) {
    std::cerr << "the text parameters must be a JSON object\n";
    return 1;
  }
  auto bitmap = text_render::render_text_element(*height, params.get_ref<const text_render::ParamMap&>());
  if (!bitmap) {
    std::cout << "null\n";
    return 0;
  }
  std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bitmap->rgba.data()), static_cast<std::streamsize>(bitmap->rgba.size()));
  out.close();
  if (!out) {
    std::cerr << "cannot write " << out_path << "\n";
    return 1;
  }
  json::Value size = json::Value::object();
  size["width"] = bitmap->width;
  size["height"] = bitmap->height;
  std::cout << json::to_text(size) << "\n";
  return 0;
}

}  // namespace cli
