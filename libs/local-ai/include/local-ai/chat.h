#pragma once
// One turn of the assistant's conversation through the inference server, starting the server
// on demand.

#include <optional>
#include <string>
#include <vector>

#include "jsonio/jsonio.h"
#include "local-ai/services.h"

namespace local_ai {

struct Message {
  std::string role;
  std::string content;
};
struct ChatPayload {
  std::string message;
  std::vector<Message> history;
  std::optional<jsonio::Value> context;  // none: absent or null
};
ChatPayload read_chat_payload(jsonio::Node n, jsonio::Ctx c);
Message read_message(jsonio::Node n, jsonio::Ctx c);
// {"message","history","context"}: history always written, context null when none.
std::string chat_body(const ChatPayload& p);

struct ChatResponse {
  std::string response;
};
ChatResponse read_chat_response(jsonio::Node n, jsonio::Ctx c);
std::string write_chat_response(const ChatResponse& r);

// The result {"response": …} or the error text; the request's failures are also written to
// standard error with "[zephrak] ".
jsonio::Result<std::string> chat(Services& s, const ChatPayload& p);

}  // namespace local_ai
