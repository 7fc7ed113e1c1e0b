/*
 * Runs the application's windows on GTK and WebKitGTK. Builder::build starts the toolkit and
 * creates GtkApp, whose constructor prepares the web context, URI schemes and dialogs; run then
 * opens the windows, queues the setup hook and enters the main loop. GTK work belongs to the main
 * thread, so other threads hand it over through run_on_main. Closing the last window and receiving
 * a termination signal both end in request_exit, which closes what is still open and stops the
 * loop.
 */
#include "gtk_platform.h"

#include <glib-unix.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <iostream>

#include "desktop/dirs.h"
#include "desktop/instance_lock.h"
#include "desktop/window_size.h"
#include "json/json.h"

namespace desktop::gtk {

namespace {
struct MainTask {
  std::function<void()> fn;
};
// G_SOURCE_REMOVE makes the task run once; GLib then calls free_main_task, which destroys the
// function together with everything it captured.
gboolean run_main_task(gpointer data) {
  auto* t = static_cast<MainTask*>(data);
  t->fn();
  return G_SOURCE_REMOVE;
}
void free_main_task(gpointer data) { delete static_cast<MainTask*>(data); }

// Makes a double-quoted JavaScript literal out of any text by way of JSON escaping. The escapes
// put in below are plain ASCII and never contain the bytes searched for, so both loops end.
std::string js_string(std::string_view s) {
  std::string out;
  json::append_string(out, s);
  // Line and paragraph separators end a line in older JavaScript string literals.
  for (std::size_t at; (at = out.find("\xE2\x80\xA8")) != std::string::npos;) out.replace(at, 3, "\\u2028");
  for (std::size_t at; (at = out.find("\xE2\x80\xA9")) != std::string::npos;) out.replace(at, 3, "\\u2029");
  return out;
}

// GLib calls this from the main loop and not from inside the signal handler, so it may use GTK.
// The source stays installed, and a repeated signal meets the guard in request_exit.
gboolean on_unix_signal(gpointer data) {
  static_cast<GtkApp*>(data)->request_exit();
  return G_SOURCE_CONTINUE;
}

// Navigation stays on the application's own pages: content from elsewhere must never share a
// page with the command channel.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // FALSE leaves the decision to WebKit's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  std::string uri = webkit_uri_request_get_uri(req);
  if (uri.rfind("vornelo://", 0) == 0 || uri.rfind("about:", 0) == 0) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// The window shows the page's title (the open project's name).
void on_title_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  const char* title = webkit_web_view_get_title(view);
  // An empty title leaves the previous one in place.
  if (title && *title) gtk_window_set_title(GTK_WINDOW(data), title);
}

// A drag begun in the page ends in the toolkit, which takes the button's release for the drag:
// the web engine never sees it, keeps the pointer as cancelled and drops the pointerdown of the
// next press, so the first click on the timeline after a drop did nothing. The release is handed
// to the view once the drag has ended, where the pointer is then.
void on_drag_end(::GtkWidget* view, GdkDragContext*, gpointer) {
  GdkWindow* win = gtk_widget_get_window(view);
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(view));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!win || !pointer) return;
  double x = 0, y = 0;
  GdkModifierType mods{};
  gdk_window_get_device_position_double(win, pointer, &x, &y, &mods);
  int ox = 0, oy = 0;
  // The position is relative to the view's window, while the event also needs root coordinates:
  // with the origin at 100,50 and the pointer at 20,30 the root position is 120,80.
  gdk_window_get_origin(win, &ox, &oy);
  GdkEvent* ev = gdk_event_new(GDK_BUTTON_RELEASE);
  // The event owns a reference to its window, which gdk_event_free gives back.
  ev->button.window = GDK_WINDOW(g_object_ref(win));
  ev->button.send_event = TRUE;
  ev->button.time = GDK_CURRENT_TIME;
  ev->button.x = x;
  ev->button.y = y;
  ev->button.x_root = ox + x;
  ev->button.y_root = oy + y;
  // The state of a release event describes the moment before it, so button 1 has to appear as held
  // although it is already up.
  ev->button.state = static_cast<guint>(mods) | GDK_BUTTON1_MASK;
  ev->button.button = 1;
  gdk_event_set_device(ev, pointer);
  gtk_widget_event(view, ev);
  gdk_event_free(ev);
}

// The application icon, from the interface's own SVG in the asset table.
GdkPixbuf* load_icon(std::span<const EmbeddedAsset> assets) {
  auto svg = find_asset(assets, "icon.svg");
  if (!svg) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_mime_type("image/svg+xml", nullptr);
  if (!loader) return nullptr;
  // Has to be set before the first write, so that the drawing is rendered at this size.
  gdk_pixbuf_loader_set_size(loader, 128, 128);
  GdkPixbuf* pb = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(svg->bytes.data()), svg->bytes.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pb = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns the pixbuf; the extra reference lets it outlive the loader, and the caller
    // has to release it.
    if (pb) g_object_ref(pb);
  } else {
    // A loader must be closed before its last reference goes, even after a failed write.
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pb;
}

// The web view's storage (the page keeps its projects in IndexedDB) lives under the program's
// data directory, private to the user.
WebKitWebContext* make_web_context(const Env& env) {
  auto data = app_data_dir(env);
  auto cache = app_cache_dir(env);
  // Without a data directory the windows share WebKit's default context and its default storage.
  if (!data) return webkit_web_context_get_default();
  std::filesystem::path dir = *data / "webview";
  std::error_code ec;
  // The error code overload does not throw when a directory cannot be made.
  std::filesystem::create_directories(dir, ec);
  ::chmod(data->c_str(), 0700);
  ::chmod(dir.c_str(), 0700);
  // Without a cache directory of its own, the cache goes inside the storage directory.
  std::string cache_dir = cache ? (*cache / "webview").string() : (dir / "cache").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  return ctx;
}

// The main window's size is kept in the data directory when it closes, so the next start opens
// as this one was left. A maximised window keeps the size it had before.
std::optional<std::filesystem::path> window_size_file(const Env& env) {
  auto data = app_data_dir(env);
  if (!data) return std::nullopt;
  return *data / "window-size";
}

// A missing or unreadable file yields empty text, which parse_window_size rejects, so the first
// start needs no special case.
std::optional<WindowSize> read_window_size(const Env& env) {
  auto file = window_size_file(env);
  if (!file) return std::nullopt;
  std::ifstream in(*file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return parse_window_size(text);
}

std::optional<WindowSize> screen_work_area() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // Some displays, Wayland ones among them, name no primary monitor; the first one stands in.
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  GdkRectangle r;
  gdk_monitor_get_workarea(monitor, &r);
  return WindowSize{r.width, r.height};
}

void keep_window_size(::GtkWidget* window, const Env& env) {
  GdkWindow* gw = gtk_widget_get_window(window);
  // The size read below would be that of the whole screen, so the file is left as it is.
  if (gw && (gdk_window_get_state(gw) & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN))) return;
  auto file = window_size_file(env);
  if (!file) return;
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(window), &w, &h);
  if (w <= 0 || h <= 0) return;
  std::error_code ec;
  std::filesystem::create_directories(file->parent_path(), ec);
  // The temporary stream is flushed and closed at the end of this statement.
  std::ofstream(*file, std::ios::trunc) << window_size_text({w, h});
}

// Connected after on_delete_event, and the signal stops at the first handler that returns TRUE, so
// a close the user cancelled never gets here. FALSE lets GTK go on to destroy the window.
gboolean on_window_delete(::GtkWidget* widget, GdkEvent*, gpointer data) {
  keep_window_size(widget, static_cast<WebWindow*>(data)->app().handle()->env);
  return FALSE;
}

// Closing the main window while work runs asks first; the answer "Cancel" keeps it open.
gboolean on_delete_event(::GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<WebWindow*>(data);
  const AppHandle& app = w->app().handle();
  if (w->label() != "main" || !app->close_question) return FALSE;
  // No question means that nothing would be lost, and the window closes without asking.
  auto question = app->close_question();
  if (!question) return FALSE;
  ConfirmRequest r{*question, "Closing the window stops it; its file is not kept.", "Quit", "Cancel", true};
  // The result is inverted: FALSE lets the close go on, TRUE stops it.
  return app->dialog.confirm(r) ? FALSE : TRUE;
}

void on_window_destroy(::GtkWidget*, gpointer data) {
  auto* w = static_cast<WebWindow*>(data);
  w->app().window_destroyed(w);
}
}  // namespace

// Builds the window and starts loading its page. The channel is installed on the content manager
// before the view exists, and the signals are connected before the load, so the first page already
// has the bridge and its navigation passes on_decide_policy.
WebWindow::WebWindow(GtkApp& app, const WindowConfig& config) : app_(app), label_(config.label) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), config.title.c_str());
  // The configured size is the fallback; only the main window considers the saved size and the
  // screen.
  WindowSize size{config.width, config.height};
  if (config.label == "main")
    size = initial_window_size(size, read_window_size(app.handle()->env), screen_work_area());
  gtk_window_set_default_size(GTK_WINDOW(window_), size.width, size.height);
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  install_channel(app, manager);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context(),
                                       "user-content-manager", manager, nullptr));
  g_signal_connect(view_, "notify::title", G_CALLBACK(on_title_changed), window_);
  // The view holds its own reference to the manager.
  g_object_unref(manager);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  // Connected to run after the view's own drag-end handling, so the release is sent only when that
  // is done.
  g_signal_connect_after(view_, "drag-end", G_CALLBACK(on_drag_end), nullptr);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete_event), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_window_destroy), this);
  // Must stay behind the connection of on_delete_event, which can veto the close.
  if (config.label == "main") g_signal_connect(window_, "delete-event", G_CALLBACK(on_window_delete), this);
  std::string uri = "vornelo://localhost/" + config.page;
  webkit_web_view_load_uri(view_, uri.c_str());
  gtk_widget_show_all(window_);
}

// window_ is null once the window has been destroyed, and the methods here then do nothing.
void WebWindow::show() {
  if (window_) gtk_widget_show_all(window_);
}

// Leaves hidden and minimised windows as they are, unlike present_main_window, which brings the
// window back from both.
void WebWindow::focus() {
  if (!window_ || !gtk_widget_get_visible(window_)) return;
  GdkWindow* gw = gtk_widget_get_window(window_);
  if (gw && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_ICONIFIED)) return;
  gtk_window_present(GTK_WINDOW(window_));
}

// Acts like the title bar's close button, so the delete-event handlers run and may keep the window
// open.
void WebWindow::close() {
  if (window_) gtk_window_close(GTK_WINDOW(window_));
}

// Returns null, with the reason in error if the caller gave one, when there is no display to open.
std::unique_ptr<GtkApp> Builder::build(AppContext context, AppHandle app, std::string* error) {
  context.plugins = plugins_;
  // The window's class is the application id, as the desktop entry's StartupWMClass says.
  g_set_prgname(context.identifier.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    if (error) *error = "cannot open a display";
    return nullptr;
  }
  // After initialisation, which would set the class from the capitalised program name.
  gdk_set_program_class(context.identifier.c_str());
  return std::make_unique<GtkApp>(std::move(context), std::move(app), setup_, window_hook_, invoke_);
}

// Must run on the thread that will run the main loop, because that thread's id is what
// on_main_thread relies on. The web context is made here, before create_windows, since each
// WebWindow takes it from the app.
GtkApp::GtkApp(AppContext context, AppHandle app, SetupHook setup, WindowHook window_hook, InvokeHandler invoke)
    : context_(std::move(context)),
      app_(std::move(app)),
      setup_(std::move(setup)),
      window_hook_(std::move(window_hook)),
      invoke_(std::move(invoke)),
      main_thread_(std::this_thread::get_id()) {
  app_->platform = this;
  web_context_ = make_web_context(app_->env);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(web_context_),
                                                        "vornelo");
  register_asset_protocols(*this, web_context_);
  if (GdkPixbuf* icon = load_icon(context_.assets)) {
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  }
  // The dialog plugin's confirmation, on the main thread.
  app_->dialog.set_presenter([this](const ConfirmRequest& r) {
    // Captures the request by reference, which holds because the caller waits here until the
    // dialog has been answered.
    auto show = [&r, this]() {
      ::GtkWidget* parent = nullptr;
      if (auto it = windows_.find("main"); it != windows_.end()) parent = it->second->widget();
      ::GtkWidget* d = gtk_message_dialog_new(parent ? GTK_WINDOW(parent) : nullptr, GTK_DIALOG_MODAL,
                                              r.warning ? GTK_MESSAGE_WARNING : GTK_MESSAGE_QUESTION,
                                              GTK_BUTTONS_NONE, "%s", r.title.c_str());
      gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(d), "%s", r.message.c_str());
      gtk_dialog_add_button(GTK_DIALOG(d), r.cancel_label.c_str(), GTK_RESPONSE_CANCEL);
      gtk_dialog_add_button(GTK_DIALOG(d), r.ok_label.c_str(), GTK_RESPONSE_OK);
      shown_dialog_ = d;
      // Runs a nested main loop, so queued tasks, page messages and signals are still handled
      // while the question is open.
      int resp = gtk_dialog_run(GTK_DIALOG(d));
      shown_dialog_ = nullptr;
      gtk_widget_destroy(d);
      // Closing the dialog in any other way, such as with Escape, counts as a refusal.
      return resp == GTK_RESPONSE_OK;
    };
    // The main thread must not wait for the future below: it is the one that would have to run the
    // queued task.
    if (on_main_thread()) return show();
    std::promise<bool> p;
    auto f = p.get_future();
    run_on_main([&] { p.set_value(show()); });
    // Blocks the calling thread until the main loop has run the task, which keeps the promise and
    // the request alive for it.
    return f.get();
  });
  // The native Save-As chooser, on the main thread; it asks before a file is replaced.
  app_->dialog.set_save_presenter([this](const SaveRequest& r) -> std::optional<std::string> {
    auto show = [&r, this]() -> std::optional<std::string> {
      ::GtkWidget* parent = nullptr;
      if (auto it = windows_.find("main"); it != windows_.end()) parent = it->second->widget();
      ::GtkWidget* d = gtk_file_chooser_dialog_new(r.title.c_str(), parent ? GTK_WINDOW(parent) : nullptr,
                                                   GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel", GTK_RESPONSE_CANCEL,
                                                   "_Save", GTK_RESPONSE_ACCEPT, nullptr);
      gtk_window_set_modal(GTK_WINDOW(d), TRUE);
      GtkFileChooser* chooser = GTK_FILE_CHOOSER(d);
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      gtk_file_chooser_set_local_only(chooser, TRUE);
      // With no folder asked for, the user's videos folder (else their home) rather than the
      // folder the program happened to start in.
      std::string folder = r.folder ? *r.folder : std::string();
      // An empty folder name is treated like none at all.
      if (folder.empty()) {
        const char* videos = g_get_user_special_dir(G_USER_DIRECTORY_VIDEOS);
        folder = videos && g_file_test(videos, G_FILE_TEST_IS_DIR) ? videos : g_get_home_dir();
      }
      if (!folder.empty()) gtk_file_chooser_set_current_folder(chooser, folder.c_str());
      if (!r.suggested_name.empty()) gtk_file_chooser_set_current_name(chooser, r.suggested_name.c_str());
      shown_dialog_ = d;
      const int resp = gtk_dialog_run(GTK_DIALOG(d));
      shown_dialog_ = nullptr;
      std::optional<std::string> chosen;
      // Any other response leaves the result empty, which tells the caller that nothing was
      // chosen.
      if (resp == GTK_RESPONSE_ACCEPT) {
        // The name is read before the dialog is destroyed, since the chooser is the dialog itself;
        // the returned string has to be freed.
        if (char* f = gtk_file_chooser_get_filename(chooser)) {
          chosen = f;
          g_free(f);
        }
      }
      gtk_widget_destroy(d);
      return chosen;
    };
    if (on_main_thread()) return show();
    std::promise<std::optional<std::string>> p;
    auto f = p.get_future();
    run_on_main([&] { p.set_value(show()); });
    return f.get();
  });
}

GtkApp::~GtkApp() = default;

void GtkApp::create_windows() {
  // The constructor already shows the window and starts its page, so nothing more is needed per
  // window.
  for (const auto& c : context_.windows) windows_[c.label] = std::make_shared<WebWindow>(*this, c);
}

// Called from the destroy signal. The window hook runs first; then the widget pointers are
// cleared, so that later calls through a still held Window do not touch widgets that are gone.
void GtkApp::window_destroyed(WebWindow* w) {
  if (window_hook_) window_hook_(*app_);
  w->window_ = nullptr;
  w->view_ = nullptr;
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if (it->second.get() == w) {
      // Keep the object alive until the signal handler returns.
      auto keep = it->second;
      windows_.erase(it);
      run_on_main([keep] {});
      break;
    }
  }
  // During request_exit this calls it again, and its guard returns at once.
  if (windows_.empty()) request_exit();
}

// Does nothing once the main window is gone. Deiconify comes before present, so a minimised window
// is restored and then raised.
void GtkApp::present_main_window() {
  auto it = windows_.find("main");
  if (it == windows_.end() || !it->second->widget()) return;
  gtk_widget_show_all(it->second->widget());
  gtk_window_deiconify(GTK_WINDOW(it->second->widget()));
  gtk_window_present(GTK_WINDOW(it->second->widget()));
}

// Watches the listening socket from the main loop, so the window can be raised directly in the
// callback. The descriptor has to stay open while the loop runs.
void GtkApp::hear_later_starts(int listen_fd) {
  g_unix_fd_add(
      listen_fd, G_IO_IN,
      [](gint fd, GIOCondition, gpointer self) -> gboolean {
        if (desktop::accept_activation(fd)) {
          std::cout << "[zephrak] Another start of Vornelo: the window is brought to the front" << std::endl;
          static_cast<GtkApp*>(self)->present_main_window();
        }
        // Keeps the watch in place for further starts, also after one that was not accepted.
        return G_SOURCE_CONTINUE;
      },
      this);
}

void GtkApp::request_exit() {
  // Destroying the last window below leads back here through window_destroyed, so the flag is set
  // before anything else happens.
  if (exit_requested_) return;
  exit_requested_ = true;
  if (run_hook_) run_hook_(*app_, RunEvent::ExitRequested);
  // Windows still open close now; the loop ends once they are gone.
  std::vector<std::shared_ptr<WebWindow>> open;
  // A copy of the list is walked, because each destroyed window removes itself from windows_.
  for (auto& [k, w] : windows_) open.push_back(w);
  for (auto& w : open) {
    if (!w->widget()) continue;
    // Destroyed without a close request: its size is kept here instead.
    if (w->label() == "main") keep_window_size(w->widget(), app_->env);
    // Emits no delete-event, so the user is not asked whether to quit.
    gtk_widget_destroy(w->widget());
  }
  gtk_main_quit();
}

// Blocks until the loop ends. The run hook hears ExitRequested while the windows are still open
// and Exit after the loop has returned.
int GtkApp::run(RunHook run_hook) {
  run_hook_ = std::move(run_hook);
  create_windows();
  g_unix_signal_add(SIGTERM, on_unix_signal, this);
  g_unix_signal_add(SIGINT, on_unix_signal, this);
  // The setup hook runs once the loop is ready.
  run_on_main([this] {
    if (!setup_) return;
    // A returned text means that setup failed, and the process ends with status 1.
    if (auto err = setup_(app_)) {
      std::cerr << "Failed to setup app: " << *err << std::endl;
      std::exit(1);
    }
  });
  gtk_main();
  if (run_hook_) run_hook_(*app_, RunEvent::Exit);
  return exit_code_;
}

// May be called from any thread and never runs the function on the spot, not even on the main
// thread. The default priority puts tasks level with ordinary events instead of behind them, as
// idle work would be.
void GtkApp::run_on_main(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_main_task, new MainTask{std::move(fn)}, free_main_task);
}

// The payload is quoted as a string and parsed again in the page: event tick with {"n":1} becomes
// dispatchEvent("tick",JSON.parse("{\"n\":1}")). A page without the bridge skips the call. The
// script is built on the calling thread, but the windows are only walked on the main one.
void GtkApp::emit(std::string event, std::string payload_json) {
  std::string script = "window.__VORNELO__&&window.__VORNELO__.dispatchEvent(" + js_string(event) +
                       ",JSON.parse(" + js_string(payload_json) + "))";
  run_on_main([this, script = std::move(script)] {
    for (auto& [label, w] : windows_) {
      if (w->view())
        webkit_web_view_evaluate_javascript(w->view(), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                            nullptr);
    }
  });
}

// Returns null for an unknown label or a window already destroyed.
std::shared_ptr<Window> GtkApp::window(std::string_view label) {
  auto it = windows_.find(std::string(label));
  if (it == windows_.end()) return nullptr;
  return it->second;
}

}  // namespace desktop::gtk
