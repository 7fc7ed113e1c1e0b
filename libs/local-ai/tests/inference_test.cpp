// The inference commands against scripted loopback servers and the real spawner.
#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "fixture.h"
#include "http-client/fake_server.h"
#include "local-ai/chat.h"
#include "local-ai/inference_http.h"
#include "local-ai/inference_requests.h"
#include "local-ai/inference_status.h"
#include "local-ai/text_model.h"
#include "local-ai/transcription.h"

namespace local_ai {
namespace {
namespace fs = std::filesystem;
namespace ts = test_support;
using http::testing::FakeServer;
using http::testing::Reply;
using namespace std::chrono_literals;

// Reads text with a record reader the way the command table does (no position suffix).
template <class F>
std::string read_fault(std::string_view text, F reader) {
  // The "parse: " prefix keeps broken JSON apart from a refusal by the record reader, so a
  // mistyped case cannot pass as an expected refusal.
  auto doc = json::Doc::parse(text);
  if (!doc) return "parse: " + doc.error();
  auto r = json::read(doc->root(), json::Ctx{}, reader);
  return r ? std::string("ok") : r.error();
}

// Bodies are compared as text, so key order and the treatment of absent values are part of the
// check. The script body leaves absent fields out, while the analyze and chat bodies write null
// for them.
TEST(InferenceBodies, EachEndpointGetsItsExactBody) {
  GenerateScriptPayload min{"cats", "calm", "60 seconds", std::nullopt, std::nullopt};
  GenerateScriptPayload full{"cats", "calm", "60 seconds", "shorter", "old text"};
  EmbedPayload query{{}, "query"}, passage{{"a", "b"}, "passage"};
  AnalyzePayload no_max{{"QUJD"}, "describe", std::nullopt}, with_max{{"QUJD", "REVG"}, "d", 96u};
  ChatPayload empty_chat{"", {}, std::nullopt};
  // The context keys are inserted as z and then a, but the expected body has a first: the object
  // is written in key order, not in insertion order.
  ChatPayload ctx_chat{"hi", {{"user", "a"}, {"assistant", "b"}}, json::Value::object()};
  (*ctx_chat.context)["z"] = 1;
  (*ctx_chat.context)["a"] = "x";
  struct Case {
    std::string got, want;
  } cases[] = {
      {generate_script_body(min), R"({"duration":"60 seconds","tone":"calm","topic":"cats"})"},
      {generate_script_body(full),
       R"({"duration":"60 seconds","previousScript":"old text","revision":"shorter","tone":"calm","topic":"cats"})"},
      {embed_body(query), R"({"texts":[],"prefix":"query"})"},
      {embed_body(passage), R"({"texts":["a","b"],"prefix":"passage"})"},
      {analyze_body(no_max), R"({"images":["QUJD"],"prompt":"describe","max_tokens":null})"},
      {analyze_body(with_max), R"({"images":["QUJD","REVG"],"prompt":"d","max_tokens":96})"},
      {chat_body(empty_chat), R"({"message":"","history":[],"context":null})"},
      {chat_body(ctx_chat),
       R"({"message":"hi","history":[{"role":"user","content":"a"},{"role":"assistant","content":"b"}],"context":{"a":"x","z":1}})"},
      {transcribe_body("a.wav", std::nullopt, std::nullopt),
       R"({"audio_path":"a.wav","language":"auto","word_timestamps":false})"},
      {transcribe_body("a.wav", "", true), R"({"audio_path":"a.wav","language":"","word_timestamps":true})"},
  };
  for (auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// Records are read from objects and from arrays, and the two differ on optional fields. A chat
// object may leave context out, but the array form must hold its place: ["hi",[]] is refused for
// having 2 of 3 elements and passes once null is added. A segment's words are defaulted instead,
// so its array may stop after three values. The max_tokens case 4294967296 is 2^32, one more than
// a u32 can hold.
TEST(InferenceRecords, ReadersAcceptAndRefuseWithTheirTexts) {
  // The duplicate cases cut the error to the length of the expected text, 26 and 23 characters,
  // because read_text adds a position after it. Changing a field name there means changing the
  // number too.
  struct Case {
    std::string got, want;
  } cases[] = {
      {read_fault(R"({"message":"hi"})", read_chat_payload), "missing field `history`"},
      {read_fault(R"({"message":"hi","history":[{"role":"user"}]})", read_chat_payload), "missing field `content`"},
      // Arguments arrive as one value per key (the last wins); a reply body read as text refuses a repeat.
      {read_fault(R"({"message":"a","message":"b","history":[]})", read_chat_payload), "ok"},
      {json::read_text(R"({"response":"a","response":"b"})", read_chat_response).error().substr(0, 26),
       "duplicate field `response`"},
      {read_fault(R"(["hi",[]])", read_chat_payload), "invalid length 2, expected struct ChatPayload with 3 elements"},
      {read_fault(R"(["hi",[["user","x"]],null])", read_chat_payload), "ok"},
      {read_fault(R"([])", read_chat_response), "invalid length 0, expected struct ChatResponse with 1 element"},
      {read_fault(R"({"message":"hi","history":[["user"]]})", read_chat_payload),
       "invalid length 1, expected struct Message with 2 elements"},
      {read_fault(R"({"topic":"t","tone":"t","duration":60})", read_generate_script_payload),
       "invalid type: integer `60`, expected a string"},
      {read_fault(R"({"topic":"t","tone":"t","duration":"1","revision":null,"previous_script":null})",
                  read_generate_script_payload),
       "ok"},
      {read_fault(R"({"texts":[],"prefix":null})", read_embed_payload), "invalid type: null, expected a string"},
      {read_fault(R"({"images":[],"prompt":"p","max_tokens":-1})", read_analyze_payload),
       "invalid value: integer `-1`, expected u32"},
      {read_fault(R"({"images":[],"prompt":"p","max_tokens":4294967296})", read_analyze_payload),
       "invalid value: integer `4294967296`, expected u32"},
      {read_fault(R"({"images":[],"prompt":"p","max_tokens":null})", read_analyze_payload), "ok"},
      {read_fault(R"(["a",1])", read_transcribe_segment),
       "invalid length 2, expected struct TranscribeSegmentJson with 4 elements"},
      {read_fault(R"(["a",1,2])", read_transcribe_segment), "ok"},
      {read_fault(R"(["a",1,2,[],9])", read_transcribe_segment) == "ok" ? "ok" : "refused", "refused"},
      {read_fault(R"(["a"])", read_transcribe_word), "invalid length 1, expected struct TranscribeWordJson with 3 elements"},
      {json::read_text(R"({"text":"a","start":1,"end":2,"start":3})", read_transcribe_word).error().substr(0, 23),
       "duplicate field `start`"},
      {read_fault(R"({"text":"a","end":2})", read_transcribe_segment), "missing field `start`"},
  };
  for (auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// The numbers go through 32-bit floats. 1e39 lies beyond the largest one, about 3.4028235e38, so
// it becomes infinite, which JSON cannot express, and is written as null; the limit itself
// survives. A whole number gains ".0".
TEST(InferenceRecords, ResultsAreWrittenWithDefaultsAndNumberTexts) {
  auto embed_out = read_reply(R"({"embeddings":[[0.1,1e39,-1e39,2,3.4028235e38]],"dim":768,"extra":1})",
                              read_embed_result);
  ASSERT_TRUE(embed_out);
  EXPECT_EQ(write_embed_result(*embed_out), R"({"embeddings":[[0.1,null,null,2.0,3.4028235e+38]],"dim":768})");

  // The first segment is an object without words and the second a positional array holding a word
  // object, so both forms and the empty default are met in one reply. The unknown keys x, q and
  // more must vanish from the output.
  auto t = read_reply(R"({"text":"hi","segments":[{"text":"hi","start":2,"end":1.25,"x":{"y":[1]}},)"
                      R"(["b",3,4,[{"text":"w","start":3,"end":3.5,"q":1}]]],"language":"en","more":true})",
                      read_transcribe_response);
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(write_transcription(*t),
            R"({"text":"hi","segments":[{"text":"hi","start":2.0,"end":1.25,"words":[]},)"
            R"({"text":"b","start":3.0,"end":4.0,"words":[{"text":"w","start":3.0,"end":3.5}]}],)"
            R"("language":"en","source":"local"})");
  // A source sent by the server is kept; "local" is filled in only when there is none.
  auto kept = read_reply(R"({"text":"","segments":[],"language":"en","source":"cloud"})", read_transcribe_response);
  EXPECT_EQ(write_transcription(*kept), R"({"text":"","segments":[],"language":"en","source":"cloud"})");

  // Replies that do not read are the client's decode error, whatever part failed.
  for (const char* bad : {R"({"text":"","segments":[]})", R"({"text":"","segments":[{"text":"a","end":1}],"language":"en"})",
                          R"({"text":"","segments":[],"language":"en"} x)"})
    EXPECT_EQ(read_reply(bad, read_transcribe_response).error(), "error decoding response body");
  // The index is 2^32, out of range for its field, and the client sees the same general decode
  // error as for a missing field.
  EXPECT_EQ(read_reply(R"({"descriptions":[{"index":4294967296,"text":"a"}]})", read_analyze_response).error(),
            "error decoding response body");
  // Unlike a transcription, a script result without a source is written with null and gets no
  // default.
  auto script = read_reply(R"({"script":"s","source":null})", read_generate_script_result);
  EXPECT_EQ(write_generate_script_result(*script), R"({"script":"s","source":null})");
}

// For the commands that take a port and timings directly and so need no fixture or services view.
struct Served {
  FakeServer server;
  Timings t;
  std::uint16_t port() { return static_cast<std::uint16_t>(server.port()); }
};

// The commands differ in how they treat a status. Script and embed turn a non-2xx reply into an
// error that quotes the body, while analyze reads the body whatever the status: a 500 with valid
// descriptions succeeds, and one without them is a decode error. The 503 case sends byte E9 as
// ISO-8859-1 and expects its UTF-8 form, C3 A9, so the reply's charset has to be honoured.
TEST(InferenceRelays, ErrorTextsPerCommand) {
  Served f;
  GenerateScriptPayload gp{"t", "t", "1", std::nullopt, std::nullopt};
  EmbedPayload ep{{"a"}, "query"};
  AnalyzePayload ap{{"QUJD"}, "p", std::nullopt};
  struct Case {
    const char* path;
    Reply reply;
    std::string want;
  } cases[] = {
      {"/generate-script", {404, {}, "not here", "text/plain"}, "Script generation failed (HTTP 404 Not Found): not here"},
      {"/generate-script", {500, {}, "", "text/plain"}, "Script generation failed (HTTP 500 Internal Server Error): "},
      {"/generate-script", {599, {}, "odd", "text/plain"}, "Script generation failed (HTTP 599 <unknown status code>): odd"},
      {"/generate-script", {200, {}, R"({"source":"x"})"}, "error decoding response body"},
      {"/generate-script", {200, {}, R"({"script":"Hello","extra":1})"}, R"(ok {"script":"Hello","source":null})"},
      {"/embed", {404, {}, "not here", "text/plain"}, "Embedding failed (HTTP 404 Not Found): not here"},
      {"/embed", {503, {}, "caf\xe9", "text/plain; charset=iso-8859-1"},
       "Embedding failed (HTTP 503 Service Unavailable): caf\xc3\xa9"},
      {"/analyze", {500, {}, R"({"descriptions":[]})"}, R"(ok {"descriptions":[]})"},
      {"/analyze", {500, {}, R"({"detail":"boom"})"}, "error decoding response body"},
      {"/analyze", {200, {}, R"({"descriptions":[{"index":1,"text":"b","x":0},{"index":0,"text":"a"}]})"},
       R"(ok {"descriptions":[{"index":1,"text":"b"},{"index":0,"text":"a"}]})"},
  };
  for (auto& c : cases) {
    // Several cases share a path, so the reply is set anew just before its request.
    f.server.on(c.path, c.reply);
    std::string p = c.path;
    // Any path other than /embed and /analyze falls through to generate_script, so a case for a
    // new command needs a branch here as well.
    auto r = p == "/embed" ? embed(f.port(), ep, f.t) : p == "/analyze" ? analyze(f.port(), ap, f.t)
                                                                         : generate_script(f.port(), gp, f.t);
    // The "ok " prefix keeps a successful result from matching an expected error text, and the
    // reverse.
    EXPECT_EQ(r ? "ok " + *r : r.error(), c.want) << c.path;
  }
  // Looks at the requests of all cases above, so the headers are checked for the three commands,
  // failed replies included.
  for (auto& s : f.server.seen()) {
    EXPECT_EQ(s.method, "POST");
    EXPECT_EQ(s.headers.find("Content-Type")->second, "application/json");
    EXPECT_EQ(s.headers.find("Accept")->second, "*/*");
  }
  // Nothing listening: the reach text names the command's URL.
  int closed = http::testing::closed_port();
  auto url = [&](const char* path) { return "http://127.0.0.1:" + std::to_string(closed) + path; };
  EXPECT_EQ(embed(static_cast<std::uint16_t>(closed), ep, f.t).error(),
            "Failed to reach inference server: error sending request for url (" + url("/embed") + ")");
  EXPECT_EQ(generate_script(static_cast<std::uint16_t>(closed), gp, f.t).error(),
            "Failed to reach inference server: error sending request for url (" + url("/generate-script") + ")");
}

// Both replies are delayed by 700 ms. The script limit of 300 ms is exceeded and the embed limit
// of 3 s is not, which also shows that each command uses its own limit.
TEST(InferenceRelays, TimeOutCoversTheWholeExchange) {
  Served f;
  f.t.script_timeout = 300ms;
  f.t.embed_timeout = 3s;
  f.server.on("/generate-script", {200, {}, R"({"script":"s"})", "application/json", 700ms});
  f.server.on("/embed", {200, {}, R"({"embeddings":[],"dim":0})", "application/json", 700ms});
  auto slow = generate_script(f.port(), {"t", "t", "1", {}, {}}, f.t);
  ASSERT_FALSE(slow);
  // Only the start of the text is compared, since what follows depends on the URL and the client's
  // own wording.
  EXPECT_EQ(slow.error().rfind("Failed to reach inference server: ", 0), 0u) << slow.error();
  EXPECT_TRUE(embed(f.port(), {{}, "query"}, f.t));
}

// A fixture whose inference port is a scripted server.
struct OnFake : ts::Fixture {
  // As a member of the derived struct the server is destroyed before the base destructor runs, so
  // it no longer answers while Fixture stops its children.
  FakeServer server;
  OnFake() : ts::Fixture(false) {
    // The base has already picked a free port by now; this replaces it, and services() has to be
    // called afterwards to hand on the right one.
    inference_port = static_cast<std::uint16_t>(server.port());
    fast();
  }
};

// Holds the fields a health reply needs in order to read. model_dir and text_model_ever_loaded are
// left out on purpose, so the tests see their defaults, null and false.
std::string health(bool loaded) {
  return std::string(R"({"status":"ok","text_model_loaded":)") + (loaded ? "true" : "false") +
         R"(,"vision_model_loaded":false})";
}

// The ready flag lives in the fixture and is raised as a side effect of a health check that
// reports a loaded text model. The steps share that flag, so their order matters: each one relies
// on the state left by the step before.
TEST(InferenceStatus, ReadyFlagOnlyFollowsALoadedModel) {
  OnFake f;
  auto s = f.services();
  f.server.on("/health", {200, {}, health(false)});
  auto h = check_server_health(s);
  ASSERT_TRUE(h);
  EXPECT_EQ(write_health_status(*h),
            R"({"status":"ok","text_model_loaded":false,"vision_model_loaded":false,"model_dir":null,"text_model_ever_loaded":false})");
  EXPECT_FALSE(f.ready) << "a loading server is not ready";
  auto st = get_server_status(s);
  EXPECT_TRUE(st.running);
  EXPECT_FALSE(st.ready);
  EXPECT_FALSE(st.text_model_loaded);

  // A non-2xx body is still read by the health check; get_server_status counts it as not running.
  f.server.on("/health", {503, {}, health(true)});
  EXPECT_TRUE(check_server_health(s));
  EXPECT_TRUE(f.ready);
  // Lowered by hand, because the check just above raised it and a leftover true would hide what
  // get_server_status does itself.
  f.ready = false;
  st = get_server_status(s);
  EXPECT_FALSE(st.running);
  EXPECT_FALSE(st.ready);

  // The body lacks vision_model_loaded, so it does not read. The health check fails, while
  // get_server_status still counts the 200 as running and takes the model as not loaded.
  f.server.on("/health", {200, {}, R"({"status":"ok","text_model_loaded":true})"});
  EXPECT_EQ(check_server_health(s).error(), "error decoding response body");
  EXPECT_FALSE(f.ready);
  st = get_server_status(s);
  EXPECT_TRUE(st.running);
  EXPECT_FALSE(st.text_model_loaded);

  // This raises the flag again, which the next step needs in order to show that a later unloaded
  // report does not lower it.
  f.server.on("/health", {200, {}, health(true)});
  st = get_server_status(s);
  EXPECT_TRUE(st.ready && st.text_model_loaded && f.ready);
  f.server.on("/health", {200, {}, health(false)});
  EXPECT_TRUE(get_server_status(s).ready) << "the flag never goes back";
}

TEST(InferenceStatus, StatusRecordAndOfflineHealth) {
  ts::Fixture f(false);
  // Replaces the fixture's port with a closed one before services() is taken, so the health check
  // meets a refused connection. That gives a record with status "offline" and not an error.
  f.inference_port = static_cast<std::uint16_t>(http::testing::closed_port());
  auto s = f.services();
  EXPECT_EQ(write_health_status(*check_server_health(s)),
            R"({"status":"offline","text_model_loaded":false,"vision_model_loaded":false,"model_dir":null,"text_model_ever_loaded":false})");
  f.model_files();
  // The status command's adapter test is the legacy adapter folder.
  fs::create_directories(f.models / "didedovo_workflow_lfm2" / "adapters");
  // Weights under another folder name must not count, since legacy_adapter_present looks only
  // below pelmora_workflow_lfm2; adapters_installed turns true once that file exists too.
  ts::write_text(f.models / "didedovo_workflow_lfm2" / "adapters" / "adapters.safetensors", "");
  auto st = get_server_status(s);
  EXPECT_TRUE(st.models_installed && st.text_model_cached);
  EXPECT_FALSE(st.adapters_installed);
  fs::create_directories(f.models / "pelmora_workflow_lfm2" / "adapters");
  ts::write_text(f.models / "pelmora_workflow_lfm2" / "adapters" / "adapters.safetensors", "");
  st = get_server_status(s);
  EXPECT_TRUE(st.adapters_installed);
  // The ports and the models folder differ from run to run, so they are spliced into the expected
  // text.
  EXPECT_EQ(write_server_status(st),
            R"({"running":false,"ready":false,"port":)" + std::to_string(f.inference_port) + R"(,"media_port":)" +
                std::to_string(f.media_port) +
                R"(,"models_installed":true,"adapters_installed":true,"text_model_cached":true,"model_dir":")" +
                f.models.string() + R"(","text_model_loaded":false})");
}

// The files are placed outside the models folder, so the first check has to fail and the second
// can pass only through GEMMA4_GGUF_DIR.
TEST(InferenceStatus, TextModelChecksFollowTheDirectoryOverride) {
  ts::Fixture f(false);
  fs::path other = f.root / "gguf";
  fs::create_directories(other);
  for (const char* n : kTextModelFiles) ts::write_text(other / n, "");
  EXPECT_FALSE(text_model_complete(f.env, f.support.home, f.models));
  // The spaces around the path check that gemma_gguf_dir trims the value before using it.
  f.env["GEMMA4_GGUF_DIR"] = " " + other.string() + " ";
  EXPECT_TRUE(text_model_complete(f.env, f.support.home, f.models));
  // Index 2 is the adapter file, so only v11_lora may turn false in the logged line.
  fs::remove(other / kTextModelFiles[2]);
  log_text_model_state(f.env, f.support.home, f.models, f.support.log);
  EXPECT_EQ(f.capture.lines().at(0).text, "[zephrak] Gemma 4 E2B v11 not ready under " + other.string() +
                                               " (dir_exists=true): base=true mmproj=true v11_lora=false");
}

// Covers chat against a server that already answers, first the plain exchange and then its
// failures.
TEST(InferenceChat, HealthyServerOneProbeOneRequestAndTheErrorTexts) {
  OnFake f;
  auto s = f.services();
  // The model is reported as not loaded, yet chat goes ahead: an answering health endpoint is
  // enough to send the request.
  f.server.on("/health", {200, {}, health(false)});
  f.server.on("/chat", {200, {}, R"({"response":"Hi","extra":1})"});
  ChatPayload p{"hello", {}, std::nullopt};
  EXPECT_EQ(*chat(s, p), R"({"response":"Hi"})");
  auto seen = f.server.seen();
  // Exactly two requests: a second probe or a repeated post would show here.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method + seen[0].path, "GET/health");
  EXPECT_EQ(seen[1].method + seen[1].path, "POST/chat");
  EXPECT_EQ(seen[1].body, R"({"message":"hello","history":[],"context":null})");
  // Nothing is logged and no child is started when a server already answers.
  EXPECT_TRUE(f.capture.lines().empty());
  EXPECT_FALSE(f.inference_child.entry);

  std::string port = std::to_string(f.inference_port);
  struct Case {
    Reply reply;
    std::string want;
  } cases[] = {
      {{500, {}, "boom", "text/plain"}, "Inference server error (HTTP 500 Internal Server Error): boom"},
      {{200, {}, R"({"text":"Hi"})"}, "Failed to parse inference response: error decoding response body"},
      {{200, {}, R"({"response":"Hi"})", "application/json", 0ms, 0ms, true}, "Failed to parse inference response: "},
  };
  for (auto& c : cases) {
    f.server.on("/chat", c.reply);
    auto r = chat(s, p);
    ASSERT_FALSE(r);
    // Only the expected length is compared, because the cut-off reply in the last case ends in a
    // client text that is not fixed here.
    EXPECT_EQ(r.error().substr(0, c.want.size()), c.want);
    // Each failed chat also logs its error as the last line on standard error, with the program's
    // prefix.
    EXPECT_EQ(f.capture.lines().back(), (ts::Line{'e', "[zephrak] " + r.error()}));
  }
  // Headers late: a reach failure; headers in time and the body late: a parse failure.
  f.support.timings.chat_timeout = 400ms;
  f.server.on("/chat", {200, {}, R"({"response":"Hi"})", "application/json", 900ms});
  EXPECT_EQ(chat(s, p).error().rfind("Failed to reach inference server on port " + port + ": error sending request", 0), 0u);
  f.server.on("/chat", {200, {}, R"({"response":"Hi"})", "application/json", 0ms, 900ms});
  EXPECT_EQ(chat(s, p).error().rfind("Failed to parse inference response: ", 0), 0u);
}

// Follows one request through run_transcription with a server already up, then two error replies.
TEST(InferenceTranscription, RequestAndReplyThroughAHealthyServer) {
  OnFake f;
  auto s = f.services();
  f.server.on("/health", {200, {}, health(true)});
  f.server.on("/transcribe", {200, {}, R"({"text":"open","segments":[{"text":"open","start":0,"end":1}],"language":"en"})"});
  auto r = run_transcription(s, "/m/say.wav", std::nullopt, std::nullopt);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, R"({"text":"open","segments":[{"text":"open","start":0.0,"end":1.0,"words":[]}],"language":"en","source":"local"})");
  // Absent arguments reach the server as "auto" and false.
  EXPECT_EQ(f.server.seen().back().body, R"({"audio_path":"/m/say.wav","language":"auto","word_timestamps":false})");
  // The flag was raised by the probe inside run_transcription, since this health reply reports a
  // loaded model.
  EXPECT_TRUE(f.ready);
  f.server.on("/transcribe", {500, {}, "", "text/plain"});
  // An empty error body leaves the text ending after the colon, and the empty language goes out as
  // it is, not as "auto".
  EXPECT_EQ(run_transcription(s, "a", "", true).error(), "Transcription failed (HTTP 500 Internal Server Error): ");
  EXPECT_EQ(f.server.seen().back().body, R"({"audio_path":"a","language":"","word_timestamps":true})");
  f.server.on("/transcribe", {400, {}, "audio file not found: /x.wav", "text/plain"});
  EXPECT_EQ(run_transcription(s, "/x.wav", "en", false).error(),
            "Transcription failed (HTTP 400 Bad Request): audio file not found: /x.wav");
  // Unlike chat, a failed transcription returns its error without logging it.
  EXPECT_TRUE(f.capture.lines().empty());
}

// Age counts only for a running child: without one the answer is Start even at 500 s. The window's
// end is exclusive, so with a limit of 180 s a child is waited for at 179 s and replaced at 180 s.
TEST(InferenceOnDemand, SlotActionTable) {
  struct Case {
    bool running;
    std::chrono::seconds age;
    SlotAction want;
  } cases[] = {
      {false, 0s, SlotAction::Start},
      {false, 500s, SlotAction::Start},
      {true, 0s, SlotAction::WaitForLoading},
      {true, 179s, SlotAction::WaitForLoading},
      {true, 180s, SlotAction::Replace},
  };
  for (auto& c : cases) EXPECT_EQ(slot_action(c.running, c.age, 180s), c.want) << c.running << " " << c.age.count();
}

// The scripts are there but the model files are not. Chat refuses silently, while
// run_transcription and start_inference_server each log one status line, so the count goes from 1
// to 2.
TEST(InferenceOnDemand, NotInstalledStartsNothing) {
  ts::Fixture f;
  f.fast();
  auto s = f.services();
  EXPECT_EQ(chat(s, {"hi", {}, std::nullopt}).error(), "On-device AI models are not installed yet.");
  EXPECT_TRUE(f.capture.lines().empty());
  EXPECT_EQ(run_transcription(s, "a.wav", std::nullopt, std::nullopt).error(), "On-device AI models are not installed yet.");
  EXPECT_EQ(f.capture.count("[zephrak] Gemma 4 E2B v11 not ready under "), 1u);
  EXPECT_EQ(start_inference_server(s).error(),
            "On-device AI models are not installed yet. Use Set up on-device AI to download them (~4 GB).");
  EXPECT_EQ(f.capture.count("[zephrak] Gemma 4 E2B v11 not ready under "), 2u);
  // No call may leave a child behind when the models are missing.
  EXPECT_FALSE(f.inference_child.entry);
}

// Counts the entries named after rec with a dot and a suffix, leaving out names that end in .tmp.
// The parent folder must exist, since directory_iterator throws otherwise; the tests create it
// before any server starts.
std::size_t spawned(const fs::path& rec) {
  std::size_t n = 0;
  for (auto& e : fs::directory_iterator(rec.parent_path()))
    n += e.path().filename().string().rfind(rec.filename().string() + ".", 0) == 0 &&
         e.path().extension() != ".tmp";
  return n;
}

// The started servers' records, once `n` of them have written theirs: a child writes its record
// when its interpreter is up, which a busy machine delays by seconds. The count is then checked
// exact, so a start too many still shows.
std::size_t spawned_once(const fs::path& rec, std::size_t n) {
  // After 60 s the count is returned as it stands, so a missing start fails the caller's
  // comparison with a number and does not hang the test.
  auto until = std::chrono::steady_clock::now() + 60s;
  while (spawned(rec) < n && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  return spawned(rec);
}

// Six calls, chat and transcription in turn, arrive while one server is still loading. They must
// share that server: one record file, one log line about the start, and a child that still runs at
// the end.
TEST(InferenceOnDemand, ParallelCallsDuringLoadingStartOneServerAndKillNone) {
  ts::Fixture f;
  f.fast();
  f.model_files();
  f.support.timings.demand_pause = 100ms;
  // 100 attempts with pauses of 100 ms let a call wait about 10 s for the server to load.
  f.support.timings.demand_attempts = 100;
  fs::path rec = f.root / "spawns" / "argv";
  fs::create_directories(rec.parent_path());
  // Loading for a while: /health answers 503 for its first probes, then 200.
  f.behaviour(R"({"record":")" + rec.string() + R"(","healthy_from_probe":8,)" +
              R"("posts":{"/chat":{"status":200,"body":"{\"response\":\"Hi\"}"},)" +
              R"("/transcribe":{"status":200,"body":"{\"text\":\"\",\"segments\":[],\"language\":\"en\"}"}}})");
  auto s = f.services();
  std::vector<std::string> results(6);
  std::vector<std::thread> calls;
  for (int i = 0; i < 6; ++i) {
    calls.emplace_back([&, i] {
      // Each thread takes its own view, but all views lead to the fixture's one inference_child
      // slot, and it is this slot the calls compete for.
      auto mine = f.services();
      auto r = i % 2 ? run_transcription(mine, "a.wav", std::nullopt, std::nullopt) : chat(mine, {"hi", {}, std::nullopt});
      // Each thread writes only its own element of a vector that is already full size, so no lock
      // is needed; the results are read after the joins.
      results[i] = r ? *r : "error: " + r.error();
    });
    // The six calls begin over about 750 ms, within the 1200 ms that a start waits for an early
    // exit under fast(), so the later ones meet a start in progress.
    std::this_thread::sleep_for(150ms);
  }
  for (auto& t : calls) t.join();
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(results[i], i % 2 ? R"({"text":"","segments":[],"language":"en","source":"local"})" : R"({"response":"Hi"})");
  EXPECT_EQ(spawned_once(rec, 1), 1u);
  // Of the six calls, only the one that started the server may report it.
  EXPECT_EQ(f.capture.count("[zephrak] Auto-started inference server on port " + std::to_string(f.inference_port)), 1u);
  ASSERT_TRUE(f.inference_child.entry);
  EXPECT_TRUE(local_ai::test_support::running(f.inference_child.entry->child));
}

// A child that never becomes healthy is kept while young and replaced once old. The pid taken
// after the first call tells the two outcomes apart.
TEST(InferenceOnDemand, SilentOldServerIsReplacedAndAYoungOneWaitedFor) {
  ts::Fixture f;
  f.fast();
  f.model_files();
  f.support.timings.demand_pause = 100ms;
  // Five attempts with pauses of 100 ms make a call give up after about half a second, long before
  // the child counts as old.
  f.support.timings.demand_attempts = 5;
  fs::path rec = f.root / "spawns" / "argv";
  fs::create_directories(rec.parent_path());
  f.behaviour(R"({"record":")" + rec.string() + R"(","health_status":503})");
  auto s = f.services();
  // Never healthy: the call gives up, the child it started stays.
  EXPECT_EQ(chat(s, {"hi", {}, std::nullopt}).error(),
            "Inference server is starting up but not ready yet. Please try again in a moment.");
  ASSERT_TRUE(f.inference_child.entry);
  pid_t first = f.inference_child.entry->child.pid();
  // Still inside the loading window: waited for again, not killed.
  EXPECT_FALSE(chat(s, {"hi", {}, std::nullopt}));
  // The same pid shows that the second call waited on the first child and did not start another.
  EXPECT_EQ(f.inference_child.entry->child.pid(), first);
  EXPECT_EQ(spawned_once(rec, 1), 1u);
  // Past the window and still silent: killed and replaced.
  f.inference_child.entry->started -= 200s;
  // The start time was moved back by 200 s in place of a real wait. The call still fails, because
  // the replacement answers 503 as well; what counts is the new child.
  EXPECT_FALSE(run_transcription(s, "a.wav", std::nullopt, std::nullopt));
  ASSERT_TRUE(f.inference_child.entry);
  EXPECT_NE(f.inference_child.entry->child.pid(), first);
  EXPECT_EQ(spawned_once(rec, 2), 2u);
  // Signal 0 only asks whether the process exists and succeeds for a zombie too, so a failure here
  // shows that the old child was also collected, not merely killed.
  EXPECT_NE(::kill(first, 0), 0) << "the old server is gone";
}

// Two different failures: a child that ends at once is an error and empties the slot, while one
// that runs but does not get healthy leaves start_inference_server successful.
TEST(InferenceOnDemand, SpawnFailureAndTheStartCommandLines) {
  ts::Fixture f;
  f.fast();
  f.model_files();
  f.support.timings.demand_pause = 100ms;
  f.support.timings.demand_attempts = 3;
  f.behaviour(R"({"exit":3})");
  // The exit is looked for once, after a fixed pause, so the pause is stretched to 10 s to be sure
  // Python has ended by then.
  f.support.timings.early_exit_check = ts::kExitSeenWithin;
  auto s = f.services();
  EXPECT_EQ(chat(s, {"hi", {}, std::nullopt}).error(),
            "Failed to start inference server: Python server exited immediately: exit status: 3");
  EXPECT_FALSE(f.inference_child.entry);
  // Back to the short pause, since the next child keeps running and would cost the full 10 s.
  f.support.timings.early_exit_check = 1200ms;

  f.behaviour(R"({"health_status":503})");
  EXPECT_TRUE(start_inference_server(s));
  std::string port = std::to_string(f.inference_port);
  std::vector<std::string> own;
  // Lines forwarded from the child and the line that announces the Python command are left out;
  // what remains is compared in wording and in order.
  for (auto& l : f.capture.without_forwarded())
    if (l.text.rfind("[zephrak] Starting Python server", 0) != 0) own.push_back(l.text);
  EXPECT_EQ(own, (std::vector<std::string>{"[zephrak] Inference server started on port " + port,
                                           "[zephrak] Waiting for inference server to become ready...",
                                           "[zephrak] Inference server started but not yet responding (will keep loading)"}));
  // The start succeeded, but no probe saw a loaded model, so the flag has to stay down.
  EXPECT_FALSE(f.ready);
}

// Leaves out fast() on purpose, because the default pause between probes is what is measured. Only
// the early-exit check is shortened.
TEST(InferenceOnDemand, RealTimingHealthyOnTheThirdProbe) {
  ts::Fixture f;
  f.model_files();
  f.support.timings.early_exit_check = 1200ms;
  f.behaviour(R"({"healthy_from_probe":3,"loaded_after_probes":3,)"
              R"("posts":{"/chat":{"status":200,"body":"{\"response\":\"Hi\"}"}}})");
  auto s = f.services();
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(*chat(s, {"hi", {}, std::nullopt}), R"({"response":"Hi"})");
  auto took = std::chrono::steady_clock::now() - t0;
  // Three pauses of 2 s come before the answer; a busy machine only adds to them, so the later
  // bound is a margin for it, short of the two minutes a wait that never sees a healthy probe takes.
  EXPECT_GE(took, 6s);
  EXPECT_LT(took, 40s);
  // The start is reported once, however many probes it took.
  EXPECT_EQ(f.capture.count("[zephrak] Auto-started inference server on port " + std::to_string(f.inference_port)), 1u);
  // The model counts as loaded from the third probe on, so the probe that ends the wait also
  // raises the flag.
  EXPECT_TRUE(f.ready);
}

}  // namespace
}  // namespace local_ai
