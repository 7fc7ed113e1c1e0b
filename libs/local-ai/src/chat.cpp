/*
 * Turns a chat payload into one POST to the local inference server and gives back its answer as
 * JSON text. The field tables drive the JSON readers, while the bodies going out are written by
 * hand. A request first makes sure the server answers, starting it if needed, then posts, then
 * sorts the outcome into an error text or a decoded reply.
 */
#include "local-ai/chat.h"

#include "local-ai/inference_http.h"
#include "local-ai/inference_status.h"
#include "local-ai/text_model.h"

namespace local_ai {
using json::Ctx;
using json::Field;
using json::Node;
using P = json::Presence;
using namespace json::fields;

namespace {
constexpr Field<Message> kMessage[] = {
    {"role", P::Required, S<&Message::role>},
    {"content", P::Required, S<&Message::content>},
};
constexpr json::Record<Message> kMessageRecord{"Message", kMessage};
std::vector<Message> messages(Node n, Ctx c) { return json::read_list(n, c, read_message); }

using CP = ChatPayload;
constexpr Field<CP> kPayload[] = {
    {"message", P::Required, S<&CP::message>},
    {"history", P::Required, &with<&CP::history, messages>},
    {"context", P::Nullable, Any<&CP::context>},
};
constexpr json::Record<CP> kPayloadRecord{"ChatPayload", kPayload};

constexpr Field<ChatResponse> kResponse[] = {
    {"response", P::Required, S<&ChatResponse::response>},
};
constexpr json::Record<ChatResponse> kResponseRecord{"ChatResponse", kResponse};
}  // namespace

Message read_message(Node n, Ctx c) { return json::read_record(n, c, kMessageRecord); }
ChatPayload read_chat_payload(Node n, Ctx c) { return json::read_record(n, c, kPayloadRecord); }
ChatResponse read_chat_response(Node n, Ctx c) { return json::read_record(n, c, kResponseRecord); }

// Writes all three keys even when there is nothing to send: an empty history becomes [] and a
// missing context becomes null.
std::string chat_body(const ChatPayload& p) {
  std::string out;
  json::Writer w(out);
  w.open_object().key("message").str(p.message).key("history").open_array();
  for (auto& m : p.history) w.open_object().key("role").str(m.role).key("content").str(m.content).close_object();
  w.close_array().key("context");
  if (p.context) w.value(*p.context);
  else w.null();
  w.close_object();
  return w.out();
}

std::string write_chat_response(const ChatResponse& r) {
  std::string out;
  json::Writer w(out);
  w.open_object().key("response").str(r.response).close_object();
  return w.out();
}

json::Result<std::string> chat(Services& s, const ChatPayload& p) {
  if (!probe_inference_up(s)) {
    // Looked at only after a failed probe, so a server that already answers is used whatever is on
    // the disk.
    if (!text_model_complete(s.env, s.support.home, s.models_dir)) return json::Error{kNotInstalled};
    if (auto err = bring_up_inference_server(s, DemandCaller::Chat)) return json::Error{*err};
  }
  // Prints the same text that the caller receives; the two returns above do not pass through here.
  auto fail = [&](std::string text) {
    s.log().line_err("[zephrak] " + text);
    return json::Error{std::move(text)};
  };
  http::Outcome out = post_inference(s.inference_port, "/chat", chat_body(p), s.timings().chat_timeout);
  // The order of these checks matters: without headers there is no status to test, and
  // out.response is read only once out.ok() holds.
  if (!out.headers_received)
    return fail("Failed to reach inference server on port " + std::to_string(s.inference_port) + ": " +
                out.error->text());
  if (!is_2xx(out.status)) {
    // The status can arrive and the body still fail; the error then keeps the status and ends with
    // empty text.
    std::string text = out.ok() ? reply_body_text(*out.response) : std::string();
    return fail("Inference server error (HTTP " + status_with_reason(out.status) + "): " + text);
  }
  if (!out.ok()) return fail("Failed to parse inference response: " + out.error->text());
  auto r = read_reply(out.response->body, read_chat_response);
  if (!r) return fail("Failed to parse inference response: " + r.error());
  // The decoded record is written afresh, so the caller gets only the "response" key.
  return write_chat_response(*r);
}

}  // namespace local_ai
