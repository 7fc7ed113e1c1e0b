#pragma once
// The loopback ports of the local servers are held from the moment they are chosen until a
// server serves on them: the socket is bound here (not listening, so a connection to it is
// refused at once) and handed to the server as its descriptor 3. No other program can take the
// port between the choice and the server's start, and none can pose as the server.

#include <cstdint>
#include <optional>

namespace local_ai {

// The environment variable that tells a server its socket is descriptor 3.
inline constexpr const char* kListenFdVariable = "VORNELO_LISTEN_FD";

// Binds 127.0.0.1:port (0: a free one) and keeps the socket; answers the bound port, or 0 when
// the port cannot be bound.
std::uint16_t reserve_loopback_port(std::uint16_t port);
// The socket held for port since it was chosen, handed over once (the caller closes it when the
// child has its copy); none when none is held, and the server binds the port itself.
std::optional<int> take_reserved_port(std::uint16_t port);

}  // namespace local_ai
