/*
 * Checks a compressed tar archive by reading its member headers, then unpacks it with the zstd and
 * tar programs and moves the result into the model's folder. extract_archive drives the whole run:
 * check_archive_members must pass before anything is written, the tools then fill a staging folder
 * inside the target, and merge_into moves the entries over once a tool has succeeded. A failed
 * unpack therefore leaves the files already in the target as they were. There are two routes, zstd
 * followed by tar, or tar --zstd alone, and the caller's ExtractionTexts word the errors of the
 * second.
 */
#include "model-install/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <stdlib.h>
#include <sys/statvfs.h>

#include <cerrno>

#include <system_error>
#include <vector>

#include "base/text.h"
#include "local-ai/sidecar_runtime.h"
#include "model-install/catalogue.h"
#include "process/process.h"

namespace model_install {
namespace fs = std::filesystem;

namespace {

// Splits on '/' and drops empty and "." parts but keeps "..", so "./a//b/" gives "a" and "b". An
// empty path gives no parts.
std::vector<std::string> components(std::string_view p) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at <= p.size()) {
    std::size_t end = p.find('/', at);
    if (end == std::string_view::npos) end = p.size();
    std::string_view c = p.substr(at, end - at);
    if (!c.empty() && c != ".") out.emplace_back(c);
    at = end + 1;
  }
  return out;
}

bool has_dotdot(std::string_view p) {
  for (auto& c : components(p))
    if (c == "..") return true;
  return false;
}

// Whether a link stored at `member` pointing at `target` (relative to the member's folder)
// stays inside the unpacking folder.
bool link_stays_inside(std::string_view member, std::string_view target) {
  // An empty or absolute target is refused at once. Otherwise the depth starts at the member's own
  // folder and must not fall below zero after any part: for the member "lib/a", "../b" goes from 1
  // to 0 to 1 and passes, while "../../b" reaches -1 and is refused. Testing after each part
  // matters, because a path that leaves the folder and comes back would end at an acceptable
  // depth.
  if (target.empty() || target.front() == '/') return false;
  auto parts = components(member);
  if (!parts.empty()) parts.pop_back();
  long depth = static_cast<long>(parts.size());
  for (auto& c : components(target)) {
    depth += c == ".." ? -1 : 1;
    if (depth < 0) return false;
  }
  return true;
}

}  // namespace

// Walks the headers without unpacking and stops at the first problem, which sets unsafe_member,
// too_large or read_error; with none of them set, the walk reached the end of the archive.
// unpacked_bytes adds up the sizes declared so far, so after an early stop it is not the archive's
// full size.
MemberCheck check_archive_members(const fs::path& archive, std::optional<std::uint64_t> max_unpacked) {
  MemberCheck result;
  struct archive* a = archive_read_new();
  // The compression is recognised from the data, not from the file's name, but the content has to
  // be a tar.
  archive_read_support_filter_all(a);
  archive_read_support_format_tar(a);
  archive_read_support_format_gnutar(a);
  if (archive_read_open_filename(a, archive.c_str(), 1 << 16) != ARCHIVE_OK) {
    const char* e = archive_error_string(a);
    result.read_error = e ? e : "cannot read the archive";
    archive_read_free(a);
    return result;
  }
  archive_entry* entry = nullptr;
  while (true) {
    int rc = archive_read_next_header(a, &entry);
    if (rc == ARCHIVE_EOF) break;
    // After a mere warning libarchive still delivers a usable entry; only codes below ARCHIVE_WARN
    // end the walk as a read error.
    if (rc < ARCHIVE_WARN) {
      const char* e = archive_error_string(a);
      result.read_error = e ? e : "cannot read the archive";
      break;
    }
    const char* raw = archive_entry_pathname(entry);
    std::string name = raw ? raw : "";
    auto refuse = [&] { result.unsafe_member = base::utf8_lossy(name); };
    if (name.empty() || name.front() == '/' || has_dotdot(name)) {
      refuse();
      break;
    }
    mode_t type = archive_entry_filetype(entry);
    // Device nodes, pipes and sockets are refused whatever their name.
    if (type == AE_IFCHR || type == AE_IFBLK || type == AE_IFIFO || type == AE_IFSOCK) {
      refuse();
      break;
    }
    if (const char* hard = archive_entry_hardlink(entry)) {
      // A hard link names another member, relative to the unpacking folder.
      std::string_view h(hard);
      // Any ".." is refused here, even one that would stay inside, which is stricter than the rule
      // for symbolic links below.
      if (h.empty() || h.front() == '/' || has_dotdot(h)) {
        refuse();
        break;
      }
    }
    if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      if (!target || !link_stays_inside(name, target)) {
        refuse();
        break;
      }
    }
    // Only sizes that are set and positive count, so a negative one cannot wrap the unsigned sum.
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0)
      result.unpacked_bytes += static_cast<std::uint64_t>(archive_entry_size(entry));
    // Tested after each member, so an oversized archive is given up early. A sum equal to the
    // limit still passes.
    if (max_unpacked && result.unpacked_bytes > *max_unpacked) {
      result.too_large = true;
      break;
    }
    archive_read_data_skip(a);
  }
  archive_read_free(a);
  return result;
}

// Megabytes are decimal here: a recorded 70 MB gives 70 * 2 + 256 = 396 MB, or 396,000,000 bytes.
UnpackLimit unpack_limit_for(std::uint64_t recorded_mb) {
  // Twice the recorded size and 256 MB more: a release may grow, not by an order of magnitude.
  return {recorded_mb, (recorded_mb * 2 + 256) * 1'000'000};
}

// unpacked_bytes is the sum at which the check stopped, hence "more than" in the text.
std::string too_large_text(std::uint64_t unpacked_bytes, const UnpackLimit& limit) {
  return "Extraction failed: the archive unpacks to more than " + size_in_gb(unpacked_bytes / 1'000'000) +
         " GB, far past the model's " + size_in_gb(limit.recorded_mb) + " GB: it is not this model's archive";
}

std::string disk_full_text(const fs::path& target) {
  return "Extraction failed: the disk is full (no room left in " + local_ai::path_text(target) + ")";
}

// Looks for the English system texts for a full disk and an exceeded quota. A tool that words it
// differently is left to no_room_left.
bool says_disk_full(std::string_view err) {
  return err.find("No space left on device") != std::string_view::npos ||
         err.find("Disk quota exceeded") != std::string_view::npos;
}

ExtractionTexts installer_extraction_texts() {
  return {"zstd/tar extract failed: {}", "Extraction failed: {}"};
}
ExtractionTexts catalogue_extraction_texts() {
  return {"zstd not found and tar --zstd failed: {}. Install zstd: brew install zstd",
          "Extraction failed: {}. Install zstd: brew install zstd"};
}

// Only the last extension is replaced, so "flux-klein-v1.tar.zst" becomes "flux-klein-v1.tar.tar"
// in the same folder, a name that differs from the archive's.
fs::path intermediate_tar_path(const fs::path& archive) {
  fs::path p = archive;
  p.replace_extension("tar");
  return p;
}

namespace {

// Replaces the first "{}" only; a template without one comes back unchanged, and a "{}" inside the
// value is left alone.
std::string fill(const std::string& templ, const std::string& value) {
  std::string out = templ;
  auto at = out.find("{}");
  if (at != std::string::npos) out.replace(at, 2, value);
  return out;
}

// With started false only start_error has a meaning; success and err are filled once the program
// has run.
struct Run {
  bool started = false;
  std::string start_error;
  bool success = false;
  std::string err;  // standard error, lossy UTF-8, trimmed
};

// Standard output is captured as well but dropped; callers judge by success and err.
Run run_program(const std::string& program, std::vector<std::string> args, const local_ai::EnvVars& env) {
  Run r;
  process::SpawnOptions o;
  o.program = program;
  o.args = std::move(args);
  o.env = local_ai::env_entries(env);
  o.out = process::Stdio::Pipe;
  o.err = process::Stdio::Pipe;
  int error = 0;
  auto c = process::run_captured(o, error);
  if (!c) {
    r.start_error = process::os_error_text(error);
    return r;
  }
  r.started = true;
  r.success = c->status.success();
  r.err = std::string(base::trim_white_space(base::utf8_lossy(c->err)));
  return r;
}

// Below a megabyte free where a tool was writing when it failed: the disk filled, whatever the
// tool said (tar may only say it wrote fewer bytes than it meant to).
bool no_room_left(const fs::path& where) {
  struct statvfs st;
  // When the free space cannot be read the answer is no, and the tool's own error text is reported
  // instead.
  if (::statvfs(where.c_str(), &st) != 0) return false;
  // With 4096-byte blocks this is true below 256 free blocks.
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize < (1u << 20);
}

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

// Moves every entry of `from` into `to`: a folder onto a folder merges, anything else replaces
// what has the name (a link in the target is replaced, never followed).
std::optional<std::string> merge_into(const fs::path& from, const fs::path& to) {
  // Recurses only where both sides are real folders, since symlink_status does not follow links.
  // Merged source folders stay behind, emptied, for the caller to remove. An error ends the walk,
  // and entries moved before it stay moved.
  std::error_code ec;
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    fs::path dest = to / it->path().filename();
    auto staged = it->symlink_status(ec);
    if (ec) return process::os_error_text(ec.value());
    auto there = fs::symlink_status(dest, ec);
    // A name that the target does not have yet may leave an error code here. That is the ordinary
    // case, so it is cleared before the steps below.
    ec.clear();
    if (fs::is_directory(staged) && fs::is_directory(there)) {
      if (auto e = merge_into(it->path(), dest)) return e;
      continue;
    }
    // rename replaces a file or a link by itself, but not a folder by a file or the reverse.
    if (fs::exists(there) && (fs::is_directory(there) || fs::is_directory(staged))) fs::remove_all(dest, ec);
    // A failed removal is not reported here: the rename that follows fails on whatever is still in
    // the way and gives the error.
    ec.clear();
    fs::rename(it->path(), dest, ec);
    if (ec) return process::os_error_text(ec.value());
  }
  if (ec) return process::os_error_text(ec.value());
  return std::nullopt;
}

}  // namespace

// Answers nothing on success and the error text otherwise. The archive is deleted when the check
// refuses it, when the disk is full during unpacking or when tar fails, so that a retry starts
// from a new download. It is kept when tar cannot be started, as the archive is not to blame, and
// on success, where removing it is left to the caller.
std::optional<std::string> extract_archive(const fs::path& archive, const fs::path& tar_file, const fs::path& target,
                                           const ExtractionTexts& texts, const local_ai::EnvVars& env,
                                           const std::optional<UnpackLimit>& limit) {
  // Without a limit the sizes are still added up but never refused. So too_large implies that
  // limit is set, which the dereference below relies on.
  MemberCheck check = check_archive_members(archive, limit ? std::optional(limit->max_bytes) : std::nullopt);
  if (check.unsafe_member || check.read_error || check.too_large) {
    remove_quietly(archive);
    if (check.unsafe_member) return "Extraction failed: unsafe archive member: " + *check.unsafe_member;
    if (check.too_large) return too_large_text(check.unpacked_bytes, *limit);
    return "Extraction failed: " + *check.read_error;
  }
  std::error_code made;
  // The error is not read: if the folder could not be made, mkdtemp fails next and reports why.
  fs::create_directories(target, made);
  // Staging lies inside the target so that both are on one file system; rename cannot move entries
  // from one file system to another.
  std::string templ = (target / ".staging-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, so it needs a writable buffer ending in a zero
  // byte.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) {
    if (errno == ENOSPC || errno == EDQUOT) return disk_full_text(target);
    return "Extraction failed: " + process::os_error_text(errno);
  }
  fs::path staging(buf.data());
  // Ends a run once staging exists: merges only when there is no error so far, turns a merge
  // failure into the error, and removes staging either way. The exits for a tar that did not start
  // remove staging themselves.
  auto finish = [&](std::optional<std::string> error) -> std::optional<std::string> {
    if (!error) {
      if (auto e = merge_into(staging, target)) error = "Extraction failed: " + *e;
    }
    std::error_code ec;
    fs::remove_all(staging, ec);
    return error;
  };
  // Asked before anything written is removed, which would make room again.
  auto disk_full = [&](const Run& r, const fs::path& where) { return says_disk_full(r.err) || no_room_left(where); };

  // This route needs room for the whole tar file beside the unpacked files; tar --zstd needs no
  // such file.
  Run zstd = run_program("zstd", {"-d", archive.string(), "-o", tar_file.string()}, env);
  if (zstd.started && zstd.success) {
    Run tar = run_program("tar", {"-xf", tar_file.string(), "-C", staging.string()}, env);
    if (!tar.started) {
      remove_quietly(tar_file);
      std::error_code ec;
      fs::remove_all(staging, ec);
      return "Failed to run tar: " + tar.start_error;
    }
    const bool full = !tar.success && disk_full(tar, staging);
    remove_quietly(tar_file);
    if (!tar.success) {
      remove_quietly(archive);
      return finish(full ? disk_full_text(target) : "Extraction failed: " + tar.err);
    }
    return finish(std::nullopt);
  }
  if (zstd.started && disk_full(zstd, tar_file.parent_path())) {
    // tar --zstd would only fill the disk again.
    remove_quietly(tar_file);
    remove_quietly(archive);
    return finish(disk_full_text(target));
  }
  // Reached when zstd could not be started, or failed for a reason other than a full disk. What it
  // left of the tar file is removed first, to free its space for the second route.
  remove_quietly(tar_file);
  Run tar = run_program("tar", {"--zstd", "-xf", archive.string(), "-C", staging.string()}, env);
  if (!tar.started) {
    std::error_code ec;
    fs::remove_all(staging, ec);
    return fill(texts.fallback_start, tar.start_error);
  }
  if (!tar.success) {
    const bool full = disk_full(tar, staging);
    remove_quietly(archive);
    return finish(full ? disk_full_text(target) : fill(texts.fallback_failed, tar.err));
  }
  return finish(std::nullopt);
}

}  // namespace model_install
