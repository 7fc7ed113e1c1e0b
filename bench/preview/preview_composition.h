#pragma once
// The preview benchmarks' composition: three H.264 testsrc2 clips (the main track and two overlay
// tracks, scaled and placed), one text element and a cross-dissolve over the first second of
// the top clip, on a canvas of any size; the main clip takes `main_more` members (its effects).
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "../support/gpu_bench_support.h"

namespace bench_support {

// The three clips, 3 s of 1080p at 30 fps, made in `dir`; the media path map naming them.
inline std::string make_composition_clips(const std::filesystem::path& dir) {
  const char* sources[] = {"testsrc2=s=1920x1080:r=30:d=3", "testsrc2=s=1920x1080:r=30:d=3,hue=h=120",
                           "testsrc2=s=1920x1080:r=30:d=3,negate"};
  const char* names[] = {"a.mp4", "b.mp4", "c.mp4"};
  for (int i = 0; i < 3; ++i)
    if (!ffmpeg({"-f", "lavfi", "-i", sources[i], "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                 (dir / names[i]).string()}))
      throw std::runtime_error("ffmpeg could not make the clips");
  return R"({"a":")" + (dir / "a.mp4").string() + R"(","b":")" + (dir / "b.mp4").string() + R"(","c":")" +
         (dir / "c.mp4").string() + R"("})";
}

inline std::string preview_composition(std::uint32_t w, std::uint32_t h, const std::string& extra_elements = "",
                                       const std::string& main_more = "") {
  auto clip = [](const char* id, const char* media, const std::string& more) {
    return std::string(R"({"type":"video","id":")") + id + R"(","name":"n","startTime":0,"duration":3000000,"mediaId":")" +
           media + "\"" + more + "}";
  };
  const std::string main = clip("ea", "a", main_more);
  const std::string b = clip("eb", "b", R"(,"params":{"transform.scaleX":0.5,"transform.scaleY":0.5,"transform.positionX":400,"transform.positionY":200})");
  const std::string c = clip("ec", "c", R"(,"params":{"transform.scaleX":0.4,"transform.scaleY":0.4,"transform.positionX":-450,"transform.positionY":-250},"transitions":[{"type":"crossfade","duration":1}])");
  const std::string text = R"({"type":"text","id":"et","name":"n","startTime":0,"duration":3000000,"params":{"content":"Preview","fontFamily":"DejaVu Sans","color":"#ffffff"}})";
  auto track = [](const char* id, const char* type, const std::string& elements) {
    return std::string(R"({"type":")") + type + R"(","id":")" + id + R"(","name":"T","elements":[)" + elements + "]}";
  };
  return R"({"metadata":{"id":"p","name":"P","duration":3000000},"scenes":[{"id":"s","name":"S","tracks":{"main":)" +
         track("tm", "video", main + extra_elements) + ",\"overlay\":[" + track("tt", "text", text) + "," +
         track("tc", "video", c) + "," + track("tb", "video", b) +
         "]}}],\"currentSceneId\":\"s\",\"settings\":{\"canvasSize\":{\"width\":" + std::to_string(w) +
         ",\"height\":" + std::to_string(h) + "},\"background\":{\"type\":\"color\",\"color\":\"#000000\"}}}";
}

}  // namespace bench_support
