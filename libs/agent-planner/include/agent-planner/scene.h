#pragma once
// What the person sees when they ask: the elements of the open scene as the timeline shows them,
// the selection and the playhead, read from the request context's "scene"; and the resolver that
// finds the elements a request's words name ("the second clip", "the music", "beach", "both",
// "it").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent-planner/helpers.h"

namespace agent_planner {

using SceneTicks = std::int64_t;

enum class ElementKind : std::uint8_t { Video, Image, Audio, Text, Other };

struct SceneElement {
  std::string id;
  ElementKind kind = ElementKind::Other;
  std::string track_id;
  std::string track_kind;  // "main", "overlay", "audio", "text"
  SceneTicks start = 0;
  SceneTicks end = 0;
  std::string label;        // as the timeline shows it
  std::string label_lower;  // the label lower-cased, for matching words
  std::string text;         // a title's words
  std::string media;        // the media file it plays, when the page says
  double volume = 1.0;
  bool sound = false;  // whether it plays sound (audio, or video with its sound)

  SceneTicks duration() const { return end - start; }
  bool visual() const { return kind == ElementKind::Video || kind == ElementKind::Image; }
};

struct SceneView {
  std::vector<SceneElement> elements;  // in the order of the timeline's tracks, each by start
  std::vector<std::string> selection;  // element ids, first first
  SceneTicks playhead = 0;

  const SceneElement* find(std::string_view id) const;
  const SceneElement* selected() const;  // the first selected element still on the scene
  // The clips in timeline order: the pictures of the main track, then those of the other
  // tracks, each by start.
  std::vector<const SceneElement*> clips() const;
  std::vector<const SceneElement*> of_kind(ElementKind kind) const;
  std::optional<std::string> main_track() const;
  // The pieces of one file as the person sees it: the pieces a split left side by side on its
  // track, of the same media (or label), in timeline order; an element alone is its own file.
  std::vector<const SceneElement*> pieces(const SceneElement& e) const;
  // The first piece of each file among clips(), in the same order.
  std::vector<const SceneElement*> files() const;
};

// The context's "scene" when it has one: {"elements": [...], "selection": [...], "playhead": n}.
std::optional<SceneView> read_scene_view(Context context);

// What a request acts on.
enum class Want : std::uint8_t {
  Clip,   // anything drawn: a video, a picture or a title
  Sound,  // anything that plays sound
  Text,   // a title
  Any,    // whatever the words name
};

struct Resolved {
  std::vector<const SceneElement*> targets;
  // Set when the words name something that is not there ("there is no second clip"), or when
  // nothing can be told ("which clip" when nothing is named, selected or alone of its kind).
  std::string missing;
  bool named = false;  // the words named the targets (not the selection or a lone element)
};

// Finds the elements lower (the lower-cased request) names, for an action that wants `want`.
// The selection stands for "this", "it", "the clip" and for words that name nothing; with
// nothing selected, the element under `at` (the playhead when not given), the main track's first.
Resolved resolve_targets(std::string_view lower, const SceneView& view, Want want, std::optional<SceneTicks> at = std::nullopt);

// The label without its file extension ("beach.mp4" gives "beach").
std::string_view stem_of(std::string_view label);

// Whether word stands in lower with no letter or digit on either side.
bool has_word(std::string_view lower, std::string_view word);
// The byte offset of word standing alone in lower, or npos.
std::size_t find_word(std::string_view lower, std::string_view word, std::size_t from = 0);

}  // namespace agent_planner
