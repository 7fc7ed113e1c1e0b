// addKeyframe and removeKeyframe: animation keys of one property of an element. Keys are only
// stored here; the renderer interpolates them and orders a channel by time itself.

#include <algorithm>
#include <optional>
#include <string>

#include "editor-commands/element_ops.h"
#include "editor-commands/handlers.h"

namespace editor_commands {

using project_model::ElementAnimations;
using project_model::ScalarAnimationKey;
using project_model::ScalarChannel;

namespace {

void sort_by_time(std::vector<ScalarAnimationKey>& keys) {
  std::stable_sort(
      keys.begin(), keys.end(),
      [](const ScalarAnimationKey& a, const ScalarAnimationKey& b) { return a.time < b.time; });
}

ScalarAnimationKey new_key(std::string id, std::int64_t time, double value) {
  ScalarAnimationKey k;
  k.id = std::move(id);
  k.time = time;
  k.value = value;
  k.segmentToNext = "linear";
  k.tangentMode = "flat";
  return k;
}

}  // namespace

Outcome add_keyframe(SceneTracks& tracks, const ep::AddKeyframeParams& p, HandlerContext& ctx) {
  auto found = locate_element(tracks, p.trackId, p.elementId);
  if (!found) return edit_error(found.error());
  // Key times count from the element's start: 0 first, then the element's length. (A negative
  // duration therefore stores that negative duration.)
  std::int64_t time = p.time <= 0 ? 0 : p.time;
  const std::int64_t duration = (*found)->duration();
  if (time > duration) time = duration;

  // A fresh key id is drawn only when a key is added, once for every match.
  std::optional<std::string> fresh_id;
  auto key_id = [&]() -> const std::string& {
    if (!fresh_id) fresh_id = ctx.ids.new_id();
    return *fresh_id;
  };

  rebuild_tracks(tracks, p.trackId, p.elementId, [&](TimelineElement& e) {
    ElementAnimations animations = e.animations().value_or(ElementAnimations{});
    std::vector<ScalarAnimationKey>& keys = animations.channels[p.propertyPath].keys;
    if (p.keyframeId) {
      auto it = std::find_if(keys.begin(), keys.end(),
                             [&](const ScalarAnimationKey& k) { return k.id == *p.keyframeId; });
      if (it != keys.end()) {
        // Moved in place: the list keeps its order until the next key is added.
        it->time = time;
        it->value = p.value;
      } else {
        keys.push_back(new_key(*p.keyframeId, time, p.value));
        sort_by_time(keys);
      }
    } else {
      auto it = std::find_if(keys.begin(), keys.end(),
                             [&](const ScalarAnimationKey& k) { return k.time == time; });
      if (it != keys.end()) {
        it->value = p.value;
      } else {
        keys.push_back(new_key(key_id(), time, p.value));
        sort_by_time(keys);
      }
    }
    e.animations() = std::move(animations);
  });
  return selecting_one(p.trackId, p.elementId);
}

Outcome remove_keyframe(SceneTracks& tracks, const ep::RemoveKeyframeParams& p, HandlerContext&) {
  auto found = locate_element(tracks, p.trackId, p.elementId);
  if (!found) return edit_error(found.error());
  auto has_key = [&](const TimelineElement& e) {
    const auto& animations = e.animations();
    if (!animations) return false;
    auto ch = animations->channels.find(p.propertyPath);
    if (ch == animations->channels.end()) return false;
    const auto& keys = ch->second.keys;
    return std::any_of(keys.begin(), keys.end(),
                       [&](const ScalarAnimationKey& k) { return k.id == p.keyframeId; });
  };
  if (!has_key(**found)) return edit_error("keyframe not found: " + p.keyframeId);
  rebuild_tracks(tracks, p.trackId, p.elementId, [&](TimelineElement& e) {
    auto& animations = e.animations();
    if (!animations) return;
    auto ch = animations->channels.find(p.propertyPath);
    if (ch == animations->channels.end()) return;
    std::erase_if(ch->second.keys,
                  [&](const ScalarAnimationKey& k) { return k.id == p.keyframeId; });
    // Emptied channels and maps go away rather than staying as empty members.
    if (ch->second.keys.empty()) animations->channels.erase(ch);
    if (animations->channels.empty()) animations.reset();
  });
  return selecting_one(p.trackId, p.elementId);
}

}  // namespace editor_commands
