/*
 * Runs tasks on two thread pools, one for ordinary work and one for tasks that may block, so that
 * blocked threads do not use up the ordinary workers.
 */
#include "desktop/runtime.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <thread>

namespace desktop {

struct Runtime::Pools {
  Pools(unsigned w, unsigned b) : workers(w), blocking(b) {}
  asio::thread_pool workers;
  asio::thread_pool blocking;
};

Runtime::Runtime(unsigned workers, unsigned blocking)
    : pools_(std::make_unique<Pools>(workers, blocking)) {}

Runtime::~Runtime() { stop(); }

Runtime& Runtime::shared() {
  // Never destroyed: detached threads may still hold work when the process ends.
  static Runtime* rt = [] {
    // hardware_concurrency may return 0 when the count is unknown; 4 workers are used then.
    unsigned n = std::thread::hardware_concurrency();
    return new Runtime(n ? n : 4, 64);
  }();
  return *rt;
}

void Runtime::spawn(std::function<void()> task) { asio::post(pools_->workers, std::move(task)); }
void Runtime::post_blocking(std::function<void()> task) { asio::post(pools_->blocking, std::move(task)); }

void Runtime::stop() {
  if (!pools_) return;
  // Both pools are told to stop before either is joined: queued tasks are dropped, and join waits
  // for those already running.
  pools_->workers.stop();
  pools_->blocking.stop();
  pools_->workers.join();
  pools_->blocking.join();
}

std::string task_failure_text(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown failure";
  }
}

}  // namespace desktop
