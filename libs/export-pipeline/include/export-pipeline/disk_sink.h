#pragma once
// The disk sink: files the interface writes piece by piece at positions it chooses. Every error
// text begins with the name of the command that met it.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "compositor-records/expected.h"

namespace export_pipeline {

// One open file of the sink (read-write), closed when the last reference goes.
struct DiskSinkFile {
  explicit DiskSinkFile(int fd) : fd(fd) {}
  DiskSinkFile(const DiskSinkFile&) = delete;
  DiskSinkFile& operator=(const DiskSinkFile&) = delete;
  ~DiskSinkFile();
  int fd;
};

// Creates the missing parent directories, then opens the path for reading and writing, created
// when missing and truncated (0666 less the umask). The path is used exactly as given.
compositor::Expected<std::shared_ptr<DiskSinkFile>, std::string> open_disk_sink_file(const std::string& path);

// Seeks to position and writes every byte; the file stays open whatever happens.
std::optional<std::string> write_disk_sink_file(DiskSinkFile& file, std::span<const std::uint8_t> bytes,
                                                std::uint64_t position);

// Flushes data and metadata to the device (the file closes when its last reference goes).
std::optional<std::string> sync_disk_sink_file(DiskSinkFile& file);

}  // namespace export_pipeline
