// The command channel between a page and the dispatcher. The page posts {cmd, args} (args as
// JSON text) or {cmd, bytes}; the reply is "j" + JSON text, "e" + the error as a JSON string, or
// "r" + the token of raw bytes held in the answer store, which the bridge fetches through the
// interface's URI scheme and hands to the caller as an ArrayBuffer (an ArrayBuffer returned as
// the reply itself reaches the page as an empty object, and base64 text would cost the page a
// decoding loop over every byte). Replies may be sent from any thread; they reach WebKit on the
// main thread.
#include <cairo.h>

#include <cstdlib>
#include <string>
#include <vector>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "gtk_platform.h"
#include "js_text.h"
#include "test_harness.h"
#include "json/json.h"
#include "json/write.h"
#include "desktop/answer_bytes.h"

namespace desktop::gtk {
namespace {

// Runs at the start of each document, and the first line leaves an already installed bridge alone.
// A call without arguments is sent as {}, and a typed view sends just the bytes it covers, not its
// whole buffer. The first character of the reply picks the path: j{"a":1} resolves to an object,
// while e"no file" rejects with the plain string, not with an Error object. dispatchEvent walks a
// copy of the listener set, so a listener may remove itself while it is called, and one that
// throws is logged without stopping the rest.
constexpr const char* kBridge = R"JS((function () {
  if (window.__VORNELO__) return;
  const listeners = new Map();
  function post(msg) { return window.webkit.messageHandlers.ipc.postMessage(msg); }
  // Bytes answers wait in the program under a token, fetched through the interface's own scheme.
  function answerBytes(token) {
    return fetch("/.answer/" + token).then(
      function (res) { return res.arrayBuffer(); },
      function () { throw "the answer's bytes could not be fetched"; });
  }
  window.__VORNELO__ = {
    invoke(cmd, args) {
      let msg;
      if (args instanceof ArrayBuffer) msg = { cmd: cmd, bytes: new Uint8Array(args) };
      else if (ArrayBuffer.isView(args))
        msg = { cmd: cmd, bytes: new Uint8Array(args.buffer, args.byteOffset, args.byteLength) };
      else msg = { cmd: cmd, args: JSON.stringify(args === undefined ? {} : args) };
      return post(msg).then(function (r) {
        if (typeof r !== "string" || r.length === 0) throw "malformed answer";
        if (r[0] === "j") return JSON.parse(r.slice(1));
        if (r[0] === "r") return answerBytes(r.slice(1));
        throw JSON.parse(r.slice(1));
      });
    },
    // The body is JSON text built by the caller and passed on as it is; the answer comes back as
    // its JSON text, unparsed, so a document can travel both ways without being re-serialised
    // (raw bytes as an ArrayBuffer).
    invokeRaw(cmd, body) {
      return post({ cmd: cmd, args: String(body) }).then(function (r) {
        if (typeof r !== "string" || r.length === 0) throw "malformed answer";
        if (r[0] === "j") return r.slice(1);
        if (r[0] === "r") return answerBytes(r.slice(1));
        throw JSON.parse(r.slice(1));
      });
    },
    listen(name, cb) {
      if (!listeners.has(name)) listeners.set(name, new Set());
      listeners.get(name).add(cb);
      return function () { listeners.get(name).delete(cb); };
    },
    dispatchEvent(name, payload) {
      const set = listeners.get(name);
      if (set) for (const cb of Array.from(set)) { try { cb({ event: name, payload: payload }); } catch (e) { console.error(e); } }
    },
  };
})();)JS";

class GtkReply final : public Reply {
 public:
  // Takes its own references on the reply and the script context, because the answer may be sent
  // long after the message handler has returned.
  GtkReply(GtkApp& app, WebKitScriptMessageReply* reply, JSCContext* ctx)
      : app_(app), reply_(webkit_script_message_reply_ref(reply)), ctx_(JSC_CONTEXT(g_object_ref(ctx))) {}
  ~GtkReply() override {
    if (!reply_) return;
    // Never sent (cannot happen through the dispatcher): release on the main thread.
    auto* r = reply_;
    // The pointers are copied because the task runs after this object is gone.
    auto* c = ctx_;
    app_.run_on_main([r, c] {
      webkit_script_message_reply_return_error_message(r, "no answer");
      webkit_script_message_reply_unref(r);
      g_object_unref(c);
    });
  }
  // Hands the two references over to the delivery task, which releases them after answering.
  // Clearing the members first makes a second send do nothing and tells the destructor that
  // nothing is left to release.
  void send(Answer a) override {
    auto* r = reply_;
    auto* c = ctx_;
    reply_ = nullptr;
    ctx_ = nullptr;
    if (!r) return;
    auto deliver = [r, c, a = std::move(a)]() mutable {
      JSCValue* v = nullptr;
      if (a.kind == Answer::Kind::Bytes) {
        // The bytes enter the store only here, when the reply is about to leave, and the page
        // receives just the token to fetch them by.
        std::string s = "r" + answer_bytes().put(std::move(a.body));
        // The string goes over with an explicit length, so it does not depend on a terminating
        // zero.
        GBytes* b = g_bytes_new(s.data(), s.size());
        v = jsc_value_new_string_from_bytes(c, b);
        g_bytes_unref(b);
      } else if (a.kind == Answer::Kind::Json) {
        std::string s = "j" + a.body;
        GBytes* b = g_bytes_new(s.data(), s.size());
        v = jsc_value_new_string_from_bytes(c, b);
        g_bytes_unref(b);
      } else {
        std::string s = "e";
        // The error body is plain text, so it is quoted and escaped here for the bridge's
        // JSON.parse; a Json body is already JSON and is only prefixed.
        json::append_string(s, a.body);
        GBytes* b = g_bytes_new(s.data(), s.size());
        v = jsc_value_new_string_from_bytes(c, b);
        g_bytes_unref(b);
      }
      webkit_script_message_reply_return_value(r, v);
      g_object_unref(v);
      webkit_script_message_reply_unref(r);
      g_object_unref(c);
    };
    if (app_.on_main_thread()) {
      deliver();
    } else {
      app_.run_on_main(std::move(deliver));
    }
  }

 private:
  GtkApp& app_;
  WebKitScriptMessageReply* reply_;
  JSCContext* ctx_;
};

// Turns one page message into a Call and passes it to the invoke handler. TRUE tells WebKit that
// the reply is taken care of, even if it is sent later from another thread.
gboolean on_ipc(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto& app = *static_cast<GtkApp*>(data);
  // Created before any check, so that every path below has something to answer with.
  auto gtk_reply = std::make_shared<GtkReply>(app, reply, jsc_value_get_context(value));
  Call call;
  call.reply = gtk_reply;
  call.app = app.handle();
  if (!jsc_value_is_object(value)) {
    gtk_reply->send(Answer::error("malformed command call"));
    return TRUE;
  }
  JSCValue* cmd = jsc_value_object_get_property(value, "cmd");
  // A missing or non-string command becomes the empty name and goes to the handler like any other.
  call.name = jsc_value_is_string(cmd) ? to_std(jsc_value_to_string(cmd)) : std::string();
  g_object_unref(cmd);
  JSCValue* bytes = jsc_value_object_get_property(value, "bytes");
  if (jsc_value_is_typed_array(bytes)) {
    gsize len = 0;
    // The length filled in here counts elements, not bytes, so the copy uses the byte size
    // instead: a Uint16Array of 3 elements has length 3 but size 6.
    auto* p = static_cast<const char*>(jsc_value_typed_array_get_data(bytes, &len));
    call.bytes_payload = true;
    call.payload.assign(p, jsc_value_typed_array_get_size(bytes));
    (void)len;
  } else if (jsc_value_is_array_buffer(bytes)) {
    gsize size = 0;
    auto* p = static_cast<const char*>(jsc_value_array_buffer_get_data(bytes, &size));
    call.bytes_payload = true;
    call.payload.assign(p, size);
  } else {
    // Arguments that are not a string leave the payload empty; the bridge sends them as JSON text.
    JSCValue* args = jsc_value_object_get_property(value, "args");
    if (jsc_value_is_string(args)) {
      GBytes* b = jsc_value_to_string_as_bytes(args);
      gsize n = 0;
      auto* d = static_cast<const char*>(g_bytes_get_data(b, &n));
      call.payload.assign(d, n);
      g_bytes_unref(b);
    }
    g_object_unref(args);
  }
  g_object_unref(bytes);
  // Kept apart from the call, so the error text does not depend on what the handler does with it.
  std::string name = call.name;
  // A handler that returns false has not accepted the command. If it had answered all the same,
  // this second send would do nothing.
  if (!app.invoke() || !app.invoke()(call)) gtk_reply->send(Answer::error(command_not_found_text(name)));
  return TRUE;
}

}  // namespace

void install_channel(GtkApp& app, WebKitUserContentManager* manager) {
  // The name has to match both the signal detail below and messageHandlers.ipc in the bridge. The
  // app is passed as a bare pointer, so it must outlive the manager's signals.
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "ipc", nullptr);
  g_signal_connect(manager, "script-message-with-reply-received::ipc", G_CALLBACK(on_ipc), &app);
  // Injected before the page's own scripts run, so they can use the bridge from their first line,
  // and only into the top frame.
  WebKitUserScript* bridge = webkit_user_script_new(kBridge, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, bridge);
  webkit_user_script_unref(bridge);
#ifdef VORNELO_DEV_BUILD
  install_test_harness(app, manager);
#endif
}

}  // namespace desktop::gtk
