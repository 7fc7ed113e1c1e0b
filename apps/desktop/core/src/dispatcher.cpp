/*
 * Runs a command from its spec and a call, and sends back one answer. dispatch chooses the thread,
 * and run takes the steps in order: size limit, state, the unparsed shortcut, JSON parsing,
 * arguments, body. A step that fails returns its error as the answer, so the body runs only when
 * the steps before it have succeeded.
 */
#include "desktop/dispatcher.h"

#include "desktop/runtime.h"

namespace desktop {

Answer not_available(std::string_view name) { return Answer::error("not available yet: " + std::string(name)); }

std::string request_too_large_text(std::size_t n) {
  return "request too large: " + std::to_string(n) + " bytes (at most " + std::to_string(kMaxRequestBytes) + ")";
}

namespace {
// Runs one call to its one answer: state, arguments, body. Nothing escapes: a body that throws
// is answered with the exception's text.
Answer run(const CommandSpec& spec, const Call& call) {
  // The limit is for text payloads; a bytes payload passes this check at any size.
  if (!call.bytes_payload && call.payload.size() > kMaxRequestBytes)
    return Answer::error(request_too_large_text(call.payload.size()));
  try {
    std::shared_ptr<AppState> state;
    if (spec.takes_state) {
      state = call.app ? try_app_state(*call.app) : nullptr;
      if (!state) return Answer::error(state_not_managed_text("state", spec.name));
    }
    // A command may answer from the raw text and spare the parsing; when it gives no answer, the
    // call goes on the usual way.
    if (spec.unparsed && state && !call.bytes_payload) {
      if (auto answer = spec.unparsed(*state, call.payload)) return std::move(*answer);
    }
    ArgsPayload payload;
    payload.is_bytes = call.bytes_payload;
    // Declared outside the block below so that the document outlives the nodes taken from it,
    // which the arguments and the context still use while the body runs.
    std::optional<json::Doc> doc;
    if (!call.bytes_payload) {
      // An empty payload is read as "{}", so a command without required arguments can be called
      // with no text.
      auto parsed = json::Doc::parse(call.payload.empty() ? std::string_view("{}") : std::string_view(call.payload));
      if (!parsed) return Answer::error(parsed.error());
      doc.emplace(std::move(parsed).value());
      payload.root = doc->root();
    }
    std::vector<ArgValue> args;
    // read_args would refuse a bytes payload, but these commands skip it, so the same error is
    // made here, naming the first spec's key or "args" when there is none.
    if (spec.reads_own_args && call.bytes_payload) {
      std::string_view key = spec.args.empty() ? std::string_view("args") : spec.args[0].key;
      return Answer::error(invalid_args_text(key, spec.name, bytes_payload_text(spec.name, key)));
    }
    if (!spec.reads_own_args) {
      auto read = read_args(payload, spec.name, spec.args);
      if (!read) return Answer::error(read.error());
      args = std::move(read).value();
    }
    CommandContext ctx{spec.name, call.app, std::move(state), std::move(args), payload,
                       call.bytes_payload ? std::string_view() : std::string_view(call.payload)};
    return spec.body(ctx);
  } catch (const std::exception& e) {
    return Answer::error(std::string(spec.name) + " failed: " + e.what());
  } catch (...) {
    return Answer::error(std::string(spec.name) + " failed");
  }
}
}  // namespace

// A Sync command is answered before this returns. Otherwise the call is moved into the task, and
// the caller must not use its contents afterwards; the spec is held by pointer only and must
// outlive the task.
void dispatch(const CommandSpec& spec, Call& call) {
  if (spec.mode == Mode::Sync) {
    Answer a = run(spec, call);
    if (call.reply) call.reply->send(std::move(a));
    return;
  }
  // Chosen before the call is moved from, as the choice reads call.app.
  Runtime& rt = (call.app && call.app->runtime) ? *call.app->runtime : Runtime::shared();
  // The shared pointer lets the closure be copied without copying the call.
  rt.spawn([spec = &spec, owned = std::make_shared<Call>(std::move(call))]() {
    Answer a = run(*spec, *owned);
    if (owned->reply) owned->reply->send(std::move(a));
  });
}

}  // namespace desktop
