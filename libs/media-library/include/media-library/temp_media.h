#pragma once
// The assistant's temporary media, in the program's private agent folder (the shell finds the
// folder and hands it in).

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "json/value.h"

namespace media_library {

// write_temp_media's extension: letters and digits of any script, in order; "mp4" when none.
std::string clean_temp_extension(std::string_view ext);

// Writes bytes to a new file "media_{ns}_{random}.{ext}" of the folder, created exclusively (a
// taken name is never written through or over). Answers the path as text (invalid UTF-8
// replaced) or the system's error text.
json::Result<std::string> write_temp_media_file(const std::filesystem::path& agent_dir, std::string_view bytes,
                                                  std::string_view ext);

// read_temp_media's answer {"data": base64, "content_type": …}, after the lexical and the
// canonical containment checks ("Invalid temp media path"); the canonical path checked is the
// one read.
json::Result<std::string> read_temp_media_json(const std::filesystem::path& agent_dir, std::string_view path);

// "audio/mpeg", "audio/wav", "image/png", "image/jpeg" or "video/mp4", by the path's suffix
// (case-sensitive).
std::string_view temp_media_content_type(std::string_view path);

// Removes files of the folder last changed more than max_age ago. Answers how many went.
std::size_t remove_old_temp_media(const std::filesystem::path& agent_dir, std::chrono::seconds max_age);

}  // namespace media_library
