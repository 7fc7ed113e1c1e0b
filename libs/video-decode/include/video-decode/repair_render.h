#pragma once
// Repairs of a clip's picture that have no shader (denoise, stabilise, deflicker): the ffmpeg
// filter graph a repair's settings give, the encode's arguments, and the render itself, written
// beside its final name under a temporary name and renamed into place only when it is whole.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace video_decode {

// The picture's size, when known: the stabiliser's crop margin is scaled back up to it.
struct RepairFrameSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The filter graph of a repair ("denoise", "stabilize" or "stabilise", "deflicker") from its
// settings: numbers are clamped into the filters' ranges and words are taken only from each
// filter's own list, so nothing of the settings reaches the graph as text of its own.
json::Result<std::string> repair_filter_graph(std::string_view kind, const json::Value& params,
                                                std::optional<RepairFrameSize> size = std::nullopt);

// The arguments after the program name: the first video stream through the graph into H.264,
// the sound (when there is some) as AAC, MP4 whatever the output's name, progress on stdout.
std::vector<std::string> build_repair_ffmpeg_args(const std::filesystem::path& input,
                                                  const std::filesystem::path& output, const std::string& graph);

struct RepairRender {
  std::filesystem::path input;
  std::filesystem::path output;  // the final name; nothing is ever written to it half-done
  std::string graph;
  double duration_seconds = 0;  // for progress; 0 gives no progress but the end
};

// Runs ffmpeg on the render, reporting progress in 0..1 and watching the cancel flag (checked
// at least every 100 ms). On success the file is renamed to its final name; on failure or
// cancel ("cancelled") nothing is left behind. None on success, else the error text.
std::optional<std::string> render_repair(const RepairRender& r, const std::atomic<bool>& cancel,
                                         const std::function<void(double)>& on_progress);

}  // namespace video_decode
