#pragma once
// How the store file follows the queue. The text is made while the queue lock is held and
// written to the file once it is let go, so a listing or a progress report never waits on the
// disk, and a text never replaces a later one. A change that a caller is answered for (a batch
// taken, a cancel, a clear) is in the file before the answer. The dispatcher's own changes, a
// job's start and end, are written at once while the queue is small; in a large queue, where
// each write is the whole queue, they are written together: at most kStoreDelay after the first
// of them, when the queue has nothing left to run, and when the process ends. A crash in between
// costs at most the starts and ends of that delay, and those jobs run again at the next start,
// as a job left running does. Where one write of the whole queue takes long, the delay grows
// with it, so that a long run spends at most a twentieth of its time writing the store.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "export-pipeline/render_queue.h"

namespace export_pipeline {

// From this many jobs in the queue, starts and ends are written together.
inline constexpr std::size_t kCoalesceFromJobs = 64;
inline constexpr std::chrono::milliseconds kStoreDelay{1000};
inline constexpr int kWritingShare = 20;

struct StoreWrite {
  std::optional<std::filesystem::path> path;  // none: nothing to write
  std::string text;
  std::uint64_t generation = 0;
  std::chrono::steady_clock::time_point begun{};
};

// The longest that starts and ends wait for the store: kStoreDelay, or kWritingShare times the
// last whole write.
std::chrono::nanoseconds store_delay(std::chrono::nanoseconds last_write);
std::chrono::nanoseconds store_delay(RenderQueue& queue);

// Under the lock: the whole store as the queue now is; every change so far counts as stored.
StoreWrite prepare_store_write(RenderQueueData& d);
// After the lock is let go: writes the text unless a later one is already in the file.
void finish_store_write(RenderQueue& queue, StoreWrite w);

// Notes a job's start or end by the dispatcher; true when the store is to be written now.
bool note_job_change(RenderQueueData& d, std::chrono::steady_clock::time_point now, std::chrono::nanoseconds delay);
// When changes noted and not yet written are due: none when there are none.
std::optional<std::chrono::steady_clock::time_point> unstored_due(const RenderQueueData& d,
                                                                  std::chrono::nanoseconds delay);

}  // namespace export_pipeline
