#pragma once
// The async runtime: a worker pool for asynchronous commands and a blocking pool for long
// blocking work. A task that throws never takes the process down: its exception becomes the
// description text the caller wraps (for example "oauth task panicked: {}").

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <type_traits>

#include "json/value.h"

namespace desktop {

class Runtime {
 public:
  Runtime(unsigned workers, unsigned blocking);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The process's runtime, created on first use.
  static Runtime& shared();

  // Runs the task on the worker pool. The task must not throw (commands answer their errors).
  void spawn(std::function<void()> task);

  // Runs f on the blocking pool and waits for it. An exception thrown by f comes back as an
  // Error holding its description.
  template <class F>
  auto run_blocking(F&& f) -> json::Result<std::invoke_result_t<F&>>;

  // Stops accepting work and joins the pools' threads (for an orderly exit).
  void stop();

 private:
  void post_blocking(std::function<void()> task);
  struct Pools;
  std::unique_ptr<Pools> pools_;
};

// The description of an exception caught in a task.
std::string task_failure_text(std::exception_ptr e);

template <class F>
auto Runtime::run_blocking(F&& f) -> json::Result<std::invoke_result_t<F&>> {
  using T = std::invoke_result_t<F&>;
  auto promise = std::make_shared<std::promise<json::Result<T>>>();
  auto future = promise->get_future();
  post_blocking([promise, fn = std::forward<F>(f)]() mutable {
    try {
      promise->set_value(json::Result<T>(fn()));
    } catch (...) {
      promise->set_value(json::Result<T>(json::Error{task_failure_text(std::current_exception())}));
    }
  });
  return future.get();
}

}  // namespace desktop
