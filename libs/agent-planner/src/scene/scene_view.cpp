/*
 * Turns the scene object of a JSON context into a SceneView and answers questions about it: what
 * is selected, which elements are clips, and which clips are pieces of one cut file.
 * read_scene_view fills the view leniently, putting a default in place of a missing or mistyped
 * field, and the queries then work without the JSON. Several of them give out pointers into
 * elements, so these hold only while that vector is neither changed nor destroyed. files() builds
 * on clips() and pieces().
 */
#include <algorithm>

#include "agent-planner/scene.h"
#include "agent-planner/unicode.h"

namespace agent_planner {
namespace {

ElementKind kind_of(std::string_view type) {
  if (type == "video") return ElementKind::Video;
  if (type == "image" || type == "sticker") return ElementKind::Image;
  if (type == "audio") return ElementKind::Audio;
  if (type == "text") return ElementKind::Text;
  return ElementKind::Other;
}

std::string text_of(const json::Value& v, const char* key) {
  auto it = v.find(key);
  return it != v.end() && it->is_string() ? it->get<std::string>() : std::string();
}

SceneTicks ticks_of(const json::Value& v, const char* key) {
  auto it = v.find(key);
  if (it == v.end() || !it->is_number()) return 0;
  const double d = it->get<double>();
  // NaN fails both comparisons and so gives 0 as well. The bounds sit just inside the signed
  // 64-bit range, since casting a double that the target type cannot hold is undefined.
  if (!(d > -9.2e18 && d < 9.2e18)) return 0;
  return static_cast<SceneTicks>(d);
}

// The label without the editor's state tags ("red.png [speed=2] [fade_out=1]" gives "red.png").
std::string without_tags(std::string_view label) {
  std::string out;
  std::size_t i = 0;
  while (i < label.size()) {
    if (label[i] == '[') {
      const std::size_t close = label.find(']', i);
      // An opening bracket with no closing one is copied as ordinary text. Only the spaces before
      // a tag go, so "a [x] b" gives "a b".
      if (close != std::string_view::npos) {
        while (!out.empty() && out.back() == ' ') out.pop_back();
        i = close + 1;
        continue;
      }
    }
    out += label[i++];
  }
  return out;
}

}  // namespace

const SceneElement* SceneView::find(std::string_view id) const {
  for (const auto& e : elements) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

const SceneElement* SceneView::selected() const {
  for (const auto& id : selection) {
    // An id that no element carries is passed over, so a stale first id does not hide a later
    // valid one.
    if (const SceneElement* e = find(id)) return e;
  }
  return nullptr;
}

std::vector<const SceneElement*> SceneView::clips() const {
  std::vector<const SceneElement*> out;
  for (const auto& e : elements) {
    // A picture over the main track is a picture ("the logo"), not a clip.
    if (e.kind == ElementKind::Video || (e.visual() && e.track_kind == "main")) out.push_back(&e);
  }
  // Main-track clips come first, then the rest, each group by start; the stable sort keeps ties in
  // scene order.
  std::stable_sort(out.begin(), out.end(), [](const SceneElement* a, const SceneElement* b) {
    const bool am = a->track_kind == "main", bm = b->track_kind == "main";
    if (am != bm) return am;
    return a->start < b->start;
  });
  return out;
}

std::vector<const SceneElement*> SceneView::of_kind(ElementKind kind) const {
  std::vector<const SceneElement*> out;
  for (const auto& e : elements) {
    if (e.kind == kind) out.push_back(&e);
  }
  std::stable_sort(out.begin(), out.end(), [](const SceneElement* a, const SceneElement* b) { return a->start < b->start; });
  return out;
}

namespace {
bool same_file(const SceneElement& a, const SceneElement& b) {
  if (a.track_id != b.track_id || a.kind != b.kind || (a.kind != ElementKind::Video && a.kind != ElementKind::Audio)) return false;
  // One media known and the other empty counts as different files; labels decide only when neither
  // has media.
  if (!a.media.empty() || !b.media.empty()) return a.media == b.media;
  return !a.label.empty() && a.label == b.label;
}
}  // namespace

std::vector<const SceneElement*> SceneView::pieces(const SceneElement& e) const {
  std::vector<const SceneElement*> track;
  for (const auto& x : elements) {
    if (x.track_id == e.track_id) track.push_back(&x);
  }
  std::stable_sort(track.begin(), track.end(), [](auto* a, auto* b) { return a->start < b->start; });
  std::size_t at = 0;
  while (at < track.size() && track[at] != &e) ++at;
  // The search compares addresses, so an element that is not stored in this view, a copy included,
  // comes back alone.
  if (at == track.size()) return {&e};
  // The run grows both ways while edges touch exactly: for 0-10, 10-20 and 25-30 of one file,
  // asking for the second gives the first two.
  std::size_t first = at, last = at;
  while (first > 0 && track[first - 1]->end == track[first]->start && same_file(*track[first - 1], e)) --first;
  while (last + 1 < track.size() && track[last]->end == track[last + 1]->start && same_file(*track[last + 1], e)) ++last;
  return {track.begin() + static_cast<std::ptrdiff_t>(first), track.begin() + static_cast<std::ptrdiff_t>(last) + 1};
}

std::vector<const SceneElement*> SceneView::files() const {
  std::vector<const SceneElement*> out;
  for (const SceneElement* e : clips()) {
    // Each unbroken run of pieces is listed once, by its earliest piece.
    if (pieces(*e).front() == e) out.push_back(e);
  }
  return out;
}

std::optional<std::string> SceneView::main_track() const {
  for (const auto& e : elements) {
    if (e.track_kind == "main") return e.track_id;
  }
  return std::nullopt;
}

std::optional<SceneView> read_scene_view(Context context) {
  if (!context || !context->is_object()) return std::nullopt;
  auto scene = context->find("scene");
  if (scene == context->end() || !scene->is_object()) return std::nullopt;
  SceneView view;
  if (auto els = scene->find("elements"); els != scene->end() && els->is_array()) {
    view.elements.reserve(els->size());
    for (const auto& v : *els) {
      if (!v.is_object()) continue;
      SceneElement e;
      e.id = text_of(v, "id");
      if (e.id.empty()) continue;
      e.kind = kind_of(text_of(v, "kind"));
      e.track_id = text_of(v, "trackId");
      e.track_kind = text_of(v, "trackKind");
      e.start = ticks_of(v, "start");
      // A missing or earlier end becomes the start, so no element has a negative length: start 50
      // with no end gives end 50.
      e.end = std::max(e.start, ticks_of(v, "end"));
      e.label = e.kind == ElementKind::Text ? text_of(v, "label") : without_tags(text_of(v, "label"));
      e.label_lower = lower(e.label);
      e.text = text_of(v, "text");
      e.media = text_of(v, "media");
      if (auto it = v.find("volume"); it != v.end() && it->is_number()) e.volume = it->get<double>();
      if (auto it = v.find("sound"); it != v.end() && it->is_boolean()) e.sound = it->get<bool>();
      else e.sound = e.kind == ElementKind::Audio || e.kind == ElementKind::Video;
      view.elements.push_back(std::move(e));
    }
  }
  if (auto sel = scene->find("selection"); sel != scene->end() && sel->is_array()) {
    for (const auto& v : *sel) {
      if (v.is_string()) view.selection.push_back(v.get<std::string>());
    }
  }
  view.playhead = std::max<SceneTicks>(0, ticks_of(*scene, "playhead"));
  return view;
}

}  // namespace agent_planner
