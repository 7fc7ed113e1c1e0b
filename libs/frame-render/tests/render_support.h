#pragma once
// Shared pieces of the frame renderer tests: documents, ffmpeg, files and one renderer.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "frame-render/frame_renderer.h"

namespace render_test {

namespace fs = std::filesystem;

// Runs the program argv[0] from PATH with its standard output dropped (no shell); a failure
// names the program and says what it wrote.
::testing::AssertionResult run_tool(std::vector<std::string> argv);
// Runs ffmpeg with `args` (no shell); a failure names ffmpeg and says what it wrote.
::testing::AssertionResult ffmpeg(std::vector<std::string> args);
std::string read_file(const fs::path& p);
void write_file(const fs::path& p, const std::string& bytes);
// A fresh directory under the build's temporary directory, removed by the caller's fixture.
fs::path scratch_dir(const std::string& name);

// An element object; `extra` adds members without the leading comma.
std::string el(std::string_view type, std::string_view id, std::int64_t start, std::int64_t dur,
               std::string_view extra = "");
std::string track(std::string_view type, const std::vector<std::string>& elements);
// One scene "s" holding the main track and the overlay tracks, canvas W x H.
std::string doc(const std::string& main, const std::vector<std::string>& overlay = {},
                std::string_view background = R"({"type":"color","color":"#000000"})", std::uint32_t width = 64,
                std::uint32_t height = 36, std::string_view extra = "");

struct Parsed {
  json::Value json;
  project_model::Project project;
};
Parsed parse(const std::string& text);

// The renderer every GPU test shares (building the shaders once).
frame_render::FrameRenderer& shared_renderer();

frame_render::RenderResult<frame_render::RenderedFrame> render(const std::string& text, std::int64_t t,
                                              const frame_render::MediaPaths& paths = {},
                                              std::optional<frame_render::OutputSize> size = std::nullopt,
                                              frame_render::FrameRenderer* renderer = nullptr);

// Tests whose frames hold html/css pages need a display for the web engine: the test's own Xvfb
// when none is set (a failed assertion when it cannot start).
void ensure_display();

// Little-endian bytes of a number, for files the tests write by hand.
inline std::string le16(std::uint32_t v) { return {char(v & 0xff), char((v >> 8) & 0xff)}; }
inline std::string le32(std::uint32_t v) { return le16(v & 0xffff) + le16(v >> 16); }

// The RGBA pixel at (x, y).
std::array<int, 4> pixel(const frame_render::RenderedFrame& f, std::uint32_t x, std::uint32_t y);

}  // namespace render_test
