// addKeyframe and removeKeyframe: animation keys of one property of an element. Keys are only
// stored here; the renderer interpolates them and orders a channel by time itself.

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include "editor-commands/batch_runs.h"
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

namespace {

// One channel's keys while a run of addKeyframe works on it. While the keys are in time order
// they live in a map by time (equal times in list order), so a key is found and added in
// logarithmic time: an added key goes after those of its time, where appending and the stable
// sort put it. A key moved out of order sends the channel back to its list and to the
// one-by-one steps for the rest of the run.
struct RunChannel {
  using ByTime = std::multimap<std::int64_t, ScalarAnimationKey>;
  std::vector<ScalarAnimationKey>* list;
  bool mapped = false;
  ByTime by_time;
  std::unordered_map<std::string, ByTime::iterator> by_id;  // the first key with each id

  explicit RunChannel(std::vector<ScalarAnimationKey>& keys) : list(&keys) {
    const auto earlier = [](const ScalarAnimationKey& a, const ScalarAnimationKey& b) {
      return a.time < b.time;
    };
    if (!std::is_sorted(keys.begin(), keys.end(), earlier)) return;
    mapped = true;
    for (ScalarAnimationKey& k : keys) {
      const std::int64_t t = k.time;
      auto it = by_time.emplace_hint(by_time.end(), t, std::move(k));
      by_id.try_emplace(it->second.id, it);
    }
  }

  void unmap() {
    if (!mapped) return;
    list->clear();
    list->reserve(by_time.size());
    for (auto& [t, k] : by_time) list->push_back(std::move(k));
    by_time.clear();
    by_id.clear();
    mapped = false;
  }

  void insert(ScalarAnimationKey key) {
    const bool repeated = by_id.count(key.id) > 0;
    const std::int64_t t = key.time;
    auto it = by_time.emplace(t, std::move(key));
    if (repeated) {
      unmap();  // which of two keys with one id comes first needs the list
    } else {
      by_id.emplace(it->second.id, it);
    }
  }
};

}  // namespace

Outcome add_keyframes(SceneTracks& tracks, std::span<const ep::EditorCommand> items,
                      HandlerContext& ctx) {
  // Every element by track id and element id, in the order the one-by-one edit visits them, and
  // whether the track that locate_element finds for the id holds it (its first match there
  // gives the duration).
  struct Entry {
    std::vector<TimelineElement*> all;
    const TimelineElement* located = nullptr;
  };
  std::unordered_map<std::string_view, std::unordered_map<std::string_view, Entry>> index;
  for_each_track(tracks, [&](Track& t) {
    const Track* locating = find_track(tracks, t.id());
    auto& of_track = index[t.id()];
    for (TimelineElement& e : t.elements()) {
      Entry& entry = of_track[e.id()];
      entry.all.push_back(&e);
      if (&t == locating && !entry.located) entry.located = &e;
    }
  });

  std::unordered_map<std::vector<ScalarAnimationKey>*, RunChannel> channels;
  auto finish = [&](Outcome r) {
    for (auto& [list, channel] : channels) channel.unmap();
    return r;
  };

  ApplyOutcome last;
  for (const ep::EditorCommand& item : items) {
    const auto& p = std::get<ep::AddKeyframeParams>(item.payload);
    const Entry* entry = nullptr;
    if (auto t = index.find(p.trackId); t != index.end()) {
      if (auto e = t->second.find(p.elementId); e != t->second.end()) entry = &e->second;
    }
    if (!entry || !entry->located)
      return finish(edit_error(element_not_found(p.elementId, p.trackId)));
    std::int64_t time = p.time <= 0 ? 0 : p.time;
    const std::int64_t duration = entry->located->duration();
    if (time > duration) time = duration;

    // As one by one: a fresh id is drawn when the first key is added, the same for every match.
    std::optional<std::string> fresh_id;
    auto key_id = [&]() -> const std::string& {
      if (!fresh_id) fresh_id = ctx.ids.new_id();
      return *fresh_id;
    };
    for (TimelineElement* e : entry->all) {
      if (!e->animations()) e->animations().emplace();
      auto& keys = e->animations()->channels[p.propertyPath].keys;
      RunChannel& ch = channels.try_emplace(&keys, keys).first->second;
      if (p.keyframeId) {
        if (ch.mapped) {
          auto found = ch.by_id.find(*p.keyframeId);
          if (found == ch.by_id.end()) {
            ch.insert(new_key(*p.keyframeId, time, p.value));
            continue;
          }
          auto it = found->second;
          const bool in_order = (it == ch.by_time.begin() || std::prev(it)->first <= time) &&
                                (std::next(it) == ch.by_time.end() || std::next(it)->first >= time);
          if (in_order) {
            auto hint = std::next(it);
            auto node = ch.by_time.extract(it);
            node.key() = time;
            node.mapped().time = time;
            node.mapped().value = p.value;
            found->second = ch.by_time.insert(hint, std::move(node));
            continue;
          }
          ch.unmap();
        }
        auto it = std::find_if(keys.begin(), keys.end(),
                               [&](const ScalarAnimationKey& k) { return k.id == *p.keyframeId; });
        if (it != keys.end()) {
          it->time = time;
          it->value = p.value;
        } else {
          keys.push_back(new_key(*p.keyframeId, time, p.value));
          sort_by_time(keys);
        }
        continue;
      }
      if (ch.mapped) {
        auto it = ch.by_time.lower_bound(time);
        if (it != ch.by_time.end() && it->first == time) {
          it->second.value = p.value;
        } else {
          ch.insert(new_key(key_id(), time, p.value));
        }
        continue;
      }
      auto it = std::find_if(keys.begin(), keys.end(),
                             [&](const ScalarAnimationKey& k) { return k.time == time; });
      if (it != keys.end()) {
        it->value = p.value;
      } else {
        keys.push_back(new_key(key_id(), time, p.value));
        sort_by_time(keys);
      }
    }
    last = selecting_one(p.trackId, p.elementId);
  }
  return finish(last);
}

}  // namespace editor_commands
