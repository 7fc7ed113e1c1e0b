#pragma once
// Tracks: a union of five kinds tagged by "type"; TrackType is the kind read as a word.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "project-model/element.h"
#include "project-model/rules.h"

namespace project_model {

enum class TrackType : std::uint8_t { Video, Text, Audio, Graphic, Effect };
inline constexpr std::array<std::string_view, 5> kTrackTypeWords = {"video", "text", "audio",
                                                                    "graphic", "effect"};

// Each kind has only the flags it lists; a flag a kind lacks is never read nor written.
struct VideoTrack {
  std::string id;
  std::string name;
  std::vector<TimelineElement> elements;
  bool muted = false;
  bool hidden = false;
  friend bool operator==(const VideoTrack&, const VideoTrack&) = default;
};
struct TextTrack {
  std::string id;
  std::string name;
  std::vector<TimelineElement> elements;
  bool hidden = false;
  friend bool operator==(const TextTrack&, const TextTrack&) = default;
};
struct AudioTrack {
  std::string id;
  std::string name;
  std::vector<TimelineElement> elements;
  bool muted = false;
  friend bool operator==(const AudioTrack&, const AudioTrack&) = default;
};
struct GraphicTrack {
  std::string id;
  std::string name;
  std::vector<TimelineElement> elements;
  bool hidden = false;
  friend bool operator==(const GraphicTrack&, const GraphicTrack&) = default;
};
struct EffectTrack {
  std::string id;
  std::string name;
  std::vector<TimelineElement> elements;
  bool hidden = false;
  friend bool operator==(const EffectTrack&, const EffectTrack&) = default;
};

// The variant index is the TrackType.
struct Track {
  using Video = VideoTrack;
  using Text = TextTrack;
  using Audio = AudioTrack;
  using Graphic = GraphicTrack;
  using Effect = EffectTrack;
  using Kind = std::variant<VideoTrack, TextTrack, AudioTrack, GraphicTrack, EffectTrack>;
  Kind kind;

  TrackType type() const { return static_cast<TrackType>(kind.index()); }

  const std::string& id() const { return std::visit([](auto& t) -> auto& { return t.id; }, kind); }
  std::string& id() { return std::visit([](auto& t) -> auto& { return t.id; }, kind); }
  const std::string& name() const {
    return std::visit([](auto& t) -> auto& { return t.name; }, kind);
  }
  std::string& name() { return std::visit([](auto& t) -> auto& { return t.name; }, kind); }
  const std::vector<TimelineElement>& elements() const {
    return std::visit([](auto& t) -> auto& { return t.elements; }, kind);
  }
  std::vector<TimelineElement>& elements() {
    return std::visit([](auto& t) -> auto& { return t.elements; }, kind);
  }
  // The flags, for the kinds that have them (null otherwise).
  const bool* muted() const;
  bool* muted();
  const bool* hidden() const;
  bool* hidden();

  friend bool operator==(const Track&, const Track&) = default;
};

inline const bool* Track::muted() const { return const_cast<Track*>(this)->muted(); }
inline bool* Track::muted() {
  if (auto* v = std::get_if<VideoTrack>(&kind)) return &v->muted;
  if (auto* a = std::get_if<AudioTrack>(&kind)) return &a->muted;
  return nullptr;
}
inline const bool* Track::hidden() const { return const_cast<Track*>(this)->hidden(); }
inline bool* Track::hidden() {
  return std::visit(
      [](auto& t) -> bool* {
        if constexpr (requires { t.hidden; }) {
          return &t.hidden;
        } else {
          return nullptr;
        }
      },
      kind);
}

// The track kind as a word (string or one-key map; {} under the key only when kept).
TrackType read_track_type(Node n, Ctx c);
// A track: the tag in the mode of c (direct at project level, so an index is refused), the
// kind's members kept.
Track read_track(Node n, Ctx c);
std::vector<Track> read_tracks(Node n, Ctx c);

void write_track(json::Writer& w, const Track& t);
void write_tracks(json::Writer& w, const std::vector<Track>& v);

inline std::string_view to_word(TrackType t) { return word_of(kTrackTypeWords, t); }

}  // namespace project_model
