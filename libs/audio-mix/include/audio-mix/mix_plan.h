#pragma once
// The scene's sound as a plan: which stretches of which files play where, how fast, how loud.
// Deciding only: nothing here opens a file or starts a program.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/value.h"
#include "project-model/project.h"

namespace audio_mix {

inline constexpr std::uint32_t kMixSampleRate = 48000;
inline constexpr std::uint16_t kMixChannels = 2;

// A stretch of constant speed: timeline ticks [start, end) play source ticks from
// `source_start` on at `rate` source ticks per timeline tick (negative: backwards, from
// source_start down to source_start + rate * (end - start)).
struct MixPiece {
  std::int64_t start = 0;
  std::int64_t end = 0;
  double source_start = 0;
  double rate = 1;
  friend bool operator==(const MixPiece&, const MixPiece&) = default;
};

// The gain at a timeline tick; linear between points, held before the first and after the last.
struct GainPoint {
  std::int64_t at = 0;
  double gain = 1;
  friend bool operator==(const GainPoint&, const GainPoint&) = default;
};

// One element that sounds.
struct MixVoice {
  std::string element_id;
  std::string path;
  std::vector<MixPiece> pieces;  // in timeline order, never overlapping
  std::vector<GainPoint> gain;   // never empty
  bool keep_pitch = false;       // speed changes stretch time instead of resampling
  std::string effects;           // the element's sound effects as an ffmpeg filter chain, "" for none
  double pan = 0;                // -1 hard left, 0 centre, 1 hard right
  friend bool operator==(const MixVoice&, const MixVoice&) = default;
};

struct MixPlan {
  std::int64_t duration = 0;  // the scene's length in ticks
  double master = 1;
  std::vector<MixVoice> voices;
};

// What the planner knows of a media file.
struct MediaFacts {
  bool has_audio = true;
  int channels = 0;  // 0: unknown
  std::optional<std::int64_t> duration;  // ticks
  // How long after the file's start its sound begins (ticks): a sound stream that starts after
  // the picture, or after an edit list's empty edit.
  std::int64_t sound_lead = 0;
};

struct MixInputs {
  std::map<std::string, std::string> media_paths;  // media id → file
  // File → facts; a file missing here is taken to sound, with an unknown duration.
  std::map<std::string, MediaFacts> facts;
};

// The plan of the scene (the current scene when none is named). Errors: "scene not found: {id}",
// "cannot mix {elementId}: {reason}" for an element that sounds but names no known file.
json::Result<MixPlan> plan_scene_mix(const project_model::Project& project,
                                       const std::optional<std::string>& scene_id, const MixInputs& inputs);

// The files of the elements that would sound in the scene, with the first element naming each
// (an element whose file is unknown is left out here; the planner reports it).
struct SoundingFile {
  std::string element_id;
  std::string path;
};
std::vector<SoundingFile> sounding_files(const project_model::Project& project,
                                         const std::optional<std::string>& scene_id,
                                         const std::map<std::string, std::string>& media_paths);

// The gain at t (ticks) of a voice's envelope.
double gain_at(const std::vector<GainPoint>& gain, std::int64_t t);

}  // namespace audio_mix
