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
#include "screen_probe.h"
#include "jsonio/jsonio.h"
#include "jsonio/write.h"
#include "desktop/answer_bytes.h"
// X11 last: its macros (None, Status, True) must not reach the headers above.
#ifdef VORNELO_DEV_BUILD
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#endif

namespace desktop::gtk {
namespace {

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
        std::string s = "r" + answer_bytes().put(std::move(a.body));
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

GdkPixbuf* grab_window(GtkApp& app) {
  auto w = std::dynamic_pointer_cast<WebWindow>(app.window("main"));
  if (!w || !w->widget()) return nullptr;
  GdkWindow* gw = gtk_widget_get_window(w->widget());
  if (!gw) return nullptr;
  int width = gdk_window_get_width(gw), height = gdk_window_get_height(gw);
  return gdk_pixbuf_get_from_window(gw, 0, 0, width, height);
}

struct Probe {
  int x = 0, y = 0;
  unsigned colour = 0;
  bool want = true;
};

bool probes_hold(GdkPixbuf* pb, const std::vector<Probe>& probes) {
  for (const auto& p : probes)
    if (colour_near(pb, p.x, p.y, p.colour) != p.want) return false;
  return true;
}

// The web process paints on its own schedule and the window's pixels follow it later still, so a
// shot taken right after the page has painted can show the frame before. A shot that names what
// it must show is taken again until it does (or for 5 s, keeping the last picture for the test to
// judge).
struct ShotWait {
  GtkApp* app;
  std::string path;
  std::vector<Probe> probes;
  WebKitScriptMessageReply* reply;
  JSCContext* ctx;
  int left;
};

gboolean shot_tick(gpointer data) {
  auto* s = static_cast<ShotWait*>(data);
  GdkPixbuf* pb = grab_window(*s->app);
  bool done = !pb || probes_hold(pb, s->probes) || --s->left <= 0;
  if (!done) {
    g_object_unref(pb);
    return G_SOURCE_CONTINUE;
  }
  gboolean ok = pb && gdk_pixbuf_save(pb, s->path.c_str(), "png", nullptr, nullptr);
  if (pb) g_object_unref(pb);
  JSCValue* v = jsc_value_new_boolean(s->ctx, ok);
  webkit_script_message_reply_return_value(s->reply, v);
  g_object_unref(v);
  webkit_script_message_reply_unref(s->reply);
  g_object_unref(s->ctx);
  delete s;
  return G_SOURCE_REMOVE;
}

std::vector<Probe> read_probes(JSCValue* list);

std::string string_property(JSCValue* obj, const char* name) {
  JSCValue* v = jsc_value_object_get_property(obj, name);
  std::string out = jsc_value_is_string(v) ? to_std(jsc_value_to_string(v)) : std::string();
  g_object_unref(v);
  return out;
}

int int_property(JSCValue* obj, const char* name) {
  JSCValue* v = jsc_value_object_get_property(obj, name);
  int out = jsc_value_is_number(v) ? jsc_value_to_int32(v) : 0;
  g_object_unref(v);
  return out;
}

std::vector<Probe> read_probes(JSCValue* list) {
  std::vector<Probe> out;
  if (!jsc_value_is_array(list)) return out;
  JSCValue* len = jsc_value_object_get_property(list, "length");
  int n = jsc_value_to_int32(len);
  g_object_unref(len);
  for (int i = 0; i < n; ++i) {
    JSCValue* e = jsc_value_object_get_property_at_index(list, i);
    Probe p;
    p.x = int_property(e, "x");
    p.y = int_property(e, "y");
    std::string c = string_property(e, "colour");
    if (c.size() == 7 && c[0] == '#') p.colour = static_cast<unsigned>(std::strtoul(c.c_str() + 1, nullptr, 16));
    JSCValue* want = jsc_value_object_get_property(e, "want");
    p.want = !jsc_value_is_boolean(want) || jsc_value_to_boolean(want);
    g_object_unref(want);
    g_object_unref(e);
    out.push_back(p);
  }
  return out;
}

// Real input through the X server (XTest): pointer moves, button presses and key strokes in
// page coordinates, so the page sees what a user's hand would give it.
bool send_input(GtkApp& app, JSCValue* events) {
  auto w = std::dynamic_pointer_cast<WebWindow>(app.window("main"));
  if (!w || !w->widget() || !jsc_value_is_array(events)) return false;
  GdkWindow* gw = gtk_widget_get_window(w->widget());
  GdkDisplay* gd = gdk_window_get_display(gw);
  if (!GDK_IS_X11_DISPLAY(gd)) return false;
  Display* dpy = gdk_x11_display_get_xdisplay(gd);
  int ox = 0, oy = 0;
  gdk_window_get_origin(gw, &ox, &oy);
  GtkAllocation a;
  gtk_widget_get_allocation(GTK_WIDGET(w->view()), &a);
  ox += a.x;
  oy += a.y;
  // A confirmation on screen takes the input, on top, as a window manager would give it.
  if (::GtkWidget* d = app.shown_dialog(); d && gtk_widget_get_mapped(d) && gtk_widget_get_window(d)) {
    gdk_window_raise(gtk_widget_get_window(d));
    XSetInputFocus(dpy, gdk_x11_window_get_xid(gtk_widget_get_window(d)), RevertToParent, CurrentTime);
  } else {
    XSetInputFocus(dpy, gdk_x11_window_get_xid(gw), RevertToParent, CurrentTime);
  }
  auto keycode = [dpy](const std::string& name) {
    KeySym sym = XStringToKeysym(name.c_str());
    return sym == NoSymbol ? 0 : XKeysymToKeycode(dpy, sym);
  };
  JSCValue* len = jsc_value_object_get_property(events, "length");
  int n = jsc_value_to_int32(len);
  g_object_unref(len);
  for (int i = 0; i < n; ++i) {
    JSCValue* e = jsc_value_object_get_property_at_index(events, i);
    std::string t = string_property(e, "t");
    unsigned long delay = static_cast<unsigned long>(int_property(e, "delay"));
    if (t == "move") {
      XTestFakeMotionEvent(dpy, -1, ox + int_property(e, "x"), oy + int_property(e, "y"), delay);
    } else if (t == "down" || t == "up") {
      int b = int_property(e, "button");
      XTestFakeButtonEvent(dpy, b ? b : 1, t == "down", delay);
    } else if (t == "keydown" || t == "keyup") {
      if (KeyCode k = keycode(string_property(e, "key"))) XTestFakeKeyEvent(dpy, k, t == "keydown", delay);
    } else if (t == "wheel") {
      // Buttons 4 and 5 scroll up and down.
      int b = int_property(e, "dy") < 0 ? 4 : 5;
      XTestFakeButtonEvent(dpy, b, True, delay);
      XTestFakeButtonEvent(dpy, b, False, 0);
    }
    g_object_unref(e);
  }
  XSync(dpy, False);
  return true;
}

// The confirmation dialog on screen, as the page's input sees it: its texts and its buttons'
// boxes in the web view's coordinates (the frame send_input uses), so real clicks can answer it.
std::string dialog_info(GtkApp& app) {
  std::string info;
  jsonio::Writer wr(info);
  wr.open_object();
  ::GtkWidget* d = app.shown_dialog();
  auto w = std::dynamic_pointer_cast<WebWindow>(app.window("main"));
  bool shown = d && gtk_widget_get_mapped(d) && w && w->widget() && gtk_widget_get_window(w->widget());
  wr.key("shown").boolean(shown);
  if (shown) {
    // A message dialog carries its texts; a file chooser only its window title.
    if (GTK_IS_MESSAGE_DIALOG(d)) {
      gchar *title = nullptr, *message = nullptr;
      g_object_get(d, "text", &title, "secondary-text", &message, nullptr);
      wr.key("title").str(to_std(title));
      wr.key("message").str(to_std(message));
    } else {
      const char* title = gtk_window_get_title(GTK_WINDOW(d));
      wr.key("title").str(title ? title : "");
      wr.key("message").str("");
      wr.key("chooser").boolean(GTK_IS_FILE_CHOOSER(d));
    }
    int ox = 0, oy = 0, dx = 0, dy = 0;
    gdk_window_get_origin(gtk_widget_get_window(w->widget()), &ox, &oy);
    GtkAllocation a;
    gtk_widget_get_allocation(GTK_WIDGET(w->view()), &a);
    gdk_window_get_origin(gtk_widget_get_window(d), &dx, &dy);
    wr.key("buttons").open_array();
    for (int response : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_OK, GTK_RESPONSE_ACCEPT}) {
      ::GtkWidget* b = gtk_dialog_get_widget_for_response(GTK_DIALOG(d), response);
      if (!b) continue;
      int bx = 0, by = 0;
      gtk_widget_translate_coordinates(b, d, 0, 0, &bx, &by);
      GtkAllocation ba;
      gtk_widget_get_allocation(b, &ba);
      wr.open_object();
      wr.key("label").str(gtk_button_get_label(GTK_BUTTON(b)) ? gtk_button_get_label(GTK_BUTTON(b)) : "");
      wr.key("x").i64(dx + bx - ox - a.x);
      wr.key("y").i64(dy + by - oy - a.y);
      wr.key("w").i64(ba.width);
      wr.key("h").i64(ba.height);
      wr.close_object();
    }
    wr.close_array();
  }
  wr.close_object();
  return info;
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
    // A named shot goes beside the default one.
    std::string path = env_or_empty("VORNELO_TEST_SCREENSHOT");
    std::string name = string_property(value, "name");
    if (!name.empty() && name.find('/') == std::string::npos)
      path = (std::filesystem::path(path).parent_path() / (name + ".png")).string();
    JSCValue* probes = jsc_value_object_get_property(value, "probes");
    auto* wait = new ShotWait{&app, path, read_probes(probes), webkit_script_message_reply_ref(reply),
                              JSC_CONTEXT(g_object_ref(ctx)), 50};
    g_object_unref(probes);
    if (shot_tick(wait) == G_SOURCE_CONTINUE) g_timeout_add(100, shot_tick, wait);
    return TRUE;
  } else if (what == "readFile") {
    // Files the test prepared beside its report, only there.
    std::string name = string_property(value, "name");
    std::string text;
    if (name.find('/') == std::string::npos) {
      std::ifstream in(std::filesystem::path(env_or_empty("VORNELO_TEST_REPORT")).parent_path() / name,
                       std::ios::binary);
      text.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    GBytes* b = g_bytes_new(text.data(), text.size());
    JSCValue* v = jsc_value_new_string_from_bytes(ctx, b);
    g_bytes_unref(b);
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
    return TRUE;
  } else if (what == "input") {
    JSCValue* events = jsc_value_object_get_property(value, "events");
    bool ok = send_input(app, events);
    g_object_unref(events);
    JSCValue* v = jsc_value_new_boolean(ctx, ok);
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
    return TRUE;
  } else if (what == "dialog") {
    std::string info = dialog_info(app);
    GBytes* b = g_bytes_new(info.data(), info.size());
    JSCValue* v = jsc_value_new_string_from_bytes(ctx, b);
    g_bytes_unref(b);
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
    return TRUE;
  } else if (what == "windowInfo") {
    // What the desktop sees of the window: its class hint and whether it carries an icon.
    std::string info = "{}";
    auto w = std::dynamic_pointer_cast<WebWindow>(app.window("main"));
    GdkWindow* gw = w && w->widget() ? gtk_widget_get_window(w->widget()) : nullptr;
    if (gw && GDK_IS_X11_DISPLAY(gdk_window_get_display(gw))) {
      XClassHint hint{};
      Display* dpy = gdk_x11_display_get_xdisplay(gdk_window_get_display(gw));
      std::string name, klass;
      if (XGetClassHint(dpy, gdk_x11_window_get_xid(gw), &hint)) {
        name = hint.res_name ? hint.res_name : "";
        klass = hint.res_class ? hint.res_class : "";
        XFree(hint.res_name);
        XFree(hint.res_class);
      }
      GList* icons = gtk_window_get_default_icon_list();
      bool icon = icons != nullptr || gtk_window_get_icon(GTK_WINDOW(w->widget())) != nullptr;
      g_list_free(icons);
      info.clear();
      jsonio::Writer wr(info);
      wr.open_object();
      wr.key("name").str(name);
      wr.key("class").str(klass);
      wr.key("icon").boolean(icon);
      wr.close_object();
    }
    GBytes* b = g_bytes_new(info.data(), info.size());
    JSCValue* v = jsc_value_new_string_from_bytes(ctx, b);
    g_bytes_unref(b);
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
