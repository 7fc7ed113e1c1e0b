/*
 * Renders frames on several threads and hands them out in index order. Each lane owns a renderer,
 * takes the next index and files the result in done_; next() waits for the wanted frame, removes
 * it and so moves the window on. One mutex guards the counters, finished frames and spare buffers,
 * and one condition variable wakes both lanes and consumer.
 */
#include "export-pipeline/render_lanes.h"

#include <iostream>
#include <system_error>

namespace export_pipeline {

std::uint32_t export_render_lanes(std::uint32_t hardware_threads) {
  // Each software rasteriser runs a thread per core; with fewer than four cores a second one
  // would only take turns with the first and with the encoder.
  return hardware_threads >= 4 ? 2 : 1;
}

RenderLanes::RenderLanes(std::unique_ptr<ExportRenderer> first, std::uint32_t lanes,
                         const ExportRendererFactory& factory, std::size_t frame_total, LaneRender render)
    : render_(std::move(render)), total_(frame_total), window_(std::max<std::uint32_t>(lanes, 1) + 1) {
  lanes = std::max<std::uint32_t>(lanes, 1);
  running_ = 1;
  threads_.emplace_back([this, r = std::move(first)]() mutable { run(0, std::move(r), nullptr); });
  for (std::uint32_t k = 1; k < lanes; ++k) {
    try {
      // The factory is copied: the thread may outlive the caller's object while it builds.
      auto own = std::make_shared<ExportRendererFactory>(factory);
      threads_.emplace_back([this, k, own] { run(k, nullptr, own.get()); });
    } catch (const std::system_error& e) {
      std::cerr << "[export] render lane " << k << " not started: " << e.what() << "\n";
      break;
    }
  }
}

RenderLanes::~RenderLanes() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (auto& t : threads_) t.join();
}

std::uint32_t RenderLanes::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

void RenderLanes::run(std::uint32_t lane, std::unique_ptr<ExportRenderer> renderer,
                      const ExportRendererFactory* factory) {
  // Later lanes build their renderer on their own thread. One that fails ends before it takes an
  // index, so no frame is lost with it.
  if (!renderer && factory) {
    compositor::Expected<std::unique_ptr<ExportRenderer>, std::string> built = compositor::Err{std::string()};
    try {
      built = (*factory)();
    } catch (const std::exception& e) {
      built = compositor::Err{std::string(e.what())};
    }
    if (built && *built) {
      renderer = std::move(*built);
      std::lock_guard lock(mutex_);
      ++running_;
    } else {
      std::cerr << "[export] render lane " << lane << " has no renderer"
                << (built ? std::string() : ": " + built.error()) << "\n";
      return;
    }
  }
  if (!renderer) return;
  for (;;) {
    std::size_t index = 0;
    std::vector<std::uint8_t> spare;
    {
      std::unique_lock lock(mutex_);
      // Two lanes give a window of 3: while frame 0 is wanted, only frames 0 to 2 may be started,
      // which bounds the finished frames held in memory.
      changed_.wait(lock, [this] {
        return stopping_ || next_index_ >= total_ || (!preparing_ && next_index_ < wanted_ + window_);
      });
      if (stopping_ || next_index_ >= total_) return;
      index = next_index_++;
      preparing_ = true;
      if (!spares_.empty()) {
        spare = std::move(spares_.back());
        spares_.pop_back();
      }
    }
    bool released = false;
    // The render function calls this once the next lane may begin preparing. The call after
    // rendering covers a render that threw or never called it; without that, preparing_ would stay
    // set and block the other lanes.
    const std::function<void()> prepared = [this, &released] {
      if (released) return;
      released = true;
      {
        std::lock_guard lock(mutex_);
        preparing_ = false;
      }
      changed_.notify_all();
    };
    LaneFrame frame;
    try {
      frame = render_(*renderer, index, &spare, prepared);
    } catch (...) {
      // A failed render still files a frame for its index, or next() would wait for it for ever.
      frame.failure = compositor::FrameFailure("render lane " + std::to_string(lane) + " failed");
    }
    prepared();
    {
      std::lock_guard lock(mutex_);
      done_.emplace(index, std::move(frame));
    }
    changed_.notify_all();
  }
}

// Call it at most once per frame: past the last index nothing arrives to end the wait. The spare
// buffer goes back to the lanes for reuse.
LaneFrame RenderLanes::next(std::vector<std::uint8_t> spare) {
  std::unique_lock lock(mutex_);
  if (!spare.empty()) spares_.push_back(std::move(spare));
  changed_.wait(lock, [this] { return done_.count(wanted_) != 0; });
  LaneFrame frame = std::move(done_.at(wanted_));
  done_.erase(wanted_);
  ++wanted_;
  lock.unlock();
  changed_.notify_all();
  return frame;
}

}  // namespace export_pipeline
