#pragma once
// One turn of the assistant's conversation through the inference server, starting the server
// on demand.

#include <optional>
#include <string>
#include <vector>

#include "json/json.h"
#include "local-ai/services.h"

namespace local_ai {

struct Message {
  std::string role;
  std::string content;
};
struct ChatPayload {
  std::string message;
  std::vector<Message> history;
  std::optional<json::Value> context;  // none: absent or null
};
ChatPayload read_chat_payload(json::Node n, json::Ctx c);
Message read_message(json::Node n, json::Ctx c);
// {"message","history","context"}: history always written, context null when none.
std::string chat_body(const ChatPayload& p);

struct ChatResponse {
  std::string response;
};
ChatResponse read_chat_response(json::Node n, json::Ctx c);
std::string write_chat_response(const ChatResponse& r);

// The result {"response": …} or the error text; the request's failures are also written to
// standard error with "[zephrak] ".
json::Result<std::string> chat(Services& s, const ChatPayload& p);

}  // namespace local_ai
