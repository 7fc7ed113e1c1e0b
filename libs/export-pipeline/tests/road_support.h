#pragma once
// Small projects, fake renderers and scratch directories for the export tests.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <array>
#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "export-pipeline/export_road.h"
#include "export-pipeline/frame_clock.h"
#include "json/json.h"
#include "process/process.h"
#include "test-support/temp_dir.h"
#include "test-support/tools.h"

namespace export_test {

namespace fs = std::filesystem;

// A project of one empty scene "s" lasting `duration` ticks, with the given background.
inline std::string project_text(std::int64_t duration, std::string_view background = R"({"type":"color","color":"#102030"})",
                                std::string_view id = "p") {
  return "{\"metadata\":{\"id\":\"" + std::string(id) + "\",\"name\":\"P\",\"duration\":" + std::to_string(duration) +
         "},\"scenes\":[{\"id\":\"s\",\"name\":\"S\",\"tracks\":{\"main\":{\"type\":\"video\",\"id\":\"t1\","
         "\"name\":\"T\",\"elements\":[]},\"overlay\":[]}}],\"currentSceneId\":\"s\",\"settings\":{\"canvasSize\":"
         "{\"width\":64,\"height\":36},\"background\":" +
         std::string(background) + "}}";
}
inline json::Value project_value(std::int64_t duration, std::string_view background = R"({"type":"color","color":"#102030"})") {
  return *json::parse_value(project_text(duration, background));
}

// The same scene with one video clip of media_id on its main track; the project's asset list
// gives the clip local_path when one is given.
inline std::string project_with_video(std::string_view media_id, std::string_view local_path = "") {
  std::string doc = project_text(1000000);
  const std::string clip = R"({"type":"video","id":"v1","name":"A","startTime":0,"duration":1000000,"mediaId":")" +
                           std::string(media_id) + "\"}";
  doc.replace(doc.find("\"elements\":[]"), 13, "\"elements\":[" + clip + "]");
  if (!local_path.empty())
    doc.insert(1, R"("mediaAssets":[{"id":")" + std::string(media_id) + R"(","localPath":")" + std::string(local_path) +
                      "\"}],");
  return doc;
}

using test_support::TempDir;

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
inline void write_file(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }

using test_support::have_ffmpeg;
using test_support::on_path;

// "codec,pix_fmt,frames" of the first video stream.
inline std::string probe(const fs::path& file) {
  process::SpawnOptions o;
  o.program = "ffprobe";
  o.args = {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
            "stream=codec_name,pix_fmt,nb_read_frames", "-of", "csv=p=0", file.string()};
  o.out = process::Stdio::Pipe;
  int err = 0;
  auto r = process::run_captured(o, err);
  std::string s = r ? r->out : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ',')) s.pop_back();
  return s;
}

// Sets an environment variable for the life of the object.
struct ScopedEnv {
  std::string name;
  std::optional<std::string> old;
  ScopedEnv(std::string n, const std::string& value) : name(std::move(n)) {
    if (const char* o = getenv(name.c_str())) old = o;
    setenv(name.c_str(), value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old)
      setenv(name.c_str(), old->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
};

// Frame i is filled with the colour (i, 255 - i, 7 * i, 255), as RGBA or as the encoder's planes;
// optional faults per frame.
struct FakeRenderer : export_pipeline::ExportRenderer {
  std::int64_t step = 33333;
  int fail_at = -1;         // this frame answers an error
  int fail_from = -1;       // this frame and every later one answer an error that lasts
  int wrong_size_at = -1;   // this frame comes back at another size
  int short_at = -1;        // this frame has the right size but too few bytes
  int delay_ms = 0;         // each frame takes this long
  int* calls = nullptr;
  std::function<void(int)> on_frame;  // called with each frame's index before it renders
  std::uint32_t lanes = 1;            // renderers of this kind side by side
  int jitter_ms = 0;                  // frame i takes (i % 3) * jitter_ms more once prepared
  bool planar = false;                // renders the encoder's planes when asked
  std::vector<export_pipeline::EncoderInput>* asked = nullptr;  // gets the input of each request
  std::uint32_t render_lanes() const override { return lanes; }
  bool renders_yuv420p() const override { return planar; }
  compositor::FrameResult<export_pipeline::ExportFrame> render_frame(
      const export_pipeline::ExportFrameRequest& r) override {
    if (calls) ++*calls;
    if (delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    int i = static_cast<int>(r.time / step);
    if (on_frame) on_frame(i);
    if (r.prepared) (*r.prepared)();
    if (jitter_ms) std::this_thread::sleep_for(std::chrono::milliseconds(i % 3 * jitter_ms));
    if (i == fail_at) return compositor::Err{std::string("decoder broke at ") + std::to_string(i)};
    if (fail_from >= 0 && i >= fail_from)
      return compositor::Err{compositor::FrameFailure("picture does not decode", compositor::FrameFailureKind::Lasting)};
    if (asked) asked->push_back(r.input);
    export_pipeline::ExportFrame f{r.width, r.height, {}, r.input};
    if (i == wrong_size_at) f.width = r.width / 2;
    const auto rgb = std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                                                 static_cast<std::uint8_t>(7 * i)};
    if (r.input == export_pipeline::EncoderInput::Yuv420p) {
      f = export_pipeline::solid_frame(sized(f.width, f.height), rgb[0] | rgb[1] << 8 | rgb[2] << 16, r.input);
    } else {
      f.pixels.resize(static_cast<std::size_t>(f.width) * f.height * 4);
      for (std::size_t p = 0; p < f.pixels.size(); p += 4) {
        f.pixels[p] = rgb[0];
        f.pixels[p + 1] = rgb[1];
        f.pixels[p + 2] = rgb[2];
        f.pixels[p + 3] = 255;
      }
    }
    if (i == short_at) f.pixels.resize(f.pixels.size() - 4);
    return f;
  }
  static export_pipeline::ExportConfig sized(std::uint32_t w, std::uint32_t h) {
    export_pipeline::ExportConfig c;
    c.width = w, c.height = h;
    return c;
  }
};

template <class Setup>
export_pipeline::ExportRendererFactory fake_factory(Setup setup) {
  return [setup]() -> compositor::Expected<std::unique_ptr<export_pipeline::ExportRenderer>, std::string> {
    auto r = std::make_unique<FakeRenderer>();
    setup(*r);
    return std::unique_ptr<export_pipeline::ExportRenderer>(std::move(r));
  };
}
inline export_pipeline::ExportRendererFactory fake_factory() {
  return fake_factory([](FakeRenderer&) {});
}
inline export_pipeline::ExportRendererFactory failing_factory() {
  return []() -> compositor::Expected<std::unique_ptr<export_pipeline::ExportRenderer>, std::string> {
    return compositor::Err{std::string("failed to initialize GPU: no adapter")};
  };
}

}  // namespace export_test
