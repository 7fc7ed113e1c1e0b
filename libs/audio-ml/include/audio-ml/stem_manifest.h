#pragma once
// The separation sidecar's result record, also the "manifest.json" of every stems directory.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.h"

namespace audio_ml {

struct StemManifest {
  bool ok = false;
  std::optional<std::string> source;
  std::optional<std::string> model;
  std::optional<std::string> cacheKey;
  std::optional<std::string> stemsDir;
  std::map<std::string, std::string> stems;  // name to file path
  std::optional<std::uint32_t> sampleRate;
  bool stub = false;
  bool cached = false;
  std::optional<std::string> error;
  std::optional<std::string> detail;
};

StemManifest read_stem_manifest(json::Node n, json::Ctx c);
// Every key in the record's order, null for absent values.
std::string write_stem_manifest(const StemManifest& m);

// The sidecar's standard output to its result: the last line that starts with "{" (the whole
// text when none does), one manifest and only white space after it; "bad sidecar output: {}"
// or, for ok false, "stem separation unavailable ({error}): {detail}".
json::Result<StemManifest> parse_stem_manifest(std::string_view output);

// The path the manifest lists for a stem name (exact match), or none.
std::optional<std::string> find_stem_file(const StemManifest& m, std::string_view name);

}  // namespace audio_ml
