/*
 * Reads and writes the record shared by video and image elements. One templated table is built for
 * each target type, so the members land directly in the final object, and the read functions
 * differ only in the type they pick and in whether they return or fill an object. The writer takes
 * the common VisualElement and gets the kind's word from its caller. Its keys are in alphabetical
 * order, apart from the table order.
 */
#include "project-model/visual.h"

#include "element_members.h"

namespace project_model {
namespace {
using namespace detail;
using V = VisualElement;

// One table per kind type, so the record reads straight into VideoElement or ImageElement.
template <class T>
struct Visual {
  // M points to a member of VisualElement and R reads its value, while T is the type being filled,
  // so one list of rows serves each target type.
  template <auto M, auto R>
  static constexpr auto f = &with_in<T, M, R>;
  // Row order fixes the array positions: eighteen, from id to matte. The last required one is
  // startTime, so an array may stop after four members.
  static constexpr Field<T> fields[] = {
      {"id", P::Required, f<&V::id, str>},
      {"name", P::Required, f<&V::name, str>},
      {"duration", P::Required, f<&V::duration, i64>},
      {"startTime", P::Required, f<&V::startTime, i64>},
      {"trimStart", P::Defaulted, f<&V::trimStart, i64>},
      {"trimEnd", P::Defaulted, f<&V::trimEnd, i64>},
      {"hidden", P::Defaulted, f<&V::hidden, boolean>},
      {"mediaId", P::Optional, f<&V::mediaId, str>},
      {"params", P::Defaulted, f<&V::params, read_free_map>},
      {"effects", P::Optional, f<&V::effects, read_effect_chain>},
      {"animations", P::Optional, f<&V::animations, read_animations>},
      {"muted", P::Defaulted, f<&V::muted, boolean>},
      {"loop", P::Defaulted, f<&V::loop, boolean>},
      {"freezeAtTicks", P::Optional, f<&V::freezeAtTicks, i64>},
      {"audioDetached", P::Defaulted, f<&V::audioDetached, boolean>},
      {"retime", P::Optional, f<&V::retime, read_retime>},
      {"masks", P::Defaulted, f<&V::masks, read_element_masks>},
      {"matte", P::Optional, f<&V::matte, read_track_matte>},
      {"transitions", P::ObjectOnly, f<&V::transitions, any>},  // the object form only
  };
  // The name is the same for each T, so a short video array is reported as struct VisualElement
  // with 18 elements, transitions not counted.
  static constexpr json::Record<T> record{"VisualElement", fields};
};
}  // namespace

VisualElement read_visual_element(Node n, Ctx c, std::size_t first_item) {
  return json::read_record(n, c, Visual<VisualElement>::record, first_item);
}
VideoElement read_video_element(Node n, Ctx c, std::size_t first_item) {
  return json::read_record(n, c, Visual<VideoElement>::record, first_item);
}
ImageElement read_image_element(Node n, Ctx c, std::size_t first_item) {
  return json::read_record(n, c, Visual<ImageElement>::record, first_item);
}
// Fills an object the caller already holds instead of returning a new one.
void read_video_element_into(VideoElement& out, Node n, Ctx c, std::size_t first_item) {
  json::read_record_into(out, n, c, Visual<VideoElement>::record, first_item);
}
void read_image_element_into(ImageElement& out, Node n, Ctx c, std::size_t first_item) {
  json::read_record_into(out, n, c, Visual<ImageElement>::record, first_item);
}

// Writes members only: the caller must open the object before and close it after. The type is
// passed in because the shared members can't tell a video from an image.
void write_visual_members(json::Writer& w, const VisualElement& v, std::string_view type) {
  write_animations_member(w, v.animations);
  w.key("audioDetached"_key).boolean(v.audioDetached);
  w.key("duration"_key).i64(v.duration);
  write_effects_member(w, v.effects);
  write_opt_i64(w, "freezeAtTicks"_key, v.freezeAtTicks);
  w.key("hidden"_key).boolean(v.hidden);
  w.key("id"_key).str(v.id);
  w.key("loop"_key).boolean(v.loop);
  // Masks that are empty leave no key, so an empty list and a missing one look alike in the
  // output.
  write_masks_member(w, v.masks);
  write_matte_member(w, v.matte);
  write_opt_str(w, "mediaId"_key, v.mediaId);
  w.key("muted"_key).boolean(v.muted);
  w.key("name"_key).str(v.name);
  write_params_member(w, v.params);
  write_retime_member(w, v.retime);
  w.key("startTime"_key).i64(v.startTime);
  // Transitions were read as a free value and go out the same way, without a typed writer.
  if (v.transitions) w.key("transitions"_key).value(*v.transitions);
  w.key("trimEnd"_key).i64(v.trimEnd);
  w.key("trimStart"_key).i64(v.trimStart);
  w.key("type"_key).str(type);
}

}  // namespace project_model
