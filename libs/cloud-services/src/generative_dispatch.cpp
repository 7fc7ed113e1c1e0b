/*
 * Runs a cloud job, music search or voice clone, picked by a job type string, and turns its
 * outcome into JSON text. dispatch_generative_job takes the sign-in token from the same parameter
 * object that holds the job's arguments and passes both to the job's function. That function
 * checks its input before anything is sent, does the exchange through cloud_call and reshapes the
 * reply into a GenerativeJobResult. Failures come back as json::Error values whose text names the
 * step, and no state is kept between calls.
 */
#include "cloud-services/generative_dispatch.h"

#include <chrono>

#include "base/text.h"
#include "exchange.h"

namespace cloud_services {
namespace {
using json::Kind;
using json::Value;

constexpr const char* kMusicSignIn = "Music search requires Zephrak sign-in. Add auth token or use web executor.";
constexpr const char* kCloneSignIn = "Voice clone requires Zephrak sign-in. Add auth token or use web executor.";
constexpr const char* kCloneNeedsUrl = "clone_voice requires init_audio_url";
constexpr const char* kCloneNeedsConsent =
    "Voice clone requires consent: set consent to true once the speaker has agreed.";

std::string trimmed(std::string_view s) { return std::string(base::trim_white_space(s)); }

// The request with the cloud's two headers; the body is read, then the status, then the JSON.
json::Result<Value> cloud_call(http::Request r, std::string_view token, std::string_view label) {
  // Authorization goes in front of headers the job has already set, such as the clone's
  // Content-Type.
  r.headers.insert(r.headers.begin(), {"Authorization", "Bearer " + std::string(token)});
  r.headers.emplace_back("X-Client", "desktop");
  detail::Exchange x = detail::exchange(std::move(r));
  std::string l(label);
  // The exchange error is tested before the status, so a 500 whose body broke off is reported as
  // "read failed" and not as HTTP 500. x.replied separates that case from a request that got no
  // reply.
  if (x.error) return json::Error{l + (x.replied ? " read failed: " : " request failed: ") + *x.error};
  if (x.status < 200 || x.status > 299) return json::Error{l + " HTTP " + detail::status_text(x.status) + ": " + x.body};
  auto v = json::parse_value(x.body);
  if (!v) return json::Error{l + " JSON parse failed: " + v.error()};
  return std::move(*v);
}

json::Result<GenerativeJobResult> search_music(const Endpoints& e, const Value& params, const std::string& token) {
  // lookup_param gives nothing for a blank string, so a query of spaces also becomes "ambient".
  std::string query = lookup_param(params, {"query", "q"}).value_or("ambient");
  auto mood = lookup_param(params, {"mood"});
  std::uint32_t limit = clamp_music_limit(lookup_param(params, {"limit", "count"}));
  if (token.empty()) return json::Error{kMusicSignIn};
  std::string q = "q=" + http::percent_encode(query) + "&limit=" + std::to_string(limit);
  if (mood && !mood->empty()) q += "&mood=" + http::percent_encode(*mood);
  http::Request r;
  r.url = e.cloud_api + "/api/music/search?" + q;
  r.timeout = std::chrono::seconds(30);
  auto reply = cloud_call(std::move(r), token, "Music search");
  if (!reply) return json::Error{reply.error()};
  Value tracks = map_music_tracks(*reply);
  Value data = Value::object();
  // The size is taken before tracks is moved into data below; after the move it could no longer be
  // relied on. It counts the tracks kept by map_music_tracks, not the items in the reply.
  data["count"] = tracks.size();
  data["query"] = query;
  data["tracks"] = std::move(tracks);
  return GenerativeJobResult{"json", std::move(data)};
}

json::Result<GenerativeJobResult> clone_voice(const Endpoints& e, const Value& params, const std::string& token) {
  auto sample = lookup_param(params, {"init_audio_url", "initAudioUrl", "sample_url", "sampleUrl"});
  // A missing sample is reported ahead of a missing token, so a caller lacking both hears about
  // the sample first.
  if (!sample) return json::Error{kCloneNeedsUrl};
  std::string title = lookup_param(params, {"title"}).value_or("Cloned Voice");
  if (token.empty()) return json::Error{kCloneSignIn};
  if (sample->empty()) return json::Error{kCloneNeedsUrl};
  // Cloning a voice needs the speaker's agreement: only an explicit boolean says so.
  const Value* consent = params.is_object() && params.contains("consent") ? &params["consent"] : nullptr;
  // The raw value is inspected here because lookup_param would return the same text for the string
  // "true" and the boolean true. A string or a number is refused.
  if (!consent || !consent->is_boolean()) return json::Error{kCloneNeedsConsent};
  Value body = Value::object();
  body["init_audio_url"] = *sample;
  body["title"] = title;
  body["consent"] = consent->get<bool>();
  http::Request r;
  r.method = "POST";
  r.url = e.cloud_api + "/api/generation/voice/clone";
  r.headers.emplace_back("Content-Type", "application/json");
  r.body = json::to_text(body);
  r.timeout = std::chrono::seconds(120);
  auto reply = cloud_call(std::move(r), token, "Voice clone");
  if (!reply) return json::Error{reply.error()};
  const Value& v = *reply;
  // Only an explicit boolean false counts as failure here. A reply without "success" goes on and
  // is judged by its data.
  if (v.is_object() && v.contains("success") && v["success"].is_boolean() && !v["success"].get<bool>())
    return json::Error{"Voice clone failed"};
  if (!v.is_object() || !v.contains("data")) return json::Error{"Voice clone response missing data"};
  const Value& d = v["data"];
  if (!d.is_object() || !d.contains("voice_id") || !d["voice_id"].is_string())
    return json::Error{"Voice clone response missing voice_id"};
  Value data = Value::object();
  data["voice_id"] = d["voice_id"];
  data["title"] = d.contains("title") && d["title"].is_string() ? d["title"].get<std::string>() : title;
  return GenerativeJobResult{"json", std::move(data)};
}
}  // namespace

// Tries the keys in the order given and returns the first usable value as text, so that order is
// the priority. A key holding a blank string, null, an array or an object is passed over:
// {"query": " ", "q": "jazz"} gives "jazz". Numbers and booleans become text, which lets callers
// treat 5 and "5" alike.
std::optional<std::string> lookup_param(const Value& params, std::initializer_list<std::string_view> keys) {
  if (!params.is_object()) return std::nullopt;
  for (std::string_view k : keys) {
    auto it = params.find(std::string(k));
    if (it == params.end()) continue;
    const Value& v = *it;
    if (v.is_string()) {
      std::string t = trimmed(v.get<std::string>());
      if (!t.empty()) return t;
    } else if (v.is_number()) {
      return json::to_text(v);
    } else if (v.is_boolean()) {
      return v.get<bool>() ? "true" : "false";
    }
  }
  return std::nullopt;
}

// Reads a track limit and keeps it within 1 to 20. Missing or malformed text gives the default 5:
// "+7" gives 7, "0" gives 1, "50" gives 20, while "-3" and "2.5" give 5.
std::uint32_t clamp_music_limit(const std::optional<std::string>& text) {
  if (!text) return 5;
  std::string_view s = *text;
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return 5;
  std::uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 5;
    n = n * 10 + static_cast<unsigned>(c - '0');
    // Testing after each digit keeps n within 32 bits before the next multiplication, so the
    // 64-bit sum cannot overflow however long the text is. 4294967295 still clamps to 20, but
    // 4294967296 falls back to 5.
    if (n > 0xffffffffu) return 5;
  }
  if (n == 0) return 1;
  return n > 20 ? 20 : static_cast<std::uint32_t>(n);
}

// A reply without a "data" array gives an empty array and no error, so the search then succeeds
// with a count of 0.
Value map_music_tracks(const Value& reply) {
  Value out = Value::array();
  if (!reply.is_object() || !reply.contains("data") || !reply["data"].is_array()) return out;
  std::size_t number = 0;
  for (const Value& item : reply["data"]) {
    // Counted before the skips below, so a made-up id reflects the place in the reply: if the
    // first item has no audio, the second can still become "jamendo-2".
    ++number;
    if (!item.is_object()) continue;
    auto str = [&](const char* k) -> const Value* {
      auto it = item.find(k);
      return it != item.end() && it->is_string() ? &*it : nullptr;
    };
    const Value* audio = str("audio");
    if (!audio || audio->get_ref<const std::string&>().empty()) continue;
    Value t = Value::object();
    // A numeric id is turned into text, so that "id" is a string in each track whatever the
    // service sent.
    auto id = item.find("id");
    if (id != item.end() && id->is_string())
      t["id"] = *id;
    else if (id != item.end() && json::kind_of(*id) == Kind::U64)
      t["id"] = std::to_string(id->get<std::uint64_t>());
    else
      t["id"] = "jamendo-" + std::to_string(number);
    t["name"] = str("name") ? *str("name") : Value("Untitled");
    t["artist_name"] = str("artist_name") ? *str("artist_name") : Value("Unknown");
    t["url"] = *audio;
    t["downloadUrl"] = str("audiodownload") ? *str("audiodownload") : Value(nullptr);
    auto d = item.find("duration");
    if (d != item.end() && json::kind_of(*d) == Kind::U64)
      t["duration"] = static_cast<std::uint32_t>(d->get<std::uint64_t>());
    else
      t["duration"] = nullptr;
    t["source"] = "jamendo";
    t["media_type"] = "audio";
    out.push_back(std::move(t));
  }
  return out;
}

json::Result<GenerativeJobResult> dispatch_generative_job(const Endpoints& e, std::string_view job_type,
                                                            const Value& params) {
  // A missing token becomes an empty string and is left for the job to refuse. An unsupported job
  // type is therefore reported as such even without a token.
  std::string token = lookup_param(params, {"bearerToken", "bearer_token", "token", "authToken"}).value_or("");
  if (job_type == "search_music") return search_music(e, params, token);
  if (job_type == "clone_voice") return clone_voice(e, params, token);
  return json::Error{"generative_dispatch_job unsupported job type: " + std::string(job_type)};
}

// The outer object is put together by hand, which fixes "kind" before "data": a result with the
// data {"count":0} becomes {"kind":"json","data":{"count":0}}.
std::string serialize_generative_job_result(const GenerativeJobResult& r) {
  std::string out = "{\"kind\":";
  json::append_string(out, r.kind);
  out += ",\"data\":";
  out += json::to_text(r.data);
  out += '}';
  return out;
}

}  // namespace cloud_services
