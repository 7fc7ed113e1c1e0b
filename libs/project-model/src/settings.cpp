/*
 * Reads and writes project settings: frame rate, canvas sizes, background and master volume.
 * Constant field tables drive the reading, and read_project_settings reaches the smaller readers
 * through its table rows. The background is a tagged union, so its tag is read first and then
 * picks one of two tables. The writers emit keys in alphabetical order, which differs from the
 * table order used for array input.
 */
#include "project-model/settings.h"

#include "element_members.h"

namespace project_model {
namespace {
using namespace detail;

// Both parts are required once a frame rate is given. Only the whole fps member may be missing
// from the settings, so an fps object with just a numerator is refused.
constexpr Field<FrameRate> kFrameRateFields[] = {
    {"numerator", P::Required, U32<&FrameRate::numerator>},
    {"denominator", P::Required, U32<&FrameRate::denominator>},
};
constexpr json::Record<FrameRate> kFrameRate{"FrameRate", kFrameRateFields};

constexpr Field<CanvasSize> kCanvasSizeFields[] = {
    {"width", P::Required, U32<&CanvasSize::width>},
    {"height", P::Required, U32<&CanvasSize::height>},
};
constexpr json::Record<CanvasSize> kCanvasSize{"CanvasSize", kCanvasSizeFields};

// The tag has no row here because read_union_head has already taken it when this table is used.
constexpr Field<BackgroundColor> kColorFields[] = {
    {"color", P::Required, S<&BackgroundColor::color>},
};
constexpr json::Record<BackgroundColor> kColor{"variant Background::Color", kColorFields};

constexpr Field<BackgroundBlur> kBlurFields[] = {
    {"blurIntensity", P::Required, F64<&BackgroundBlur::blurIntensity>},
};
constexpr json::Record<BackgroundBlur> kBlur{"variant Background::Blur", kBlurFields};

using PS = ProjectSettings;
// The array form has six positions. The last, background, is required, so the three optional items
// before it can't be dropped and must be null when absent: frame rate, size, null, null, null,
// background.
constexpr Field<PS> kSettingsFields[] = {
    {"fps", P::Defaulted, &with<&PS::fps, read_frame_rate>},
    {"canvasSize", P::Required, &with<&PS::canvasSize, read_canvas_size>},
    {"canvasSizeMode", P::Optional, &with<&PS::canvasSizeMode, read_canvas_size_mode>},
    {"lastCustomCanvasSize", P::Optional, &with<&PS::lastCustomCanvasSize, read_canvas_size>},
    {"originalCanvasSize", P::Optional, &with<&PS::originalCanvasSize, read_canvas_size>},
    {"background", P::Required, &with<&PS::background, read_background>},
    // The mix's gain is a member of the object form only: the array form of the record (the
    // editor's payloads) reads and refuses at the length it always had.
    {"masterVolume", P::ObjectOnly, F64<&PS::masterVolume>},
};
constexpr json::Record<PS> kSettings{"ProjectSettings", kSettingsFields};
}  // namespace

FrameRate read_frame_rate(Node n, Ctx c) { return json::read_record(n, c, kFrameRate); }
CanvasSize read_canvas_size(Node n, Ctx c) { return json::read_record(n, c, kCanvasSize); }
CanvasSizeMode read_canvas_size_mode(Node n, Ctx c) {
  return read_word_as<CanvasSizeMode>(n, c, kCanvasSizeModeWords);
}

Background read_background(Node n, Ctx c) {
  // The tag follows the surrounding mode; the kind's member is always read kept.
  auto head = json::read_union_head(n, c, "type", kBackgroundKindWords,
                                      "internally tagged enum Background");
  // The kind is an index into kBackgroundKindWords, so the word order must keep the colour first.
  // Any other index reads as blur, and a third word would need its own branch here.
  if (head.kind == 0) return Background{json::read_record(n, head.kept, kColor, head.first_item)};
  return Background{json::read_record(n, head.kept, kBlur, head.first_item)};
}

ProjectSettings read_project_settings(Node n, Ctx c) {
  return json::read_record(n, c, kSettings);
}

// The sorted keys reverse the table order: 30 over 1 is written {"denominator":1,"numerator":30},
// while its array form is [30,1].
void write_frame_rate(json::Writer& w, const FrameRate& v) {
  w.open_object();
  w.key("denominator"_key).u64(v.denominator);
  w.key("numerator"_key).u64(v.numerator);
  w.close_object();
}

void write_canvas_size(json::Writer& w, const CanvasSize& v) {
  w.open_object();
  w.key("height"_key).u64(v.height);
  w.key("width"_key).u64(v.width);
  w.close_object();
}

void write_background(json::Writer& w, const Background& v) {
  w.open_object();
  if (auto* color = std::get_if<BackgroundColor>(&v.kind)) {
    w.key("color"_key).str(color->color);
  } else {
    // std::get throws when the variant doesn't hold a blur, so a new background kind needs a
    // branch before this one.
    w.key("blurIntensity"_key).f64(std::get<BackgroundBlur>(v.kind).blurIntensity);
  }
  // The tag sorts after both color and blurIntensity, so it can be written last for either kind.
  w.key("type"_key).str(to_word(v.type()));
  w.close_object();
}

void write_project_settings(json::Writer& w, const ProjectSettings& v) {
  auto size = [](json::Writer& w, const CanvasSize& s) { write_canvas_size(w, s); };
  w.open_object();
  w.key("background"_key);
  write_background(w, v.background);
  w.key("canvasSize"_key);
  write_canvas_size(w, v.canvasSize);
  w.omit_if_none("canvasSizeMode"_key, v.canvasSizeMode,
                 [](json::Writer& w, CanvasSizeMode m) { w.str(to_word(m)); });
  // Written even when the input had no fps, so a default taken on reading becomes explicit in the
  // output.
  w.key("fps"_key);
  write_frame_rate(w, v.fps);
  w.omit_if_none("lastCustomCanvasSize"_key, v.lastCustomCanvasSize, size);
  write_opt_f64(w, "masterVolume"_key, v.masterVolume);
  w.omit_if_none("originalCanvasSize"_key, v.originalCanvasSize, size);
  w.close_object();
}

}  // namespace project_model
