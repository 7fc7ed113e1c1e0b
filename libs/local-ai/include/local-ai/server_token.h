#pragma once
// The secret each start of a local server is given (in its environment, never on its command
// line) and that every request to it carries, so that no other user of the machine, nor any
// other program, gets an answer from it.

#include <cstdint>
#include <optional>
#include <string>

#include "http-client/http.h"

namespace local_ai {

// The environment variable the server reads its token from.
inline constexpr const char* kServerTokenVariable = "VORNELO_SERVER_TOKEN";

// 64 hex digits from the system's random source.
std::string new_server_token();
// The token of the server started on port, for the requests that follow; a new start on the
// same port replaces it.
void remember_server_token(std::uint16_t port, std::string token);
std::optional<std::string> server_token(std::uint16_t port);
// Adds "Authorization: Bearer TOKEN" when a token is known for port.
void add_server_token(http::Request& request, std::uint16_t port);
// A JSON POST to the local server on port, with its token.
http::Outcome post_local_json(std::uint16_t port, std::string url, std::string body,
                              std::optional<std::chrono::milliseconds> timeout);

}  // namespace local_ai
