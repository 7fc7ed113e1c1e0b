/*
 * Converts the stem manifest between JSON and its struct, and finds it within a sidecar's output.
 * One field table drives reading, while writing spells out the same keys by hand, so a new member
 * needs both. Output parsing searches for the result line, reads it with that table and turns a
 * manifest that reports failure into an error.
 */
#include "audio-ml/stem_manifest.h"

#include "base/text.h"
#include "json/fields.h"
#include "json/read.h"
#include "json/write.h"

namespace audio_ml {
namespace {
using json::Ctx;
using json::Field;
using json::Node;
using P = json::Presence;
using M = StemManifest;
using namespace json::fields;

// Only "ok" must be present. Optional members stay empty when absent, and defaulted ones keep the
// struct's initial value.
constexpr Field<M> kFields[] = {
    {"ok", P::Required, B<&M::ok>},
    {"source", P::Optional, S<&M::source>},
    {"model", P::Optional, S<&M::model>},
    {"cacheKey", P::Optional, S<&M::cacheKey>},
    {"stemsDir", P::Optional, S<&M::stemsDir>},
    // Absent is empty; null is refused by the map reader.
    {"stems", P::Defaulted, [](M& r, Node n, Ctx c) { r.stems = json::read_map(n, c, str); }},
    {"sampleRate", P::Optional, U32<&M::sampleRate>},
    {"stub", P::Defaulted, B<&M::stub>},
    {"cached", P::Defaulted, B<&M::cached>},
    {"error", P::Optional, S<&M::error>},
    {"detail", P::Optional, S<&M::detail>},
};
constexpr json::Record<M> kManifest{"StemManifest", kFields};

// Writes null for an empty value instead of leaving the key out.
void opt_str(json::Writer& w, std::string_view k, const std::optional<std::string>& v) {
  w.key(k);
  if (v) w.str(*v); else w.null();
}

// The first character that is not Unicode white space is "{".
bool starts_with_brace(std::string_view line) {
  // white_space_at gives the byte length of the white space at i, or 0 when there is none, so
  // multi-byte spaces are skipped whole.
  std::size_t i = 0;
  while (i < line.size()) {
    std::size_t n = base::white_space_at(line, i);
    if (n == 0) break;
    i += n;
  }
  return i < line.size() && line[i] == '{';
}
}  // namespace

StemManifest read_stem_manifest(Node n, Ctx c) { return json::read_record(n, c, kManifest); }

std::string write_stem_manifest(const StemManifest& m) {
  std::string out;
  json::Writer w(out);
  w.open_object();
  w.key("ok").boolean(m.ok);
  opt_str(w, "source", m.source);
  opt_str(w, "model", m.model);
  opt_str(w, "cacheKey", m.cacheKey);
  opt_str(w, "stemsDir", m.stemsDir);
  w.key("stems").open_object();
  for (const auto& [name, path] : m.stems) w.key(name).str(path);
  w.close_object();
  w.key("sampleRate");
  if (m.sampleRate) w.u64(*m.sampleRate); else w.null();
  w.key("stub").boolean(m.stub);
  w.key("cached").boolean(m.cached);
  opt_str(w, "error", m.error);
  opt_str(w, "detail", m.detail);
  w.close_object();
  return std::move(w.out());
}

// The JSON object has to stand on one line, since only a single line is handed to the reader. A
// returned manifest always has ok set; ok false becomes an error built from its error and detail
// members.
json::Result<StemManifest> parse_stem_manifest(std::string_view output) {
  std::string_view taken = output;
  // From the last line back: a result may be followed by log lines that are not JSON.
  std::size_t end = output.size();
  for (;;) {
    // For "{a}\nlog", end is 7 and the newline is at 3, so "log" is tried first; then end becomes
    // 3, no newline remains and "{a}" is taken. The test for 0 keeps end - 1 from wrapping around
    // when the text is empty or starts with a newline.
    std::size_t start = end == 0 ? std::string_view::npos : output.rfind('\n', end - 1);
    std::size_t from = start == std::string_view::npos ? 0 : start + 1;
    std::string_view line = output.substr(from, end - from);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (starts_with_brace(line)) {
      taken = line;
      break;
    }
    // The first line has been tried as well. taken is then still the whole output, and the JSON
    // reader decides what error to report.
    if (start == std::string_view::npos) break;
    end = start;
  }
  auto m = json::read_text(base::trim_white_space(taken), read_stem_manifest);
  if (!m) return json::Error{"bad sidecar output: " + m.error()};
  if (!m->ok)
    return json::Error{"stem separation unavailable (" + m->error.value_or("unknown") + "): " + m->detail.value_or("")};
  return m;
}

std::optional<std::string> find_stem_file(const StemManifest& m, std::string_view name) {
  auto it = m.stems.find(std::string(name));
  if (it == m.stems.end()) return std::nullopt;
  return it->second;
}

}  // namespace audio_ml
