#pragma once
// Unpacking a zstd-compressed tar archive with the system's zstd and tar, so that it can write
// only inside its target: every member is checked first (libarchive reads the archive itself),
// then the archive is unpacked into a fresh staging folder inside the target and the staged
// entries are moved into place (files replaced, folders merged), and the staging folder removed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "local-ai/env_vars.h"

namespace model_install {

// The member that may not be unpacked, as stored in the archive; an empty optional when every
// member is safe; the reader's error text when the archive cannot be read. The sizes its members
// declare are added up (tar writes each member's declared size, no more), and the reading stops
// at the first member that takes the sum past max_unpacked.
struct MemberCheck {
  std::optional<std::string> unsafe_member;
  std::optional<std::string> read_error;
  std::uint64_t unpacked_bytes = 0;  // up to the member that stopped the reading
  bool too_large = false;
};
MemberCheck check_archive_members(const std::filesystem::path& archive,
                                  std::optional<std::uint64_t> max_unpacked = std::nullopt);

// How much a model's archive may unpack to: its recorded size, with room for a larger release.
struct UnpackLimit {
  std::uint64_t recorded_mb = 0;
  std::uint64_t max_bytes = 0;
};
UnpackLimit unpack_limit_for(std::uint64_t recorded_mb);

// The failures of unpacking told as the user needs them.
std::string too_large_text(std::uint64_t unpacked_bytes, const UnpackLimit& limit);
std::string disk_full_text(const std::filesystem::path& target);
// Whether a tool's standard error says that the disk (or the user's quota) is full.
bool says_disk_full(std::string_view err);

// The two callers word the failures of the tar --zstd fallback differently.
struct ExtractionTexts {
  std::string fallback_start;  // "{}": the system's error text
  std::string fallback_failed;  // "{}": tar's standard error
};
ExtractionTexts installer_extraction_texts();
ExtractionTexts catalogue_extraction_texts();

// zstd -d ARCHIVE -o TAR, then tar -xf TAR; when zstd fails, tar --zstd -xf ARCHIVE. A failed
// tar run removes the archive. Programs are found on env's PATH and get env as their environment.
// An archive past the limit is refused before anything is written; a full disk (said by the
// tool, or no room left where it wrote) is told as such, and stops the fallback.
std::optional<std::string> extract_archive(const std::filesystem::path& archive, const std::filesystem::path& tar_file,
                                           const std::filesystem::path& target, const ExtractionTexts& texts,
                                           const local_ai::EnvVars& env,
                                           const std::optional<UnpackLimit>& limit = std::nullopt);

// The path with its last extension replaced by "tar": "x.tar.zst" gives "x.tar.tar".
std::filesystem::path intermediate_tar_path(const std::filesystem::path& archive);

}  // namespace model_install
