// Where a decoded 4:2:0 picture should become RGBA: in swscale on the decoder's thread, then
// uploaded as RGBA (what the decoders do), against uploading the Y, U and V planes and
// converting them in a shader pass on the GPU (Mesa's llvmpipe here), at the full 1080p and at
// a 640 x 360 monitor. Each round ends with glFinish, so the GPU's own work is counted.
// Run: LIBGL_ALWAYS_SOFTWARE=1 build-bench/bench/video-decode/yuv-conversion-bench
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "gpu/context.h"

namespace {

constexpr int kW = 1920, kH = 1080;

struct Planes {
  std::vector<std::uint8_t> y, u, v;
};

// A picture with detail in every plane (gradients and a checker), so no pass can skip work.
Planes make_planes() {
  Planes p{std::vector<std::uint8_t>(kW * kH), std::vector<std::uint8_t>(kW * kH / 4),
           std::vector<std::uint8_t>(kW * kH / 4)};
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) p.y[y * kW + x] = static_cast<std::uint8_t>((16 + (x + y) % 220) ^ (((x / 8 + y / 8) & 1) * 40));
  for (int y = 0; y < kH / 2; ++y)
    for (int x = 0; x < kW / 2; ++x) {
      p.u[y * kW / 2 + x] = static_cast<std::uint8_t>(16 + (x * 224) / (kW / 2));
      p.v[y * kW / 2 + x] = static_cast<std::uint8_t>(16 + (y * 224) / (kH / 2));
    }
  return p;
}

const char* kVertex = R"(#version 450 core
out vec2 tex_coord;
void main() {
  vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
  tex_coord = p;
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// BT.601, limited range, as swscale converts an untagged picture. `box` > 1 averages a box of
// luma samples for a smaller target (swscale's area filter does the same on the CPU side).
const char* kFragment = R"(#version 450 core
in vec2 tex_coord;
out vec4 frag_color;
layout(binding = 0) uniform sampler2D y_plane;
layout(binding = 1) uniform sampler2D u_plane;
layout(binding = 2) uniform sampler2D v_plane;
uniform int box;
void main() {
  float y = 0.0;
  if (box <= 1) {
    y = texture(y_plane, tex_coord).r;
  } else {
    vec2 step = 1.0 / vec2(textureSize(y_plane, 0));
    for (int j = 0; j < box; ++j)
      for (int i = 0; i < box; ++i)
        y += texture(y_plane, tex_coord + (vec2(i, j) - 0.5 * float(box - 1)) * step).r;
    y /= float(box * box);
  }
  float u = texture(u_plane, tex_coord).r - 0.5;
  float v = texture(v_plane, tex_coord).r - 0.5;
  y = (y - 16.0 / 255.0) * (255.0 / 219.0);
  u *= 255.0 / 224.0;
  v *= 255.0 / 224.0;
  frag_color = vec4(clamp(vec3(y + 1.402 * v, y - 0.344136 * u - 0.714136 * v, y + 1.772 * u), 0.0, 1.0), 1.0);
}
)";

GLuint compile(GLenum kind, const char* text) {
  GLuint s = glCreateShader(kind);
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048];
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    std::cerr << log << "\n";
    std::exit(1);
  }
  return s;
}

struct Gl {
  gpu::GpuContext ctx;
  GLuint program = 0, vao = 0;
  GLuint y = 0, u = 0, v = 0;
  GLuint rgba_full = 0;
  GLuint target_full = 0, fbo_full = 0, target_small = 0, fbo_small = 0, rgba_small = 0;
};

GLuint texture(GLenum format, int w, int h) {
  GLuint t = 0;
  glCreateTextures(GL_TEXTURE_2D, 1, &t);
  glTextureStorage2D(t, 1, format, w, h);
  glTextureParameteri(t, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTextureParameteri(t, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTextureParameteri(t, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTextureParameteri(t, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return t;
}

GLuint framebuffer(GLuint target) {
  GLuint f = 0;
  glCreateFramebuffers(1, &f);
  glNamedFramebufferTexture(f, GL_COLOR_ATTACHMENT0, target, 0);
  return f;
}

Gl& gl() {
  static Gl* g = [] {
    auto ctx = gpu::create_gpu_context();
    if (!ctx) {
      std::cerr << ctx.error().text() << "\n";
      std::exit(1);
    }
    auto* out = new Gl{std::move(*ctx)};
    gpu::Device::CurrentGuard current(*out->ctx.device);
    out->program = glCreateProgram();
    glAttachShader(out->program, compile(GL_VERTEX_SHADER, kVertex));
    glAttachShader(out->program, compile(GL_FRAGMENT_SHADER, kFragment));
    glLinkProgram(out->program);
    glCreateVertexArrays(1, &out->vao);
    out->y = texture(GL_R8, kW, kH);
    out->u = texture(GL_R8, kW / 2, kH / 2);
    out->v = texture(GL_R8, kW / 2, kH / 2);
    out->rgba_full = texture(GL_RGBA8, kW, kH);
    out->rgba_small = texture(GL_RGBA8, 640, 360);
    out->target_full = texture(GL_RGBA8, kW, kH);
    out->fbo_full = framebuffer(out->target_full);
    out->target_small = texture(GL_RGBA8, 640, 360);
    out->fbo_small = framebuffer(out->target_small);
    return out;
  }();
  return *g;
}

const Planes& planes() {
  static const Planes p = make_planes();
  return p;
}

// swscale to RGBA at w x h with the decoders' flags, then the RGBA upload (or none).
void swscale_path(benchmark::State& state, int w, int h, bool upload) {
  Gl& g = gl();
  const Planes& p = planes();
  const int flags = w == kW ? SWS_BICUBIC : SWS_AREA | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT;
  SwsContext* sws = sws_getContext(kW, kH, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_RGBA, flags, nullptr, nullptr, nullptr);
  std::vector<std::uint8_t> rgba(std::size_t(w) * h * 4 + 4096);
  const std::uint8_t* src[4] = {p.y.data(), p.u.data(), p.v.data(), nullptr};
  const int src_stride[4] = {kW, kW / 2, kW / 2, 0};
  std::uint8_t* dst[4] = {rgba.data(), nullptr, nullptr, nullptr};
  const int dst_stride[4] = {w * 4, 0, 0, 0};
  gpu::Device::CurrentGuard current(*g.ctx.device);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (auto _ : state) {
    sws_scale(sws, src, src_stride, 0, kH, dst, dst_stride);
    if (upload) {
      glTextureSubImage2D(w == kW ? g.rgba_full : g.rgba_small, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
      glFinish();
    }
    benchmark::DoNotOptimize(rgba.data());
  }
  sws_freeContext(sws);
}

// The three planes uploaded and converted in one pass into a w x h RGBA target.
void shader_path(benchmark::State& state, int w, int h) {
  Gl& g = gl();
  const Planes& p = planes();
  gpu::Device::CurrentGuard current(*g.ctx.device);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glUseProgram(g.program);
  glUniform1i(glGetUniformLocation(g.program, "box"), w == kW ? 1 : 3);
  glBindVertexArray(g.vao);
  glBindTextureUnit(0, g.y);
  glBindTextureUnit(1, g.u);
  glBindTextureUnit(2, g.v);
  glBindFramebuffer(GL_FRAMEBUFFER, w == kW ? g.fbo_full : g.fbo_small);
  glViewport(0, 0, w, h);
  for (auto _ : state) {
    glTextureSubImage2D(g.y, 0, 0, 0, kW, kH, GL_RED, GL_UNSIGNED_BYTE, p.y.data());
    glTextureSubImage2D(g.u, 0, 0, 0, kW / 2, kH / 2, GL_RED, GL_UNSIGNED_BYTE, p.u.data());
    glTextureSubImage2D(g.v, 0, 0, 0, kW / 2, kH / 2, GL_RED, GL_UNSIGNED_BYTE, p.v.data());
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glFinish();
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void BM_Swscale_1080p(benchmark::State& s) { swscale_path(s, kW, kH, false); }
void BM_SwscaleThenUpload_1080p(benchmark::State& s) { swscale_path(s, kW, kH, true); }
void BM_PlanesAndShader_1080p(benchmark::State& s) { shader_path(s, kW, kH); }
void BM_Swscale_640x360(benchmark::State& s) { swscale_path(s, 640, 360, false); }
void BM_SwscaleThenUpload_640x360(benchmark::State& s) { swscale_path(s, 640, 360, true); }
void BM_PlanesAndShader_640x360(benchmark::State& s) { shader_path(s, 640, 360); }

}  // namespace

BENCHMARK(BM_Swscale_1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_SwscaleThenUpload_1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PlanesAndShader_1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Swscale_640x360)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_SwscaleThenUpload_640x360)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PlanesAndShader_640x360)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

BENCHMARK_MAIN();
