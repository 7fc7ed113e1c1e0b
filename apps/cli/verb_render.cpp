// vornelo-cli render [--scene ID] --time T [--size WxH] [--media ID=PATH]... --out FILE: a
// project on standard input rendered by a renderer of its own (as an export builds one); the
// RGBA rows go to FILE and {"width","height"} to standard output.
// vornelo-cli html --out FILE: {"htmlContent","cssContent"} on standard input; the 512 x 512
// page goes to FILE.
#include <charconv>
#include <fstream>
#include <iostream>

#include "frame-render/frame_renderer.h"
#include "frame-render/html_raster.h"
#include "json/json.h"
#include "verbs.h"

namespace cli {
namespace {

// Returns 1 so that a caller can print the message and leave in one statement; wrong usage in
// these two verbs therefore also ends with 1.
int fail(const std::string& text) {
  std::cerr << text << std::endl;
  return 1;
}

// Replaces an existing file. If opening fails, the write does nothing and the stream stays failed,
// so the one test at the end covers both steps.
bool write_bytes(const std::string& path, const void* data, std::size_t size) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(f);
}

// The whole text must be the number: from_chars stops at the first character that does not fit, so
// "12a" yields 12 but leaves p before the end and is refused. Empty text and values outside the
// range of T are refused through ec.
template <class T>
bool parse_number(std::string_view s, T& out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

int verb_render(const std::vector<std::string>& args) {
  std::optional<std::string> scene, out;
  std::optional<std::int64_t> time;
  std::optional<frame_render::OutputSize> size;
  frame_render::MediaPaths media;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Each option takes a value, so this is tested before the name: an unknown option in last
    // place is reported as missing its value.
    if (i + 1 >= args.size()) return fail("missing value after " + a);
    const std::string& v = args[++i];
    if (a == "--scene") {
      scene = v;
    } else if (a == "--out") {
      out = v;
    } else if (a == "--time") {
      std::int64_t t = 0;
      if (!parse_number(v, t)) return fail("invalid --time: " + v);
      time = t;
    } else if (a == "--size") {
      // For "1280x720" x is 4, which gives "1280" and "720". In "1280x720x2" the height part is
      // "720x2", which parse_number refuses. The npos test must come first, because x + 1 would
      // otherwise wrap to 0.
      auto x = v.find('x');
      frame_render::OutputSize s;
      if (x == std::string::npos || !parse_number(std::string_view(v).substr(0, x), s.width) ||
          !parse_number(std::string_view(v).substr(x + 1), s.height) || s.width == 0 || s.height == 0)
        return fail("invalid --size: " + v + " (expected WxH)");
      size = s;
    } else if (a == "--media") {
      // Splits at the first equals sign, so a path may contain more of them: "a=b=c" maps a to
      // "b=c". An empty ID is refused, and a repeated ID keeps its last path.
      auto eq = v.find('=');
      if (eq == std::string::npos || eq == 0) return fail("invalid --media: " + v + " (expected ID=PATH)");
      media[v.substr(0, eq)] = v.substr(eq + 1);
    } else {
      return fail("unknown option " + a);
    }
  }
  // Tested as an optional because 0 is a valid time.
  if (!time) return fail("--time is required");
  if (!out) return fail("--out is required");
  auto json = json::parse_value(read_stdin());
  if (!json) return fail("invalid project: " + json.error());
  auto project = project_model::deserialize_project_from_ref(*json);
  if (!project) return fail("invalid project: " + project.error());
  auto renderer = frame_render::FrameRenderer::create();
  if (!renderer) return fail(renderer.error());
  // Without --scene the project's current scene is drawn; without --size the empty optional is
  // passed on.
  auto frame = frame_render::render_project_frame(**renderer, *project, scene ? *scene : project->currentSceneId,
                                             *time, media, size);
  if (!frame) return fail(frame.error().text);
  if (!write_bytes(*out, frame->pixels.data(), frame->pixels.size())) return fail("cannot write " + *out);
  std::cout << "{\"width\":" << frame->width << ",\"height\":" << frame->height << "}\n";
  return 0;
}

int verb_html(const std::vector<std::string>& args) {
  if (args.size() != 2 || args[0] != "--out") return fail("usage: vornelo-cli html --out FILE");
  auto json = json::parse_value(read_stdin());
  if (!json || !json->is_object()) return fail("expected {\"htmlContent\",\"cssContent\"}");
  // A key that is missing or holds something other than a string counts as empty text, so either
  // one may be left out.
  auto text = [&](const char* key) -> std::string {
    auto it = json->find(key);
    return it != json->end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  auto drawn = frame_render::html_element_svg(text("htmlContent"), text("cssContent"));
  // The failure has to be ruled out before the bitmap is used.
  if (drawn.failure) return fail(frame_render::html_refusal_text(*drawn.failure, "stdin"));
  const auto& page = drawn.bitmap;
  if (!write_bytes(args[1], page.pixels.data(), page.pixels.size())) return fail("cannot write " + args[1]);
  std::cout << "{\"width\":" << page.width << ",\"height\":" << page.height << "}\n";
  return 0;
}

}  // namespace cli
