/*
 * Reads timeline elements from JSON nodes into the TimelineElement variant and writes them back as
 * JSON objects. Six kinds have a constexpr field table here for reading and a hand-written
 * function for writing; video and image go through read_video_element_into,
 * read_image_element_into and write_visual_members instead. Reading takes the `type` tag first,
 * puts the matching alternative into the variant and fills it in place. Writing switches on the
 * element's type and emits its members inside one object. A member added to one of the six kinds
 * has to go into both its table and its writer.
 */
#include "project-model/element.h"

#include "element_members.h"

namespace project_model {
namespace {
using namespace detail;

AudioSourceType source_type(Node n, Ctx c) { return read_audio_source_type(n, c); }

using AE = AudioElement;
// Each row ties a JSON key and a presence rule to a reader bound to one member. Throughout these
// tables P::Optional rows fill std::optional members, which the writers leave out when unset.
// P::Defaulted rows fill plain members that the writers emit unconditionally, except masks, which
// is left out when empty. `type` has no row, since the union head reads the tag before the record
// is read.
constexpr Field<AE> kAudioElementFields[] = {
    {"id", P::Required, S<&AE::id>},
    {"name", P::Required, S<&AE::name>},
    {"duration", P::Required, I64<&AE::duration>},
    {"startTime", P::Required, I64<&AE::startTime>},
    {"trimStart", P::Defaulted, I64<&AE::trimStart>},
    {"trimEnd", P::Defaulted, I64<&AE::trimEnd>},
    {"sourceDuration", P::Optional, I64<&AE::sourceDuration>},
    {"sourceType", P::Required, &with<&AE::sourceType, source_type>},
    {"mediaId", P::Optional, S<&AE::mediaId>},
    {"sourceUrl", P::Optional, S<&AE::sourceUrl>},
    {"hidden", P::Defaulted, B<&AE::hidden>},
    {"params", P::Defaulted, Map<&AE::params>},
    {"retime", P::Optional, Retime<&AE::retime>},
    {"animations", P::Optional, Animations<&AE::animations>},
};
constexpr json::Record<AE> kAudioElement{"AudioElement", kAudioElementFields};

using TE = TextElement;
// There are no trim rows for text, and write_text emits no trim keys either; the effect element
// further down is alike in this.
constexpr Field<TE> kTextElementFields[] = {
    {"id", P::Required, S<&TE::id>},
    {"name", P::Required, S<&TE::name>},
    {"duration", P::Required, I64<&TE::duration>},
    {"startTime", P::Required, I64<&TE::startTime>},
    {"hidden", P::Defaulted, B<&TE::hidden>},
    {"params", P::Defaulted, Map<&TE::params>},
    {"effects", P::Optional, Effects<&TE::effects>},
    {"animations", P::Optional, Animations<&TE::animations>},
};
constexpr json::Record<TE> kTextElement{"TextElement", kTextElementFields};

using SE = StickerElement;
// The two intrinsic sizes are separate optionals, so one may be present without the other.
constexpr Field<SE> kStickerFields[] = {
    {"id", P::Required, S<&SE::id>},
    {"name", P::Required, S<&SE::name>},
    {"duration", P::Required, I64<&SE::duration>},
    {"startTime", P::Required, I64<&SE::startTime>},
    {"trimStart", P::Defaulted, I64<&SE::trimStart>},
    {"trimEnd", P::Defaulted, I64<&SE::trimEnd>},
    {"stickerId", P::Required, S<&SE::stickerId>},
    {"intrinsicWidth", P::Optional, F64<&SE::intrinsicWidth>},
    {"intrinsicHeight", P::Optional, F64<&SE::intrinsicHeight>},
    {"hidden", P::Defaulted, B<&SE::hidden>},
    {"params", P::Defaulted, Map<&SE::params>},
    {"effects", P::Optional, Effects<&SE::effects>},
    {"animations", P::Optional, Animations<&SE::animations>},
};
constexpr json::Record<SE> kSticker{"StickerElement", kStickerFields};

using GE = GraphicElement;
// Of the tables here only this one has a matte row; masks appears here and in the effect table.
constexpr Field<GE> kGraphicElementFields[] = {
    {"id", P::Required, S<&GE::id>},
    {"name", P::Required, S<&GE::name>},
    {"duration", P::Required, I64<&GE::duration>},
    {"startTime", P::Required, I64<&GE::startTime>},
    {"trimStart", P::Defaulted, I64<&GE::trimStart>},
    {"trimEnd", P::Defaulted, I64<&GE::trimEnd>},
    {"definitionId", P::Required, S<&GE::definitionId>},
    {"hidden", P::Defaulted, B<&GE::hidden>},
    {"params", P::Defaulted, Map<&GE::params>},
    {"effects", P::Optional, Effects<&GE::effects>},
    {"animations", P::Optional, Animations<&GE::animations>},
    {"masks", P::Defaulted, Masks<&GE::masks>},
    {"matte", P::Optional, Matte<&GE::matte>},
};
constexpr json::Record<GE> kGraphicElement{"GraphicElement", kGraphicElementFields};

using HE = HtmlCssElement;
// Both contents are required, so an element without styles still has to carry the cssContent key.
// write_htmlcss emits both without a condition, which keeps its output readable by this table.
constexpr Field<HE> kHtmlCssFields[] = {
    {"id", P::Required, S<&HE::id>},
    {"name", P::Required, S<&HE::name>},
    {"duration", P::Required, I64<&HE::duration>},
    {"startTime", P::Required, I64<&HE::startTime>},
    {"trimStart", P::Defaulted, I64<&HE::trimStart>},
    {"trimEnd", P::Defaulted, I64<&HE::trimEnd>},
    {"htmlContent", P::Required, S<&HE::htmlContent>},
    {"cssContent", P::Required, S<&HE::cssContent>},
    {"hidden", P::Defaulted, B<&HE::hidden>},
    {"params", P::Defaulted, Map<&HE::params>},
    {"effects", P::Optional, Effects<&HE::effects>},
    {"animations", P::Optional, Animations<&HE::animations>},
};
constexpr json::Record<HE> kHtmlCss{"HtmlCssElement", kHtmlCssFields};

using EE = EffectElement;
constexpr Field<EE> kEffectElementFields[] = {
    {"id", P::Required, S<&EE::id>},
    {"name", P::Required, S<&EE::name>},
    {"duration", P::Required, I64<&EE::duration>},
    {"startTime", P::Required, I64<&EE::startTime>},
    {"effectType", P::Required, S<&EE::effectType>},
    {"params", P::Defaulted, Map<&EE::params>},
    {"hidden", P::Defaulted, B<&EE::hidden>},
    {"animations", P::Optional, Animations<&EE::animations>},
    {"effects", P::Optional, Effects<&EE::effects>},
    {"masks", P::Defaulted, Masks<&EE::masks>},
};
constexpr json::Record<EE> kEffectElement{"EffectElement", kEffectElementFields};

// Each writer lists its keys in ascending byte order, `type` among them.
void write_audio(json::Writer& w, const AudioElement& v) {
  // Writes nothing when animations is unset, and the object then starts with duration.
  write_animations_member(w, v.animations);
  w.key("duration"_key).i64(v.duration);
  w.key("hidden"_key).boolean(v.hidden);
  w.key("id"_key).str(v.id);
  write_opt_str(w, "mediaId"_key, v.mediaId);
  w.key("name"_key).str(v.name);
  write_params_member(w, v.params);
  write_retime_member(w, v.retime);
  // The order within the shared prefix is decided by D, T, U; startTime follows because "so" sorts
  // before "st". A new key has to be slotted in by the same byte comparison, not appended.
  write_opt_i64(w, "sourceDuration"_key, v.sourceDuration);
  w.key("sourceType"_key).str(to_word(v.sourceType));
  write_opt_str(w, "sourceUrl"_key, v.sourceUrl);
  w.key("startTime"_key).i64(v.startTime);
  w.key("trimEnd"_key).i64(v.trimEnd);
  w.key("trimStart"_key).i64(v.trimStart);
  // The tag literal must be the word that kElementKindWords holds for this kind, or the written
  // element would not be read back as the same kind. The same goes for the tags in the writers
  // below.
  w.key("type"_key).str("audio");
}

void write_text(json::Writer& w, const TextElement& v) {
  write_animations_member(w, v.animations);
  w.key("duration"_key).i64(v.duration);
  write_effects_member(w, v.effects);
  w.key("hidden"_key).boolean(v.hidden);
  w.key("id"_key).str(v.id);
  w.key("name"_key).str(v.name);
  write_params_member(w, v.params);
  w.key("startTime"_key).i64(v.startTime);
  w.key("type"_key).str("text");
}

void write_sticker(json::Writer& w, const StickerElement& v) {
  write_animations_member(w, v.animations);
  w.key("duration"_key).i64(v.duration);
  write_effects_member(w, v.effects);
  w.key("hidden"_key).boolean(v.hidden);
  w.key("id"_key).str(v.id);
  // Height comes before width here, the reverse of the field table: the order of table rows does
  // not set the order of written keys.
  write_opt_f64(w, "intrinsicHeight"_key, v.intrinsicHeight);
  write_opt_f64(w, "intrinsicWidth"_key, v.intrinsicWidth);
  w.key("name"_key).str(v.name);
  write_params_member(w, v.params);
  w.key("startTime"_key).i64(v.startTime);
  w.key("stickerId"_key).str(v.stickerId);
  w.key("trimEnd"_key).i64(v.trimEnd);
  w.key("trimStart"_key).i64(v.trimStart);
  w.key("type"_key).str("sticker");
}

void write_graphic(json::Writer& w, const GraphicElement& v) {
  write_animations_member(w, v.animations);
  w.key("definitionId"_key).str(v.definitionId);
  w.key("duration"_key).i64(v.duration);
  write_effects_member(w, v.effects);
  w.key("hidden"_key).boolean(v.hidden);
  w.key("id"_key).str(v.id);
  // Either call may write nothing: masks when the list is empty, matte when it is unset. When both
  // are there, "mas" sorts before "mat".
  write_masks_member(w, v.masks);
  write_matte_member(w, v.matte);
  w.key("name"_key).str(v.name);
  write_params_member(w, v.params);
  w.key("startTime"_key).i64(v.startTime);
  w.key("trimEnd"_key).i64(v.trimEnd);
  w.key("trimStart"_key).i64(v.trimStart);
  w.key("type"_key).str("graphic");
}

void write_htmlcss(json::Writer& w, const HtmlCssElement& v) {
  write_animations_member(w, v.animations);
  w.key("cssContent"_key).str(v.cssContent);
  w.key("duration"_key).i64(v.duration);
  write_effects_member(w, v.effects);
  w.key("hidden"_key).boolean(v.hidden);
  w.key("htmlContent"_key).str(v.htmlContent);
  w.key("id"_key).str(v.id);
  w.key("name"_key).str(v.name);
  write_params_member(w, v.params);
  w.key("startTime"_key).i64(v.startTime);
  w.key("trimEnd"_key).i64(v.trimEnd);
  w.key("trimStart"_key).i64(v.trimStart);
  w.key("type"_key).str("htmlcss");
}

void write_effect(json::Writer& w, const EffectElement& v) {
  write_animations_member(w, v.animations);
  w.key("duration"_key).i64(v.duration);
  // Goes before effects because upper case sorts below lower case in byte order: the seventh byte
  // is T (0x54) here and s (0x73) there.
  w.key("effectType"_key).str(v.effectType);
  write_effects_member(w, v.effects);
  w.key("hidden"_key).boolean(v.hidden);
  w.key("id"_key).str(v.id);
  write_masks_member(w, v.masks);
  w.key("name"_key).str(v.name);
  write_params_member(w, v.params);
  w.key("startTime"_key).i64(v.startTime);
  w.key("type"_key).str("effect");
}
}  // namespace

// Uses the same word table as the union head in read_element_into, so a kind read alone and a kind
// read as a tag accept the same words.
ElementKind read_element_kind(Node n, Ctx c) {
  return read_word_as<ElementKind>(n, c, kElementKindWords);
}

AudioSourceType read_audio_source_type(Node n, Ctx c) {
  return read_word_as<AudioSourceType>(n, c, kAudioSourceTypeWords);
}

namespace {
// Reads the element into `e`, a fresh element, the kind's record built in place inside the
// variant: an element is large, and moving it into the variant and then into the list cost more
// than reading many of its members.
void read_element_into(TimelineElement& e, Node n, Ctx c) {
  // The whole element is read kept, tag included, so a tag may be the kind's index.
  c = as_kept(c, n);
  // Must come before any member is read, because the tag decides which record applies. The result
  // also carries the context and first_item that each of the record reads below is given.
  auto h = json::read_union_head(n, c, "type", kElementKindWords,
                                   "internally tagged enum TimelineElement");
  // A fresh element holds a default video element: that one is read into as it is.
  auto place = [&]<class T>() -> T& {
    // When the variant already holds T, its current values are kept and not reset. That is why the
    // caller must pass a fresh element: members missing from the input would otherwise show what
    // was there before.
    if (auto* v = std::get_if<T>(&e.kind)) return *v;
    return e.kind.emplace<T>();
  };
  // T is deduced from the record, so naming a table also picks the variant alternative it fills:
  // into(kAudioElement) puts an AudioElement in place. The lambda call inside needs its template
  // argument spelled out, because place takes no parameter to deduce it from.
  auto into = [&]<class T>(const json::Record<T>& record) {
    json::read_record_into(place.template operator()<T>(), n, h.kept, record, h.first_item);
  };
  // h.kind is cast straight to the enum, so the numbers the union head gives for the words have to
  // match the ElementKind values.
  switch (static_cast<ElementKind>(h.kind)) {
    case ElementKind::Video:
      return read_video_element_into(place.template operator()<VideoElement>(), n, h.kept,
                                     h.first_item);
    case ElementKind::Image:
      return read_image_element_into(place.template operator()<ImageElement>(), n, h.kept,
                                     h.first_item);
    case ElementKind::Audio:
      return into(kAudioElement);
    case ElementKind::Text:
      return into(kTextElement);
    case ElementKind::Sticker:
      return into(kSticker);
    case ElementKind::Graphic:
      return into(kGraphicElement);
    case ElementKind::HtmlCss:
      return into(kHtmlCss);
    // Leaves the switch for the call after it. A kind added to the enum without a case of its own
    // would also arrive there and be read as an EffectElement.
    case ElementKind::Effect:
      break;
  }
  into(kEffectElement);
}
}  // namespace

// Starts from a default-built element, as read_element_into requires, and fills it before
// returning it.
TimelineElement read_element(Node n, Ctx c) {
  TimelineElement e;
  read_element_into(e, n, c);
  return e;
}

std::vector<TimelineElement> read_elements(Node n, Ctx c) {
  // json::read_list, with each element read in its place in the list.
  if (n.kind() != json::Kind::Array) json::fail_type(n, c, "a sequence");
  // The nested context is entered once for the list, and all elements are read with it.
  Ctx inner = c;
  json::enter_nested(inner, n);
  const std::size_t count = n.size();
  // Built at its full size up front: every slot is then a default element ready for
  // read_element_into, and no growth moves elements that were already read. An empty array gives
  // an empty vector.
  std::vector<TimelineElement> out(count);
  for (std::size_t i = 0; i < count; ++i) read_element_into(out[i], n[i], inner);
  return out;
}

// Opens and closes the object itself, so the functions per kind write members only and must not
// add braces. e.type() has to agree with the alternative held in e.kind, because std::get throws
// std::bad_variant_access on a mismatch.
void write_element(json::Writer& w, const TimelineElement& e) {
  w.open_object();
  switch (e.type()) {
    case ElementKind::Video:
      // Video and image share one member writer, so the tag word is passed in; the other kinds
      // write theirs as a literal.
      write_visual_members(w, std::get<VideoElement>(e.kind), "video");
      break;
    case ElementKind::Image:
      write_visual_members(w, std::get<ImageElement>(e.kind), "image");
      break;
    case ElementKind::Audio:
      write_audio(w, std::get<AudioElement>(e.kind));
      break;
    case ElementKind::Text:
      write_text(w, std::get<TextElement>(e.kind));
      break;
    case ElementKind::Sticker:
      write_sticker(w, std::get<StickerElement>(e.kind));
      break;
    case ElementKind::Graphic:
      write_graphic(w, std::get<GraphicElement>(e.kind));
      break;
    case ElementKind::HtmlCss:
      write_htmlcss(w, std::get<HtmlCssElement>(e.kind));
      break;
    case ElementKind::Effect:
      write_effect(w, std::get<EffectElement>(e.kind));
      break;
  }
  w.close_object();
}

// Keeps the vector's order, the same order in which read_elements filled it. An empty vector is
// written as an empty array.
void write_elements(json::Writer& w, const std::vector<TimelineElement>& v) {
  w.open_array();
  for (const auto& e : v) write_element(w, e);
  w.close_array();
}

}  // namespace project_model
