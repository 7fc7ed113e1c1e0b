#pragma once
// The window layer on GTK 3 and WebKitGTK 4.1: the application's windows from configuration,
// the command channel and events of their pages, the asset protocols and the event loop.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/answer.h"
#include "desktop/assets.h"
#include "desktop/dispatcher.h"
#include "desktop/platform.h"
#include "desktop/shutdown.h"

namespace desktop::gtk {

struct WindowConfig {
  std::string label;
  std::string page;
  std::string title;
  int width = 0;
  int height = 0;
};

// Fixed at build time.
struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  std::string asset_scope;  // "$APPDATA/**"
  std::vector<std::string> plugins;
  std::span<const EmbeddedAsset> assets;
};

class GtkApp;

class WebWindow final : public Window {
 public:
  WebWindow(GtkApp& app, const WindowConfig& config);
  const std::string& label() const override { return label_; }
  void show() override;
  void focus() override;
  void close() override;
  WebKitWebView* view() const { return view_; }
  ::GtkWidget* widget() const { return window_; }
  GtkApp& app() { return app_; }

 private:
  friend class GtkApp;
  GtkApp& app_;
  std::string label_;
  ::GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

using SetupHook = std::function<std::optional<std::string>(const AppHandle&)>;
using WindowHook = std::function<void(const App&)>;
using InvokeHandler = std::function<bool(Call&)>;
using RunHook = std::function<void(const App&, RunEvent)>;

// Plugins, hooks and the dispatcher registered before the application is built.
class Builder {
 public:
  Builder& plugin(std::string name) {
    plugins_.push_back(std::move(name));
    return *this;
  }
  Builder& setup(SetupHook h) {
    setup_ = std::move(h);
    return *this;
  }
  Builder& on_window_event(WindowHook h) {
    window_hook_ = std::move(h);
    return *this;
  }
  Builder& invoke_handler(InvokeHandler h) {
    invoke_ = std::move(h);
    return *this;
  }
  // Builds the application from the context; answers an error text on failure.
  std::unique_ptr<GtkApp> build(AppContext context, AppHandle app, std::string* error);

 private:
  std::vector<std::string> plugins_;
  SetupHook setup_;
  WindowHook window_hook_;
  InvokeHandler invoke_;
};

class GtkApp final : public Platform {
 public:
  GtkApp(AppContext context, AppHandle app, SetupHook setup, WindowHook window_hook, InvokeHandler invoke);
  ~GtkApp() override;

  // Runs the event loop until the application exits; answers the exit status.
  int run(RunHook run_hook);

  // Platform
  void run_on_main(std::function<void()> fn) override;
  bool on_main_thread() const override { return std::this_thread::get_id() == main_thread_; }
  void emit(std::string event, std::string payload_json) override;
  std::shared_ptr<Window> window(std::string_view label) override;

  const AppHandle& handle() const { return app_; }
  const AppContext& context() const { return context_; }
  InvokeHandler& invoke() { return invoke_; }
  WebKitWebContext* web_context() const { return web_context_; }
  void window_destroyed(WebWindow* w);
  void request_exit();
  // Another start of the program asked for this one: the main window, also a minimised one,
  // comes to the front.
  void present_main_window();
  // Calls present_main_window for each request a later start sends on listen_fd.
  void hear_later_starts(int listen_fd);
  // The confirmation dialog on screen, if any (the test harness answers it with real input).
  ::GtkWidget* shown_dialog() const { return shown_dialog_; }

 private:
  void create_windows();
  AppContext context_;
  AppHandle app_;
  SetupHook setup_;
  WindowHook window_hook_;
  InvokeHandler invoke_;
  RunHook run_hook_;
  std::thread::id main_thread_;
  std::map<std::string, std::shared_ptr<WebWindow>> windows_;
  WebKitWebContext* web_context_ = nullptr;
  bool exit_requested_ = false;
  int exit_code_ = 0;
  ::GtkWidget* shown_dialog_ = nullptr;
};

// The command channel of one page (channel.cpp).
void install_channel(GtkApp& app, WebKitUserContentManager* manager);
// The asset protocols (asset_protocol.cpp).
void register_asset_protocols(GtkApp& app, WebKitWebContext* context);

}  // namespace desktop::gtk
