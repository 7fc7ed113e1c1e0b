/*
 * Runs the application's commands without a window, for the command line and for callers that want
 * one answer at a time. A headless App is built around a platform that records events, set up, and
 * then given calls through the same handler lookup as other calls. Each call blocks until its
 * reply arrives, which turns asynchronous commands into plain return values. The command-line verb
 * makes either one call, with its arguments from standard input, or a script of calls in order,
 * and writes the answers to a stream or a file. Setup must succeed before a call is made.
 */
#include "desktop/headless.h"

#include <chrono>
#include <fstream>
#include <thread>
#include <future>
#include <ostream>

#include "desktop/dispatcher.h"
#include "desktop/files.h"
#include "desktop/setup.h"
#include "desktop/shutdown.h"

namespace desktop {

// Events are kept in the order they arrive; the mutex lets threads emit while another reads the
// list.
void HeadlessPlatform::emit(std::string event, std::string payload_json) {
  std::lock_guard<std::mutex> hold(mutex_);
  events_.emplace_back(std::move(event), std::move(payload_json));
}

// Returns a copy, and the recorded list is not cleared, so a later call repeats the earlier
// events.
std::vector<std::pair<std::string, std::string>> HeadlessPlatform::events() {
  std::lock_guard<std::mutex> hold(mutex_);
  return events_;
}

HeadlessApp make_headless_app(Env env) {
  HeadlessApp h;
  h.platform = std::make_shared<HeadlessPlatform>();
  h.app = std::make_shared<App>();
  // App holds a plain pointer here; the shared keep_alive below is what keeps its target valid.
  h.app->platform = h.platform.get();
  h.app->runtime = &Runtime::shared();
  h.app->env = std::move(env);
  // No window: nothing is opened and no dialog is shown.
  h.app->opener.set_hook([](const std::string&) -> std::optional<std::string> {
    return std::string("no system browser without a window");
  });
  h.app->keep_alive = h.platform;  // the platform lives as long as the application
  return h;
}

std::optional<std::string> setup_headless(const AppHandle& app, bool sidecars) {
  SetupOptions o;
  o.headless = true;
  o.sidecars = sidecars;
  return setup_app(app, o);
}

namespace {
// Serves a single answer: a second send would throw, because a promise can be set only once.
class PromiseReply : public Reply {
 public:
  void send(Answer a) override { promise_.set_value(std::move(a)); }
  std::future<Answer> future() { return promise_.get_future(); }

 private:
  std::promise<Answer> promise_;
};

// Hands the command a reply object and waits on its future, so a command may answer from another
// thread. It blocks with no timeout, so a command that is accepted must answer.
Answer call(const AppHandle& app, std::string_view name, std::string_view payload, bool bytes) {
  auto reply = std::make_shared<PromiseReply>();
  auto fut = reply->future();
  Call c{std::string(name), bytes, std::string(payload), reply, app};
  // Without a handler nothing would fulfil the promise, so this returns before waiting on it.
  if (!invoke_handler(c)) return Answer::error(command_not_found_text(name));
  return fut.get();
}
}  // namespace

Answer call_command(const AppHandle& app, std::string_view name, std::string_view args_json) {
  return call(app, name, args_json, false);
}
Answer call_command_bytes(const AppHandle& app, std::string_view name, std::string_view raw) {
  return call(app, name, raw, true);
}

// Makes control characters visible so that the text fits on one line. Bytes from 0x80 up pass
// through, which keeps UTF-8 intact. A backslash already in the text is not doubled, so the result
// cannot be turned back exactly.
std::string one_line(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // As a signed char, a UTF-8 byte would be negative and fail the comparison with 0x20.
    auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c != 0x7f) {
      out.push_back(ch);
      continue;
    }
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

namespace {
// One call's answer on out (or err for an error outside a script); 0 for an answer, 1 for an error.
int emit_answer(const Answer& a, std::ostream& out, std::ostream& err, bool script, bool to_file) {
  switch (a.kind) {
    case Answer::Kind::Json:
      out << a.body << "\n";
      return 0;
    case Answer::Kind::Bytes:
      if (script) {
        // A script's output is text, so only the size of a raw answer is reported.
        out << "{\"bytes\":" << a.body.size() << "}\n";
        return 0;
      }
      if (!to_file) {
        err << "raw answer of " << a.body.size() << " bytes: use --out FILE\n";
        return 1;
      }
      out.write(a.body.data(), static_cast<std::streamsize>(a.body.size()));
      return 0;
    case Answer::Kind::Error:
      // In a script one call is one line: an error text cannot forge the lines after it.
      if (script) {
        out << "error: " << one_line(a.body) << "\n";
      } else {
        err << a.body << "\n";
      }
      return 1;
  }
  return 1;
}

// Exit status 2 marks wrong arguments, apart from 1 for a failed run.
int usage(std::ostream& err) {
  err << "usage: vornelo-cli invoke NAME [--out FILE] | invoke --script FILE [--out FILE]\n";
  return 2;
}
}  // namespace

namespace {
int run_calls(const HeadlessApp& h, const std::optional<std::string>& name, const std::optional<std::string>& script,
              const std::function<std::string()>& read_stdin, std::ostream& out, std::ostream& err, bool to_file);
}  // namespace

int run_invoke_verb(const std::vector<std::string>& args, const std::function<std::string()>& read_stdin,
                    std::ostream& out_stream, std::ostream& err, bool sidecars) {
  std::optional<std::string> name, script, out_file;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // An option that comes last, with no value after it, fails this test and ends in the usage
    // message.
    if (args[i] == "--script" && i + 1 < args.size()) {
      script = args[++i];
    } else if (args[i] == "--out" && i + 1 < args.size()) {
      out_file = args[++i];
    } else if (!name && !script && args[i].rfind("--", 0) != 0) {
      name = args[i];
    } else {
      return usage(err);
    }
  }
  // Exactly one of the two must be given: the values are equal when both are present or both are
  // missing.
  if (name.has_value() == script.has_value()) return usage(err);
  std::ofstream file;
  if (out_file) {
    // Opened before the application is set up, so a path that cannot be written ends the run
    // before anything starts.
    file.open(*out_file, std::ios::binary);
    if (!file) {
      err << "cannot write " << *out_file << "\n";
      return 1;
    }
  }
  std::ostream& out = out_file ? static_cast<std::ostream&>(file) : out_stream;
  HeadlessApp h = make_headless_app(Env::from_process());
  if (auto e = setup_headless(h.app, sidecars)) {
    err << "Failed to setup app: " << *e << "\n";
    return 1;
  }
  int status = run_calls(h, name, script, read_stdin, out, err, out_file.has_value());
  // Sent after the calls are done, and only if sidecars were asked for.
  if (sidecars) handle_run_event(*h.app, RunEvent::Exit);
  return status;
}

namespace {
int run_calls(const HeadlessApp& h, const std::optional<std::string>& name, const std::optional<std::string>& script,
              const std::function<std::string()>& read_stdin, std::ostream& out, std::ostream& err, bool to_file) {
  // A single call takes its arguments from read_stdin, or an empty object if there is no such
  // function. Its status is that of the answer, so an error exits with 1.
  if (name) return emit_answer(call_command(h.app, *name, read_stdin ? read_stdin() : std::string("{}")), out, err, false,
                               to_file);

  std::string read_err;
  auto text = read_file(*script, &read_err);
  if (!text) {
    err << "cannot read script " << *script << ": " << read_err << "\n";
    return 1;
  }
  // A script as a whole is held to the size limit of one request.
  if (text->size() > kMaxRequestBytes) {
    err << "cannot read script " << *script << ": " << request_too_large_text(text->size()) << "\n";
    return 1;
  }
  auto doc = jsonio::Doc::parse(*text);
  if (!doc) {
    err << "invalid script: " << doc.error() << "\n";
    return 1;
  }
  jsonio::Node root = doc->root();
  if (root.kind() != jsonio::Kind::Array) {
    err << "invalid script: expected an array of calls\n";
    return 1;
  }
  // A bad step prints an error line and the loop goes on, so one mistake does not stop the later
  // calls.
  for (std::size_t i = 0; i < root.size(); ++i) {
    jsonio::Node item = root[i];
    // Checked before cmd, so an object with both only pauses. Negative and fractional values are
    // not of kind U64 and are refused; the limit of 600000 is ten minutes.
    if (auto pause = item.kind() == jsonio::Kind::Object ? item.find("sleepMs") : std::nullopt) {
      // A pause lets launches and waits happen between calls; it answers nothing.
      if (pause->kind() != jsonio::Kind::U64 || pause->u() > 600000) {
        out << "error: step " << i << " has a \"sleepMs\" that is not a whole number of milliseconds up to 600000\n";
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause->u()));
      }
      continue;
    }
    auto cmd = item.kind() == jsonio::Kind::Object ? item.find("cmd") : std::nullopt;
    if (!cmd || cmd->kind() != jsonio::Kind::String) {
      out << "error: call " << i << " has no \"cmd\" text\n";
      continue;
    }
    // Commands take their arguments as text, so the parsed node is written out again; a missing
    // one becomes an empty object.
    auto a = item.find("args");
    emit_answer(call_command(h.app, cmd->s(), a ? jsonio::to_text(*a) : std::string("{}")), out, err, true, false);
  }
  // A script that ran to its end gives 0 even if calls in it failed; the error lines tell which.
  return 0;
}
}  // namespace

}  // namespace desktop
