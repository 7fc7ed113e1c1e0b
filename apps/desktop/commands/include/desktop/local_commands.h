#pragma once
// Commands the dispatcher carries out itself, and the checks they share.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/env.h"
#include "json/value.h"
#include "media-library/path_component.h"

namespace desktop {

// Identifiers from the interface that become a folder or file name must be one path
// component: not empty, not "." or "..", no "/", "\\" or NUL. Answers the refusal text.
using media_library::check_path_component;

// The assistant's folder for temporary media, private to the user: "zephrak-agent" in
// XDG_RUNTIME_DIR when that is an absolute, private directory of ours, else
// "zephrak-agent-{uid}" in the temporary directory (TMPDIR, else /tmp). Created 0700 when
// missing; an existing entry must be our own directory (not a link) and is made private.
json::Result<std::filesystem::path> agent_temp_dir(const Env& env);

// The extension of write_temp_media: its letters and digits of any script, in order; "mp4"
// when nothing is left.
std::string clean_extension(std::string_view ext);

// write_temp_media's body: the written file's path, or the system's error text.
json::Result<std::string> write_temp_media(const Env& env, std::string_view bytes, std::string_view ext);

// read_temp_media's answer, checked against the same private folder.
json::Result<std::string> read_temp_media(const Env& env, std::string_view path);

// At start: removes temporary media older than a day from the private folder.
void remove_old_temp_media(const Env& env);

// get_local_services' answer: {"inference_port":…,"media_port":…,"model_distribution_api":…}.
std::string local_services_json(std::uint16_t inference_port, std::uint16_t media_port,
                                std::string_view model_distribution_api);

}  // namespace desktop
