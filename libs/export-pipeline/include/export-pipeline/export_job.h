#pragma once
// A direct export: its public snapshot, its cancel flag, and the worker that runs the export road
// for it and publishes into the snapshot.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/guarded.h"
#include "export-pipeline/export_road.h"
#include "json/json.h"

namespace export_pipeline {

struct ExportJobSnapshot {
  std::string jobId;
  std::string status = "running";  // "running", "complete", "error", "cancelled"
  double progress = 0;
  std::uint64_t frameIndex = 0;
  std::uint64_t frameTotal = 0;
  std::optional<std::string> outputPath;
  std::optional<std::uint64_t> bytesWritten;
  std::optional<std::string> error;
  bool operator==(const ExportJobSnapshot&) const = default;
};

// The snapshot behind its own lock. A holder that fails while holding it poisons it: reads are
// refused from then on and the worker stops publishing.
class SharedExportSnapshot {
 public:
  explicit SharedExportSnapshot(ExportJobSnapshot s) : value_(std::move(s)) {}
  // A copy; none when poisoned.
  std::optional<ExportJobSnapshot> read();
  // Applies change under the lock; false when poisoned (nothing applied) or when change threw,
  // which poisons it.
  template <class F>
  bool change(F&& f) {
    try {
      return value_.with(f);
    } catch (...) {
      return false;
    }
  }
  void poison() { value_.poison(); }

 private:
  base::Guarded<ExportJobSnapshot> value_;
};

inline constexpr const char* kExportSnapshotPoisoned = "export job snapshot lock poisoned";

// What the registry keeps of one direct export, shared with its worker.
struct ExportJobRecord {
  std::shared_ptr<SharedExportSnapshot> snapshot;
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  // Set by the worker as its last act, once its encoder and partial file are gone.
  std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
};

// Applies one report; false when the snapshot is poisoned.
bool update_export_snapshot(SharedExportSnapshot& snapshot, const RenderProgress& event);

// The worker of one direct export: the road with its reports going into the record's snapshot,
// then the final status. Never throws.
void run_export_job(ExportRoadInput input, const ExportRendererFactory& renderer_factory,
                    std::shared_ptr<ExportJobRecord> record);

// The snapshot's JSON object: outputPath, bytesWritten and error left out when absent.
void write_export_snapshot(json::Writer& w, const ExportJobSnapshot& s);
std::string export_snapshot_text(const ExportJobSnapshot& s);

}  // namespace export_pipeline
