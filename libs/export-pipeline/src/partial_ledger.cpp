#include "export-pipeline/partial_ledger.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fstream>
#include <system_error>

#include "base/process_mark.h"
#include "export-pipeline/encoder_process.h"

namespace fs = std::filesystem;

namespace export_pipeline {

namespace {
// Job ids carry the project's id, which may hold any character: the note's file name keeps
// only safe ones, and the note itself holds the id exactly.
fs::path note_path(const fs::path& ledger, const std::string& job_id) {
  std::string name;
  for (char c : job_id) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    name += safe ? c : '_';
  }
  // Two processes may run exports of one id (one project, the same second): each notes its own.
  return ledger / (name + "." + std::to_string(std::hash<std::string>{}(job_id)) + "." + std::to_string(::getpid()) +
                   ".note");
}

bool is_partial_of(const fs::path& partial, const std::string& job_id) {
  const std::string name = partial.filename().string();
  return name.find("." + job_id + ".partial.") != std::string::npos;
}

bool remove_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(p, ec)) && ::unlink(p.c_str()) == 0;
}
}  // namespace

void note_partial(const fs::path& ledger, const std::string& job_id, const fs::path& partial) {
  std::error_code ec;
  fs::create_directories(ledger, ec);
  std::ofstream(note_path(ledger, job_id), std::ios::binary | std::ios::trunc)
      << job_id << '\n'
      << partial.string() << '\n'
      << base::mark_text(base::this_process()) << '\n';
}

void forget_partial(const fs::path& ledger, const std::string& job_id) {
  std::error_code ec;
  fs::remove(note_path(ledger, job_id), ec);
}

std::size_t remove_noted_partials(const fs::path& ledger) {
  std::size_t removed = 0;
  std::error_code ec;
  std::vector<fs::path> notes;
  for (fs::directory_iterator it(ledger, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".note") notes.push_back(it->path());
  for (const auto& note : notes) {
    std::ifstream in(note, std::ios::binary);
    std::string job_id, partial, writer;
    const bool read = std::getline(in, job_id) && std::getline(in, partial);
    // A note without its writer's mark was written by an older program, which is not running.
    std::getline(in, writer);
    if (auto mark = base::read_mark(writer); mark && base::still_running(*mark)) continue;
    if (read && is_partial_of(partial, job_id)) removed += remove_file(partial);
    fs::remove(note, ec);
  }
  return removed;
}

std::size_t remove_stale_intermediates(const fs::path& temp_dir) {
  std::size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(temp_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::string_view rest;
    for (std::string_view prefix : {"vornelo-export-video-", "vornelo-export-sound-"})
      if (name.rfind(prefix, 0) == 0) rest = std::string_view(name).substr(prefix.size());
    const std::size_t digits = rest.find_first_not_of("0123456789");
    if (rest.empty() || digits == 0 || digits == std::string_view::npos || rest[digits] != '-' || digits > 9) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(std::string(rest.substr(0, digits))));
    // A process of that id that still runs may be the instance writing it (EPERM: it runs too).
    if (pid <= 0 || ::kill(pid, 0) == 0 || errno == EPERM) continue;
    struct stat st;
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    removed += ::unlink(it->path().c_str()) == 0;
  }
  return removed;
}

std::size_t remove_job_partials(const std::vector<RenderJob>& jobs) {
  std::size_t removed = 0;
  for (const auto& j : jobs) {
    if (j.outputPath.empty()) continue;
    removed += remove_file(partial_output_path(j.outputPath, j.id, j.config));
  }
  return removed;
}

}  // namespace export_pipeline
