/*
 * Runs the music and upscaling commands: each goes through its own checks and the model gate, then
 * makes one post whose reply becomes a media payload or a path. Every failure returns early with
 * its text, so the media server is asked only when all the checks have passed. Upscaling uses the
 * normalised kind throughout, while the input path is checked and sent as given.
 */
#include "generation/local_generation.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <system_error>

#include "json/parse.h"
#include "model-install/catalogue.h"

namespace generation {
namespace fs = std::filesystem;

namespace {
// True for empty text as well, since the loop then has nothing to test. Bytes that are not UTF-8
// become U+FFFD, which is not white space.
bool blank(std::string_view s) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  // Steps by code point, so a surrogate pair is tested as one character.
  for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1))
    if (!u_isUWhiteSpace(u.char32At(i))) return false;
  return true;
}
}  // namespace

json::Value music_body(std::string_view prompt, float duration_seconds) {
  // NaN compares false with both bounds, so it is kept away from the clamp; infinity clamps to
  // 120.
  float d = std::isnan(duration_seconds) ? duration_seconds
                                         : std::clamp(duration_seconds, kMusicMinSeconds, kMusicMaxSeconds);
  json::Value body = json::Value::object();
  body["prompt"] = std::string(prompt);
  body["duration_seconds"] = json::number(static_cast<double>(d));
  return body;
}

json::Result<local_ai::GeneratedMedia> generate_music_local(local_ai::Services& s, std::string_view prompt,
                                                              float duration_seconds) {
  if (blank(prompt)) return json::Error{"Music generation needs a description of the track you want."};
  if (auto gate = model_install::require_local_model(s.models_dir, "ace_step_3b", s.env, s.support.home); !gate)
    return json::Error{gate.error()};
  auto bytes = local_ai::post_media_server_json(s, "/t2m", music_body(prompt, duration_seconds), kMusicTimeoutSecs);
  if (!bytes) return json::Error{bytes.error()};
  return local_ai::make_media_payload(std::move(bytes).value(), "audio/wav");
}

std::string normalise_upscale_kind(std::string_view kind) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(kind.data(), static_cast<int32_t>(kind.size())));
  int32_t start = 0, end = u.length();
  while (start < end && u_isUWhiteSpace(u.char32At(start))) start = u.moveIndex32(start, 1);
  // Trims from the back; end > start stops the walk when the text was all white space, which
  // leaves an empty kind.
  while (end > start) {
    int32_t prev = u.moveIndex32(end, -1);
    if (!u_isUWhiteSpace(u.char32At(prev))) break;
    end = prev;
  }
  // A read-only view of u, so u must outlive it; lower-casing gives t its own buffer.
  icu::UnicodeString t = u.tempSubStringBetween(start, end);
  // The root locale keeps the result independent of language: Turkish rules would turn "IMAGE"
  // into a word with a dotless i.
  t.toLower(icu::Locale::getRoot());
  std::string out;
  t.toUTF8String(out);
  return out;
}

json::Value upscale_body(std::string_view input_path, std::uint32_t scale, std::string_view kind) {
  json::Value body = json::Value::object();
  body["input_path"] = std::string(input_path);
  body["scale"] = scale < 3 ? 2u : scale;
  body["kind"] = std::string(kind);
  return body;
}

json::Result<std::string> read_upscale_reply(std::string_view bytes) {
  auto v = json::parse_value(bytes);
  if (!v) return json::Error{"Upscale response was not JSON: " + v.error()};
  if (!v->is_object()) return json::Error{"Upscale response missing output_path"};
  auto it = v->find("output_path");
  if (it == v->end() || !it->is_string()) return json::Error{"Upscale response missing output_path"};
  return it->get<std::string>();
}

json::Result<std::string> upscale_local(local_ai::Services& s, std::string_view input_path, std::uint32_t scale,
                                          std::string_view raw_kind) {
  std::string kind = normalise_upscale_kind(raw_kind);
  if (kind != "image" && kind != "video")
    return json::Error{"Unknown upscale kind \"" + kind + "\". Expected \"image\" or \"video\"."};
  std::error_code ec;
  // The error_code form does not throw: a path that cannot be examined counts as not found. A
  // folder passes.
  if (!fs::exists(fs::path(std::string(input_path)), ec))
    return json::Error{"Upscale input not found: " + std::string(input_path)};
  if (auto gate = model_install::require_local_model(s.models_dir, "real_esrgan_x4", s.env, s.support.home); !gate)
    return json::Error{gate.error()};
  // The cap is held against the scale as asked, before 0 or 1 becomes 2.
  std::uint32_t cap = kind == "image" ? kImageUpscaleCap : kVideoUpscaleCap;
  if (scale > cap)
    return json::Error{"Upscaling " + kind + "s is capped at " + std::to_string(cap) + "x on this device (you asked for " +
                         std::to_string(scale) + "x)."};
  auto bytes = local_ai::post_media_server_json(s, "/upscale", upscale_body(input_path, scale, kind), kUpscaleTimeoutSecs);
  if (!bytes) return json::Error{bytes.error()};
  return read_upscale_reply(*bytes);
}

}  // namespace generation
