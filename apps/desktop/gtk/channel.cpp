// The command channel between a page and the dispatcher. The page posts {cmd, args} (args as
// JSON text) or {cmd, bytes}; the reply is "j" + JSON text, "e" + the error as a JSON string, or
// an ArrayBuffer of raw bytes. Replies may be sent from any thread; they reach WebKit on the
// main thread.
#include <cairo.h>

#include <cstdlib>
#include <fstream>
#include <iostream>

#include "gtk_platform.h"
#include "jsonio/jsonio.h"

namespace desktop::gtk {
namespace {

constexpr const char* kBridge = R"JS((function () {
  if (window.__VORNELO__) return;
  const listeners = new Map();
  function post(msg) { return window.webkit.messageHandlers.ipc.postMessage(msg); }
  window.__VORNELO__ = {
    invoke(cmd, args) {
      let msg;
      if (args instanceof ArrayBuffer) msg = { cmd: cmd, bytes: new Uint8Array(args) };
      else if (ArrayBuffer.isView(args))
        msg = { cmd: cmd, bytes: new Uint8Array(args.buffer, args.byteOffset, args.byteLength) };
      else msg = { cmd: cmd, args: JSON.stringify(args === undefined ? {} : args) };
      return post(msg).then(function (r) {
        if (r instanceof ArrayBuffer) return r;
        if (ArrayBuffer.isView(r)) return r.buffer;
        if (typeof r !== "string" || r.length === 0) throw "malformed answer";
        if (r[0] === "j") return JSON.parse(r.slice(1));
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
  GtkReply(GtkApp& app, WebKitScriptMessageReply* reply, JSCContext* ctx)
      : app_(app), reply_(webkit_script_message_reply_ref(reply)), ctx_(JSC_CONTEXT(g_object_ref(ctx))) {}
  ~GtkReply() override {
    if (!reply_) return;
    // Never sent (cannot happen through the dispatcher): release on the main thread.
    auto* r = reply_;
    auto* c = ctx_;
    app_.run_on_main([r, c] {
      webkit_script_message_reply_return_error_message(r, "no answer");
      webkit_script_message_reply_unref(r);
      g_object_unref(c);
    });
  }
  void send(Answer a) override {
    auto* r = reply_;
    auto* c = ctx_;
    reply_ = nullptr;
    ctx_ = nullptr;
    if (!r) return;
    auto deliver = [r, c, a = std::move(a)]() mutable {
      JSCValue* v = nullptr;
      if (a.kind == Answer::Kind::Bytes) {
        void* copy = g_memdup2(a.body.data(), a.body.size());
        v = jsc_value_new_array_buffer(c, copy, a.body.size(), g_free, copy);
      } else if (a.kind == Answer::Kind::Json) {
        std::string s = "j" + a.body;
        GBytes* b = g_bytes_new(s.data(), s.size());
        v = jsc_value_new_string_from_bytes(c, b);
        g_bytes_unref(b);
      } else {
        std::string s = "e";
        jsonio::append_string(s, a.body);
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

std::string to_std(char* s) {
  std::string out = s ? s : "";
  g_free(s);
  return out;
}

gboolean on_ipc(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto& app = *static_cast<GtkApp*>(data);
  auto gtk_reply = std::make_shared<GtkReply>(app, reply, jsc_value_get_context(value));
  Call call;
  call.reply = gtk_reply;
  call.app = app.handle();
  if (!jsc_value_is_object(value)) {
    gtk_reply->send(Answer::error("malformed command call"));
    return TRUE;
  }
  JSCValue* cmd = jsc_value_object_get_property(value, "cmd");
  call.name = jsc_value_is_string(cmd) ? to_std(jsc_value_to_string(cmd)) : std::string();
  g_object_unref(cmd);
  JSCValue* bytes = jsc_value_object_get_property(value, "bytes");
  if (jsc_value_is_typed_array(bytes)) {
    gsize len = 0;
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
  std::string name = call.name;
  if (!app.invoke() || !app.invoke()(call)) gtk_reply->send(Answer::error(command_not_found_text(name)));
  return TRUE;
}

#ifdef VORNELO_DEV_BUILD
// Test harness of development builds: a script injected into the page drives the interface and
// reports through this handler; it can take a screenshot of the window and close it.
std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

bool save_screenshot(GtkApp& app, const std::string& path) {
  auto w = std::dynamic_pointer_cast<WebWindow>(app.window("main"));
  if (!w || !w->widget()) return false;
  GdkWindow* gw = gtk_widget_get_window(w->widget());
  if (!gw) return false;
  int width = gdk_window_get_width(gw), height = gdk_window_get_height(gw);
  GdkPixbuf* pb = gdk_pixbuf_get_from_window(gw, 0, 0, width, height);
  if (!pb) return false;
  gboolean ok = gdk_pixbuf_save(pb, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(pb);
  return ok;
}

gboolean on_test(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto& app = *static_cast<GtkApp*>(data);
  JSCValue* op = jsc_value_object_get_property(value, "op");
  std::string what = to_std(jsc_value_to_string(op));
  g_object_unref(op);
  JSCContext* ctx = jsc_value_get_context(value);
  if (what == "report") {
    JSCValue* text = jsc_value_object_get_property(value, "text");
    std::ofstream(env_or_empty("VORNELO_TEST_REPORT"), std::ios::binary) << to_std(jsc_value_to_string(text));
    g_object_unref(text);
  } else if (what == "screenshot") {
    bool ok = save_screenshot(app, env_or_empty("VORNELO_TEST_SCREENSHOT"));
    JSCValue* v = jsc_value_new_boolean(ctx, ok);
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
    return TRUE;
  } else if (what == "close") {
    app.run_on_main([&app] {
      if (auto w = app.window("main")) w->close();
    });
  }
  JSCValue* v = jsc_value_new_boolean(ctx, TRUE);
  webkit_script_message_reply_return_value(reply, v);
  g_object_unref(v);
  return TRUE;
}
#endif

}  // namespace

void install_channel(GtkApp& app, WebKitUserContentManager* manager) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "ipc", nullptr);
  g_signal_connect(manager, "script-message-with-reply-received::ipc", G_CALLBACK(on_ipc), &app);
  WebKitUserScript* bridge = webkit_user_script_new(kBridge, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, bridge);
  webkit_user_script_unref(bridge);
#ifdef VORNELO_DEV_BUILD
  std::string script_path = env_or_empty("VORNELO_TEST_SCRIPT");
  if (!script_path.empty()) {
    std::ifstream in(script_path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::cout << "[zephrak] Test script injected: " << script_path << std::endl;
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "vorneloTest", nullptr);
    g_signal_connect(manager, "script-message-with-reply-received::vorneloTest", G_CALLBACK(on_test), &app);
    WebKitUserScript* s = webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, s);
    webkit_user_script_unref(s);
  }
#endif
}

}  // namespace desktop::gtk
