#pragma once
// The three plain relays to the inference server (script writing, embeddings, image
// descriptions): their argument and reply records, the request bodies and the exchanges. None
// of them starts the server or asks for its health.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"
#include "http-client/http.h"
#include "local-ai/timings.h"

namespace local_ai {

struct GenerateScriptPayload {
  std::string topic;
  std::string tone;
  std::string duration;
  std::optional<std::string> revision;
  std::optional<std::string> previous_script;
};
GenerateScriptPayload read_generate_script_payload(json::Node n, json::Ctx c);
// Keys in ascending byte order, optional ones only when present: "duration", "previousScript",
// "revision", "tone", "topic".
std::string generate_script_body(const GenerateScriptPayload& p);

struct GenerateScriptResult {
  std::string script;
  std::optional<std::string> source;
};
GenerateScriptResult read_generate_script_result(json::Node n, json::Ctx c);
std::string write_generate_script_result(const GenerateScriptResult& r);

struct EmbedPayload {
  std::vector<std::string> texts;
  std::string prefix = "query";  // absent: "query"; null is refused
};
EmbedPayload read_embed_payload(json::Node n, json::Ctx c);
std::string embed_body(const EmbedPayload& p);

struct EmbedResult {
  std::vector<std::vector<float>> embeddings;
  std::uint64_t dim = 0;
};
// Numbers narrowed to 32-bit floats; beyond the 32-bit range an infinity.
EmbedResult read_embed_result(json::Node n, json::Ctx c);
float narrow_to_f32(double d);
// Each value the shortest text of its 32-bit float; a non-finite one as null.
std::string write_embed_result(const EmbedResult& r);

struct AnalyzePayload {
  std::vector<std::string> images;
  std::string prompt;
  std::optional<std::uint32_t> max_tokens;
};
AnalyzePayload read_analyze_payload(json::Node n, json::Ctx c);
// "max_tokens" null when absent.
std::string analyze_body(const AnalyzePayload& p);

struct Description {
  std::uint32_t index = 0;
  std::string text;
};
struct AnalyzeResponse {
  std::vector<Description> descriptions;
};
AnalyzeResponse read_analyze_response(json::Node n, json::Ctx c);
std::string write_analyze_response(const AnalyzeResponse& r);

// The exchanges: the result record as JSON text, or the command's error text.
json::Result<std::string> generate_script(std::uint16_t port, const GenerateScriptPayload& p, const Timings& t);
json::Result<std::string> embed(std::uint16_t port, const EmbedPayload& p, const Timings& t);
json::Result<std::string> analyze(std::uint16_t port, const AnalyzePayload& p, const Timings& t);

// The reach failure of these relays and of transcription: "Failed to reach inference server: {}".
std::string reach_error_text(const http::HttpError& e);

}  // namespace local_ai
