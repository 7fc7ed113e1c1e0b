#pragma once
// The single entry point of the interface's command calls and the fixed table of the 94
// commands, with their modes, their argument readers and their bodies.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/answer.h"
#include "desktop/app_state.h"
#include "desktop/args.h"
#include "desktop/platform.h"

namespace desktop {

// One call as the channel delivers it.
struct Call {
  std::string name;
  bool bytes_payload = false;
  std::string payload;  // the arguments object as JSON text, or the raw bytes
  std::shared_ptr<Reply> reply;
  AppHandle app;
};

// What a body gets: the call's name and application, the state (when the command takes it),
// the read arguments and the call's arguments object.
struct CommandContext {
  std::string_view name;
  const AppHandle& app;
  std::shared_ptr<AppState> state;
  std::vector<ArgValue> args;
  const ArgsPayload& payload;
  std::string_view payload_text;  // the arguments' JSON text (empty for bytes)
};

enum class Mode : std::uint8_t { Sync, Async };

using Body = Answer (*)(CommandContext&);

struct CommandSpec {
  std::string_view name;
  Mode mode;
  bool takes_state;
  std::vector<ArgSpec> args;
  Body body;
  // The body reads its own arguments from the arguments object (same texts); the table's specs
  // then only document them.
  bool reads_own_args = false;
  // Tried on the arguments text before it is parsed: an answer, or none for the ordinary road
  // (which must then give the same answer). Needs the state.
  std::optional<Answer> (*unparsed)(AppState& state, std::string_view payload) = nullptr;
};

// The largest arguments text a call may carry (a project of 100,000 elements is about 34 MB).
// Anything larger is refused before it is parsed.
inline constexpr std::size_t kMaxRequestBytes = std::size_t{128} << 20;
// "request too large: {n} bytes (at most {limit})"
std::string request_too_large_text(std::size_t n);

// Answers one call of spec (its table, by name, is the wiring's): a synchronous command has
// answered when this returns, an asynchronous one answers from the worker pool.
void dispatch(const CommandSpec& spec, Call& call);

// The answer of a body that belongs to a subsystem not built yet.
Answer not_available(std::string_view name);

}  // namespace desktop
