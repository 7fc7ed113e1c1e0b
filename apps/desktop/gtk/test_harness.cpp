// The window-test harness (development builds only; see test_harness.h).
#include "test_harness.h"

#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "js_text.h"
#include "json/write.h"
#include "screen_probe.h"
// X11 last: its macros (None, Status, True) must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace desktop::gtk {
namespace {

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
// judge); one that names nothing is taken once the window's pixels have held still for a tick (or
// after 1 s, while something plays).
struct ShotWait {
  GtkApp* app;
  std::string path;
  std::vector<Probe> probes;
  WebKitScriptMessageReply* reply;
  JSCContext* ctx;
  int left;
  GdkPixbuf* last = nullptr;
};

constexpr int kStillTicks = 10;

bool same_pixels(GdkPixbuf* a, GdkPixbuf* b) {
  if (!a || !b || gdk_pixbuf_get_width(a) != gdk_pixbuf_get_width(b) ||
      gdk_pixbuf_get_height(a) != gdk_pixbuf_get_height(b) || gdk_pixbuf_get_rowstride(a) != gdk_pixbuf_get_rowstride(b) ||
      gdk_pixbuf_get_n_channels(a) != gdk_pixbuf_get_n_channels(b))
    return false;
  guint na = 0, nb = 0;
  const guint8* pa = gdk_pixbuf_get_pixels_with_length(a, &na);
  const guint8* pb = gdk_pixbuf_get_pixels_with_length(b, &nb);
  return na == nb && std::memcmp(pa, pb, na) == 0;
}

gboolean shot_tick(gpointer data) {
  auto* s = static_cast<ShotWait*>(data);
  GdkPixbuf* pb = grab_window(*s->app);
  const bool done = !pb || (s->probes.empty() ? same_pixels(pb, s->last) : probes_hold(pb, s->probes)) ||
                    --s->left <= 0;
  if (s->last) g_object_unref(s->last);
  s->last = nullptr;
  if (!done) {
    s->last = pb;  // the next grab is compared with this one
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

// The dialog on screen: one of the program's own, else one the web view opened for the page
// (the file chooser of an <input type="file">), which the program does not hold.
::GtkWidget* on_screen_dialog(GtkApp& app) {
  if (::GtkWidget* d = app.shown_dialog()) return d;
  ::GtkWidget* found = nullptr;
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l; l = l->next)
    if (GTK_IS_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data))) found = GTK_WIDGET(l->data);
  g_list_free(tops);
  return found;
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
  if (::GtkWidget* d = on_screen_dialog(app); d && gtk_widget_get_mapped(d) && gtk_widget_get_window(d)) {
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
  json::Writer wr(info);
  wr.open_object();
  ::GtkWidget* d = on_screen_dialog(app);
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
      // The file name a Save-As chooser offers.
      gchar* name = GTK_IS_FILE_CHOOSER(d) && gtk_file_chooser_get_action(GTK_FILE_CHOOSER(d)) == GTK_FILE_CHOOSER_ACTION_SAVE
                        ? gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(d))
                        : nullptr;
      wr.key("name").str(to_std(name));
      wr.key("folder").str(to_std(GTK_IS_FILE_CHOOSER(d) ? gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(d)) : nullptr));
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
    std::vector<Probe> wanted = read_probes(probes);
    g_object_unref(probes);
    const int ticks = wanted.empty() ? kStillTicks : 50;
    auto* wait = new ShotWait{&app, path, std::move(wanted), webkit_script_message_reply_ref(reply),
                              JSC_CONTEXT(g_object_ref(ctx)), ticks};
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
      json::Writer wr(info);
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

}  // namespace

void install_test_harness(GtkApp& app, WebKitUserContentManager* manager) {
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
}

}  // namespace desktop::gtk
