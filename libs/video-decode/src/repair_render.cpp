#include "video-decode/repair_render.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include "base/text.h"
#include "durable-files/atomic_write.h"
#include "video-decode/ffmpeg_progress.h"
#include "video-decode/probe.h"
#include "video-decode/proxy.h"

namespace video_decode {
namespace fs = std::filesystem;

namespace {

double number_in(const json::Value& p, const char* key, double lo, double hi, double fallback) {
  if (!p.is_object()) return fallback;
  auto it = p.find(key);
  if (it == p.end() || !it->is_number()) return fallback;
  const double v = it->get<double>();
  if (!std::isfinite(v)) return fallback;
  return std::clamp(v, lo, hi);
}

// The word when it is one of the filter's own, else the first of them.
std::string word_in(const json::Value& p, const char* key, std::initializer_list<std::string_view> words) {
  std::string_view got;
  if (p.is_object()) {
    if (auto it = p.find(key); it != p.end() && it->is_string()) got = it->get_ref<const std::string&>();
  }
  got = base::trim_white_space(got);
  std::string lower(got);
  for (auto& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (auto w : words) {
    if (w == lower) return lower;
  }
  return std::string(*words.begin());
}

std::string decimal3(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

}  // namespace

json::Result<std::string> repair_filter_graph(std::string_view kind, const json::Value& params,
                                                std::optional<RepairFrameSize> size) {
  if (kind == "denoise") {
    const double s = number_in(params, "strength", 0, 1, 0.5);
    const std::string method = word_in(params, "method", {"spatial", "nlmeans", "temporal"});
    if (method == "nlmeans") return "nlmeans=s=" + decimal3(1 + 9 * s);
    // hqdn3d's defaults (4, 3, 6, 4.5) sit at strength 0.5; "temporal" leans on the frames
    // around each frame rather than the pixels around each pixel.
    const double spatial = method == "temporal" ? 1 + 2 * s : 8 * s;
    const double temporal = method == "temporal" ? 4 + 16 * s : 12 * s;
    return "hqdn3d=luma_spatial=" + decimal3(spatial) + ":chroma_spatial=" + decimal3(spatial * 0.75) +
           ":luma_tmp=" + decimal3(temporal) + ":chroma_tmp=" + decimal3(temporal * 0.75);
  }
  if (kind == "stabilize" || kind == "stabilise") {
    const double s = number_in(params, "strength", 0, 1, 0.5);
    const double margin = number_in(params, "cropMargin", 0, 0.25, 0.06);
    // deshake searches 16, 32, 48 or 64 pixels each way (it takes multiples of 16 only).
    const int range = 16 * static_cast<int>(1 + std::lround(3 * s));
    std::string g = "deshake=rx=" + std::to_string(range) + ":ry=" + std::to_string(range) + ":edge=mirror";
    // The margin hides the moving edges; scaled back up, the clip keeps its size. The size is
    // the shown one, so its pixels are square: the crop's even sides would otherwise leave a
    // pixel aspect a little off 1:1 that players stretch the picture by.
    if (margin > 0 && size && size->width >= 2 && size->height >= 2) {
      const std::string keep = decimal3(1 - 2 * margin);
      g += ",crop=trunc(iw*" + keep + "/2)*2:trunc(ih*" + keep + "/2)*2,scale=" + std::to_string(size->width) + ":" +
           std::to_string(size->height) + ",setsar=1";
    }
    return g;
  }
  if (kind == "deflicker") {
    double n = 5;
    if (params.is_object()) {
      if (auto it = params.find("size"); it != params.end() && it->is_number_integer() && it->get<std::int64_t>() >= 0)
        n = std::clamp<double>(static_cast<double>(it->get<std::int64_t>()), 2, 129);
    }
    const std::string mode = word_in(params, "mode", {"am", "gm", "hm", "qm", "cm", "pm", "median"});
    return "deflicker=size=" + std::to_string(static_cast<int>(n)) + ":mode=" + mode;
  }
  return json::Error{"no ffmpeg filter repairs " + std::string(kind)};
}

std::vector<std::string> build_repair_ffmpeg_args(const fs::path& input, const fs::path& output,
                                                  const std::string& graph) {
  return {"-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-i", input.string(),
          "-map", "0:v:0", "-map", "0:a?", "-vf", graph,
          "-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-pix_fmt", "yuv420p",
          "-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart",
          "-progress", "pipe:1", "-nostats", "-f", "mp4", output.string()};
}

std::optional<std::string> render_repair(const RepairRender& r, const std::atomic<bool>& cancel,
                                         const std::function<void(double)>& on_progress) {
  // Named for this process, so that a second start's clean-up of the folder leaves it be.
  const fs::path partial = durable::temp_path_beside(r.output);
  auto drop = [&] {
    std::error_code ec;
    fs::remove(partial, ec);
  };
  auto run = run_ffmpeg_progress(build_repair_ffmpeg_args(r.input, partial, r.graph), duration_micros(r.duration_seconds),
                                 cancel, on_progress);
  if (run.end == process::MessagesRun::End::Cancelled) {
    drop();
    return std::string("cancelled");
  }
  if (auto failure = ffmpeg_progress_failure(run)) {
    drop();
    return failure;
  }
  if (::rename(partial.c_str(), r.output.c_str()) != 0) {
    const int e = errno;
    drop();
    return "failed to finish " + r.output.string() + ": " + process::os_error_text(e);
  }
  if (on_progress) on_progress(1.0);
  return std::nullopt;
}

}  // namespace video_decode
