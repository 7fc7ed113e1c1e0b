/*
 * Declares the project's identity and bookkeeping record with the reader and writer that carry it
 * between JSON and memory.
 */
#pragma once
// Project metadata: identity and bookkeeping.

#include <cstdint>
#include <optional>
#include <string>

#include "project-model/rules.h"

namespace project_model {

struct ProjectMetadata {
  std::string id;  // keys the project's undo history
  std::string name;
  std::optional<std::string> thumbnail;
  // In microseconds, so 1,500,000 is one and a half seconds.
  Ticks duration = 0;
  std::string createdAt;
  std::string updatedAt;
  // Through the defaulted comparison, an absent optional differs from one holding 0 or an empty
  // text.
  std::optional<std::uint64_t> zephrakProjectId;
  std::optional<std::string> zephrakSyncToken;
  std::optional<std::string> coverS3Key;
  std::optional<std::uint32_t> stateVersion;
  friend bool operator==(const ProjectMetadata&, const ProjectMetadata&) = default;
};

ProjectMetadata read_project_metadata(Node n, Ctx c);
void write_project_metadata(json::Writer& w, const ProjectMetadata& v);

}  // namespace project_model
