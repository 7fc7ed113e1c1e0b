// Music search and voice cloning at a loopback stand-in of the maker's cloud API.
#include <gtest/gtest.h>

#include "cloud-services/generative_dispatch.h"
#include "peer_endpoints.h"

using namespace cloud_services;
using cloud_services::testing::LoopbackPeer;
using cloud_services::testing::Reply;
using json::Value;

namespace {
// Dereferences the parse result unchecked, so the text given must be valid JSON.
Value J(std::string_view s) { return *json::parse_value(s); }
// Folds success and failure into one string: the serialized result, or the error behind "error: ".
// A test can then compare either outcome with a single expectation.
std::string run(const Endpoints& e, std::string_view type, std::string_view params) {
  auto r = dispatch_generative_job(e, type, J(params));
  return r ? serialize_generative_job_result(*r) : "error: " + r.error();
}
}  // namespace

TEST(GenerativeDispatch, ParameterLookupAndLimit) {
  // Names are tried in the order given. Blank text, null and arrays count as missing and the
  // search moves on, while numbers and booleans are turned into text. So {"a","b"} passes over the
  // blank "a" and gives "x", trimmed from " x ".
  Value p = J(R"({"a":"  ","b":" x ","n":12,"f":7.5,"t":true,"z":null,"arr":[1]})");
  EXPECT_EQ(lookup_param(p, {"a", "b"}), "x");
  EXPECT_EQ(lookup_param(p, {"z", "arr", "n"}), "12");
  EXPECT_EQ(lookup_param(p, {"f"}), "7.5");
  EXPECT_EQ(lookup_param(p, {"t"}), "true");
  EXPECT_EQ(lookup_param(p, {"a", "z", "missing"}), std::nullopt);

  // Whole numbers are held between 1 and 20, so "0" becomes 1 and "50" becomes 20. Text that is
  // not an unsigned 32-bit number gives the default 5. 4294967295 still fits and is lowered to 20,
  // while 4294967296 does not fit and gives 5. A leading plus is accepted, a leading space is not.
  struct Case {
    std::optional<std::string> text;
    std::uint32_t limit;
  } cases[] = {{"0", 1},  {"50", 20}, {"+7", 7},  {"-3", 5},          {"ab", 5}, {"7.5", 5},
               {std::nullopt, 5}, {"12", 12}, {"", 5}, {"+", 5}, {"4294967296", 5}, {"4294967295", 20}, {" 3", 5}};
  for (const auto& c : cases) EXPECT_EQ(clamp_music_limit(c.text), c.limit) << c.text.value_or("<none>");
}

TEST(GenerativeDispatch, TrackMapping) {
  // Six entries go in and four come out: the one with empty audio and the bare string are dropped.
  // An entry without a usable id is named after its place in the incoming list, counted from 1
  // with dropped entries included, hence jamendo-3 and jamendo-6. Only the whole, non-negative
  // duration 215 survives; 215.5 and -1 become null. An empty audiodownload stays "", a missing
  // one becomes null.
  Value reply = J(R"({"data":[{"id":7,"audio":"https://a/1.mp3"},{"id":"x","audio":""},{"audio":"https://a/3.mp3",)"
                  R"("duration":215.5,"audiodownload":""},"bare",{"id":"s","name":"N","artist_name":"A",)"
                  R"("audio":"u","audiodownload":"d","duration":215},{"id":-1,"audio":"u","duration":-1}]})");
  EXPECT_EQ(json::to_text(map_music_tracks(reply)),
            R"([{"artist_name":"Unknown","downloadUrl":null,"duration":null,"id":"7","media_type":"audio",)"
            R"("name":"Untitled","source":"jamendo","url":"https://a/1.mp3"},)"
            R"({"artist_name":"Unknown","downloadUrl":"","duration":null,"id":"jamendo-3","media_type":"audio",)"
            R"("name":"Untitled","source":"jamendo","url":"https://a/3.mp3"},)"
            R"({"artist_name":"A","downloadUrl":"d","duration":215,"id":"s","media_type":"audio","name":"N",)"
            R"("source":"jamendo","url":"u"},)"
            R"({"artist_name":"Unknown","downloadUrl":null,"duration":null,"id":"jamendo-6","media_type":"audio",)"
            R"("name":"Untitled","source":"jamendo","url":"u"}])");
  // A reply without a data array gives an empty list, not an error.
  for (const char* r : {R"({"data":{}})", R"({})", R"([1])", R"("x")"})
    EXPECT_EQ(map_music_tracks(J(r)).size(), 0u) << r;
}

TEST(GenerativeDispatch, MusicSearchRequestAndResult) {
  LoopbackPeer peer;
  peer.on("/api/music/search", Reply{200, {}, R"({"data":[{"id":7,"audio":"https://a/1.mp3"}],"other":1})"});
  Endpoints e = cloud_services::testing::all_at(peer);
  // bearerToken is taken ahead of token and trimmed, which gives "Bearer b" below. The limit "0"
  // goes out as 1.
  EXPECT_EQ(run(e, "search_music", R"({"token":"t","bearerToken":" b ","query":"lo fi","limit":"0"})"),
            R"({"kind":"json","data":{"count":1,"query":"lo fi","tracks":[{"artist_name":"Unknown",)"
            R"("downloadUrl":null,"duration":null,"id":"7","media_type":"audio","name":"Untitled",)"
            R"("source":"jamendo","url":"https://a/1.mp3"}]}})");
  auto s = *peer.last();
  EXPECT_EQ(s.method, "GET");
  EXPECT_EQ(s.target, "/api/music/search?q=lo%20fi&limit=1");
  EXPECT_EQ(s.names(), (std::vector<std::string>{"Accept", "Authorization", "X-Client"}));
  EXPECT_EQ(s.header("Authorization"), "Bearer b");
  EXPECT_EQ(s.header("X-Client"), "desktop");

  // With no query the search is for "ambient". A blank query falls through to q, a blank mood is
  // left out, and count serves as the limit. 7.5 is not a whole number, so the limit is 5. The
  // letter é is escaped as its two UTF-8 bytes.
  struct Case {
    std::string params, query;
  } cases[] = {
      {R"({"authToken":"t"})", "q=ambient&limit=5"},
      {R"({"authToken":"t","query":"  ","q":"jazz","mood":"   ","count":12})", "q=jazz&limit=12"},
      {R"({"authToken":"t","q":"é","mood":"lo fi","limit":7.5})", "q=%C3%A9&limit=5&mood=lo%20fi"},
  };
  for (const auto& c : cases) {
    run(e, "search_music", c.params);
    EXPECT_EQ(peer.last()->query, c.query) << c.params;
  }
  // The result repeats the search text that was used, also when it came from q.
  EXPECT_NE(run(e, "search_music", R"({"token":"t","q":"zzz"})").find(R"("query":"zzz")"), std::string::npos);

  peer.on("/api/music/search", Reply{503, {}, "busy"});
  // The peer writes "Scripted" as its reason phrase, so "Service Unavailable" is derived from the
  // status code and not read from the reply.
  EXPECT_EQ(run(e, "search_music", R"({"token":"t"})"), "error: Music search HTTP 503 Service Unavailable: busy");
  peer.on("/api/music/search", Reply{200, {}, "<html>"});
  // Only the first 39 characters are compared; what follows is the parser's own wording.
  EXPECT_EQ(run(e, "search_music", R"({"token":"t"})").substr(0, 39), "error: Music search JSON parse failed: ");
}

TEST(GenerativeDispatch, RefusalsBeforeAnyRequest) {
  LoopbackPeer peer;
  Endpoints e = cloud_services::testing::all_at(peer);
  // The cases also fix the order of the checks for voice cloning: audio address, then token, then
  // consent, then whether the token fits in a header. A call lacking both token and consent
  // therefore reports the sign-in. Job types match exactly, with case and spaces, and consent must
  // be a JSON boolean, so "true" and 1 are refused.
  struct Case {
    std::string type, params, error;
  } cases[] = {
      {"Search_music", R"({"token":"t"})", "generative_dispatch_job unsupported job type: Search_music"},
      {" search_music", R"({})", "generative_dispatch_job unsupported job type:  search_music"},
      {"search_music", R"({"token":"   ","authToken":null})",
       "Music search requires Zephrak sign-in. Add auth token or use web executor."},
      {"clone_voice", R"({})", "clone_voice requires init_audio_url"},
      {"clone_voice", R"({"sampleUrl":"https://s/a.wav"})",
       "Voice clone requires Zephrak sign-in. Add auth token or use web executor."},
      {"clone_voice", R"({"token":"t","sample_url":"https://s/a.wav"})",
       "Voice clone requires consent: set consent to true once the speaker has agreed."},
      {"clone_voice", R"({"token":"t","sample_url":"https://s/a.wav","consent":"true"})",
       "Voice clone requires consent: set consent to true once the speaker has agreed."},
      {"clone_voice", R"({"token":"t","sample_url":"https://s/a.wav","consent":1})",
       "Voice clone requires consent: set consent to true once the speaker has agreed."},
      // A token that no header may carry is never sent.
      {"search_music", R"({"token":"se\r\ncret"})", "Music search request failed: invalid header value"},
      {"clone_voice", R"({"token":"se\u0000cret","init_audio_url":"u","consent":true})",
       "Voice clone request failed: invalid header value"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(e, c.type, c.params), "error: " + c.error) << c.params;
  // Proves that each refusal above came before any request was sent.
  EXPECT_TRUE(peer.seen().empty());
}

TEST(GenerativeDispatch, VoiceCloneRequestAndReplies) {
  LoopbackPeer peer;
  Endpoints e = cloud_services::testing::all_at(peer);
  peer.on("/api/generation/voice/clone", Reply{200, {}, R"({"data":{"voice_id":"v1"}})"});
  // The audio address is trimmed, and a missing title becomes "Cloned Voice" in both the request
  // and the result.
  EXPECT_EQ(run(e, "clone_voice", R"({"authToken":"t","initAudioUrl":" https://s/a.wav ","consent":true})"),
            R"({"kind":"json","data":{"title":"Cloned Voice","voice_id":"v1"}})");
  auto s = *peer.last();
  EXPECT_EQ(s.method, "POST");
  EXPECT_EQ(s.target, "/api/generation/voice/clone");
  EXPECT_EQ(s.body, R"({"consent":true,"init_audio_url":"https://s/a.wav","title":"Cloned Voice"})");
  // Content-Length comes last here because names() keeps the order of arrival.
  EXPECT_EQ(s.names(), (std::vector<std::string>{"Accept", "Authorization", "Content-Type", "X-Client", "Content-Length"}));
  EXPECT_EQ(s.header("Content-Type"), "application/json");
  EXPECT_FALSE(s.has("User-Agent"));

  // false is sent as given: the service refuses it.
  run(e, "clone_voice", R"({"authToken":"t","init_audio_url":"u","title":"Me","consent":false})");
  // Missing consent is refused locally, but an explicit false passes that check and travels
  // unchanged.
  EXPECT_EQ(peer.last()->body, R"({"consent":false,"init_audio_url":"u","title":"Me"})");

  // Only a boolean false in success means failure; the text "no" is ignored. A title that is not
  // text falls back to the default, while a voice_id that is not text is an error. An array under
  // data counts as present, so the complaint is about voice_id rather than data.
  struct Case {
    std::string reply, answer;
  } cases[] = {
      {R"({"success":false,"data":{"voice_id":"v"}})", "error: Voice clone failed"},
      {R"({"success":"no","data":{"voice_id":"v","title":"T"}})", R"({"kind":"json","data":{"title":"T","voice_id":"v"}})"},
      {R"({"data":{"voice_id":"v","title":3}})", R"({"kind":"json","data":{"title":"Cloned Voice","voice_id":"v"}})"},
      {R"({"success":true})", "error: Voice clone response missing data"},
      {R"({"data":[1]})", "error: Voice clone response missing voice_id"},
      {R"({"data":{"voice_id":9}})", "error: Voice clone response missing voice_id"},
  };
  for (const auto& c : cases) {
    // Scripting the same path again replaces the earlier reply, so one peer serves all the cases.
    peer.on("/api/generation/voice/clone", Reply{200, {}, c.reply});
    EXPECT_EQ(run(e, "clone_voice", R"({"token":"t","init_audio_url":"u","consent":true})"), c.answer) << c.reply;
  }
  peer.on("/api/generation/voice/clone", Reply{401, {}, "no"});
  EXPECT_EQ(run(e, "clone_voice", R"({"token":"t","init_audio_url":"u","consent":true})"),
            "error: Voice clone HTTP 401 Unauthorized: no");
  // The body has 11 bytes and the connection ends after 3, so the failure happens while reading,
  // after a good status line. The error must not repeat the token.
  peer.on("/api/generation/voice/clone", Reply{200, {}, R"({"data":{}})", true, 3});
  std::string cut = run(e, "clone_voice", R"({"token":"secret-token","init_audio_url":"u","consent":true})");
  EXPECT_EQ(cut.substr(0, 32), "error: Voice clone read failed: ") << cut;
  EXPECT_EQ(cut.find("secret-token"), std::string::npos);

  Endpoints closed = e;
  // Nothing is expected to listen on port 1, so the connection itself fails. The 36 characters
  // compared include the first letter of the cause.
  closed.cloud_api = "http://127.0.0.1:1";
  EXPECT_EQ(run(closed, "clone_voice", R"({"token":"t","init_audio_url":"u","consent":true})").substr(0, 36),
            "error: Voice clone request failed: e");
}
