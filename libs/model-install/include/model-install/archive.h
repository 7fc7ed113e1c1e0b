#pragma once
// Unpacking a zstd-compressed tar archive with the system's zstd and tar, so that it can write
// only inside its target: every member is checked first (libarchive reads the archive itself),
// then the archive is unpacked into a fresh staging folder inside the target and the staged
// entries are moved into place (files replaced, folders merged), and the staging folder removed.

#include <filesystem>
#include <optional>
#include <string>

#include "local-ai/env_vars.h"

namespace model_install {

// The member that may not be unpacked, as stored in the archive; an empty optional when every
// member is safe; the reader's error text when the archive cannot be read.
struct MemberCheck {
  std::optional<std::string> unsafe_member;
  std::optional<std::string> read_error;
};
MemberCheck check_archive_members(const std::filesystem::path& archive);

// The two callers word the failures of the tar --zstd fallback differently.
struct ExtractionTexts {
  std::string fallback_start;  // "{}": the system's error text
  std::string fallback_failed;  // "{}": tar's standard error
};
ExtractionTexts installer_extraction_texts();
ExtractionTexts catalogue_extraction_texts();

// zstd -d ARCHIVE -o TAR, then tar -xf TAR; when zstd fails, tar --zstd -xf ARCHIVE. A failed
// tar run removes the archive. Programs are found on env's PATH and get env as their environment.
std::optional<std::string> extract_archive(const std::filesystem::path& archive, const std::filesystem::path& tar_file,
                                           const std::filesystem::path& target, const ExtractionTexts& texts,
                                           const local_ai::EnvVars& env);

// The path with its last extension replaced by "tar": "x.tar.zst" gives "x.tar.tar".
std::filesystem::path intermediate_tar_path(const std::filesystem::path& archive);

}  // namespace model_install
