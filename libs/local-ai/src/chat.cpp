#include "local-ai/chat.h"

#include "local-ai/inference_http.h"
#include "local-ai/inference_status.h"
#include "local-ai/text_model.h"

namespace local_ai {
using jsonio::Ctx;
using jsonio::Field;
using jsonio::Node;
using P = jsonio::Presence;
using namespace jsonio::fields;

namespace {
constexpr Field<Message> kMessage[] = {
    {"role", P::Required, S<&Message::role>},
    {"content", P::Required, S<&Message::content>},
};
constexpr jsonio::Record<Message> kMessageRecord{"Message", kMessage};
std::vector<Message> messages(Node n, Ctx c) { return jsonio::read_list(n, c, read_message); }

using CP = ChatPayload;
constexpr Field<CP> kPayload[] = {
    {"message", P::Required, S<&CP::message>},
    {"history", P::Required, &with<&CP::history, messages>},
    {"context", P::Nullable, Any<&CP::context>},
};
constexpr jsonio::Record<CP> kPayloadRecord{"ChatPayload", kPayload};

constexpr Field<ChatResponse> kResponse[] = {
    {"response", P::Required, S<&ChatResponse::response>},
};
constexpr jsonio::Record<ChatResponse> kResponseRecord{"ChatResponse", kResponse};
}  // namespace

Message read_message(Node n, Ctx c) { return jsonio::read_record(n, c, kMessageRecord); }
ChatPayload read_chat_payload(Node n, Ctx c) { return jsonio::read_record(n, c, kPayloadRecord); }
ChatResponse read_chat_response(Node n, Ctx c) { return jsonio::read_record(n, c, kResponseRecord); }

std::string chat_body(const ChatPayload& p) {
  std::string out;
  jsonio::Writer w(out);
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
  jsonio::Writer w(out);
  w.open_object().key("response").str(r.response).close_object();
  return w.out();
}

jsonio::Result<std::string> chat(Services& s, const ChatPayload& p) {
  if (!probe_inference_up(s)) {
    if (!text_model_complete(s.env, s.support.home, s.models_dir)) return jsonio::Error{kNotInstalled};
    if (auto err = bring_up_inference_server(s, DemandCaller::Chat)) return jsonio::Error{*err};
  }
  auto fail = [&](std::string text) {
    s.log().line_err("[zephrak] " + text);
    return jsonio::Error{std::move(text)};
  };
  http::Outcome out = post_inference(s.inference_port, "/chat", chat_body(p), s.timings().chat_timeout);
  if (!out.headers_received)
    return fail("Failed to reach inference server on port " + std::to_string(s.inference_port) + ": " +
                out.error->text());
  if (!is_2xx(out.status)) {
    std::string text = out.ok() ? reply_body_text(*out.response) : std::string();
    return fail("Inference server error (HTTP " + status_with_reason(out.status) + "): " + text);
  }
  if (!out.ok()) return fail("Failed to parse inference response: " + out.error->text());
  auto r = read_reply(out.response->body, read_chat_response);
  if (!r) return fail("Failed to parse inference response: " + r.error());
  return write_chat_response(*r);
}

}  // namespace local_ai
