/*
 * Builds empty tracks and inserts them into a scene by a single index that counts the overlay
 * tracks first, then the main track, then the audio tracks. The track's type picks the list, and
 * the index is converted to a position clamped to that list, so a too large index appends instead
 * of failing. The main track is never displaced.
 */
#include "editor-commands/track_ops.h"

#include <algorithm>
#include <utility>

namespace editor_commands {

using project_model::SceneTracks;
using project_model::Track;
using project_model::TrackType;

Track new_track(std::string id, TrackType type) {
  // Indexed by the enumerator's numeric value, so the order must match TrackType.
  static constexpr const char* kNames[] = {"Video", "Text", "Audio", "Graphic", "Effect"};
  Track t;
  switch (type) {
    case TrackType::Video:
      t.kind = project_model::VideoTrack{};
      break;
    case TrackType::Text:
      t.kind = project_model::TextTrack{};
      break;
    case TrackType::Audio:
      t.kind = project_model::AudioTrack{};
      break;
    case TrackType::Graphic:
      t.kind = project_model::GraphicTrack{};
      break;
    case TrackType::Effect:
      t.kind = project_model::EffectTrack{};
      break;
  }
  t.id() = std::move(id);
  t.name() = kNames[static_cast<int>(type)];
  return t;
}

// With two overlay tracks the main track is index 2: audio at index 4 gives 4 - 3 = 1, text at
// index 7 gives 2.
std::size_t track_list_position(const SceneTracks& tracks, std::uint64_t index, TrackType type) {
  const std::uint64_t n = tracks.overlay.size();
  if (type == TrackType::Audio) {
    const std::uint64_t m = tracks.audio.size();
    // At or above the main track: first among the audio tracks; past the end: appended.
    const std::uint64_t pos = index > n + 1 ? index - (n + 1) : 0;
    return static_cast<std::size_t>(std::min(pos, m));
  }
  // At or below the main track: the last overlay track, directly above the main track.
  return static_cast<std::size_t>(std::min(index, n));
}

// The returned reference points into the list and holds only until that list next changes.
Track& insert_track(SceneTracks& tracks, std::uint64_t index, Track track) {
  const std::size_t pos = track_list_position(tracks, index, track.type());
  auto& list = track.type() == TrackType::Audio ? tracks.audio : tracks.overlay;
  return *list.insert(list.begin() + static_cast<std::ptrdiff_t>(pos), std::move(track));
}

}  // namespace editor_commands
