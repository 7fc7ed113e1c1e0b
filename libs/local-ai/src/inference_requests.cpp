/*
 * Defines the JSON forms of three inference calls, for script generation, embedding and image
 * analysis, and carries the calls out. Field tables drive the reading, while the writers are coded
 * by hand, so a new field has to be added in both places. For each call a body is built, relay()
 * posts it, and the reply is parsed into a struct and written out again as JSON.
 */
#include "local-ai/inference_requests.h"

#include <cfloat>
#include <cmath>

#include "local-ai/inference_http.h"

namespace local_ai {
using json::Ctx;
using json::Field;
using json::Node;
using P = json::Presence;
using namespace json::fields;

namespace {
// Gives read_list the plain (Node, Ctx) signature that with<> takes as a template argument; the
// list readers below do the same.
std::vector<std::string> strings(Node n, Ctx c) { return json::read_list(n, c, json::read_string); }

using GP = GenerateScriptPayload;
constexpr Field<GP> kScriptPayload[] = {
    {"topic", P::Required, S<&GP::topic>},
    {"tone", P::Required, S<&GP::tone>},
    {"duration", P::Required, S<&GP::duration>},
    {"revision", P::Optional, S<&GP::revision>},
    {"previous_script", P::Optional, S<&GP::previous_script>},
};
constexpr json::Record<GP> kScriptPayloadRecord{"GenerateScriptPayload", kScriptPayload};

using GR = GenerateScriptResult;
constexpr Field<GR> kScriptResult[] = {
    {"script", P::Required, S<&GR::script>},
    {"source", P::Optional, S<&GR::source>},
};
constexpr json::Record<GR> kScriptResultRecord{"GenerateScriptResult", kScriptResult};

using EP = EmbedPayload;
constexpr Field<EP> kEmbedPayload[] = {
    {"texts", P::Required, &with<&EP::texts, strings>},
    {"prefix", P::Defaulted, S<&EP::prefix>},
};
constexpr json::Record<EP> kEmbedPayloadRecord{"EmbedPayload", kEmbedPayload};

// Numbers are read as doubles and then narrowed, so one too large for a float becomes infinity by
// the rule in narrow_to_f32.
float f32_value(Node n, Ctx c) { return narrow_to_f32(json::read_f64(n, c)); }
std::vector<float> vector_of(Node n, Ctx c) { return json::read_list(n, c, f32_value); }
// Reads an array of arrays: each inner array goes through vector_of, and each number through
// f32_value.
std::vector<std::vector<float>> vectors(Node n, Ctx c) { return json::read_list(n, c, vector_of); }

using ER = EmbedResult;
constexpr Field<ER> kEmbedResult[] = {
    {"embeddings", P::Required, &with<&ER::embeddings, vectors>},
    {"dim", P::Required, U64<&ER::dim>},
};
constexpr json::Record<ER> kEmbedResultRecord{"EmbedResult", kEmbedResult};

using AP = AnalyzePayload;
constexpr Field<AP> kAnalyzePayload[] = {
    {"images", P::Required, &with<&AP::images, strings>},
    {"prompt", P::Required, S<&AP::prompt>},
    {"max_tokens", P::Optional, U32<&AP::max_tokens>},
};
constexpr json::Record<AP> kAnalyzePayloadRecord{"AnalyzePayload", kAnalyzePayload};

constexpr Field<Description> kDescription[] = {
    {"index", P::Required, U32<&Description::index>},
    {"text", P::Required, S<&Description::text>},
};
constexpr json::Record<Description> kDescriptionRecord{"Description", kDescription};
Description description(Node n, Ctx c) { return json::read_record(n, c, kDescriptionRecord); }
// Each element is read as a record of its own through kDescriptionRecord.
std::vector<Description> descriptions(Node n, Ctx c) { return json::read_list(n, c, description); }

using AR = AnalyzeResponse;
constexpr Field<AR> kAnalyzeResponse[] = {
    {"descriptions", P::Required, &with<&AR::descriptions, descriptions>},
};
constexpr json::Record<AR> kAnalyzeResponseRecord{"AnalyzeResponse", kAnalyzeResponse};

void string_array(json::Writer& w, const std::vector<std::string>& v) {
  w.open_array();
  for (auto& s : v) w.str(s);
  w.close_array();
}
}  // namespace

GenerateScriptPayload read_generate_script_payload(Node n, Ctx c) { return json::read_record(n, c, kScriptPayloadRecord); }
GenerateScriptResult read_generate_script_result(Node n, Ctx c) { return json::read_record(n, c, kScriptResultRecord); }
EmbedPayload read_embed_payload(Node n, Ctx c) { return json::read_record(n, c, kEmbedPayloadRecord); }
EmbedResult read_embed_result(Node n, Ctx c) { return json::read_record(n, c, kEmbedResultRecord); }
AnalyzePayload read_analyze_payload(Node n, Ctx c) { return json::read_record(n, c, kAnalyzePayloadRecord); }
AnalyzeResponse read_analyze_response(Node n, Ctx c) { return json::read_record(n, c, kAnalyzeResponseRecord); }

// Handles values beyond the float range before the cast, which C++ leaves undefined for them. 1e39
// gives infinity, while 3.4028235e38, slightly above the largest float, still gives that float.
float narrow_to_f32(double d) {
  // Half a unit in the last place above the largest float still rounds down to it.
  constexpr double kLimit = 3.4028235677973366e38;
  if (std::isnan(d)) return NAN;
  // The limit lies halfway between the largest float and 2 to the power 128. A tie rounds to even,
  // which here means infinity, hence >= and not >.
  if (d >= kLimit) return INFINITY;
  if (d <= -kLimit) return -INFINITY;
  return static_cast<float>(d);
}

// Absent optional fields are left out entirely, unlike in analyze_body, which writes null.
std::string generate_script_body(const GenerateScriptPayload& p) {
  std::string out;
  json::Writer w(out);
  w.open_object().key("duration").str(p.duration);
  // The key sent is previousScript, although the payload is read under previous_script; a rename
  // on one side must not be carried over to the other.
  if (p.previous_script) w.key("previousScript").str(*p.previous_script);
  if (p.revision) w.key("revision").str(*p.revision);
  w.key("tone").str(p.tone).key("topic").str(p.topic).close_object();
  return w.out();
}

std::string write_generate_script_result(const GenerateScriptResult& r) {
  std::string out;
  json::Writer w(out);
  w.open_object().key("script").str(r.script).key("source");
  // The key is written even without a value, so a reader of this text finds source as a string or
  // null.
  if (r.source) w.str(*r.source);
  else w.null();
  w.close_object();
  return w.out();
}

std::string embed_body(const EmbedPayload& p) {
  std::string out;
  json::Writer w(out);
  w.open_object().key("texts");
  string_array(w, p.texts);
  w.key("prefix").str(p.prefix).close_object();
  return w.out();
}

std::string write_embed_result(const EmbedResult& r) {
  std::string out;
  std::size_t n = 0;
  for (auto& v : r.embeddings) n += v.size();
  // Sets aside about 12 characters per number to avoid repeated growth on large replies: two
  // vectors of 384 give 768 * 12 + 32 = 9248 bytes. It is only an estimate, and longer text still
  // fits.
  out.reserve(n * 12 + 32);
  json::Writer w(out);
  w.open_object().key("embeddings").open_array();
  for (auto& v : r.embeddings) {
    w.open_array();
    for (float x : v) w.f32(x);
    w.close_array();
  }
  // dim is the number the reply stated; it is not computed from the vectors.
  w.close_array().key("dim").u64(r.dim).close_object();
  return w.out();
}

std::string analyze_body(const AnalyzePayload& p) {
  std::string out;
  json::Writer w(out);
  w.open_object().key("images");
  string_array(w, p.images);
  w.key("prompt").str(p.prompt).key("max_tokens");
  // A missing limit is sent as an explicit null.
  if (p.max_tokens) w.u64(*p.max_tokens);
  else w.null();
  w.close_object();
  return w.out();
}

std::string write_analyze_response(const AnalyzeResponse& r) {
  std::string out;
  json::Writer w(out);
  w.open_object().key("descriptions").open_array();
  for (auto& d : r.descriptions) w.open_object().key("index").u64(d.index).key("text").str(d.text).close_object();
  w.close_array().close_object();
  return w.out();
}

std::string reach_error_text(const http::HttpError& e) { return "Failed to reach inference server: " + e.text(); }

namespace {
// One relay: the exchange, the status test when wanted, the reply record.
template <class R>
json::Result<std::string> relay(std::uint16_t port, std::string_view path, std::string body,
                                  std::chrono::milliseconds timeout, const char* status_prefix,
                                  R (*reader)(Node, Ctx), std::string (*writer)(const R&)) {
  http::Outcome out = post_inference(port, path, std::move(body), timeout);
  // No headers means that no answer came, so the error says the server could not be reached.
  if (!out.headers_received) return json::Error{reach_error_text(*out.error)};
  // A null status_prefix switches this test off, and a reply with an error status then goes to the
  // reader like any other.
  if (status_prefix && !is_2xx(out.status)) {
    // If the body was cut short the text stays empty, but the status is still reported, as in
    // "Embedding failed (HTTP 500 ...): ".
    std::string text = out.ok() ? reply_body_text(*out.response) : std::string();
    return json::Error{std::string(status_prefix) + " (HTTP " + status_with_reason(out.status) + "): " + text};
  }
  // The server did answer but its body did not arrive whole, so the transport's own message is
  // used, without the "Failed to reach" wording.
  if (!out.ok()) return json::Error{out.error->text()};
  auto rec = read_reply(out.response->body, reader);
  if (!rec) return json::Error{rec.error()};
  // Writing the parsed record, not the received bytes, drops unknown keys and gives the caller one
  // fixed form, such as source as null when the server left it out.
  return writer(*rec);
}
}  // namespace

// Returns the reply as JSON text, or an error text for a failed exchange, a non-2xx status or an
// unreadable reply.
json::Result<std::string> generate_script(std::uint16_t port, const GenerateScriptPayload& p, const Timings& t) {
  return relay<GenerateScriptResult>(port, "/generate-script", generate_script_body(p), t.script_timeout,
                                     "Script generation failed", read_generate_script_result,
                                     write_generate_script_result);
}

json::Result<std::string> embed(std::uint16_t port, const EmbedPayload& p, const Timings& t) {
  return relay<EmbedResult>(port, "/embed", embed_body(p), t.embed_timeout, "Embedding failed", read_embed_result,
                            write_embed_result);
}

// Runs under embed_timeout as embed does, so a change to that limit affects both calls.
json::Result<std::string> analyze(std::uint16_t port, const AnalyzePayload& p, const Timings& t) {
  // The body is read whatever the status.
  return relay<AnalyzeResponse>(port, "/analyze", analyze_body(p), t.embed_timeout, nullptr, read_analyze_response,
                                write_analyze_response);
}

}  // namespace local_ai
