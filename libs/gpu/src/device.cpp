/*
 * Implements a WebGPU-shaped device on a surfaceless EGL display and an OpenGL 4.5 core context.
 * Encoders record commands on the CPU, and submit replays them in order through one framebuffer
 * and one vertex array. CurrentGuard takes the device lock and makes the context current around GL
 * work, and it nests on one thread. Objects hold a weak link to the device, and their destructors
 * hand GL names back for reuse, immediate deletion or a queue that the guards empty. Shaders and
 * linked programs are cached by source text, and readback needs submit, then map_read, then
 * poll_wait.
 */
#include "gpu/device.h"

#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace gpu {

namespace {

// Atomic, so devices opened at the same time on different threads get different ids.
std::atomic<std::uint64_t> g_next_device_id{1};

// Limit for one fence wait. The timeout text in poll_wait spells out the same 10 seconds, so
// change both together.
constexpr std::chrono::seconds kFenceBound{10};

const char* egl_error_name(EGLint e) {
  switch (e) {
    case EGL_SUCCESS: return "EGL_SUCCESS";
    case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
    case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
    case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
    case EGL_BAD_ATTRIBUTE: return "EGL_BAD_ATTRIBUTE";
    case EGL_BAD_CONFIG: return "EGL_BAD_CONFIG";
    case EGL_BAD_CONTEXT: return "EGL_BAD_CONTEXT";
    case EGL_BAD_CURRENT_SURFACE: return "EGL_BAD_CURRENT_SURFACE";
    case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
    case EGL_BAD_MATCH: return "EGL_BAD_MATCH";
    case EGL_BAD_NATIVE_PIXMAP: return "EGL_BAD_NATIVE_PIXMAP";
    case EGL_BAD_NATIVE_WINDOW: return "EGL_BAD_NATIVE_WINDOW";
    case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
    case EGL_BAD_SURFACE: return "EGL_BAD_SURFACE";
    case EGL_CONTEXT_LOST: return "EGL_CONTEXT_LOST";
    default: return "unknown EGL error";
  }
}

// Matches whole space-separated words, since one extension name can be the start of another.
// Looking for "EGL_EXT" in "EGL_EXT_foo EGL_EXT", the hit at 0 is followed by '_' and is skipped;
// the hit at 12 ends the list and counts. A null list contains nothing.
bool has_word(const char* list, std::string_view word) {
  if (!list) return false;
  std::string_view all(list);
  std::size_t pos = 0;
  while ((pos = all.find(word, pos)) != std::string_view::npos) {
    bool starts = pos == 0 || all[pos - 1] == ' ';
    bool ends = pos + word.size() == all.size() || all[pos + word.size()] == ' ';
    if (starts && ends) return true;
    pos += word.size();
  }
  return false;
}

// The user pointer is the Device registered in open. A negative length means the message is
// null-terminated.
void APIENTRY on_debug_message(GLenum, GLenum type, GLuint, GLenum, GLsizei length, const GLchar* message,
                                 const void* user) {
  if (type != GL_DEBUG_TYPE_ERROR) return;
  auto* device = static_cast<Device*>(const_cast<void*>(user));
  device->debug_message(length < 0 ? std::string(message) : std::string(message, static_cast<std::size_t>(length)));
}

std::string gl_error_name(GLenum e) {
  switch (e) {
    case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
    default: return "GL error " + std::to_string(e);
  }
}

}  // namespace

const char* format_name(TextureFormat f) { return f == TextureFormat::Rgba8Unorm ? "rgba8unorm" : "bgra8unorm"; }

// ---- object release ----

static void release_name(const std::weak_ptr<Device>& device, Device::NameKind kind, std::uint32_t name) {
  if (name == 0) return;
  if (auto d = device.lock()) d->release(kind, name);
}

// Unlike the other objects, a texture is offered for reuse first, as its storage can serve a later
// texture of the same size.
TextureObject::~TextureObject() {
  if (name == 0) return;
  if (auto d = device.lock()) d->recycle_texture(name, width, height);
}

namespace {
// Spare textures kept per size; beyond this they are deleted.
constexpr std::size_t kSparePerSize = 24;
}  // namespace

// Size is a sufficient key because create_texture gives all textures the same RGBA8 format and one
// level. The pooling path makes no GL call, so it works on a thread without a current context.
void Device::recycle_texture(std::uint32_t name, std::uint32_t width, std::uint32_t height) {
  // Storage allocation fails for such sizes, so the name has no usable storage and must not reach
  // the pool.
  if (width == 0 || height == 0 || width > max_texture_size_ || height > max_texture_size_) {
    release(NameKind::Texture, name);
    return;
  }
  {
    // The block ends before the final release call, which may take release_lock_ itself.
    std::lock_guard<std::mutex> g(release_lock_);
    auto& spare = spare_textures_[{width, height}];
    if (spare.size() < kSparePerSize) {
      spare.push_back(name);
      return;
    }
  }
  release(NameKind::Texture, name);
}

// Keeps one buffer per exact size for the life of the device and replaces it while a read is
// pending on it. The buffer is not marked busy until map_read, so hold a CurrentGuard from here to
// that call, as read_texture_rgba does.
Buffer Device::readback_buffer(std::size_t size) {
  CurrentGuard g(*this);
  auto& b = readback_buffers_[size];
  if (!b || b->map_pending) b = create_buffer("gpu-readback-buffer", size, kMapRead | kCopyDst);
  return b;
}
SamplerObject::~SamplerObject() { release_name(device, Device::NameKind::Sampler, name); }
BufferObject::~BufferObject() { release_name(device, Device::NameKind::Buffer, name); }
ProgramObject::~ProgramObject() { release_name(device, Device::NameKind::Program, name); }

// Can be called from any thread, often from a destructor, so it does not wait for the device lock.
// Getting the lock with a depth above zero means this very thread holds a guard and the context is
// current here, so deletion is immediate. Otherwise the name is queued for a guard to delete.
void Device::release(NameKind kind, std::uint32_t name) {
  if (lock_.try_lock()) {
    bool current_here = current_depth_ > 0;
    if (current_here) {
      switch (kind) {
        case NameKind::Texture: glDeleteTextures(1, &name); break;
        case NameKind::Sampler: glDeleteSamplers(1, &name); break;
        case NameKind::Buffer: glDeleteBuffers(1, &name); break;
        case NameKind::Program: glDeleteProgram(name); break;
      }
    }
    lock_.unlock();
    if (current_here) return;
  }
  std::lock_guard<std::mutex> g(release_lock_);
  pending_releases_.emplace_back(kind, name);
}

// Needs the context current. The list is swapped out under the lock and the GL calls run after it,
// so threads that queue names are not held up by the driver.
void Device::flush_releases() {
  std::vector<std::pair<NameKind, std::uint32_t>> todo;
  {
    std::lock_guard<std::mutex> g(release_lock_);
    todo.swap(pending_releases_);
  }
  for (auto [kind, name] : todo) {
    switch (kind) {
      case NameKind::Texture: glDeleteTextures(1, &name); break;
      case NameKind::Sampler: glDeleteSamplers(1, &name); break;
      case NameKind::Buffer: glDeleteBuffers(1, &name); break;
      case NameKind::Program: glDeleteProgram(name); break;
    }
  }
}

// ---- context ----

Device::CurrentGuard::CurrentGuard(Device& d) : d_(d) {
  d_.lock_.lock();
  if (d_.current_depth_++ == 0) {
    d_.make_current();
    d_.flush_releases();
  }
}

// The queue is emptied while GL calls still work. Unbinding before the unlock matters, because a
// context can be current on one thread at a time and the next owner may be another thread.
Device::CurrentGuard::~CurrentGuard() {
  if (--d_.current_depth_ == 0) {
    d_.flush_releases();
    eglMakeCurrent(static_cast<EGLDisplay>(d_.display_), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  d_.lock_.unlock();
}

void Device::make_current() {
  // No surface is bound, so drawing goes to the device's own framebuffer object.
  eglMakeCurrent(static_cast<EGLDisplay>(display_), EGL_NO_SURFACE, EGL_NO_SURFACE, static_cast<EGLContext>(context_));
}

// Failures up to the extension checks return a default OpenError; the later ones pass false and
// the name of the EGL error. Setting VORNELO_GPU to "off" takes the first route before EGL is
// touched.
base::Result<DevicePtr, Device::OpenError> Device::open(Options options) {
  if (const char* v = std::getenv("VORNELO_GPU"); v && std::string_view(v) == "off") return base::Err{OpenError{}};
  // Client extensions can be queried without a display, and they must be checked before the
  // platform display is requested.
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!has_word(client, "EGL_MESA_platform_surfaceless")) return base::Err{OpenError{}};
  EGLDisplay dpy = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (dpy == EGL_NO_DISPLAY) return base::Err{OpenError{}};
  EGLint major = 0, minor = 0;
  // The display stays initialised for the life of the process: other devices share it.
  if (!eglInitialize(dpy, &major, &minor)) return base::Err{OpenError{}};
  // Both are needed further on: the context is created without a config and made current without a
  // surface.
  const char* exts = eglQueryString(dpy, EGL_EXTENSIONS);
  if (!has_word(exts, "EGL_KHR_surfaceless_context") || !has_word(exts, "EGL_KHR_no_config_context"))
    return base::Err{OpenError{}};
  if (!eglBindAPI(EGL_OPENGL_API)) return base::Err{OpenError{false, egl_error_name(eglGetError())}};
  const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                            4,
                            EGL_CONTEXT_MINOR_VERSION,
                            5,
                            EGL_CONTEXT_OPENGL_PROFILE_MASK,
                            EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                            EGL_NONE};
  EGLContext ctx = eglCreateContext(dpy, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attribs);
  if (ctx == EGL_NO_CONTEXT) return base::Err{OpenError{false, egl_error_name(eglGetError())}};

  // From here the Device owns the context, and its destructor destroys it.
  DevicePtr d(new Device());
  d->id_ = g_next_device_id.fetch_add(1);
  d->bgra_ = options.bgra_transfers;
  d->format_ = options.bgra_transfers ? TextureFormat::Bgra8Unorm : TextureFormat::Rgba8Unorm;
  d->display_ = dpy;
  d->context_ = ctx;
  {
    // The scope closes before the return, so the caller does not get a device whose context is
    // still bound to this thread.
    CurrentGuard g(*d);
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    d->max_texture_size_ = static_cast<std::uint32_t>(max_size);
    if (const GLubyte* r = glGetString(GL_RENDERER)) d->renderer_ = reinterpret_cast<const char*>(r);
    glEnable(GL_DEBUG_OUTPUT);
    // Synchronous output makes the driver call on_debug_message within the failing GL call, on the
    // same thread. The message therefore lands in the error scope that is open at that moment,
    // under the lock already held.
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(on_debug_message, d.get());
    // Order matters: the first call switches every message off, the second switches errors back
    // on.
    glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_FALSE);
    glDebugMessageControl(GL_DONT_CARE, GL_DEBUG_TYPE_ERROR, GL_DONT_CARE, 0, nullptr, GL_TRUE);
    glCreateFramebuffers(1, &d->framebuffer_);
    glCreateVertexArrays(1, &d->vertex_array_);
    // Attribute 0 is two floats read from binding point 0. The buffer and its stride are attached
    // per pass in run_pass.
    glEnableVertexArrayAttrib(d->vertex_array_, 0);
    glVertexArrayAttribFormat(d->vertex_array_, 0, 2, GL_FLOAT, GL_FALSE, 0);
    glVertexArrayAttribBinding(d->vertex_array_, 0, 0);
    // Fixed state for the life of the context. run_pass relies on it: with blending off, a
    // fragment replaces the pixel instead of mixing with it.
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_DITHER);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  }
  return d;
}

// GL names are deleted under a guard, whose end also empties the release queue and unbinds the
// context; then the context can be destroyed. Callbacks of reads still pending are dropped without
// being called.
Device::~Device() {
  {
    CurrentGuard g(*this);
    // The weak link to this device has already expired, so these buffers do not call back into
    // release; their GL names go with the context.
    readback_buffers_.clear();
    for (auto& [size, names] : spare_textures_) glDeleteTextures(static_cast<GLsizei>(names.size()), names.data());
    for (auto& [key, shader] : shaders_) glDeleteShader(shader);
    for (auto& m : pending_maps_) glDeleteSync(static_cast<GLsync>(m.fence));
    glDeleteFramebuffers(1, &framebuffer_);
    glDeleteVertexArrays(1, &vertex_array_);
  }
  eglDestroyContext(static_cast<EGLDisplay>(display_), static_cast<EGLContext>(context_));
}

// ---- objects ----

static void label_object(GLenum kind, std::uint32_t name, const std::string& label) {
  if (name != 0 && !label.empty()) glObjectLabel(kind, name, static_cast<GLsizei>(label.size()), label.data());
}

// Takes a spare GL texture of exactly this size if there is one, otherwise allocates. The texels
// are undefined for the caller either way, and a reused texture still holds its old picture. The
// usage bits are stored but do not affect the allocation.
Texture Device::create_texture(std::string label, std::uint32_t width, std::uint32_t height, std::uint32_t usage) {
  CurrentGuard g(*this);
  auto t = std::make_shared<TextureObject>();
  t->label = std::move(label);
  t->device = weak_from_this();
  t->width = width;
  t->height = height;
  t->usage = usage;
  {
    std::lock_guard<std::mutex> lock(release_lock_);
    auto it = spare_textures_.find({width, height});
    if (it != spare_textures_.end() && !it->second.empty()) {
      // Popping under release_lock_ gives the name a single owner, even if another thread is
      // recycling textures.
      t->name = it->second.back();
      it->second.pop_back();
    }
  }
  if (t->name == 0) {
    glCreateTextures(GL_TEXTURE_2D, 1, &t->name);
    // A size beyond the adapter's limit raises GL_INVALID_VALUE here, which an error scope
    // reports.
    glTextureStorage2D(t->name, 1, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
  }
  label_object(GL_TEXTURE, t->name, t->label);
  // Counts reused textures as well as new ones.
  ++stats_.textures_created;
  return t;
}

// Clamping keeps linear filtering at a border from blending in the opposite edge. The minifying
// filter is set to a non-mipmap mode because the textures have a single level.
Sampler Device::create_sampler(std::string label, bool linear) {
  CurrentGuard g(*this);
  auto s = std::make_shared<SamplerObject>();
  s->label = std::move(label);
  s->device = weak_from_this();
  s->linear = linear;
  glCreateSamplers(1, &s->name);
  glSamplerParameteri(s->name, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(s->name, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(s->name, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(s->name, GL_TEXTURE_MIN_FILTER, linear ? GL_LINEAR : GL_NEAREST);
  glSamplerParameteri(s->name, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
  glSamplerParameterf(s->name, GL_TEXTURE_MIN_LOD, 0.0f);
  glSamplerParameterf(s->name, GL_TEXTURE_MAX_LOD, 32.0f);
  label_object(GL_SAMPLER, s->name, s->label);
  return s;
}

Buffer Device::create_buffer(std::string label, std::size_t size, std::uint32_t usage) {
  return create_buffer_init(std::move(label), nullptr, size, usage);
}

// Null data allocates the size and leaves the contents undefined, which is how create_buffer uses
// it. Of the usage bits, kMapRead alone matters to GL here, and just as a performance hint.
Buffer Device::create_buffer_init(std::string label, const void* data, std::size_t size, std::uint32_t usage) {
  CurrentGuard g(*this);
  auto b = std::make_shared<BufferObject>();
  b->label = std::move(label);
  b->device = weak_from_this();
  b->size = size;
  b->usage = usage;
  glCreateBuffers(1, &b->name);
  glNamedBufferData(b->name, static_cast<GLsizeiptr>(size), data, (usage & kMapRead) ? GL_STREAM_READ : GL_STATIC_DRAW);
  label_object(GL_BUFFER, b->name, b->label);
  return b;
}

// Layouts, bind groups and shader modules are plain CPU records, so creating them makes no GL call
// and needs no guard.
BindGroupLayout Device::create_bind_group_layout(std::string label, std::vector<BindingType> entries) {
  auto l = std::make_shared<BindGroupLayoutObject>();
  l->label = std::move(label);
  l->device = weak_from_this();
  l->entries = std::move(entries);
  return l;
}

// The group shares ownership of its entries, so textures and buffers named in a recorded pass stay
// alive until the commands are dropped.
BindGroup Device::create_bind_group(std::string label, const BindGroupLayout& layout, std::vector<BindGroupEntry> entries) {
  auto b = std::make_shared<BindGroupObject>();
  b->label = std::move(label);
  b->device = weak_from_this();
  b->layout = layout;
  b->entries = std::move(entries);
  return b;
}

// Flattens groups and bindings into GL's flat numbering, stored as unit[group][binding]. Textures
// and uniform buffers are counted separately, across all groups. The groups {Texture, Sampler},
// {UniformBuffer}, {Texture, Sampler} give {0, 0}, {0}, {1, 1}, and the binding numbers in the
// GLSL must match these.
PipelineLayout Device::create_pipeline_layout(std::string label, std::vector<BindGroupLayout> groups) {
  auto p = std::make_shared<PipelineLayoutObject>();
  p->label = std::move(label);
  p->device = weak_from_this();
  p->groups = std::move(groups);
  std::uint32_t next_texture = 0, next_uniform = 0;
  for (const auto& group : p->groups) {
    std::vector<std::uint32_t> units(group->entries.size(), 0);
    std::vector<std::uint32_t> texture_units;
    for (std::size_t i = 0; i < group->entries.size(); ++i) {
      if (group->entries[i] == BindingType::Texture) {
        units[i] = next_texture++;
        texture_units.push_back(units[i]);
      } else if (group->entries[i] == BindingType::UniformBuffer) {
        units[i] = next_uniform++;
      }
    }
    // The k-th sampler of a group samples the group's k-th texture.
    std::size_t k = 0;
    // A second pass, so a sampler may be listed before its texture. Samplers beyond the number of
    // textures fall back to unit 0.
    for (std::size_t i = 0; i < group->entries.size(); ++i)
      if (group->entries[i] == BindingType::Sampler) units[i] = k < texture_units.size() ? texture_units[k++] : 0;
    p->unit.push_back(std::move(units));
  }
  return p;
}

ShaderModule Device::create_shader_module(std::string label, ShaderStage stage, std::shared_ptr<const std::string> glsl) {
  auto m = std::make_shared<ShaderModuleObject>();
  m->label = std::move(label);
  m->device = weak_from_this();
  m->stage = stage;
  m->source = std::move(glsl);
  return m;
}

// Returns the shader for this stage and text, compiling it on first use, or 0 with the reason in
// log. The context must be current. Failures are not cached here; build_program remembers them per
// pipeline.
std::uint32_t Device::compile(const ShaderModule& module, std::string* log) {
  // The prefix keeps equal texts for the two stages apart. Lookups in
  // create_deferred_render_pipeline build the same key by hand.
  std::string key = (module->stage == ShaderStage::Vertex ? "v:" : "f:") + *module->source;
  if (auto it = shaders_.find(key); it != shaders_.end()) return it->second;
  GLuint s = glCreateShader(module->stage == ShaderStage::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
  const char* text = module->source->c_str();
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    GLint n = 0;
    glGetShaderiv(s, GL_INFO_LOG_LENGTH, &n);
    // The reported length includes the terminating null, which the trim below removes together
    // with trailing newlines.
    std::string text_log(static_cast<std::size_t>(n > 0 ? n : 1), '\0');
    glGetShaderInfoLog(s, n, nullptr, text_log.data());
    while (!text_log.empty() && (text_log.back() == '\0' || text_log.back() == '\n')) text_log.pop_back();
    *log = text_log;
    glDeleteShader(s);
    return 0;
  }
  label_object(GL_SHADER, s, module->label);
  shaders_.emplace(std::move(key), s);
  return s;
}

// Builds at once, so that compile and link errors reach the caller instead of the first pass.
base::Result<RenderPipeline, std::string> Device::create_render_pipeline(std::string label, const PipelineLayout& layout,
                                                                     const ShaderModule& vertex,
                                                                     const ShaderModule& fragment) {
  auto p = create_deferred_render_pipeline(std::move(label), layout, vertex, fragment);
  if (auto failure = build_program(p)) return base::Err{std::move(*failure)};
  return p;
}

// Does not compile or link. The program stays empty until build_program runs, unless one for the
// same two texts is already alive.
RenderPipeline Device::create_deferred_render_pipeline(std::string label, const PipelineLayout& layout,
                                                       const ShaderModule& vertex, const ShaderModule& fragment) {
  auto p = std::make_shared<RenderPipelineObject>();
  p->label = std::move(label);
  p->device = weak_from_this();
  p->layout = layout;
  p->vertex = vertex;
  p->fragment = fragment;
  // Texts already linked for another pipeline cost nothing more: share that program now.
  CurrentGuard g(*this);
  const auto vs = shaders_.find("v:" + *vertex->source), fs = shaders_.find("f:" + *fragment->source);
  // The program cache holds weak references, so lock() gives null once the last pipeline using
  // that program is gone; the pipeline then stays unbuilt.
  if (vs != shaders_.end() && fs != shaders_.end())
    if (auto it = programs_.find({vs->second, fs->second}); it != programs_.end()) p->program = it->second.lock();
  if (p->program) {
    p->vertex.reset();
    p->fragment.reset();
  }
  return p;
}

// Returns nothing on success and the error text on failure. It can be called repeatedly: a built
// pipeline returns at once, and a failed one repeats its stored error without compiling again for
// each pass.
std::optional<std::string> Device::build_program(const RenderPipeline& p) {
  if (p->program) return std::nullopt;
  if (!p->build_error.empty()) return p->build_error;
  CurrentGuard g(*this);
  auto fail = [&](std::string text) {
    p->build_error = std::move(text);
    return p->build_error;
  };
  std::string log;
  GLuint vs = compile(p->vertex, &log);
  if (!vs) return fail("shader " + p->vertex->label + " did not build: " + log);
  GLuint fs = compile(p->fragment, &log);
  if (!fs) return fail("shader " + p->fragment->label + " did not build: " + log);
  // Looked up again because another pipeline with the same texts may have been linked since this
  // one was created.
  if (auto it = programs_.find({vs, fs}); it != programs_.end()) p->program = it->second.lock();
  if (!p->program) {
    auto prog = std::make_shared<ProgramObject>();
    // Set before linking, so that if the link fails, dropping prog still releases the GL program
    // through its destructor.
    prog->device = weak_from_this();
    prog->label = p->label;
    prog->name = glCreateProgram();
    glAttachShader(prog->name, vs);
    glAttachShader(prog->name, fs);
    glLinkProgram(prog->name);
    // The program keeps its linked code without the shaders, which stay in the cache for linking
    // with other partners.
    glDetachShader(prog->name, vs);
    glDetachShader(prog->name, fs);
    GLint ok = 0;
    glGetProgramiv(prog->name, GL_LINK_STATUS, &ok);
    if (!ok) {
      GLint n = 0;
      glGetProgramiv(prog->name, GL_INFO_LOG_LENGTH, &n);
      std::string text_log(static_cast<std::size_t>(n > 0 ? n : 1), '\0');
      glGetProgramInfoLog(prog->name, n, nullptr, text_log.data());
      while (!text_log.empty() && (text_log.back() == '\0' || text_log.back() == '\n')) text_log.pop_back();
      return fail("shader " + p->fragment->label + " did not build: " + text_log);
    }
    label_object(GL_PROGRAM, prog->name, prog->label);
    // The pipelines own the program; the cache entry does not keep it alive.
    programs_[{vs, fs}] = prog;
    p->program = std::move(prog);
  }
  // The texts are in the shader cache now; the pipeline need not keep them.
  p->vertex.reset();
  p->fragment.reset();
  return std::nullopt;
}

// ---- recording ----

RenderPassEncoder CommandEncoder::begin_render_pass(std::string label, const TextureView& target,
                                                    std::array<double, 4> clear) {
  RenderPassCommand cmd;
  cmd.label = std::move(label);
  cmd.target = target;
  ++target->generation;
  target->opaque = false;
  cmd.clear = clear;
  buffer_.commands.emplace_back(std::move(cmd));
  return RenderPassEncoder(&std::get<RenderPassCommand>(buffer_.commands.back()));
}

RenderPassEncoder CommandEncoder::begin_render_pass(std::string label, const TextureView& target, LoadOp load,
                                                    std::optional<PixelRect> area, bool reads_target) {
  auto pass = begin_render_pass(std::move(label), target, {0, 0, 0, 0});
  // The command just added is the last one, so its load mode, area and read flag can be set after
  // the shared overload has recorded it.
  auto& cmd = std::get<RenderPassCommand>(buffer_.commands.back());
  cmd.load = load;
  cmd.area = area;
  cmd.reads_target = reads_target;
  return pass;
}

// bytes_per_row must be a multiple of 4, since run_copy converts it to whole pixels. The
// destination needs room for that many bytes per row of the source.
void CommandEncoder::copy_texture_to_buffer(const Texture& source, const Buffer& destination,
                                            std::uint32_t bytes_per_row) {
  buffer_.commands.emplace_back(CopyTextureToBufferCommand{source, destination, bytes_per_row});
}

void CommandEncoder::copy_texture_to_texture(const Texture& source, const Texture& destination) {
  ++destination->generation;
  // Takes the source's flag as it stands at recording, so set it on the source before recording
  // the copy.
  destination->opaque = source->opaque;
  buffer_.commands.emplace_back(CopyTextureToTextureCommand{source, destination});
}

// ---- queue ----

void Device::write_texture(const Texture& texture, const void* data, std::size_t bytes_per_row) {
  CurrentGuard g(*this);
  ++texture->generation;
  // Whoever wrote the texels says afterwards whether they are all opaque.
  texture->opaque = false;
  // GL wants the row length in pixels, so 1280 bytes become 320. It is set back to 0 afterwards
  // because it is context state that other uploads would inherit.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(bytes_per_row / 4));
  glTextureSubImage2D(texture->name, 0, 0, 0, static_cast<GLsizei>(texture->width),
                      static_cast<GLsizei>(texture->height), bgra_ ? GL_BGRA : GL_RGBA, GL_UNSIGNED_BYTE, data);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// Expects a current context, which submit provides. All passes share one framebuffer object, with
// the target attached anew each time.
void Device::run_pass(const RenderPassCommand& pass) {
  const Texture& target = pass.target;
  glNamedFramebufferTexture(framebuffer_, GL_COLOR_ATTACHMENT0, target->name, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_);
  glViewport(0, 0, static_cast<GLsizei>(target->width), static_cast<GLsizei>(target->height));
  // Window row 0 is the picture's top row (the vertex stage flips y), so the area maps as is.
  if (pass.area) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(static_cast<GLint>(pass.area->x), static_cast<GLint>(pass.area->y),
              static_cast<GLsizei>(pass.area->width), static_cast<GLsizei>(pass.area->height));
  }
  // The scissor is already set, so a clear with an area touches that rectangle alone. Load and
  // DontCare both leave the existing pixels.
  if (pass.load == LoadOp::Clear) {
    const GLfloat clear[4] = {static_cast<GLfloat>(pass.clear[0]), static_cast<GLfloat>(pass.clear[1]),
                              static_cast<GLfloat>(pass.clear[2]), static_cast<GLfloat>(pass.clear[3])};
    glClearNamedFramebufferfv(framebuffer_, GL_COLOR, 0, clear);
  }
  // Without the barrier, sampling a texture that is also the target may return texels from before
  // the latest draws.
  if (pass.reads_target) glTextureBarrier();
  std::optional<std::string> unbuilt;
  // A deferred pipeline is built here, at its first draw. A build error goes the same way as a
  // driver error, into the open error scope, and the draw is skipped, while the pass still counts
  // in the stats.
  if (pass.pipeline && pass.vertex_count > 0) unbuilt = build_program(pass.pipeline);
  if (unbuilt) debug_message(std::move(*unbuilt));
  if (pass.pipeline && pass.vertex_count > 0 && !unbuilt) {
    const auto& layout = *pass.pipeline->layout;
    glUseProgram(pass.pipeline->program->name);
    // The stride of 8 bytes is one vertex of two floats.
    glVertexArrayVertexBuffer(vertex_array_, 0, pass.vertex_buffer ? pass.vertex_buffer->name : 0, 0, 8);
    glBindVertexArray(vertex_array_);
    // Stops at the shorter of the two lists and skips null groups, so bindings from an earlier
    // pass stay in effect there.
    for (std::size_t gi = 0; gi < layout.groups.size() && gi < pass.groups.size(); ++gi) {
      const BindGroup& group = pass.groups[gi];
      if (!group) continue;
      for (const auto& e : group->entries) {
        // A binding the layout does not have is ignored; it would index past the unit table.
        if (e.binding >= layout.unit[gi].size()) continue;
        std::uint32_t unit = layout.unit[gi][e.binding];
        if (e.texture) glBindTextureUnit(unit, e.texture->name);
        if (e.sampler) glBindSampler(unit, e.sampler->name);
        if (e.buffer) glBindBufferBase(GL_UNIFORM_BUFFER, unit, e.buffer->name);
      }
    }
    glDrawArraysInstanced(GL_TRIANGLES, 0, static_cast<GLsizei>(pass.vertex_count),
                          static_cast<GLsizei>(pass.instance_count));
  }
  // The scissor test is context state. Left on, it would cut off the next pass that has no area.
  if (pass.area) glDisable(GL_SCISSOR_TEST);
  ++stats_.passes_run;
  stats_.last_submission_passes.push_back(pass.label);
}

// Reads through the framebuffer into a bound pack buffer, so the call need not wait for the GPU.
// The null pointer passed to glReadPixels is then an offset of 0 in that buffer, not an address.
void Device::run_copy(const CopyTextureToBufferCommand& copy) {
  glNamedFramebufferTexture(framebuffer_, GL_COLOR_ATTACHMENT0, copy.source->name, 0);
  glNamedFramebufferReadBuffer(framebuffer_, GL_COLOR_ATTACHMENT0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, copy.destination->name);
  // With 1280 bytes per row, GL steps 320 pixels per row; for a picture 300 wide, the last 80
  // bytes of each row are left unwritten.
  glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(copy.bytes_per_row / 4));
  glReadPixels(0, 0, static_cast<GLsizei>(copy.source->width), static_cast<GLsizei>(copy.source->height),
               bgra_ ? GL_BGRA : GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  // While a pack buffer is bound, GL takes read addresses as offsets, so the binding must not
  // outlive this copy.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
}

// Copies the area that both textures share, starting at the first row and column. Unlike a copy to
// a buffer, it is listed in the stats as a pass.
void Device::run_copy(const CopyTextureToTextureCommand& copy) {
  const auto w = std::min(copy.source->width, copy.destination->width);
  const auto h = std::min(copy.source->height, copy.destination->height);
  glCopyImageSubData(copy.source->name, GL_TEXTURE_2D, 0, 0, 0, 0, copy.destination->name, GL_TEXTURE_2D, 0, 0, 0, 0,
                     static_cast<GLsizei>(w), static_cast<GLsizei>(h), 1);
  ++stats_.passes_run;
  stats_.last_submission_passes.push_back("copy");
}

// Runs the commands in recording order under one guard. The pass list in the stats describes the
// latest submission, so it is cleared first.
void Device::submit(CommandBuffer buffer) {
  CurrentGuard g(*this);
  stats_.last_submission_passes.clear();
  for (const auto& c : buffer.commands) {
    if (auto* pass = std::get_if<RenderPassCommand>(&c))
      run_pass(*pass);
    else if (auto* to_buffer = std::get_if<CopyTextureToBufferCommand>(&c))
      run_copy(*to_buffer);
    else
      run_copy(std::get<CopyTextureToTextureCommand>(c));
  }
  glFlush();
  ++stats_.submissions;
  // Dropping the recorded commands here releases what only they kept alive, while current.
  buffer.commands.clear();
}

// Call it after submitting the copy that fills the buffer: the fence covers the commands issued
// before it, not later ones. The callback waits until poll_wait.
void Device::map_read(const Buffer& buffer, std::function<void(MapStatus)> callback) {
  CurrentGuard g(*this);
  buffer->map_pending = true;
  GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  glFlush();
  pending_maps_.push_back(PendingMap{buffer, std::move(callback), fence});
}

// Finishes all pending reads and calls each callback that was given, with Success or Error. The
// device lock is held throughout, callbacks included. The first failure is returned, and nothing
// means that all reads arrived.
std::optional<std::string> Device::poll_wait() {
  CurrentGuard g(*this);
  std::optional<std::string> failure;
  // The list is taken over first, so a callback may call map_read without changing the list being
  // walked; its read waits for the next poll_wait.
  auto maps = std::move(pending_maps_);
  pending_maps_.clear();
  for (auto& m : maps) {
    GLsync fence = static_cast<GLsync>(m.fence);
    // Stays in place when the wait is skipped. After one failure the remaining reads are reported
    // as errors at once, instead of each using up its own 10 seconds.
    GLenum r = GL_TIMEOUT_EXPIRED;
    if (!failure && !simulate_hang_) {
      auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(kFenceBound).count();
      r = glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, static_cast<GLuint64>(ns));
    }
    glDeleteSync(fence);
    // Cleared before the callback runs, and on failure too, so readback_buffer can hand the buffer
    // out again.
    m.buffer->map_pending = false;
    if (r == GL_ALREADY_SIGNALED || r == GL_CONDITION_SATISFIED) {
      if (m.buffer->mapped.size() != m.buffer->size) m.buffer->mapped.resize(m.buffer->size);
      // The bytes are copied into CPU memory owned by the buffer, so no GL mapping stays open.
      glGetNamedBufferSubData(m.buffer->name, 0, static_cast<GLsizeiptr>(m.buffer->size), m.buffer->mapped.data());
      if (m.callback) m.callback(MapStatus::Success);
    } else {
      if (!failure) failure = r == GL_WAIT_FAILED ? std::string("fence wait failed") : std::string("timed out after 10 s");
      if (m.callback) m.callback(MapStatus::Error);
    }
  }
  return failure;
}

// ---- errors ----

void Device::debug_message(std::string text) {
  if (error_scopes_.empty())
    uncaptured_.push_back(std::move(text));
  else
    error_scopes_.back().push_back(std::move(text));
}

// Scopes nest, and each push needs its own pop_error_scope.
void Device::push_error_scope() {
  CurrentGuard g(*this);
  // An error left from before the scope is not this scope's.
  while (glGetError() != GL_NO_ERROR) {
  }
  error_scopes_.emplace_back();
}

// Returns nothing if the innermost scope saw no error. Several messages are joined as "first;
// second". A call without an open scope returns a text of its own.
std::optional<std::string> Device::pop_error_scope() {
  CurrentGuard g(*this);
  if (error_scopes_.empty()) return std::string("no error scope is open");
  std::vector<std::string> messages = std::move(error_scopes_.back());
  error_scopes_.pop_back();
  std::vector<std::string> codes;
  // The codes are read even when messages exist, because this clears GL's error flags. They are
  // used just when the debug callback delivered nothing, so an error is not listed twice.
  for (GLenum e; (e = glGetError()) != GL_NO_ERROR;) codes.push_back(gl_error_name(e));
  if (messages.empty()) messages = std::move(codes);
  if (messages.empty()) return std::nullopt;
  std::string text = messages.front();
  for (std::size_t i = 1; i < messages.size(); ++i) text += "; " + messages[i];
  return text;
}

DeviceStats Device::stats() const { return stats_; }

// Asks the linked program where the driver placed each member, so callers can compare that with
// their own structs. It builds a deferred pipeline if needed, and returns an unfilled layout if
// that fails or the program has no active block of this name.
Device::BlockLayout Device::uniform_block_layout(const RenderPipeline& pipeline, const std::string& block) {
  CurrentGuard g(*this);
  BlockLayout out;
  if (build_program(pipeline)) return out;
  GLuint prog = pipeline->program->name;
  GLuint index = glGetUniformBlockIndex(prog, block.c_str());
  if (index == GL_INVALID_INDEX) return out;
  GLint size = 0, count = 0;
  glGetActiveUniformBlockiv(prog, index, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
  glGetActiveUniformBlockiv(prog, index, GL_UNIFORM_BLOCK_ACTIVE_UNIFORMS, &count);
  out.size = size;
  std::vector<GLint> members(static_cast<std::size_t>(count));
  glGetActiveUniformBlockiv(prog, index, GL_UNIFORM_BLOCK_ACTIVE_UNIFORM_INDICES, members.data());
  // The block query writes signed indices, while the next query takes unsigned ones.
  std::vector<GLuint> idx(members.begin(), members.end());
  std::vector<GLint> offsets(idx.size());
  glGetActiveUniformsiv(prog, count, idx.data(), GL_UNIFORM_OFFSET, offsets.data());
  for (std::size_t i = 0; i < idx.size(); ++i) {
    char name[256];
    GLsizei len = 0;
    glGetActiveUniformName(prog, idx[i], sizeof name, &len, name);
    // The length reported excludes the terminating null, so the key is the exact name as GL gives
    // it.
    out.offsets[std::string(name, static_cast<std::size_t>(len))] = offsets[i];
  }
  return out;
}

}  // namespace gpu
