#pragma once
// The checks an export runs before its first frame: what would otherwise fail only after the
// whole render (an output path that is a folder, a folder that is missing or cannot be written,
// a WAV or a media file that cannot be read). Texts name files by their file name.

#include <optional>

#include "export-pipeline/export_error.h"
#include "export-pipeline/export_road.h"
#include "json/json.h"
#include "project-model/project.h"

namespace export_pipeline {

// The output path as an export takes it: absolute (against the working folder) and normalised,
// so that every later step, the job's record and ffmpeg see one name. A path holding a NUL
// character names no file and is refused; an empty one stays empty.
json::Result<std::string> absolute_output_path(const std::string& path);

// A size the export cannot render ("resolution {w}×{h} has no pixels"), for the commands that
// take an export; the codec validation lets zero sizes pass.
std::optional<std::string> export_size_problem(const ExportConfig& config);

// None when the output can be written and every input of the scene can be read, else the first
// problem: Io for the output and media files, AudioFileNotFound for the WAV.
std::optional<ExportError> check_export_inputs(const ExportRoadInput& input, const project_model::Project& project);

}  // namespace export_pipeline
