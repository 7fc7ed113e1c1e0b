// vornelo: finds the tools that ship with the application, assembles the web-view application
// (plugins, hooks, command dispatcher) and hands the main thread to the GTK event loop.
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "desktop/assets.h"
#include "desktop/dirs.h"
#include "desktop/command_table.h"
#include "desktop/instance_lock.h"
#include "desktop/setup.h"
#include "desktop/shutdown.h"
#include "desktop/startup_env.h"
#include "frame-render/html_raster.h"
#include "gtk_platform.h"
#include "process/process.h"

using namespace desktop;

namespace {
gtk::AppContext build_context() {
  gtk::AppContext c;
  c.product_name = "Vornelo";
  c.version = "0.1.0";
  c.identifier = kAppIdentifier;
  c.windows = {{"main", "index.html", "Vornelo", 1280, 720}};
  c.asset_scope = "$APPDATA/**";
  c.assets = web_assets();
  return c;
}

// The context is built on a thread with a large stack, as the asset table may be big.
bool build_context_on_big_stack(gtk::AppContext& out) {
  struct Job {
    gtk::AppContext* out;
    bool ok = false;
  } job{&out};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u * 1024u * 1024u);
  pthread_t t;
  int rc = pthread_create(
      &t, &attr,
      [](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        try {
          *j->out = build_context();
          j->ok = true;
        } catch (...) {
          j->ok = false;
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::cerr << "unable to create thread with 8MiB stack: " << std::strerror(rc) << std::endl;
    std::exit(1);
  }
  pthread_join(t, nullptr);
  return job.ok;
}
}  // namespace

// The application kept past the end of main, in a global so that the store stays and the leak
// check at exit finds it kept, not lost.
std::shared_ptr<App>* kept_application = nullptr;

int main() {
  // Log lines appear when they happen and none is lost when the program is stopped, also when
  // the output goes to a pipe or a file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::setvbuf(stderr, nullptr, _IOLBF, 0);
  // A write to a child that has ended fails with EPIPE instead of ending the program.
  process::ignore_sigpipe();
  // 1-2. Tool directory and the environment every child process inherits.
  EnvPlan plan = plan_tool_environment(Env::from_process(), find_tool_dir(), [](const std::filesystem::path& p) {
    // An entry exists when its metadata can be read through links (a dangling link does not).
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
  });
  if (auto bad = apply_env_plan(plan)) {
    std::cerr << "cannot set the environment variable " << *bad << std::endl;
    return 1;
  }
  std::cout << tool_log_line(plan) << std::endl;

  // The application and its handle live until the process ends.
  auto app = std::make_shared<App>();
  app->runtime = &Runtime::shared();
  app->env = Env::from_process();

  // One instance per user: a later start hands over to the running one and ends, before it
  // touches the settings (start-up writes them back and clears their leftover temporaries).
  const auto data_dir = app_data_dir(app->env);
  static std::optional<InstanceLock> instance;  // held until the process ends
  int later_starts = -1;
  if (data_dir) {
    LockAttempt attempt = take_instance_lock(*data_dir, kProgramHolder);
    if (attempt.lock) {
      instance = std::move(attempt.lock);
      later_starts = listen_for_activation(*data_dir);
    } else if (attempt.error) {
      std::cerr << "[zephrak] Could not take the instance lock: " << *attempt.error << std::endl;
    } else {
      // The first instance may still be starting: its socket follows its lock closely.
      bool handed = false;
      for (int i = 0; i < 50 && !handed; ++i) {
        handed = request_activation(*data_dir);
        if (!handed) ::usleep(100'000);
      }
      std::cout << already_running_text(handed) << std::endl;
      return 0;
    }
  }

  // 3. Builder: plugins in order, the setup hook, the window hook, the dispatcher.
  gtk::Builder builder;
  builder.plugin("shell").plugin("opener").plugin("dialog");
  builder.setup([](const AppHandle& a) { return setup_app(a); });
  builder.on_window_event([](const App& a) { handle_window_destroyed(a); });
  builder.invoke_handler([](Call& call) { return invoke_handler(call); });

  // 4. The context.
  gtk::AppContext context;
  if (!build_context_on_big_stack(context)) {
    std::cerr << "building the generated context failed" << std::endl;
    return 101;
  }

  // 5. The application.
  std::string error;
  auto gtk_app = builder.build(std::move(context), app, &error);
  if (!gtk_app) {
    std::cerr << "error while building Vornelo: " << error << std::endl;
    return 1;
  }

  // GTK is up on this thread: the html/css pages of the frame renderer are drawn on its loop.
  frame_render::html_engine_use_this_thread();
  if (later_starts >= 0) gtk_app->hear_later_starts(later_starts);

  // 6. The loop, with the run-event hook.
  int code = gtk_app->run([](const App& a, RunEvent e) { handle_run_event(a, e); });
  std::cout << "[zephrak] Vornelo exited" << std::endl;
  // Detached start-up threads may still hold the application; leave it to the process end.
  kept_application = new std::shared_ptr<App>(app);
  gtk_app.release();
  return code;
}
