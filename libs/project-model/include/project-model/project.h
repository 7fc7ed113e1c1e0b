#pragma once
// The project document: reading a whole document and writing it back.
//
// Every caller reports a failed read as "invalid project: {message}".

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "project-model/media_assets.h"
#include "project-model/metadata.h"
#include "project-model/rules.h"
#include "project-model/scene.h"
#include "project-model/settings.h"
#include "project-model/view_state.h"

namespace project_model {

struct Project {
  ProjectMetadata metadata;
  std::vector<Scene> scenes;
  std::string currentSceneId;  // not checked against scenes
  ProjectSettings settings;
  std::uint32_t version = 0;
  std::optional<TimelineViewState> timelineViewState;
  std::optional<Value> prep;  // free value held for the interface
  std::optional<MulticamProjectState> multicam;
  std::optional<ClipIntelligenceProjectState> clipIntelligence;
  // Read from the document for looking media up; never written (see media_assets.h).
  std::vector<MediaAsset> mediaAssets;
  // Free values compare with nlohmann's ==, which takes 1 and 1.0 as equal; same_project does not.
  friend bool operator==(const Project&, const Project&) = default;
};

// Reads a document it consumes (the value is gone afterwards). Accepts and refuses exactly what
// deserialize_project_from_ref does, with the same messages.
json::Result<Project> deserialize_project(json::Value&& v);
// Reads a document the caller keeps; never changes v.
json::Result<Project> deserialize_project_from_ref(const json::Value& v);
// Reads a document from a node (usually a parsed Doc's root), by the same rules.
json::Result<Project> read_project(json::Node n);
// The record reader itself, for callers that run their own json entry point.
Project read_project_record(Node n, Ctx c);

// Writes the document: every object's keys in ascending byte order, compact.
void write_project(json::Writer& w, const Project& p);
std::string project_to_text(const Project& p);
// The document as a Value (the same content as project_to_text).
json::Value serialize_project(const Project& p);

// Kind-exact equality of two projects (free values compared with json::same).
bool same_project(const Project& a, const Project& b);

}  // namespace project_model
