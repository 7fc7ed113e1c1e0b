/*
 * Runs one export and keeps a snapshot of its state that others can read meanwhile. run_export_job
 * drives run_export_road, whose progress reports go through update_export_snapshot into the locked
 * snapshot; the outcome is written last, and then the finished flag is set. The remaining
 * functions turn a snapshot into JSON text.
 */
#include "export-pipeline/export_job.h"

#include <iostream>

namespace export_pipeline {

// Copies the snapshot while the lock is held, so the caller can take its time over the copy
// without blocking the export.
std::optional<ExportJobSnapshot> SharedExportSnapshot::read() {
  auto hold = value_.lock();
  if (hold.poisoned()) return std::nullopt;
  return *hold;
}

bool update_export_snapshot(SharedExportSnapshot& snapshot, const RenderProgress& e) {
  return snapshot.change([&](ExportJobSnapshot& s) {
    switch (e.kind) {
      case RenderProgressKind::Started:
        s.status = "running";
        s.frameTotal = e.frame_total;
        s.frameIndex = 0;
        s.progress = 0.0;
        s.error.reset();
        break;
      case RenderProgressKind::Frame:
        s.status = "running";
        // The report counts from 0 and the snapshot shows frames finished: index 299 of 300 is
        // shown as 300.
        s.frameIndex = e.frame_index + 1;
        s.frameTotal = e.frame_total;
        s.progress = e.progress;
        break;
      case RenderProgressKind::Done:
        s.status = "complete";
        // Set outright, since an export of no frames gets no Frame report to move it from 0.
        s.progress = 1.0;
        s.bytesWritten = e.bytes_written;
        break;
      case RenderProgressKind::Failed:
        s.status = "error";
        s.error = e.message;
        break;
      case RenderProgressKind::Canceled: s.status = "cancelled"; break;
    }
  });
}

void run_export_job(ExportRoadInput input, const ExportRendererFactory& renderer_factory,
                    std::shared_ptr<ExportJobRecord> record) {
  // These references stay valid because the shared pointer was taken by value and holds the record
  // until the function returns.
  SharedExportSnapshot& snapshot = *record->snapshot;
  const std::atomic<bool>& cancel = *record->cancel;
  // A poisoned snapshot can show nothing more: the road stops as if cancelled.
  bool stopped = false;
  try {
    auto outcome = run_export_road(
        input, renderer_factory, [&] { return stopped || cancel.load(); },
        [&](const RenderProgress& p) {
          if (!stopped && !update_export_snapshot(snapshot, p)) stopped = true;
        });
    // Many failures return without a progress report, so the outcome is recorded here. Where one
    // was reported, the raw message is replaced by the full text, with a prefix such as "ffmpeg
    // error: ".
    if (!outcome && !stopped) {
      const ExportError& e = outcome.error();
      snapshot.change([&](ExportJobSnapshot& s) {
        if (e.kind == ExportErrorKind::Cancelled) {
          s.status = "cancelled";
        } else {
          s.status = "error";
          s.error = e.text();
        }
      });
    }
  } catch (const std::exception& e) {
    std::cerr << "[export] export job failed: " << e.what() << "\n";
    snapshot.change([&](ExportJobSnapshot& s) {
      s.status = "error";
      s.error = std::string("io error: ") + e.what();
    });
  }
  // Stored last, so whoever sees true finds the final status already in the snapshot.
  record->finished->store(true);
}

void write_export_snapshot(json::Writer& w, const ExportJobSnapshot& s) {
  w.open_object();
  w.key("jobId").str(s.jobId);
  w.key("status").str(s.status);
  w.key("progress").f64(s.progress);
  w.key("frameIndex").u64(s.frameIndex);
  w.key("frameTotal").u64(s.frameTotal);
  w.omit_if_none("outputPath", s.outputPath, [](json::Writer& w, const std::string& v) { w.str(v); });
  w.omit_if_none("bytesWritten", s.bytesWritten, [](json::Writer& w, std::uint64_t v) { w.u64(v); });
  w.omit_if_none("error", s.error, [](json::Writer& w, const std::string& v) { w.str(v); });
  w.close_object();
}

std::string export_snapshot_text(const ExportJobSnapshot& s) {
  std::string out;
  {
    // The inner scope destroys the writer, which refers to out, before out is returned.
    json::Writer w(out);
    write_export_snapshot(w, s);
  }
  return out;
}

}  // namespace export_pipeline
