/*
 * Runs the application's commands without a window, either one named call or a JSON script of
 * steps, and writes out the answers. run_invoke_verb reads the arguments, builds and sets up the
 * application, hands over to run_calls and then takes the exit path. Each call carries a reply
 * that fulfils a promise, and the calling thread blocks on its future until the handler answers.
 * Events collect in the platform's list under its mutex; a listener may print them as they come,
 * and script waits pick them by index. ScriptRunner::finish must run before the runner is
 * destroyed, because that listener points at the runner.
 */
#include "desktop/headless.h"

#include <chrono>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <thread>
#include <ostream>

#include "commands/proxy_commands.h"
#include "desktop/answer_bytes.h"
#include "desktop/command_table.h"
#include "desktop/files.h"
#include "desktop/setup.h"
#include "desktop/shutdown.h"

namespace desktop {

// The listener runs with mutex_ held, so events reach it one at a time and in list order. It must
// not call back into this object: the mutex is not recursive and the thread would block on itself.
void HeadlessPlatform::emit(std::string event, std::string payload_json) {
  std::lock_guard<std::mutex> hold(mutex_);
  events_.emplace_back(std::move(event), std::move(payload_json));
  if (listener_) listener_(events_.back().first, events_.back().second);
  changed_.notify_all();
}

// Takes the same mutex as emit, so when this returns no call of the previous listener is still
// running. An empty function turns listening off.
void HeadlessPlatform::set_listener(std::function<void(const std::string&, const std::string&)> listener) {
  std::lock_guard<std::mutex> hold(mutex_);
  listener_ = std::move(listener);
}

// Returns nothing on purpose: the caller reads events() again and keeps its own deadline. The
// count is tested before sleeping, so an event added since the caller's last look ends the wait at
// once.
void HeadlessPlatform::wait_for_more(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> hold(mutex_);
  changed_.wait_for(hold, timeout, [&] { return events_.size() > count; });
}

// Hands out a copy, so the caller can walk it without the lock while other threads go on emitting.
std::vector<std::pair<std::string, std::string>> HeadlessPlatform::events() {
  std::lock_guard<std::mutex> hold(mutex_);
  return events_;
}

HeadlessApp make_headless_app(Env env) {
  HeadlessApp h;
  h.platform = std::make_shared<HeadlessPlatform>();
  h.app = std::make_shared<App>();
  // A plain pointer that owns nothing; keep_alive below is what keeps it valid for as long as the
  // App exists.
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

// A returned text is the setup's error; none means the application is ready for calls.
std::optional<std::string> setup_headless(const AppHandle& app, bool sidecars) {
  SetupOptions o;
  o.headless = true;
  o.sidecars = sidecars;
  return setup_app(app, o);
}

namespace {
// Turns the handler's answer, from whichever thread it comes, into a future. send() must be called
// once per call: a promise throws when its value is set a second time.
class PromiseReply : public Reply {
 public:
  void send(Answer a) override { promise_.set_value(std::move(a)); }
  std::future<Answer> future() { return promise_.get_future(); }

 private:
  std::promise<Answer> promise_;
};

// Blocks until the handler has replied. The local reply keeps the promise alive, so a handler that
// accepted the call has to send an answer or fut.get() would wait for good. A name no handler
// takes returns an error without touching the future.
Answer call(const AppHandle& app, std::string_view name, std::string_view payload, bool bytes) {
  auto reply = std::make_shared<PromiseReply>();
  auto fut = reply->future();
  Call c{std::string(name), bytes, std::string(payload), reply, app};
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

// Keeps text on one output line by escaping control bytes. Bytes from 0x80 up pass unchanged, so
// UTF-8 survives; a backslash is not escaped, so the result cannot be turned back reliably.
std::string one_line(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Compared as unsigned, because where char is signed the bytes of UTF-8 sequences would be
    // negative and count as control bytes.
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
        out << "{\"bytes\":" << a.body.size() << "}\n";
        return 0;
      }
      // Raw bytes go only to a file the caller named; otherwise just their size is reported, as an
      // error.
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

using json::Value;

// The steps of a script: calls with labels and references, pauses, waits for events and
// repeated calls. Every step prints one line (a pause none); event lines never split one.
class ScriptRunner {
 public:
  ScriptRunner(const HeadlessApp& h, std::ostream& out, bool print_events) : h_(h), out_(out) {
    if (print_events)
      h_.platform->set_listener([this](const std::string& name, const std::string& payload) {
        line("event: " + name + " " + payload);
      });
  }
  void finish() {
    // The listener goes first, so events emitted while the jobs stop are kept in the list but not
    // printed.
    h_.platform->set_listener(nullptr);
    // The script ends as the program does: running proxy jobs stop and clean up.
    if (auto state = try_app_state(*h_.app)) stop_proxy_jobs(*state, std::chrono::seconds(5));
  }

  // The first key found decides the kind of step, in the order sleepMs, waitEvent, repeat, await,
  // cmd. A bad step prints an error line and the script carries on; i counts from zero and serves
  // only those texts.
  void step(json::Node item, std::size_t i) {
    auto parsed = json::parse_value(json::to_text(item));
    Value v = parsed ? *parsed : Value();
    if (!v.is_object()) return line("error: call " + std::to_string(i) + " has no \"cmd\" text");
    if (v.contains("sleepMs")) {
      // A pause lets launches, jobs and waits happen between calls; it answers nothing.
      const Value& ms = v["sleepMs"];
      // The unsigned test comes before the read, so negative numbers and fractions are refused,
      // not converted.
      if (!ms.is_number_unsigned() || ms.get<std::uint64_t>() > 600000)
        return line("error: step " + std::to_string(i) +
                    " has a \"sleepMs\" that is not a whole number of milliseconds up to 600000");
      std::this_thread::sleep_for(std::chrono::milliseconds(ms.get<std::uint64_t>()));
      return;
    }
    if (v.contains("waitEvent")) return wait_event(v);
    if (v.contains("repeat")) return repeat(v);
    if (v.contains("await")) return await_call(v);
    if (!v.contains("cmd") || !v["cmd"].is_string())
      return line("error: call " + std::to_string(i) + " has no \"cmd\" text");
    // Only a literal false starts the call in the background; true or a value of another type runs
    // it here and waits.
    if (v.contains("wait") && v["wait"].is_boolean() && !v["wait"].get<bool>()) return start_call(v);
    Answer a;
    if (!call(v, a)) return;
    if (v.contains("as") && v["as"].is_string()) keep(v["as"].get<std::string>(), a);
    if (a.kind == Answer::Kind::Bytes && v.contains("out") && v["out"].is_string()) {
      std::ofstream f(v["out"].get<std::string>(), std::ios::binary);
      f.write(a.body.data(), static_cast<std::streamsize>(a.body.size()));
    }
    // Must come before the body is given back, since the line of a bytes answer is made from the
    // body's size.
    print(a);
    // Read, as the page reads a frame: the next frame is written into it instead of fresh pages.
    if (a.kind == Answer::Kind::Bytes) answer_bytes().give_back(std::move(a.body));
  }

 private:
  // A missing key or a value that is not a number gives the fallback; a fraction loses its
  // decimals.
  static long long number(const Value& v, const char* key, long long fallback) {
    return v.contains(key) && v[key].is_number() ? v[key].get<long long>() : fallback;
  }
  void line(const std::string& text) {
    // The script thread and the threads that emit events both print here. emit already holds the
    // platform's mutex at this point, so never call the platform while holding out_mutex_.
    std::lock_guard<std::mutex> hold(out_mutex_);
    out_ << text << "\n";
    out_.flush();
  }
  void print(const Answer& a) {
    switch (a.kind) {
      case Answer::Kind::Json: return line(a.body);
      case Answer::Kind::Bytes: return line("{\"bytes\":" + std::to_string(a.body.size()) + "}");
      case Answer::Kind::Error: return line("error: " + one_line(a.body));
    }
  }
  // Bytes, errors and unreadable JSON leave the label's earlier value in place.
  void keep(const std::string& label, const Answer& a) {
    if (a.kind != Answer::Kind::Json) return;
    if (auto v = json::parse_value(a.body)) labels_[label] = *v;
  }
  // "${LABEL}" and "${LABEL.PATH}" strings become that part of the labelled answer; false (the
  // unknown reference in bad) when one does not resolve.
  bool substitute(Value& v, std::string& bad) {
    if (v.is_string()) {
      const std::string& s = v.get_ref<const std::string&>();
      // Only a string that is a reference as a whole is replaced; "id-${a}" stays as written. The
      // size is tested first because back() needs a character.
      if (s.size() < 3 || s.rfind("${", 0) != 0 || s.back() != '}') return true;
      std::string ref = s.substr(2, s.size() - 3);
      std::size_t dot = ref.find('.');
      auto it = labels_.find(ref.substr(0, dot));
      if (it == labels_.end()) return bad = s, false;
      const Value* cur = &it->second;
      // Walks the path one key at a time. For "job.items.0" the label is "job" and dot is 3; the
      // next dot is at 9, so the key is the 5 characters "items"; then no dot follows, the key is
      // "0" and the loop ends. An array takes a key of digits as an index, an object takes it as a
      // name.
      while (dot != std::string::npos) {
        std::size_t next = ref.find('.', dot + 1);
        std::string key = ref.substr(dot + 1, next == std::string::npos ? std::string::npos : next - dot - 1);
        dot = next;
        if (cur->is_object() && cur->contains(key)) {
          cur = &(*cur)[key];
        } else if (cur->is_array() && !key.empty() && key.find_first_not_of("0123456789") == std::string::npos &&
                   std::stoull(key) < cur->size()) {
          cur = &(*cur)[std::stoull(key)];
        } else {
          return bad = s, false;
        }
      }
      // The value keeps its JSON type, so a number stays a number. It is not searched again, so an
      // answer containing "${...}" is passed on as plain text.
      Value copy = *cur;
      v = std::move(copy);
      return true;
    }
    // Replaces values at any depth but not object keys. On failure, earlier items may already be
    // replaced, so callers drop the value.
    if (v.is_array() || v.is_object())
      for (auto& item : v)
        if (!substitute(item, bad)) return false;
    return true;
  }
  // Works on a copy of the arguments, so the step keeps its references and a repeated call
  // resolves them afresh each round. False means the error line is already printed and a was not
  // set.
  bool call(const Value& step, Answer& a) {
    Value args = step.contains("args") ? step["args"] : Value::object();
    std::string bad;
    if (!substitute(args, bad)) return line("error: unknown reference " + bad), false;
    a = call_command(h_.app, step["cmd"].get<std::string>(), json::to_text(args));
    return true;
  }
  // Compares top-level keys only, and the payload may hold more: {"id":1,"pct":50} matches
  // {"id":1}. A match that is not an object accepts any object payload.
  static bool matches(const Value& payload, const Value& match) {
    if (!payload.is_object()) return false;
    if (!match.is_object()) return true;
    for (auto& [k, want] : match.items())
      if (!payload.contains(k) || payload[k] != want) return false;
    return true;
  }
  // Searches from the start of the list, so an event emitted before this step still counts. Each
  // event satisfies one wait: two waits for the same name take the first and then the second.
  void wait_event(const Value& step) {
    const std::string name = step["waitEvent"].is_string() ? step["waitEvent"].get<std::string>() : "";
    Value match = step.contains("match") ? step["match"] : Value::object();
    std::string bad;
    if (!substitute(match, bad)) return line("error: unknown reference " + bad);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(number(step, "timeoutMs", 30000));
    for (;;) {
      auto events = h_.platform->events();
      for (std::size_t i = 0; i < events.size(); ++i) {
        if (taken_.count(i) || events[i].first != name) continue;
        auto payload = json::parse_value(events[i].second);
        if (!payload || !matches(*payload, match)) continue;
        taken_.insert(i);
        if (step.contains("as") && step["as"].is_string()) labels_[step["as"].get<std::string>()] = *payload;
        return line("waited: " + name + " " + events[i].second);
      }
      // Checked after the search, so even a timeoutMs of 0 finds an event that is already there.
      auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return line("error: timed out waiting for " + name);
      // Passes the size of the copy just searched, so an event that arrived after the copy wakes
      // this at once instead of being missed.
      h_.platform->wait_for_more(events.size(), std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now));
    }
  }
  // {"cmd", "wait": false, "as": LABEL}: the call runs on while the script goes on; it prints
  // nothing until an "await" step asks for its answer.
  void start_call(const Value& step) {
    if (!step.contains("as") || !step["as"].is_string()) return line("error: a call with \"wait\": false needs \"as\"");
    Value args = step.contains("args") ? step["args"] : Value::object();
    std::string bad;
    // References are resolved here on the script thread, because labels_ has no lock; the
    // background call gets finished text.
    if (!substitute(args, bad)) return line("error: unknown reference " + bad);
    auto app = h_.app;
    std::string name = step["cmd"].get<std::string>();
    std::string text = json::to_text(args);
    // The lambda owns copies, since the step is gone before the call may end. A future from
    // std::async waits for its task when released, so reusing a label that is still pending blocks
    // here until the older call ends, and destroying the runner waits for calls nobody awaited.
    pending_[step["as"].get<std::string>()] =
        std::async(std::launch::async, [app, name, text] { return call_command(app, name, text); });
  }
  // {"await": LABEL, "timeoutMs": N}: the started call's line, and its answer under the label.
  void await_call(const Value& step) {
    const std::string label = step["await"].is_string() ? step["await"].get<std::string>() : "";
    auto it = pending_.find(label);
    if (it == pending_.end()) return line("error: nothing started as " + label);
    // On a time-out the entry stays in pending_, so a later await can ask for the same label
    // again.
    if (it->second.wait_for(std::chrono::milliseconds(number(step, "timeoutMs", 30000))) != std::future_status::ready)
      return line("error: timed out waiting for " + label);
    Answer a = it->second.get();
    pending_.erase(it);
    keep(label, a);
    print(a);
  }
  // One condition met is enough. With {"state":["done","failed"],"pct":{"atLeast":50}}, an answer
  // with pct 60 ends the repeat whatever its state. An array lists accepted values, and keys
  // absent from the answer are skipped.
  static bool until_met(const Answer& a, const Value& until) {
    auto v = json::parse_value(a.body);
    if (!v || !v->is_object() || !until.is_object()) return false;
    for (auto& [k, cond] : until.items()) {
      if (!v->contains(k)) continue;
      const Value& m = (*v)[k];
      if (cond.is_array()) {
        for (auto& c : cond)
          if (m == c) return true;
      } else if (cond.is_object() && cond.contains("atLeast") && m.is_number() && cond["atLeast"].is_number() &&
                 m.get<double>() >= cond["atLeast"].get<double>()) {
        return true;
      }
    }
    return false;
  }
  // Makes the call at least once and prints only the last outcome. An error answer ends it as
  // surely as a met condition; without "until" it runs to an error or the time-out.
  void repeat(const Value& step) {
    const Value& inner = step["repeat"];
    if (!inner.is_object() || !inner.contains("cmd") || !inner["cmd"].is_string())
      return line("error: repeat has no \"cmd\" text");
    const auto every = std::chrono::milliseconds(number(step, "everyMs", 100));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(number(step, "timeoutMs", 30000));
    Answer a;
    for (;;) {
      if (!call(inner, a)) return;
      // Stored every round, so the next round's arguments can refer to the answer just received.
      if (step.contains("as") && step["as"].is_string()) keep(step["as"].get<std::string>(), a);
      if (a.kind == Answer::Kind::Error || until_met(a, step.contains("until") ? step["until"] : Value()))
        return print(a);
      // Gives up when the next call would start past the deadline, without sleeping first. With
      // everyMs 100, timeoutMs 250 and instant calls, they run at 0, 100 and 200 ms; 300 is too
      // late, so the third is the last.
      if (std::chrono::steady_clock::now() + every > deadline) return line("error: timed out: " + one_line(a.body));
      std::this_thread::sleep_for(every);
    }
  }

  const HeadlessApp& h_;
  std::ostream& out_;
  std::mutex out_mutex_;
  // Answers and event payloads by label, touched only by the script thread.
  std::map<std::string, Value> labels_;
  // Indexes into the platform's event list that a wait has used up; they stay right because events
  // are only appended.
  std::set<std::size_t> taken_;
  std::map<std::string, std::future<Answer>> pending_;  // calls started with "wait": false
};

int usage(std::ostream& err) {
  err << "usage: vornelo-cli invoke NAME [--out FILE] | invoke --script FILE [--out FILE] [--events]\n";
  return 2;
}
}  // namespace

namespace {
int run_calls(const HeadlessApp& h, const std::optional<std::string>& name, const std::optional<std::string>& script,
              const std::function<std::string()>& read_stdin, std::ostream& out, std::ostream& err, bool to_file,
              bool print_events);
}  // namespace

int run_invoke_verb(const std::vector<std::string>& args, const std::function<std::string()>& read_stdin,
                    std::ostream& out_stream, std::ostream& err, bool sidecars) {
  std::optional<std::string> name, script, out_file;
  bool print_events = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // An option given last without its value fails this test and, because of its dashes, is not
    // taken as a name either, so it ends in the usage text.
    if (args[i] == "--script" && i + 1 < args.size()) {
      script = args[++i];
    } else if (args[i] == "--out" && i + 1 < args.size()) {
      out_file = args[++i];
    } else if (args[i] == "--events") {
      print_events = true;
    } else if (!name && !script && args[i].rfind("--", 0) != 0) {
      name = args[i];
    } else {
      return usage(err);
    }
  }
  // Exactly one of the two must be given; both or neither makes these equal.
  if (name.has_value() == script.has_value()) return usage(err);
  std::ofstream file;
  // Opened before the application is set up, so an unwritable path fails before anything is
  // started.
  if (out_file) {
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
  // The error text waits for the exit path: the launch threads and the children's stop write
  // their log lines on the same stream, and the error must be the last line a caller reads.
  std::ostringstream errors;
  int status = run_calls(h, name, script, read_stdin, out, errors, out_file.has_value(), print_events);
  // With sidecars the full exit event runs; without them only the renders are stopped, and only if
  // the state exists.
  if (sidecars) {
    handle_run_event(*h.app, RunEvent::Exit);
  } else if (auto state = try_app_state(*h.app)) {
    stop_renders(*state);
  }
  out.flush();
  err << errors.str() << std::flush;
  return status;
}

namespace {
int run_calls(const HeadlessApp& h, const std::optional<std::string>& name, const std::optional<std::string>& script,
              const std::function<std::string()>& read_stdin, std::ostream& out, std::ostream& err, bool to_file,
              bool print_events) {
  // A single call takes its arguments from standard input, or "{}" when no reader was passed, and
  // its answer decides the exit status.
  if (name) return emit_answer(call_command(h.app, *name, read_stdin ? read_stdin() : std::string("{}")), out, err, false,
                               to_file);

  std::string read_err;
  auto text = read_file(*script, &read_err);
  if (!text) {
    err << "cannot read script " << *script << ": " << read_err << "\n";
    return 1;
  }
  // Tested before parsing, so an oversized script is refused without building a document from it.
  if (text->size() > kMaxRequestBytes) {
    err << "cannot read script " << *script << ": " << request_too_large_text(text->size()) << "\n";
    return 1;
  }
  auto doc = json::Doc::parse(*text);
  if (!doc) {
    err << "invalid script: " << doc.error() << "\n";
    return 1;
  }
  json::Node root = doc->root();
  if (root.kind() != json::Kind::Array) {
    err << "invalid script: expected an array of calls\n";
    return 1;
  }
  ScriptRunner runner(h, out, print_events);
  for (std::size_t i = 0; i < root.size(); ++i) runner.step(root[i], i);
  runner.finish();
  // A script that ran to its end returns 0 even when steps failed; callers find those failures in
  // the "error:" lines.
  return 0;
}
}  // namespace

}  // namespace desktop
