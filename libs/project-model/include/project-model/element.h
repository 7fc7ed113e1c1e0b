/*
 * Models one item of a timeline track as a tagged union. Each kind is a plain struct of data, and
 * TimelineElement wraps them in a variant whose index serves as the tag, so the enum, its word
 * table and the variant's alternatives must keep one order. Code that needs only the shared
 * members uses the accessors, which visit the live alternative; code for one kind checks type() or
 * looks into the variant. The read functions build these values from document nodes, and the write
 * functions take a JSON writer.
 */
#pragma once
// Timeline elements: a union of eight kinds tagged by "type".

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "project-model/animation.h"
#include "project-model/effect.h"
#include "project-model/mask.h"
#include "project-model/retime.h"
#include "project-model/rules.h"
#include "project-model/visual.h"

namespace project_model {

// The element kind; its position is the kind's number (a kept tag may be that number).
enum class ElementKind : std::uint8_t { Video, Image, Audio, Text, Sticker, Graphic, HtmlCss, Effect };
// Each word stands at its enumerator's number: Sticker is 4 and "sticker" is entry 4. A kind added
// in the middle shifts the numbers after it, and with them the meaning of tags kept as numbers.
inline constexpr std::array<std::string_view, 8> kElementKindWords = {
    "video", "image", "audio", "text", "sticker", "graphic", "htmlcss", "effect"};

enum class AudioSourceType : std::uint8_t { Upload, Library };
inline constexpr std::array<std::string_view, 2> kAudioSourceTypeWords = {"upload", "library"};

// The one element struct in this header without effects, so TimelineElement cannot offer an
// effects() accessor in the manner of the others.
struct AudioElement {
  std::string id;
  std::string name;
  Ticks duration = 0;
  Ticks startTime = 0;
  Ticks trimStart = 0;
  Ticks trimEnd = 0;
  // Absent is a state of its own, distinct from a length of 0.
  std::optional<Ticks> sourceDuration;
  AudioSourceType sourceType = AudioSourceType::Upload;
  std::optional<std::string> mediaId;
  std::optional<std::string> sourceUrl;
  bool hidden = false;
  FreeMap params;  // "muted": true mutes the element in the audio preview
  std::optional<RetimeConfig> retime;
  std::optional<ElementAnimations> animations;
  friend bool operator==(const AudioElement&, const AudioElement&) = default;
};

// The text and its style are entries of params ("content", "fontSize", ...).
struct TextElement {
  std::string id;
  std::string name;
  Ticks duration = 0;
  Ticks startTime = 0;
  bool hidden = false;
  FreeMap params;
  // Absent and present but empty are two different values, and the defaulted comparison treats
  // them as unequal.
  std::optional<std::vector<EffectInstance>> effects;
  std::optional<ElementAnimations> animations;
  friend bool operator==(const TextElement&, const TextElement&) = default;
};

struct StickerElement {
  std::string id;
  std::string name;
  Ticks duration = 0;
  Ticks startTime = 0;
  Ticks trimStart = 0;
  Ticks trimEnd = 0;
  std::string stickerId;
  std::optional<double> intrinsicWidth;
  std::optional<double> intrinsicHeight;
  bool hidden = false;
  FreeMap params;
  std::optional<std::vector<EffectInstance>> effects;
  std::optional<ElementAnimations> animations;
  friend bool operator==(const StickerElement&, const StickerElement&) = default;
};

struct GraphicElement {
  std::string id;
  std::string name;
  Ticks duration = 0;
  Ticks startTime = 0;
  Ticks trimStart = 0;
  Ticks trimEnd = 0;
  std::string definitionId;
  bool hidden = false;
  FreeMap params;
  std::optional<std::vector<EffectInstance>> effects;
  std::optional<ElementAnimations> animations;
  std::vector<ElementMask> masks;  // written only when not empty
  std::optional<TrackMatteConfig> matte;
  friend bool operator==(const GraphicElement&, const GraphicElement&) = default;
};

struct HtmlCssElement {
  std::string id;
  std::string name;
  Ticks duration = 0;
  Ticks startTime = 0;
  Ticks trimStart = 0;
  Ticks trimEnd = 0;
  std::string htmlContent;
  std::string cssContent;
  bool hidden = false;
  FreeMap params;
  std::optional<std::vector<EffectInstance>> effects;
  std::optional<ElementAnimations> animations;
  friend bool operator==(const HtmlCssElement&, const HtmlCssElement&) = default;
};

// Member order (and so the array form) differs after startTime.
struct EffectElement {
  std::string id;
  std::string name;
  Ticks duration = 0;
  Ticks startTime = 0;
  // Stands where GraphicElement has its trims, which this kind lacks; further down, params comes
  // before hidden and animations before effects, again the reverse of GraphicElement.
  std::string effectType;
  FreeMap params;
  bool hidden = false;
  std::optional<ElementAnimations> animations;
  std::optional<std::vector<EffectInstance>> effects;
  std::vector<ElementMask> masks;  // written only when not empty
  friend bool operator==(const EffectElement&, const EffectElement&) = default;
};

// One item of a track. The variant index is the ElementKind.
struct TimelineElement {
  using Video = VideoElement;
  using Image = ImageElement;
  using Audio = AudioElement;
  using Text = TextElement;
  using Sticker = StickerElement;
  using Graphic = GraphicElement;
  using HtmlCss = HtmlCssElement;
  using Effect = EffectElement;
  using Kind = std::variant<VideoElement, ImageElement, AudioElement, TextElement, StickerElement,
                            GraphicElement, HtmlCssElement, EffectElement>;
  // A default-made element holds the first alternative, a VideoElement. The alternatives must
  // follow ElementKind's order, since type() merely casts the index: a GraphicElement sits at
  // index 5, which is ElementKind::Graphic.
  Kind kind;

  ElementKind type() const { return static_cast<ElementKind>(kind.index()); }

  // The members every kind has.
  const std::string& id() const { return std::visit([](auto& e) -> auto& { return e.id; }, kind); }
  // The "-> auto&" makes the visitor return a reference into the live alternative; plain auto
  // would yield a copy. std::visit also needs one return type for all alternatives, so a new kind
  // must declare the shared members with exactly the same types. The reference ends when kind is
  // given another alternative.
  std::string& id() { return std::visit([](auto& e) -> auto& { return e.id; }, kind); }
  const std::string& name() const {
    return std::visit([](auto& e) -> auto& { return e.name; }, kind);
  }
  std::string& name() { return std::visit([](auto& e) -> auto& { return e.name; }, kind); }
  Ticks duration() const { return std::visit([](auto& e) { return e.duration; }, kind); }
  Ticks& duration() { return std::visit([](auto& e) -> auto& { return e.duration; }, kind); }
  Ticks startTime() const { return std::visit([](auto& e) { return e.startTime; }, kind); }
  Ticks& startTime() { return std::visit([](auto& e) -> auto& { return e.startTime; }, kind); }
  bool hidden() const { return std::visit([](auto& e) { return e.hidden; }, kind); }
  bool& hidden() { return std::visit([](auto& e) -> auto& { return e.hidden; }, kind); }
  const FreeMap& params() const {
    return std::visit([](auto& e) -> auto& { return e.params; }, kind);
  }
  FreeMap& params() { return std::visit([](auto& e) -> auto& { return e.params; }, kind); }
  const std::optional<ElementAnimations>& animations() const {
    return std::visit([](auto& e) -> auto& { return e.animations; }, kind);
  }
  std::optional<ElementAnimations>& animations() {
    return std::visit([](auto& e) -> auto& { return e.animations; }, kind);
  }

  // The VisualElement of a video or image element, else null.
  const VisualElement* visual() const;
  // Points into kind, so it is valid only while this element stays in place and holds the same
  // alternative.
  VisualElement* visual();

  // Variants compare by index first, so elements of two kinds are unequal even when their shared
  // members match.
  friend bool operator==(const TimelineElement&, const TimelineElement&) = default;
};

inline const VisualElement* TimelineElement::visual() const {
  // get_if gives null for another alternative instead of throwing, so the two kinds are simply
  // tried in turn; the found pointer converts to VisualElement.
  if (auto* v = std::get_if<VideoElement>(&kind)) return v;
  if (auto* i = std::get_if<ImageElement>(&kind)) return i;
  return nullptr;
}
inline VisualElement* TimelineElement::visual() {
  if (auto* v = std::get_if<VideoElement>(&kind)) return v;
  if (auto* i = std::get_if<ImageElement>(&kind)) return i;
  return nullptr;
}

// The element kind read as a value by itself (a word: string or one-key map).
ElementKind read_element_kind(Node n, Ctx c);
AudioSourceType read_audio_source_type(Node n, Ctx c);

// One element. Always read kept, tag included (a direct Ctx is switched to kept here).
TimelineElement read_element(Node n, Ctx c);
std::vector<TimelineElement> read_elements(Node n, Ctx c);

void write_element(json::Writer& w, const TimelineElement& e);
void write_elements(json::Writer& w, const std::vector<TimelineElement>& v);

// The tag word of an element e is to_word(e.type()): index 6 is HtmlCss, whose word is "htmlcss".
inline std::string_view to_word(ElementKind k) { return word_of(kElementKindWords, k); }
inline std::string_view to_word(AudioSourceType t) { return word_of(kAudioSourceTypeWords, t); }

}  // namespace project_model
