/*
 * Finds the stems of a separation and builds the ffmpeg command that mixes them again. The stem
 * list fixes the order, and both the "-i" arguments and the graph's input numbers follow it, so
 * the same list must be given to both builders. Gains are looked up by stem name only while the
 * graph is written.
 */
#include "audio-ml/stem_mix.h"

#include <cerrno>
#include <cmath>
#include <filesystem>

#include "audio-ml/decimals.h"
#include "audio-ml/stem_manifest.h"
#include "base/text.h"
#include "durable-files/file_ops.h"
#include "job_common.h"
#include "json/read.h"
#include "process/process.h"

namespace audio_ml {
namespace fs = std::filesystem;

StemGains read_stem_gains(json::Node n, json::Ctx c) { return json::read_map(n, c, json::read_f32); }

namespace {
std::string joined(const std::string& dir, const std::string& name) { return (fs::path(dir) / name).native(); }
}  // namespace

json::Result<StemList> stem_list(const std::string& stems_dir) {
  StemList out;
  const fs::path manifest = fs::path(stems_dir) / "manifest.json";
  // Once a manifest exists it alone decides: a bad one is an error, and there is no falling back
  // to the wav files.
  if (detail::path_exists(manifest.native())) {
    std::string text;
    if (int err = durable::read_file(manifest, text)) return json::Error{process::os_error_text(err)};
    if (!base::valid_utf8(text)) return json::Error{"stream did not contain valid UTF-8"};
    auto m = json::read_text(text, read_stem_manifest);
    if (!m) return json::Error{"bad manifest: " + m.error()};
    // Walking the canonical names rather than the manifest's map fixes the mix order and drops
    // stems with other names. Paths are used as the manifest gives them.
    for (const char* name : kCanonicalStems)
      if (auto path = find_stem_file(*m, name)) out.emplace_back(name, *path);
    return out;
  }
  for (const char* name : kCanonicalStems) {
    std::string path = joined(stems_dir, std::string(name) + ".wav");
    if (detail::path_exists(path)) out.emplace_back(name, path);
  }
  return out;
}

std::string build_remix_filter_graph(const StemList& stems, const StemGains& gains) {
  std::string parts, inputs;
  for (std::size_t i = 0; i < stems.size(); ++i) {
    auto it = gains.find(stems[i].first);
    float g = it == gains.end() ? 1.0f : it->second;
    // NaN needs its own test because it compares false with 0; both cases mute the stem.
    if (std::isnan(g) || g < 0.0f) g = 0.0f;
    const std::string label = "s" + std::to_string(i);
    if (i) parts += ';';
    // Each input gets its own label. Input 0 with gain 0.5 becomes "[0:a]volume=0.5000[s0]".
    parts += "[" + std::to_string(i) + ":a]volume=" + fixed_decimals(g, 4) + "[" + label + "]";
    inputs += "[" + label + "]";
  }
  // normalize=0 stops amix from scaling the inputs down, so the gains above are the final levels.
  // The graph assumes at least one stem.
  return parts + ";" + inputs + "amix=inputs=" + std::to_string(stems.size()) + ":normalize=0[mix]";
}

std::vector<std::string> build_stem_remix_args(const StemList& stems, const StemGains& gains,
                                               const std::string& output) {
  // "-y" lets ffmpeg overwrite an existing output instead of stopping to ask.
  std::vector<std::string> args = {"-hide_banner", "-y"};
  for (const auto& [name, path] : stems) {
    args.push_back("-i");
    args.push_back(path);
  }
  args.push_back("-filter_complex");
  args.push_back(build_remix_filter_graph(stems, gains));
  // The graph's output label has to be mapped by name to become the content of the output file.
  args.push_back("-map");
  args.push_back("[mix]");
  args.push_back(output);
  return args;
}

std::string default_mix_output_path(const std::string& stems_dir, const std::string& id) {
  return joined(stems_dir, "remix-" + id + ".wav");
}

}  // namespace audio_ml
