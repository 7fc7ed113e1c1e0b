#pragma once
// The application layer under the shell: windows, the thread that owns them, events to the
// pages, managed state, the runtime and the plugins. The GTK/WebKit layer implements Platform
// for the program; a headless one serves the test probe and the tests.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/env.h"
#include "desktop/runtime.h"
#include "desktop/state_manager.h"
#include "process/process.h"

namespace desktop {

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  // Makes the window and its contents visible.
  virtual void show() = 0;
  // Presents the window (raise and keyboard focus) when it is visible and not minimised.
  virtual void focus() = 0;
  virtual void close() = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;
  // Runs fn on the main (GTK) thread; from the main thread itself it runs later, in order.
  virtual void run_on_main(std::function<void()> fn) = 0;
  virtual bool on_main_thread() const = 0;
  // Sends a named event with a JSON payload to every page; any thread.
  virtual void emit(std::string event, std::string payload_json) = 0;
  // Main thread only.
  virtual std::shared_ptr<Window> window(std::string_view label) = 0;
};

// The opener plugin: hands a URL to the desktop's default handler.
class OpenerPlugin {
 public:
  using Hook = std::function<std::optional<std::string>(const std::string& url)>;
  // Answers the opener's error text, or nothing when a handler was started.
  std::optional<std::string> open_url(const std::string& url) const;
  // Tests (and the headless probe) replace what opening does.
  void set_hook(Hook hook) { hook_ = std::move(hook); }
  // The handler program, "xdg-open" unless a test names another.
  void set_program(std::string program) { program_ = std::move(program); }

 private:
  Hook hook_;
  std::string program_ = "xdg-open";
};

// The dialog plugin: a blocking confirmation with two custom buttons.
struct ConfirmRequest {
  std::string title;
  std::string message;
  std::string ok_label;
  std::string cancel_label;
  bool warning = true;
};
// A Save-As chooser: where a file is to be written.
struct SaveRequest {
  std::string title;
  std::string suggested_name;         // the name offered in the name field
  std::optional<std::string> folder;  // the folder shown first; none: the chooser's own choice
};
class DialogPlugin {
 public:
  using Hook = std::function<bool(const ConfirmRequest&)>;
  // The chosen path, or none when the user cancelled.
  using SaveHook = std::function<std::optional<std::string>(const SaveRequest&)>;
  // True when the user chose the ok button. Without a display and without a hook: false.
  bool confirm(const ConfirmRequest& request) const;
  void set_hook(Hook hook) { hook_ = std::move(hook); }
  // Set by the window layer: shows the real dialog on the main thread.
  void set_presenter(Hook presenter) { presenter_ = std::move(presenter); }

  // Whether a Save-As chooser can be shown (a window, or a hook in its place).
  bool can_choose_save_path() const { return save_hook_ || save_presenter_; }
  std::optional<std::string> choose_save_path(const SaveRequest& request) const {
    if (save_hook_) return save_hook_(request);
    if (save_presenter_) return save_presenter_(request);
    return std::nullopt;
  }
  void set_save_hook(SaveHook hook) { save_hook_ = std::move(hook); }
  void set_save_presenter(SaveHook presenter) { save_presenter_ = std::move(presenter); }

 private:
  Hook hook_;
  Hook presenter_;
  SaveHook save_hook_;
  SaveHook save_presenter_;
};

// The shell plugin: starts only the programs of its scope.
class ShellPlugin {
 public:
  explicit ShellPlugin(std::vector<std::string> scope) : scope_(std::move(scope)) {}
  bool allowed(std::string_view program) const;
  // Starts program (looked up on PATH) with args; answers the child (ended when dropped) or an
  // error text.
  struct Spawned {
    std::optional<process::Child> child;
    std::string error;
  };
  Spawned spawn(const std::string& program, const std::vector<std::string>& args) const;
  const std::vector<std::string>& scope() const { return scope_; }

 private:
  std::vector<std::string> scope_;
};

// The application: what a command, a hook or a background task reaches through its handle.
struct App {
  Platform* platform = nullptr;
  StateManager state;
  Runtime* runtime = nullptr;
  ShellPlugin shell{{"python3", "tar", "zstd"}};
  OpenerPlugin opener;
  DialogPlugin dialog;
  Env env;  // the environment after start-up adjusted it
  std::shared_ptr<void> keep_alive;  // what the platform needs kept with the application
  // Asked when the user closes the main window: a question to confirm first (work that the
  // close would stop), or none to close at once. Set once at setup.
  std::function<std::optional<std::string>()> close_question;

  void emit(std::string event, std::string payload_json) const {
    if (platform) platform->emit(std::move(event), std::move(payload_json));
  }
};
using AppHandle = std::shared_ptr<App>;

}  // namespace desktop
