// Plan items to compositor layers. Every picture goes through one upload step: when the
// registry holds the key with the same content fingerprint nothing is prepared; otherwise the
// bitmap is prepared, uploaded and remembered.
#include "frame-render/scene_builder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <system_error>

#include "frame-render/animated_picture.h"
#include "frame-render/content_hash.h"
#include "frame-render/element_bitmaps.h"
#include "frame-render/html_raster.h"
#include "frame-render/media_timing.h"
#include "frame-render/output_scale.h"
#include "frame-render/resample.h"
#include "video-decode/animation_times.h"
#include "video-decode/frames.h"
#include "render-resolve/element_params.h"
#include "render-resolve/frame_layers.h"
#include "render-resolve/masks.h"
#include "render-resolve/numbers.h"
#include "text-render/text_render.h"

namespace frame_render {
namespace {

namespace pm = project_model;
namespace rr = render_resolve;
using compositor::CompositorLayer;
using compositor::TexturedLayer;
using Ticks = std::int64_t;

std::atomic<SceneBuildTrace*> g_trace{nullptr};

template <class T>
using Built = RenderResult<T>;

// A failure every later frame of the element shares: a picture file that does not decode now
// will not in a later frame either.
base::Err<compositor::FrameFailure> lasting(std::string text) {
  return base::Err{compositor::FrameFailure(std::move(text), compositor::FrameFailureKind::Lasting)};
}

// A prepared picture: its bytes and whoever keeps them alive.
struct Picture {
  std::shared_ptr<const void> owner;
  const std::uint8_t* data = nullptr;
  std::uint32_t width = 0, height = 0;
  bool opaque = false;  // every alpha byte is 255
};

Picture own(std::vector<std::uint8_t> pixels, std::uint32_t w, std::uint32_t h) {
  auto holder = std::make_shared<std::vector<std::uint8_t>>(std::move(pixels));
  return Picture{holder, holder->data(), w, h};
}

std::uint8_t channel_byte(float c) {
  double r = std::round(static_cast<double>(c) * 255.0);
  if (std::isnan(r) || r <= 0) return 0;
  if (r >= 255) return 255;
  return static_cast<std::uint8_t>(r);
}

Picture one_pixel(float r, float g, float b, float a) {
  return own({channel_byte(r), channel_byte(g), channel_byte(b), channel_byte(a)}, 1, 1);
}

struct Size {
  std::uint32_t width = 0, height = 0;
};

struct Builder {
  const rr::ScenePlan& plan;
  compositor::Compositor& compositor;
  const gpu::GpuContext& gpu;
  std::uint32_t W = 1, H = 1;
  std::vector<CompositorLayer> layers;
  // The canvas the project places things on; W x H is the size drawn.
  std::uint32_t CW = 1, CH = 1;
  bool fit_decoding = false;
  video_decode::FrameKeeping keeping = video_decode::FrameKeeping::Cached;

  rr::LayerGeometry fit(std::uint32_t w, std::uint32_t h, const rr::ElementTransform& x) const {
    return scale_geometry(rr::fit_layer_geometry(CW, CH, w, h, x), output_scale(CW, CH, W, H));
  }
  // The box a video layer's frames are decoded into: the size drawn, rounded up; nothing (the
  // source size) when the decoders keep their full size.
  video_decode::FrameFit decode_box(const rr::ElementTransform& x) const {
    if (!fit_decoding) return {};
    // Scales are rounded to powers of two, so that a scale animated in small steps does not
    // restart the decoder at every frame: a scale up is rounded up, and a layer scaled down is
    // decoded at the largest power-of-two fraction of the frame that is at most twice its drawn
    // size a side. Its picture is then between once and twice the size drawn, placed with one
    // filtered fetch a pixel (a grid of them from a larger picture), which still averages the
    // texels a pixel spans wherever the layer lands between pixels.
    auto side = [](std::uint32_t v, float scale) {
      const float a = std::fabs(scale);
      const float k = !(a > 0) || !std::isfinite(a) ? 1.0f
                      : a > 1                       ? std::exp2(std::ceil(std::log2(a)))
                                                    : std::min(1.0f, std::exp2(std::floor(std::log2(std::max(2 * a, 1.0f / 64)))));
      return std::max<std::uint32_t>(rr::saturating_u32_round(static_cast<float>(v) * k), 1);
    };
    return {side(W, x.scaleX), side(H, x.scaleY)};
  }

  // The upload step.
  template <class Prepare>
  Built<Size> ensure(const std::string& key, std::uint64_t hash, Prepare&& prepare) {
    if (auto known = find_uploaded_texture(compositor, key, hash)) return Size{known->first, known->second};
    Built<Picture> picture = prepare();
    if (!picture) return base::Err{std::move(picture).error()};
    upload_texture(gpu, compositor, key, picture->data, picture->width, picture->height, picture->opaque);
    remember_texture(compositor, key, hash, picture->width, picture->height);
    if (auto* trace = g_trace.load()) trace->uploads.push_back(key);
    return Size{picture->width, picture->height};
  }

  TexturedLayer full_frame(std::string key) const {
    TexturedLayer l;
    l.texture_key = std::move(key);
    l.center_x = static_cast<float>(W) / 2.0f;
    l.center_y = static_cast<float>(H) / 2.0f;
    l.width = static_cast<float>(std::max<std::uint32_t>(W, 1));
    l.height = static_cast<float>(std::max<std::uint32_t>(H, 1));
    return l;
  }

  static TexturedLayer placed(std::string key, const rr::LayerGeometry& g) {
    TexturedLayer l;
    l.texture_key = std::move(key);
    if (g.cornerPin) {
      const auto& c = *g.cornerPin;
      l.corner_pin = compositor::CornerPin{{{c.tlX, c.tlY}, {c.trX, c.trY}, {c.blX, c.blY}, {c.brX, c.brY}}};
    }
    l.center_x = g.centerX;
    l.center_y = g.centerY;
    l.width = g.width;
    l.height = g.height;
    l.rotation_degrees = g.rotation;
    l.skew_x_degrees = g.skewX;
    l.skew_y_degrees = g.skewY;
    l.flip_x = g.flipX;
    l.flip_y = g.flipY;
    return l;
  }

  // The layer being drawn, as the plan resolved it for this time; what it carries is moved into
  // the compositor's layer.
  rr::FrameLayer* current = nullptr;
  template <class Kind>
  const Kind* element_of() const {
    return current->element ? std::get_if<Kind>(&current->element->kind) : nullptr;
  }
  const pm::VisualElement* visual_of() const { return current->element ? current->element->visual() : nullptr; }

  // The timing of a video file its asset entry does not record, for the time model: loops wrap
  // and the last frame is held.
  static rr::MediaClock probe(const std::string& path) {
    if (!file_exists(path)) return {};
    return probed_media_timing(path, file_fingerprint(path));
  }
  // An animation's own frame times, over what its asset entry records of it.
  static rr::MediaClock frame_times(const std::string& path) {
    if (!file_exists(path)) return {};
    return animation_timing(path).value_or(rr::MediaClock{});
  }

  json::Result<std::shared_ptr<const video_decode::VideoFrame>> take_prefetched(const std::string& path, Ticks source,
                                                                                  video_decode::FrameFit box) {
    for (auto& p : prefetched)
      if (p.frame.valid() && p.path == path && p.source == source && p.box.width == box.width &&
          p.box.height == box.height)
        return p.frame.get();
    return video_decode::shared_video_frame_at(path, static_cast<double>(source) / 1000000.0, box, keeping);
  }

  Built<Picture> decode_video(const std::string& path, Ticks source, const char* what,
                                       video_decode::FrameFit box = {}) {
    const double seconds = static_cast<double>(source) / 1000000.0;
    if (auto* trace = g_trace.load()) trace->video_seconds.push_back(seconds);
    auto frame = take_prefetched(path, source, box);
    if (!frame) return json::Error{std::string(what) + path + ": " + frame.error()};
    const auto& f = *frame;
    return Picture{f, f->rgba.data(), f->width, f->height, f->opaque};
  }

  static Built<Picture> decode_image(const std::string& path, std::uint64_t fingerprint) {
    auto bitmap = load_image_rgba(path, fingerprint);
    if (!bitmap) return lasting(bitmap.error());
    const SharedBitmap& b = *bitmap;
    return Picture{b, b->pixels.data(), b->width, b->height};
  }

  // The mask picture of the current layer as the plan resolved it, drawn at the layer's
  // placement. A mask that neither moves nor changes keeps its texture from frame to frame, and
  // with it the compositor's feathered picture of it: drawing, uploading and feathering a
  // frame-sized mask again in every frame is most of what a masked layer costs.
  void attach_mask(TexturedLayer& layer, const rr::LayerGeometry& geometry) {
    if (!current->mask) return;
    const rr::MaskShape& shape = *current->mask;
    // Elements showing one image share its texture, not their masks.
    const pm::VisualElement* el = visual_of();
    const std::string key = layer.texture_key + ":mask" + (el ? ":" + el->id : std::string());
    auto drawn = ensure(key, mask_fingerprint(shape, geometry), [&]() -> Built<Picture> {
      rr::ResolvedMask mask = rr::draw_mask(layer.texture_key, shape, geometry, W, H);
      return own(std::move(mask.pixels), mask.width, mask.height);
    });
    if (!drawn) return;
    // The feather is a width on the canvas: drawn smaller, it is as much narrower.
    layer.mask = compositor::LayerMask{key, shape.feather * length_scale(output_scale(CW, CH, W, H)), shape.inverted};
  }

  // Everything draw_mask reads: the shape, the placement and the canvas drawn.
  std::uint64_t mask_fingerprint(const rr::MaskShape& shape, const rr::LayerGeometry& g) const {
    SipHasher13 h;
    h.text("mask");
    h.u32(static_cast<std::uint32_t>(shape.kind));
    h.u32(shape.inverted ? 1 : 0);
    for (float v : {shape.feather, shape.center_x, shape.center_y, shape.rotation, shape.width, shape.height,
                    shape.split_edge, shape.scale})
      h.f32(v);
    h.u64(shape.points.size());
    for (const auto& pt : shape.points)
      for (float v : {pt.x, pt.y, pt.in_x, pt.in_y, pt.out_x, pt.out_y}) h.f32(v);
    h.u32(g.cornerPin ? 1 : 0);
    if (const auto& c = g.cornerPin)
      for (float v : {c->tlX, c->tlY, c->trX, c->trY, c->blX, c->blY, c->brX, c->brY}) h.f32(v);
    for (float v : {g.centerX, g.centerY, g.width, g.height, g.rotation, g.skewX, g.skewY}) h.f32(v);
    h.u32((g.flipX ? 1 : 0) | (g.flipY ? 2 : 0));
    h.u32(W), h.u32(H);
    return h.finish();
  }

  // The current layer's file, when it is there.
  std::optional<std::string> existing_media() const {
    const auto& path = current->media_path;
    if (!path || !file_exists(*path)) return std::nullopt;
    return path;
  }

  // An opaque colour under everything is the frame's clear colour: drawn as a layer it would
  // cost a pass over the whole frame for the same bytes.
  std::optional<std::array<float, 4>> solid_clear{};

  Built<bool> color_background(const rr::plan_item::ColorBackground& item) {
    const auto c = parse_css_color(item.color);
    if (layers.empty() && channel_byte(c[3]) == 255) {
      solid_clear = {channel_byte(c[0]) / 255.0f, channel_byte(c[1]) / 255.0f, channel_byte(c[2]) / 255.0f, 1.0f};
      return true;
    }
    SipHasher13 h;
    h.text("color-background");
    h.text(item.color);
    const std::string key = "color-background:" + item.color;
    auto size = ensure(key, h.finish(), [&]() -> Built<Picture> { return one_pixel(c[0], c[1], c[2], c[3]); });
    if (!size) return base::Err{std::move(size).error()};
    layers.emplace_back(full_frame(key));
    return true;
  }

  Built<bool> blur_background(const rr::plan_item::BlurBackground& item, Ticks local) {
    auto path = existing_media();
    if (!path) return false;
    const std::string key = "blur-background:" + item.media_id + ":" + std::to_string(W) + "x" + std::to_string(H);
    const std::uint64_t F = file_fingerprint(*path);
    SipHasher13 h;
    Ticks source = local;
    const std::optional<Moving> moves = item.is_image ? moving(*path, F) : std::nullopt;
    if (moves) {
      h.text("blur-animation");
      h.u64(F);
      h.u64(static_cast<std::uint64_t>(moves->at));
    } else if (item.is_image) {
      h.text("blur-image");
      h.u64(F);
    } else {
      source = current->source_time.value_or(local);
      h.text("blur-video");
      h.u64(F);
      h.u64(static_cast<std::uint64_t>(source));
    }
    auto size = ensure(key, h.finish(), [&]() -> Built<Picture> {
      Built<Picture> decoded = moves           ? decode_animation_frame(*path, F, *moves, {})
                                        : item.is_image ? decode_image(*path, F)
                                                        : decode_video(*path, source, "failed to decode blur backdrop ");
      if (!decoded) return decoded;
      return backdrop(*decoded);
    });
    if (!size) return base::Err{std::move(size).error()};
    TexturedLayer layer = full_frame(key);
    layer.effects = std::move(current->effects);
    layers.emplace_back(std::move(layer));
    return true;
  }

  Picture backdrop(const Picture& p) const {
    const std::uint32_t sw = std::max<std::uint32_t>(p.width, 1), sh = std::max<std::uint32_t>(p.height, 1);
    const std::uint32_t fw = std::max<std::uint32_t>(W, 1), fh = std::max<std::uint32_t>(H, 1);
    if (p.width == W && p.height == H) return p;
    if (!p.data || std::uint64_t(p.width) * p.height < std::uint64_t(sw) * sh)
      return own(std::vector<std::uint8_t>(std::size_t(W) * H * 4, 0), W, H);
    const CoverCrop crop = cover_crop(sw, sh, fw, fh);
    if (auto* trace = g_trace.load()) trace->backdrop_resamples.push_back(crop);
    return own(resample_triangle_window(p.data, sw, sh, crop.resampled_width, crop.resampled_height, crop.x, crop.y,
                                        fw, fh),
               fw, fh);
  }

  // Whether a picture file moves, asked once per file version: every frame of every layer
  // would otherwise read its header again.
  static std::optional<AnimationFacts> animation_facts(const std::string& path, std::uint64_t fingerprint) {
    static std::mutex mutex;
    static auto* known = new std::map<std::pair<std::string, std::uint64_t>, std::optional<AnimationFacts>>;
    std::lock_guard<std::mutex> hold(mutex);
    auto key = std::make_pair(path, fingerprint);
    if (auto it = known->find(key); it != known->end()) return it->second;
    if (known->size() >= 1024) known->clear();
    std::optional<AnimationFacts> facts = animation_of(path);
    // What the frame reader plays of a GIF or an APNG is its frames as FFmpeg reads them: a pass
    // wraps where the last of those ends.
    if (facts && facts->format != AnimationFormat::WebP)
      if (auto times = video_decode::animation_times(path); times && times->length > 0)
        facts->period = static_cast<double>(times->length) / 1000000.0;
    return known->emplace(std::move(key), facts).first->second;
  }

  // A picture file that moves (an animated GIF, APNG or WebP), at the place in one pass of it that
  // the current layer shows: every kind of element that shows a picture plays it alike.
  struct Moving {
    AnimationFacts facts;
    Ticks at = 0;
  };
  std::optional<Moving> moving(const std::string& path, std::uint64_t fingerprint) const {
    auto facts = animation_facts(path, fingerprint);
    if (!facts) return std::nullopt;
    const double into = static_cast<double>(current->picture_time) / 1000000.0;
    return Moving{*facts, static_cast<Ticks>(std::llround(animation_time(into, *facts) * 1000000.0))};
  }

  // A GIF or an APNG decodes as FFmpeg decodes it; FFmpeg reads no WebP animation.
  Built<Picture> decode_animation_frame(const std::string& path, std::uint64_t fingerprint,
                                                 const Moving& m, video_decode::FrameFit box) {
    if (m.facts.format != AnimationFormat::WebP) return decode_video(path, m.at, "failed to decode animation frame ", box);
    auto frame = webp_animation_frame(path, fingerprint, static_cast<double>(m.at) / 1000000.0);
    if (!frame) return json::Error{"failed to decode animation frame " + path + ": " + frame.error()};
    const SharedBitmap& b = *frame;
    return Picture{b, b->pixels.data(), b->width, b->height};
  }

  // What a media layer shows: its texture, the content fingerprint of that texture, and for a
  // video the source time and decoding box of its frame.
  struct MediaPicture {
    std::string path, key;
    std::uint64_t hash = 0;
    std::uint64_t file = 0;
    Ticks source = 0;
    video_decode::FrameFit box;
    rr::ElementTransform transform;
    std::optional<Moving> animation;  // a picture that moves
  };
  std::optional<MediaPicture> media_picture(const rr::plan_item::Media& item) const {
    const pm::VisualElement* el = visual_of();
    if (!el || !el->mediaId) return std::nullopt;
    auto path = existing_media();
    if (!path) return std::nullopt;
    MediaPicture m;
    m.path = *path;
    m.file = file_fingerprint(*path);
    // Every element of one video shows its own source time, so each has its own texture; an
    // image shows the same picture wherever it is used.
    m.key = "media:" + *el->mediaId;
    SipHasher13 h;
    m.transform = current->transform;
    if (item.is_image) m.animation = moving(m.path, m.file);
    const bool still = item.is_image && !m.animation;
    m.box = still ? video_decode::FrameFit{} : decode_box(m.transform);
    if (still) {
      h.text("image");
      h.u64(m.file);
    } else if (m.animation) {
      // Each element of an animation shows its own place in it.
      m.key += ":" + el->id;
      m.source = m.animation->at;
      h.text("animation");
      h.u64(m.file);
      h.u64(static_cast<std::uint64_t>(m.source));
      if (m.box.width) h.u32(m.box.width), h.u32(m.box.height);
    } else {
      m.key += ":" + el->id;
      m.source = current->source_time.value_or(0);
      h.text("video");
      h.u64(m.file);
      h.u64(static_cast<std::uint64_t>(m.source));
      if (m.box.width) h.u32(m.box.width), h.u32(m.box.height);
    }
    m.hash = h.finish();
    return m;
  }

  // Video frames decoded ahead of the layers, all at once: after a seek every visible layer's
  // decoder decodes again from a keyframe, each on a thread of its own.
  struct Prefetched {
    std::string path;
    Ticks source = 0;
    video_decode::FrameFit box;
    std::future<json::Result<std::shared_ptr<const video_decode::VideoFrame>>> frame;
  };
  std::vector<Prefetched> prefetched{};

  void prefetch_videos(std::vector<rr::FrameLayer>& frame) {
    std::vector<MediaPicture> wanted;
    for (rr::FrameLayer& layer : frame) {
      const auto* item = std::get_if<rr::plan_item::Media>(&plan.items[layer.item]);
      if (!item || item->is_image) continue;
      current = &layer;
      auto m = media_picture(*item);
      current = nullptr;
      if (!m || find_uploaded_texture(compositor, m->key, m->hash)) continue;
      wanted.push_back(std::move(*m));
    }
    if (wanted.size() < 2) return;  // one decode gains nothing from a thread of its own
    for (auto& m : wanted) {
      const double seconds = static_cast<double>(m.source) / 1000000.0;
      Prefetched p{m.path, m.source, m.box, {}};
      try {
        p.frame = std::async(std::launch::async, [path = m.path, seconds, box = m.box, keeping = keeping] {
          return video_decode::shared_video_frame_at(path, seconds, box, keeping);
        });
      } catch (const std::system_error&) {
        continue;  // no thread: decoded in turn below
      }
      prefetched.push_back(std::move(p));
    }
  }

  // The size an SVG drawing is drawn at for its placement: its own size scaled as it is shown,
  // the scale rounded up to a power of two (an animated scale redraws it only at each doubling).
  Size drawing_size(std::pair<std::uint32_t, std::uint32_t> own, const rr::ElementTransform& x) const {
    const auto [ow, oh] = own;
    const rr::LayerGeometry shown = fit(ow, oh, x);
    const double scale = std::max<double>(shown.width / std::max(ow, 1u), shown.height / std::max(oh, 1u));
    const double k = std::isfinite(scale) && scale > 0 ? std::exp2(std::ceil(std::log2(scale))) : 1.0;
    // The limits of every picture, kept to the drawing's own shape.
    const double fits = std::min(1.0, double(kMaxImageSide) / (std::max(ow, oh) * k));
    auto side = [&](std::uint32_t v) { return std::max<std::uint32_t>(1, std::uint32_t(std::lround(v * k * fits))); };
    return Size{side(ow), side(oh)};
  }

  Built<bool> media(const rr::plan_item::Media& item) {
    auto m = media_picture(item);
    if (!m) return false;
    if (item.is_image) {
      auto svg = svg_drawing_size(m->path, m->file);
      if (!svg) return lasting(svg.error());
      if (*svg) return drawing(*m, **svg);
    }
    auto size = ensure(m->key, m->hash, [&]() -> Built<Picture> {
      if (m->animation) return decode_animation_frame(m->path, m->file, *m->animation, m->box);
      return item.is_image ? decode_image(m->path, m->file)
                           : decode_video(m->path, m->source, "failed to decode video frame ", m->box);
    });
    if (!size) return base::Err{std::move(size).error()};
    const auto geometry = fit(size->width, size->height, m->transform);
    TexturedLayer layer = placed(m->key, geometry);
    attach_mask(layer, geometry);
    take_resolved(layer);
    layers.emplace_back(std::move(layer));
    return true;
  }

  // An SVG picture, drawn for its own placement: each element has its own texture.
  Built<bool> drawing(MediaPicture& m, std::pair<std::uint32_t, std::uint32_t> own) {
    const Size drawn = drawing_size(own, m.transform);
    m.key += ":" + visual_of()->id;
    SipHasher13 h;
    h.u64(m.hash);
    h.u32(drawn.width), h.u32(drawn.height);
    auto size = ensure(m.key, h.finish(), [&]() -> Built<Picture> {
      auto bitmap = load_svg_rgba(m.path, m.file, drawn.width, drawn.height);
      if (!bitmap) return lasting(bitmap.error());
      const SharedBitmap& b = *bitmap;
      return Picture{b, b->pixels.data(), b->width, b->height};
    });
    if (!size) return base::Err{std::move(size).error()};
    const auto geometry = fit(size->width, size->height, m.transform);
    TexturedLayer layer = placed(m.key, geometry);
    attach_mask(layer, geometry);
    take_resolved(layer);
    layers.emplace_back(std::move(layer));
    return true;
  }

  // What the plan resolved for a placed picture.
  void take_resolved(TexturedLayer& layer) {
    layer.effects = std::move(current->effects);
    layer.transitions = std::move(current->transitions);
    layer.opacity = current->opacity;
    layer.blend_mode = current->blend_mode;
  }

  static std::uint64_t params_fingerprint(const pm::FreeMap& params) {
    SipHasher13 h;
    h.u64(params.size());
    for (const auto& [k, v] : params) {  // std::map: ascending byte order of the keys
      h.text(k);
      h.text(v.dump(-1, ' ', false, json::Value::error_handler_t::replace));
    }
    return h.finish();
  }

  Built<bool> text() {
    const pm::TextElement* el = element_of<pm::TextElement>();
    if (!el) return false;
    SipHasher13 h;
    h.text("text");
    // Set at the canvas size whatever the size drawn, and uploaded once: glyphs set small are
    // hinted otherwise than the full frame's.
    h.u32(CH);
    h.u64(params_fingerprint(el->params));
    const std::string key = "text:" + el->id;
    auto size = ensure(key, h.finish(), [&]() -> Built<Picture> {
      if (auto bitmap = text_render::render_text_element(CH, el->params)) {
        auto holder = std::make_shared<text_render::TextBitmap>(std::move(*bitmap));
        return Picture{holder, holder->rgba.data(), holder->width, holder->height};
      }
      if (auto* trace = g_trace.load()) ++trace->text_fallbacks;
      const auto c = rr::element_color(el->params);
      return one_pixel(c.r, c.g, c.b, c.a);
    });
    if (!size) return base::Err{std::move(size).error()};
    TexturedLayer layer = placed(key, scale_geometry(rr::text_layer_geometry(CW, CH, el->params, current->transform), output_scale(CW, CH, W, H)));
    layer.opacity = current->opacity;
    layer.blend_mode = current->blend_mode;
    layers.emplace_back(std::move(layer));
    return true;
  }

  static std::uint32_t intrinsic_side(std::optional<double> v, std::uint32_t fallback) {
    if (!v) return fallback;
    return std::max<std::uint32_t>(rr::saturating_u32_round(*v), 1);
  }

  // Stickers and graphics: a picture file found through the element's media source. Placement
  // uses the intrinsic size where one is given, else the bitmap's.
  Built<bool> file_picture(const std::string& key, const char* tag, std::optional<double> intrinsic_w,
                                    std::optional<double> intrinsic_h) {
    auto path = existing_media();
    if (!path) return false;
    const std::uint64_t F = file_fingerprint(*path);
    const std::optional<Moving> moves = moving(*path, F);
    SipHasher13 h;
    h.text(tag);
    h.u64(F);
    if (moves) h.u64(static_cast<std::uint64_t>(moves->at));
    auto size = ensure(key, h.finish(), [&]() -> Built<Picture> {
      if (moves) return decode_animation_frame(*path, F, *moves, {});
      return decode_image(*path, F);
    });
    if (!size) return base::Err{std::move(size).error()};
    const Size source{intrinsic_side(intrinsic_w, size->width), intrinsic_side(intrinsic_h, size->height)};
    const auto geometry = fit(source.width, source.height, current->transform);
    TexturedLayer layer = placed(key, geometry);
    attach_mask(layer, geometry);
    take_resolved(layer);
    layers.emplace_back(std::move(layer));
    return true;
  }

  Built<bool> sticker(const rr::plan_item::Sticker& item) {
    const pm::StickerElement* el = element_of<pm::StickerElement>();
    if (!el) return false;
    return file_picture("sticker:" + el->id, "sticker", item.intrinsic_width, item.intrinsic_height);
  }

  Built<bool> graphic() {
    const pm::GraphicElement* el = element_of<pm::GraphicElement>();
    if (!el) return false;
    return file_picture("graphic:" + el->id, "graphic", std::nullopt, std::nullopt);
  }

  Built<bool> html() {
    const pm::HtmlCssElement* el = element_of<pm::HtmlCssElement>();
    if (!el) return false;
    const auto bg = rr::element_background_color(el->params);
    SipHasher13 h;
    h.text("htmlcss");
    h.text(el->htmlContent);
    h.text(el->cssContent);
    h.u64(4);
    h.f32(bg.r), h.f32(bg.g), h.f32(bg.b), h.f32(bg.a);
    const std::string key = "htmlcss:" + el->id;
    auto size = ensure(key, h.finish(), [&]() -> Built<Picture> {
      HtmlRaster drawn = html_element_svg(el->htmlContent, el->cssContent);
      // Refused for its time or for want of a display: so is every later frame of the page.
      if (drawn.failure) return lasting(html_refusal_text(*drawn.failure, el->id));
      RgbaBitmap& page = drawn.bitmap;
      const bool blank = std::all_of(page.pixels.begin(), page.pixels.end(), [](std::uint8_t b) { return b == 0; });
      if (blank) return one_pixel(bg.r, bg.g, bg.b, bg.a);
      return own(std::move(page.pixels), page.width, page.height);
    });
    if (!size) return base::Err{std::move(size).error()};
    TexturedLayer layer = placed(key, fit(kHtmlRasterSize, kHtmlRasterSize, current->transform));
    layer.opacity = current->opacity;
    layer.blend_mode = current->blend_mode;
    layers.emplace_back(std::move(layer));
    return true;
  }

  Built<bool> effect() {
    if (current->effects.empty()) return false;
    compositor::AdjustmentLayer layer;
    layer.effects = std::move(current->effects);
    layers.emplace_back(std::move(layer));
    return true;
  }

  // The items that draw an element's own picture.
  template <class T>
  Built<bool> drawn(const T& it) {
    if constexpr (std::is_same_v<T, rr::plan_item::Media>) return media(it);
    if constexpr (std::is_same_v<T, rr::plan_item::Text>) return text();
    if constexpr (std::is_same_v<T, rr::plan_item::Sticker>) return sticker(it);
    if constexpr (std::is_same_v<T, rr::plan_item::Graphic>) return graphic();
    if constexpr (std::is_same_v<T, rr::plan_item::HtmlCss>) return html();
  }

  Built<bool> run(const rr::PlanItem& item) {
    return std::visit(
        [&](const auto& it) -> Built<bool> {
          using T = std::decay_t<decltype(it)>;
          if constexpr (std::is_same_v<T, rr::plan_item::ColorBackground>) {
            return color_background(it);
          } else {
            if constexpr (std::is_same_v<T, rr::plan_item::BlurBackground>) return blur_background(it, current->local);
            if constexpr (std::is_same_v<T, rr::plan_item::Effect>) return effect();
            if constexpr (requires { it.fades; }) return drawn(it);
          }
        },
        item);
  }
};

// Each file on a thread of its own, the last on this one; a file without a thread is probed
// when its layer asks.
void probe_side_by_side(const std::vector<std::string>& paths) {
  std::vector<std::future<void>> probes;
  for (std::size_t i = 0; i + 1 < paths.size(); ++i) {
    try {
      probes.push_back(std::async(std::launch::async, [&path = paths[i]] { (void)Builder::probe(path); }));
    } catch (const std::system_error&) {
      break;
    }
  }
  (void)Builder::probe(paths.back());
  for (auto& p : probes) p.wait();
}


// The layers at t, the timings already known used as they are; the video files met for the
// first time are probed side by side and the layers resolved again: each probe is a whole
// ffprobe process, and the first frame of a composition would otherwise wait for them one
// after another.
std::vector<rr::FrameLayer> resolve_layers_probed(const rr::ScenePlan& plan, std::int64_t time, rr::FrameInputs inputs) {
  std::vector<std::string> unknown;
  inputs.probe = [&unknown](const std::string& path) -> rr::MediaClock {
    if (!file_exists(path)) return {};
    if (auto known = known_media_timing(path, file_fingerprint(path))) return *known;
    if (std::find(unknown.begin(), unknown.end(), path) == unknown.end()) unknown.push_back(path);
    return {};
  };
  std::vector<rr::FrameLayer> frame = rr::resolve_frame_layers(plan, time, inputs);
  if (unknown.empty()) return frame;
  probe_side_by_side(unknown);
  inputs.probe = &Builder::probe;
  return rr::resolve_frame_layers(plan, time, inputs);
}
}  // namespace

CoverCrop cover_crop(std::uint32_t sw, std::uint32_t sh, std::uint32_t fw, std::uint32_t fh) {
  const float s = std::fmax(static_cast<float>(fw) / static_cast<float>(sw),
                            static_cast<float>(fh) / static_cast<float>(sh));
  CoverCrop c;
  c.resampled_width = std::max<std::uint32_t>(rr::saturating_u32_round(static_cast<float>(sw) * s), 1);
  c.resampled_height = std::max<std::uint32_t>(rr::saturating_u32_round(static_cast<float>(sh) * s), 1);
  c.x = c.resampled_width > fw ? (c.resampled_width - fw) / 2 : 0;
  c.y = c.resampled_height > fh ? (c.resampled_height - fh) / 2 : 0;
  return c;
}

void set_scene_build_trace(SceneBuildTrace* trace) { g_trace.store(trace); }

void probe_frame_media(const render_resolve::ScenePlan& plan, std::string_view scene_id, std::int64_t time,
                       const project_model::Project& project, const MediaPaths& media_paths,
                       std::uint32_t width, std::uint32_t height) {
  (void)resolve_layers_probed(plan, time, {&project, scene_id, &media_paths, width, height, nullptr, &Builder::frame_times});
}

Built<compositor::CompositorScene> build_render_scene(
    const render_resolve::ScenePlan& plan, std::string_view scene_id, std::int64_t time,
    const project_model::Project& project, const MediaPaths& media_paths, compositor::Compositor& compositor,
    const gpu::GpuContext& gpu, std::optional<OutputSize> output_size) {
  Builder b{plan, compositor, gpu, 1, 1, {}};
  b.CW = b.W = std::max<std::uint32_t>(plan.canvas_size.width, 1);
  b.CH = b.H = std::max<std::uint32_t>(plan.canvas_size.height, 1);
  if (output_size) {
    b.W = output_size->width;
    b.H = output_size->height;
    b.fit_decoding = output_size->fit_decoding;
    if (output_size->frames_once) b.keeping = video_decode::FrameKeeping::Brief;
  }
  std::vector<rr::FrameLayer> frame = resolve_layers_probed(
      plan, time, {&project, scene_id, &media_paths, b.W, b.H, nullptr, &Builder::frame_times});
  const float k = length_scale(output_scale(b.CW, b.CH, b.W, b.H));
  for (rr::FrameLayer& layer : frame) scale_pixel_params(layer.effects, k);
  b.prefetch_videos(frame);
  for (rr::FrameLayer& layer : frame) {
    b.current = &layer;
    auto done = b.run(plan.items[layer.item]);
    if (!done) return base::Err{std::move(done).error()};
  }
  compositor::CompositorScene scene;
  scene.layers = std::move(b.layers);
  scene.clear_color = plan.background_color ? parse_css_color(*plan.background_color)
                                            : std::array<float, 4>{0, 0, 0, 1};
  if (b.solid_clear) scene.clear_color = *b.solid_clear;
  scene.width = b.W;
  scene.height = b.H;
  return scene;
}

}  // namespace frame_render
