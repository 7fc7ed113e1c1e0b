#pragma once
// Argument records the shell reads itself, for its own commands and for the commands it glues
// to other subsystems.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent-dispatch/validation.h"
#include "json/json.h"
#include "media-library/media_index.h"

namespace desktop {

// One entry of a project's media index ("metadata" of save_project_media_file): the media
// library's record and its one reader.
using media_library::MediaManifestEntry;
using media_library::read_media_manifest_entry;

// The argument of confirm_delete_project.
struct ConfirmDeletePayload {
  std::string title;
  std::string message;
};
ConfirmDeletePayload read_confirm_delete_payload(json::Node n, json::Ctx c);

struct EditorPreflightArgs {
  std::string actionType;
  agent_dispatch::EditorReadiness readiness;  // read by the agent dispatch's own reader
};
EditorPreflightArgs read_editor_preflight_args(json::Node n, json::Ctx c);

struct AgentRepairPayload {
  std::string message;
  std::vector<json::Value> workflow;
  std::optional<json::Value> context;
};
AgentRepairPayload read_agent_repair_payload(json::Node n, json::Ctx c);

struct RenderFrameSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct RenderFrameArgs {
  std::int64_t mediaTimeTicks = 0;
  json::Value project;  // null when left off
  std::vector<std::pair<std::string, std::string>> mediaPaths;
  // The size to draw at; none draws at the canvas size.
  std::optional<RenderFrameSize> outputSize;
  // The page's name for the project text it sent once with it: alone, it stands for that text.
  std::optional<std::string> projectRevision;
};
RenderFrameArgs read_render_frame_args(json::Node n, json::Ctx c);

struct AudioPreviewFrameArgs {
  std::int64_t mediaTimeTicks = 0;
  json::Value project;
  std::vector<std::pair<std::string, std::string>> mediaPaths;
  std::uint32_t frameSamples = 1024;
  std::uint64_t frameIndex = 0;
};
AudioPreviewFrameArgs read_audio_preview_frame_args(json::Node n, json::Ctx c);

// A reader of a record type for the argument table (see args.h).
template <class T, T (*Read)(json::Node, json::Ctx)>
std::shared_ptr<void> record_reader(json::Node n, json::Ctx c) {
  return std::make_shared<T>(Read(n, c));
}

}  // namespace desktop
