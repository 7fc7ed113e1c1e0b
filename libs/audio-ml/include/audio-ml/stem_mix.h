#pragma once
// Remixing the stems of a separation: which stems in which order, the filter graph, ffmpeg's
// argument list.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "json/json.h"

namespace audio_ml {

// Stem name to linear gain; a stem without an entry keeps 1, a negative gain counts as 0.
using StemGains = std::map<std::string, float>;
// (name, path) in mix order: the position is ffmpeg's input number.
using StemList = std::vector<std::pair<std::string, std::string>>;

// The gains argument: an object whose every value is a number (narrowed to f32).
StemGains read_stem_gains(json::Node n, json::Ctx c);

// vocals, drums, bass, other: the only stems mixed, always in this order.
inline constexpr const char* kCanonicalStems[] = {"vocals", "drums", "bass", "other"};

// From the directory's manifest.json when it exists (its read error alone, or "bad manifest:
// {}"), else the "{stem}.wav" files that exist. May be empty.
json::Result<StemList> stem_list(const std::string& stems_dir);

std::string build_remix_filter_graph(const StemList& stems, const StemGains& gains);
std::vector<std::string> build_stem_remix_args(const StemList& stems, const StemGains& gains,
                                               const std::string& output);

// stems_dir joined with "remix-{id}.wav".
std::string default_mix_output_path(const std::string& stems_dir, const std::string& id);

}  // namespace audio_ml
