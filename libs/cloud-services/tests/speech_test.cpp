// Speech at loopback stand-ins of the three cloud speech services, which answer real speech
// made here with espeak-ng (converted to MP3 by ffmpeg), and the engine choice before them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "cloud-services/speech.h"
#include "media-library/base64.h"
#include "peer_endpoints.h"
#include "process/process.h"
#include "test-support/temp_dir.h"

namespace fs = std::filesystem;
using namespace cloud_services;
using cloud_services::testing::LoopbackPeer;
using cloud_services::testing::Reply;

namespace {
// True only when the program could be started and also ended successfully.
bool run(const std::string& program, std::vector<std::string> args) {
  int err = 0;
  process::SpawnOptions o;
  o.program = program;
  o.args = std::move(args);
  auto c = process::run_captured(std::move(o), err);
  return c && c->status.success();
}
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
// One short phrase as WAV and MP3, made once per run.
struct Speech {
  std::string wav, mp3;
};
const Speech& speech() {
  // Built on first use and shared by the tests after that. If either program fails both strings
  // stay empty, which the tests assert against before using them. The files are read into memory
  // before the scratch folder goes out of scope.
  static const Speech s = [] {
    const test_support::TempDir scratch("vornelo-speech");
    const fs::path& dir = scratch.path;
    Speech out;
    // ffmpeg reads the WAV that espeak-ng has just written, so it runs only if that step
    // succeeded.
    if (run("espeak-ng", {"-w", (dir / "a.wav").string(), "hello from the stand in"}) &&
        run("ffmpeg", {"-v", "error", "-y", "-i", (dir / "a.wav").string(), "-b:a", "64k", (dir / "a.mp3").string()})) {
      out.wav = slurp(dir / "a.wav");
      out.mp3 = slurp(dir / "a.mp3");
    }
    return out;
  }();
  return s;
}
SpeechSettings with(std::string provider, std::map<std::string, std::string> keys = {}, bool local = false) {
  return SpeechSettings{std::move(provider), std::move(keys), local};
}
// Gives success a text of its own, so that one table can hold both good and failing outcomes.
std::string err(const json::Result<local_ai::GeneratedMedia>& r) { return r ? "<ok>" : r.error(); }
}  // namespace

TEST(Speech, VoiceResolution) {
  // Known names match in any case but not with a space in front, so " nova" passes through as it
  // is. Other text is lower-cased for Inworld. For ElevenLabs that happens only below 18 bytes, as
  // longer text is taken for a voice id, where case matters. Lower-casing touches ASCII letters
  // only, so the first letter of "ÉCHO" keeps its form.
  struct Case {
    std::string instruction, elevenlabs, inworld;
  } cases[] = {
      {"", "21m00Tcm4TlvDq8ikWAM", "Ashley"},
      {"NOVA", "EXAVITQu4vr4xnSDxMaL", "Ashley"},
      {"Shimmer", "MF3mGyEYCl7XYWbV9V6O", "Olivia"},
      {"TRICKSTER", "ErXwobaYiN019PkySvjV", "Dennis"},
      {" nova", " nova", " nova"},
      {"Calm Deep Voice", "calm deep voice", "calm deep voice"},
      {"ABCDEFGHIJKLMNOPQ", "abcdefghijklmnopq", "abcdefghijklmnopq"},  // 17 bytes: lower-cased
      {"ABCDEFGHIJKLMNOPQR", "ABCDEFGHIJKLMNOPQR", "abcdefghijklmnopqr"},  // 18 bytes: an id as it is
      {"MixedCaseVoiceId0123", "MixedCaseVoiceId0123", "mixedcasevoiceid0123"},
      {"A warm narrator who speaks slowly", "A warm narrator who speaks slowly", "a warm narrator who speaks slowly"},
      {"ÉCHO", "Écho", "Écho"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_elevenlabs_voice(c.instruction), c.elevenlabs) << c.instruction;
    EXPECT_EQ(resolve_inworld_voice(c.instruction), c.inworld) << c.instruction;
  }
  EXPECT_EQ(speech_request_body("hi", "v", 2.5f), R"({"duration_seconds":2.5,"text":"hi","voice_instruction":"v"})");
  // JSON has no way to write NaN, so the duration becomes null. A negative value is passed on
  // unchanged.
  EXPECT_EQ(speech_request_body("hi", "v", std::nanf("")), R"({"duration_seconds":null,"text":"hi","voice_instruction":"v"})");
  EXPECT_EQ(speech_request_body("", "", -1.0f), R"({"duration_seconds":-1.0,"text":"","voice_instruction":""})");
  EXPECT_EQ(lookup_inworld_key({{"inworld", "k"}}), "k");
  // Key names are compared with their case.
  EXPECT_EQ(lookup_inworld_key({{"Inworld", "k"}}), std::nullopt);
}

TEST(Speech, EngineChoiceAndRefusals) {
  LoopbackPeer peer;
  Endpoints e = cloud_services::testing::all_at(peer);
  // Provider names are trimmed, wide spaces such as U+3000 included, but their case counts. A
  // blank name means local. The fal provider reads its key from the entry "fai", so a key under
  // "fal" counts as missing, and an empty key does too. Keys with control characters are refused
  // as header values. The literal "se\x01" "cret" is split because the c would otherwise be read
  // as another hex digit.
  struct Case {
    SpeechSettings settings;
    std::string error;
  } cases[] = {
      {with("Inworld", {{"inworld", "k"}}),
       "Unknown TTS provider \"Inworld\". Choose local, elevenlabs, inworld, or fal in Settings."},
      {with(" \u3000ElevenLabs\t"),
       "Unknown TTS provider \"ElevenLabs\". Choose local, elevenlabs, inworld, or fal in Settings."},
      {with("modelslab"), "Unknown TTS provider \"modelslab\". Choose local, elevenlabs, inworld, or fal in Settings."},
      {with(""), "Local TTS is disabled. Enable it in Settings or choose a cloud TTS provider."},
      {with("  ", {}, true), "Local TTS requires 16GB+ RAM (you have 8000MB)."},
      {with("local", {}, true), "Local TTS requires 16GB+ RAM (you have 8000MB)."},
      {with("elevenlabs", {{"elevenlabs", ""}}), "ElevenLabs API key not configured. Add it in Settings."},
      {with(" inworld "), "Inworld API key not configured. Add it in Settings."},
      {with("fal", {{"fal", "k"}}), "fal.ai API key not configured. Add it in Settings."},
      {with("elevenlabs", {{"elevenlabs", "se\ncret"}}), "ElevenLabs TTS request failed: invalid header value"},
      {with("inworld", {{"inworld", "se\rcret"}}), "Inworld TTS request failed: invalid header value"},
      {with("fal", {{"fai", "se\x01" "cret"}}), "fal.ai request failed: invalid header value"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(err(generate_tts_with_provider(e, c.settings, "hello", "nova", 3)), c.error) << c.settings.default_tts_provider;
  // Each of these errors arose before any service was contacted.
  EXPECT_TRUE(peer.seen().empty());
}

TEST(Speech, ElevenLabs) {
  ASSERT_FALSE(speech().mp3.empty()) << "espeak-ng and ffmpeg make the stand-in's audio";
  LoopbackPeer peer;
  Endpoints e = cloud_services::testing::all_at(peer);
  // The voice is part of the path, and NOVA must resolve to this id for the reply to be found. The
  // text/plain type is there to show that the result says audio/mpeg whatever the reply claims.
  peer.on("/v1/text-to-speech/EXAVITQu4vr4xnSDxMaL", Reply{200, {{"Content-Type", "text/plain"}}, speech().mp3});
  auto r = generate_tts_with_provider(e, with("elevenlabs", {{"elevenlabs", "xi-KEY"}}), "Hello \"there\"", "NOVA", 2);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->content_type, "audio/mpeg");
  // The audio is handed back as base64 text, so it is decoded before the comparison.
  EXPECT_EQ(*media_library::base64_decode(r->data), speech().mp3);
  auto s = *peer.last();
  EXPECT_EQ(s.method, "POST");
  EXPECT_EQ(s.names(), (std::vector<std::string>{"xi-api-key", "Accept", "Content-Type", "Content-Length"}));
  EXPECT_EQ(s.header("xi-api-key"), "xi-KEY");
  EXPECT_EQ(s.header("Accept"), "audio/mpeg");
  // The duration of 2 seconds is not passed on, as this service's body has no field for it.
  EXPECT_EQ(s.body, R"({"model_id":"eleven_multilingual_v2","text":"Hello \"there\""})");

  // A voice text can never leave its one path segment.
  for (auto [voice, target] : {std::pair{"../x?y#z", "/v1/text-to-speech/..%2Fx%3Fy%23z"},
                               {"a/b", "/v1/text-to-speech/a%2Fb"},
                               {"MixedCaseVoiceId0123", "/v1/text-to-speech/MixedCaseVoiceId0123"},
                               {"", "/v1/text-to-speech/21m00Tcm4TlvDq8ikWAM"}}) {
    (void)generate_tts_with_provider(e, with("elevenlabs", {{"elevenlabs", "k"}}), "t", voice, 1);
    // These paths have no scripted reply, so the calls end in a 404 and their results are dropped;
    // only the target that went out counts. Slashes, question marks and hashes must arrive
    // escaped, and an empty voice gives the default id.
    EXPECT_EQ(peer.last()->target, target) << voice;
  }

  // The reply repeats the key in its body. The expected error holds only the status and the
  // address, so the body must not leak into it.
  peer.on("/v1/text-to-speech/x", Reply{401, {}, "{\"detail\":\"bad xi-KEY\"}"});
  std::string unauthorized = err(generate_tts_with_provider(e, with("elevenlabs", {{"elevenlabs", "xi-KEY"}}), "t", "x", 1));
  EXPECT_EQ(unauthorized, "ElevenLabs TTS error: HTTP status client error (401 Unauthorized) for url (" + peer.origin() +
                              "/v1/text-to-speech/x)");
  // Only 100 bytes of the MP3 arrive although its full length is announced, so reading the body
  // fails after a good status.
  peer.on("/v1/text-to-speech/x", Reply{200, {}, speech().mp3, true, 100});
  EXPECT_EQ(err(generate_tts_with_provider(e, with("elevenlabs", {{"elevenlabs", "xi-KEY"}}), "t", "x", 1)).substr(0, 33),
            "Failed to read ElevenLabs audio: ");
}

TEST(Speech, InworldAndFal) {
  ASSERT_FALSE(speech().wav.empty());
  LoopbackPeer peer;
  Endpoints e = cloud_services::testing::all_at(peer);
  const auto inworld = with("inworld", {{"inworld", "QmFzaWM="}});
  // This service wraps its audio as base64 inside JSON instead of sending the bytes themselves.
  peer.on("/tts/v1/voice", Reply{200, {}, "{\"audioContent\":\"" + media_library::base64_encode(speech().mp3) + "\"}"});
  auto r = generate_tts_with_provider(e, inworld, "Hi", "Trickster", 1);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->content_type, "audio/mpeg");
  EXPECT_EQ(*media_library::base64_decode(r->data), speech().mp3);
  auto s = *peer.last();
  EXPECT_EQ(s.names(), (std::vector<std::string>{"Accept", "Authorization", "Content-Type", "Content-Length"}));
  // The key goes behind "Basic " exactly as configured, with no further encoding.
  EXPECT_EQ(s.header("Authorization"), "Basic QmFzaWM=");
  EXPECT_EQ(s.body, R"({"audioConfig":{"audioEncoding":"MP3","sampleRateHertz":48000},"modelId":"inworld-tts-1.5-mini",)"
                    R"("text":"Hi","voiceId":"Dennis"})");
  // Empty audio is accepted as a success, while a number or a reply that is not an object counts
  // as missing audio. Unreadable base64, broken JSON and a bad status each have a message of their
  // own. The answers are compared as prefixes, since some end in a cause or an address.
  struct Case {
    Reply reply;
    std::string answer;
  } cases[] = {
      {Reply{200, {}, R"({"audioContent":""})"}, "<ok>"},
      {Reply{200, {}, R"({"audioContent":12})"}, "Inworld TTS response missing audioContent"},
      {Reply{200, {}, R"([])"}, "Inworld TTS response missing audioContent"},
      {Reply{200, {}, R"({"audioContent":"abc"})"}, "Failed to decode Inworld audio: Invalid "},
      {Reply{200, {}, "not json"}, "Failed to parse Inworld TTS JSON: "},
      {Reply{503, {}, "down"}, "Inworld TTS error: HTTP status server error (503 Service Unavailable) for url ("},
  };
  for (const auto& c : cases) {
    peer.on("/tts/v1/voice", c.reply);
    std::string got = err(generate_tts_with_provider(e, inworld, "Hi", "", 1));
    EXPECT_EQ(got.substr(0, c.answer.size()), c.answer) << c.reply.body;
    // The key must not show up in any of the messages.
    EXPECT_EQ(got.find("QmFzaWM="), std::string::npos);
  }
  // The empty voice became Ashley. The request is recorded even though its reply was a 503.
  EXPECT_NE(peer.last()->body.find(R"("voiceId":"Ashley")"), std::string::npos);

  // The reply claims audio/mpeg but carries a WAV; the result below must say audio/wav, so the
  // header is not what decides.
  peer.on("/tts", Reply{200, {{"Content-Type", "audio/mpeg"}}, speech().wav});
  // A NaN duration must not stop the request; it goes out as null.
  auto f = generate_tts_with_provider(e, with("fal", {{"fai", "fal-KEY"}}), "Hi", "calm", std::nanf(""));
  ASSERT_TRUE(f) << f.error();
  EXPECT_EQ(f->content_type, "audio/wav");
  EXPECT_EQ(*media_library::base64_decode(f->data), speech().wav);
  EXPECT_EQ(peer.last()->header("Authorization"), "Key fal-KEY");
  EXPECT_EQ(peer.last()->body, R"({"duration_seconds":null,"text":"Hi","voice_instruction":"calm"})");
  peer.on("/tts", Reply{500, {}, ""});
  // "Internal" can only come from the code 500, because the peer's reason phrase is "Scripted".
  EXPECT_EQ(err(generate_tts_with_provider(e, with("fal", {{"fai", "k"}}), "Hi", "", 1)).substr(0, 47),
            "fal.ai error: HTTP status server error (500 Int");
  Endpoints closed = e;
  // Only this copy is changed, pointing fal at a port where nothing is expected to listen. The
  // error then comes from connecting, not from a status.
  closed.fal = "http://127.0.0.1:1";
  EXPECT_EQ(err(generate_tts_with_provider(closed, with("fal", {{"fai", "k"}}), "Hi", "", 1)).substr(0, 25),
            "fal.ai request failed: er");
}
