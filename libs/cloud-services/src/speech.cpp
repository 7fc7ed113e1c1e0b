/*
 * Turns text into speech audio through ElevenLabs, Inworld or fal.ai, as the provider setting
 * says. generate_tts_with_provider picks the engine, looks up its key and calls that provider's
 * function, which builds a request with speech_post, runs it through speech_call and words the
 * possible failures in its own way. Inworld's audio arrives as base64 inside JSON and is decoded,
 * while the other two deliver the reply body as it is. The bytes then go to make_media_payload
 * with a content type fixed by engine, not read from the reply.
 */
#include "cloud-services/speech.h"

#include <chrono>

#include "base/text.h"
#include "exchange.h"
#include "media-library/base64.h"

namespace cloud_services {
namespace {
using json::Value;

// One voice word and the voice it selects at each of the two services, so that a word such as
// "echo" works with either engine.
struct Alias {
  // Has to be in lower case, because find_alias compares it with text that was lower-cased first.
  const char* word;
  const char* elevenlabs;
  const char* inworld;
};
constexpr Alias kAliases[] = {
    {"nova", "EXAVITQu4vr4xnSDxMaL", "Ashley"},     {"serenade", "EXAVITQu4vr4xnSDxMaL", "Ashley"},
    {"madison", "21m00Tcm4TlvDq8ikWAM", "Ashley"},  {"narrator", "21m00Tcm4TlvDq8ikWAM", "Ashley"},
    {"shimmer", "MF3mGyEYCl7XYWbV9V6O", "Olivia"},  {"elfie", "MF3mGyEYCl7XYWbV9V6O", "Olivia"},
    {"echo", "ErXwobaYiN019PkySvjV", "Dennis"},     {"trickster", "ErXwobaYiN019PkySvjV", "Dennis"},
};
// The same voice that "madison" and "narrator" select, used when no voice is asked for.
constexpr const char* kDefaultElevenLabsVoice = "21m00Tcm4TlvDq8ikWAM";

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}
const Alias* find_alias(const std::string& lower) {
  for (const Alias& a : kAliases)
    if (lower == a.word) return &a;
  return nullptr;
}
// A missing entry and a stored empty key both come back as "", which callers treat as not
// configured.
std::string key_of(const std::map<std::string, std::string>& keys, const std::string& name) {
  auto it = keys.find(name);
  return it == keys.end() ? "" : it->second;
}

// Content-Type is added after the provider's own headers, so callers pass just their credentials
// and, where needed, Accept. The time limit is shared by the three providers.
http::Request speech_post(std::string url, std::vector<std::pair<std::string, std::string>> headers, std::string body) {
  http::Request r;
  r.method = "POST";
  r.url = std::move(url);
  r.headers = std::move(headers);
  r.headers.emplace_back("Content-Type", "application/json");
  r.body = std::move(body);
  r.timeout = std::chrono::seconds(kCloudTtsTimeoutSecs);
  return r;
}

// The three roads of a speech reply: not sent, an error status, the body.
struct SpeechReply {
  // At most one of the three errors is set, and body is filled only when none is. Callers have to
  // test them before using body.
  std::optional<std::string> request_error;
  std::optional<std::string> status_error;
  std::optional<std::string> read_error;
  std::string body;
};
SpeechReply speech_call(http::Request r) {
  // Copied before r is moved away, since the status error below needs the URL.
  std::string url = r.url;
  detail::Exchange x = detail::exchange(std::move(r));
  SpeechReply out;
  if (!x.replied) {
    // The fallback text covers an exchange that ended without a reply and without an error of its
    // own.
    out.request_error = x.error.value_or("error sending request");
    return out;
  }
  // An error status is reported whatever became of its body.
  if (auto e = http::status_error(x.status, url)) {
    out.status_error = e->text();
    return out;
  }
  if (x.error) {
    out.read_error = *x.error;
    return out;
  }
  out.body = std::move(x.body);
  return out;
}
}  // namespace

// Turns the voice setting into an ElevenLabs id. Empty text gives the default voice, an alias
// gives its id whatever its case ("Nova" finds "nova"), and any other short word goes out in lower
// case.
std::string resolve_elevenlabs_voice(std::string_view instruction) {
  if (instruction.empty()) return kDefaultElevenLabsVoice;
  // The ids in the table have 20 characters of mixed case, while the longest alias has 9. Text
  // this long is therefore taken as an id and keeps its case, which lower-casing would destroy.
  if (instruction.size() >= 18) return std::string(instruction);
  std::string lower = ascii_lower(instruction);
  if (const Alias* a = find_alias(lower)) return a->elevenlabs;
  return lower;
}

// Works like the ElevenLabs resolver but without the rule for long text: whatever is not an alias
// is lower-cased, at any length.
std::string resolve_inworld_voice(std::string_view instruction) {
  if (instruction.empty()) return "Ashley";
  std::string lower = ascii_lower(instruction);
  if (const Alias* a = find_alias(lower)) return a->inworld;
  return lower;
}

// Keeps a missing entry apart from a stored empty one; the caller below folds both into an empty
// key, which inworld_tts refuses.
std::optional<std::string> lookup_inworld_key(const std::map<std::string, std::string>& api_keys) {
  auto it = api_keys.find("inworld");
  if (it == api_keys.end()) return std::nullopt;
  return it->second;
}

// Builds the body that the fal engine sends. The voice instruction goes in as written, with no
// alias lookup, and the duration is sent by no other engine here.
std::string speech_request_body(std::string_view text, std::string_view voice_instruction, float duration_seconds) {
  Value body = Value::object();
  body["text"] = std::string(text);
  body["voice_instruction"] = std::string(voice_instruction);
  body["duration_seconds"] = json::number(static_cast<double>(duration_seconds));
  return json::to_text(body);
}

json::Result<std::string> elevenlabs_tts(const Endpoints& e, std::string_view key, std::string_view text,
                                           std::string_view voice_instruction) {
  // Refused before a request is built, so a missing key costs no network call.
  if (key.empty()) return json::Error{"ElevenLabs API key not configured. Add it in Settings."};
  // One path segment, whatever the text: a real id (letters and digits) goes out unchanged.
  std::string voice = http::percent_encode(resolve_elevenlabs_voice(voice_instruction));
  Value body = Value::object();
  body["text"] = std::string(text);
  body["model_id"] = "eleven_multilingual_v2";
  // The Accept header asks for MPEG audio, which matches the content type that
  // generate_tts_with_provider attaches; change them together.
  auto reply = speech_call(speech_post(e.elevenlabs + "/v1/text-to-speech/" + voice,
                                       {{"xi-api-key", std::string(key)}, {"Accept", "audio/mpeg"}},
                                       json::to_text(body)));
  if (reply.request_error) return json::Error{"ElevenLabs TTS request failed: " + *reply.request_error};
  if (reply.status_error) return json::Error{"ElevenLabs TTS error: " + *reply.status_error};
  if (reply.read_error) return json::Error{"Failed to read ElevenLabs audio: " + *reply.read_error};
  return std::move(reply.body);
}

json::Result<std::string> inworld_tts(const Endpoints& e, std::string_view key, std::string_view text,
                                        std::string_view voice_instruction) {
  if (key.empty()) return json::Error{"Inworld API key not configured. Add it in Settings."};
  Value body = Value::object();
  body["text"] = std::string(text);
  body["voiceId"] = resolve_inworld_voice(voice_instruction);
  body["modelId"] = "inworld-tts-1.5-mini";
  // The caller labels this audio as "audio/mpeg", so another encoding here needs another label
  // there.
  body["audioConfig"] = {{"audioEncoding", "MP3"}, {"sampleRateHertz", 48000u}};
  // The setting holds the ready-made Basic credential.
  auto reply = speech_call(speech_post(e.inworld + "/tts/v1/voice", {{"Authorization", "Basic " + std::string(key)}},
                                       json::to_text(body)));
  if (reply.request_error) return json::Error{"Inworld TTS request failed: " + *reply.request_error};
  if (reply.status_error) return json::Error{"Inworld TTS error: " + *reply.status_error};
  if (reply.read_error) return json::Error{"Failed to parse Inworld TTS JSON: " + *reply.read_error};
  auto v = json::parse_value(reply.body);
  if (!v) return json::Error{"Failed to parse Inworld TTS JSON: " + v.error()};
  if (!v->is_object() || !v->contains("audioContent") || !(*v)["audioContent"].is_string())
    return json::Error{"Inworld TTS response missing audioContent"};
  // get_ref needs a string member, which the check above has made sure of. The decoded result is
  // raw audio held in a std::string, not text.
  auto audio = media_library::base64_decode((*v)["audioContent"].get_ref<const std::string&>());
  if (!audio) return json::Error{"Failed to decode Inworld audio: " + audio.error()};
  return std::move(*audio);
}

// Takes a finished JSON body and, unlike the other two providers, does not check the key, so the
// caller has to refuse an empty one first.
json::Result<std::string> fal_tts(const Endpoints& e, std::string_view key, std::string body) {
  auto reply = speech_call(speech_post(e.fal + "/tts", {{"Authorization", "Key " + std::string(key)}}, std::move(body)));
  if (reply.request_error) return json::Error{"fal.ai request failed: " + *reply.request_error};
  if (reply.status_error) return json::Error{"fal.ai error: " + *reply.status_error};
  if (reply.read_error) return json::Error{"Failed to read response: " + *reply.read_error};
  return std::move(reply.body);
}

json::Result<local_ai::GeneratedMedia> generate_tts_with_provider(const Endpoints& e, const SpeechSettings& s,
                                                                     std::string_view text,
                                                                     std::string_view voice_instruction,
                                                                     float duration_seconds) {
  // Trimming lets a setting of only spaces count as unset and select "local". The names are then
  // compared exactly, so "Fal" ends in the unknown provider error.
  std::string engine(base::trim_white_space(s.default_tts_provider));
  if (engine.empty()) engine = "local";
  std::string body = speech_request_body(text, voice_instruction, duration_seconds);
  // A placeholder: each branch below either replaces it or returns, so the empty error text does
  // not reach a caller.
  json::Result<std::string> audio = json::Error{""};
  std::string content_type;
  if (engine == "local") {
    // Both ways out of this branch are errors; the setting only decides which one is reported.
    if (!s.local_tts_enabled)
      return json::Error{"Local TTS is disabled. Enable it in Settings or choose a cloud TTS provider."};
    // The device figure is fixed below what the engine needs, so it refuses before any request.
    static_assert(kDeviceRamBudgetMb < kLocalTtsMinRamGb * 1000);
    return json::Error{"Local TTS requires " + std::to_string(kLocalTtsMinRamGb) + "GB+ RAM (you have " +
                         std::to_string(kDeviceRamBudgetMb) + "MB)."};
  } else if (engine == "elevenlabs") {
    audio = elevenlabs_tts(e, key_of(s.api_keys, "elevenlabs"), text, voice_instruction);
    content_type = "audio/mpeg";
  } else if (engine == "inworld") {
    audio = inworld_tts(e, lookup_inworld_key(s.api_keys).value_or(""), text, voice_instruction);
    content_type = "audio/mpeg";
  } else if (engine == "fal") {
    // The key map is read under "fai" here, which differs from the engine name "fal".
    std::string key = key_of(s.api_keys, "fai");
    if (key.empty()) return json::Error{"fal.ai API key not configured. Add it in Settings."};
    audio = fal_tts(e, key, std::move(body));
    content_type = "audio/wav";
  } else {
    return json::Error{"Unknown TTS provider \"" + engine +
                         "\". Choose local, elevenlabs, inworld, or fal in Settings."};
  }
  if (!audio) return json::Error{audio.error()};
  return local_ai::make_media_payload(std::move(*audio), content_type);
}

}  // namespace cloud_services
