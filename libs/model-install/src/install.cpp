/*
 * Runs the whole model installation in a fixed order: text model, Python packages, then the legacy
 * adapter archive, with a percentage reported before each phase. install_models drives the order
 * and decides what a failure means: trouble with the Python packages or the adapter archive is
 * logged and passed over, while a missing text model ends the run with an error. The step
 * functions share one convention, an empty optional for success and a message for failure.
 * InstallSetup carries the environment, service base, timings, log and event sender through all of
 * them.
 */
#include "model-install/install.h"

#include <signal.h>

#include <system_error>
#include <thread>

#include "base/text.h"
#include "json/parse.h"
#include "local-ai/text_model.h"
#include "model-install/archive.h"
#include "model-install/archive_download.h"
#include "model-install/download_client.h"
#include "model-install/text_model_download.h"
#include "process/process.h"

namespace model_install {
namespace fs = std::filesystem;

namespace {

struct PipOutcome {
  std::optional<std::string> start_error;
  bool timed_out = false;
  bool success = false;
  std::string err;
};

// Runs Python with a time limit by polling the child every t.child_poll. The child leads its own
// process group, so that a timeout can end pip together with whatever pip started. A failed start
// fills start_error alone; later failures show in timed_out, success and err.
PipOutcome run_limited(const std::string& python, std::vector<std::string> args, const local_ai::EnvVars& env,
                       const InstallTimings& t) {
  PipOutcome r;
  process::SpawnOptions o;
  o.program = python;
  o.args = std::move(args);
  o.env = local_ai::env_entries(env);
  o.out = process::Stdio::Pipe;
  o.err = process::Stdio::Pipe;
  o.new_process_group = true;
  int error = 0;
  auto child = process::Child::spawn(o, error);
  if (!child) {
    r.start_error = process::os_error_text(error);
    return r;
  }
  // Both pipes need a reader while the loop below only polls: a child that fills an unread pipe
  // blocks in its write and would sit there until the deadline.
  process::BackgroundReader out(child->take_stdout(), 1 << 16, true);
  process::BackgroundReader err(child->take_stderr(), 1 << 16, true);
  auto deadline = std::chrono::steady_clock::now() + t.pip_limit;
  std::optional<process::ExitStatus> st;
  while (true) {
    st = child->try_wait(error);
    // An error from the wait also leaves the loop. The status then stays empty, so the group is
    // killed below and the outcome is a plain failure without timed_out.
    if (st || error) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      r.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(t.child_poll);
  }
  if (!st) {
    // pip's own children hold its pipes open: the whole group goes.
    child->kill_group(SIGKILL);
    child->terminate();
  }
  // The readers finish after the kill, because a pipe reaches its end only when the last process
  // holding its write side is gone.
  out.finish();
  r.err = std::string(base::trim_white_space(base::utf8_lossy(err.finish())));
  r.success = st && st->success();
  return r;
}

}  // namespace

// Tries the imports first and starts pip only when they fail, so a prepared machine needs no
// network here. A missing requirements file counts as nothing to do, whereas a missing Python is
// reported.
std::optional<std::string> python_dependency_step(const InstallSetup& s) {
  auto python = local_ai::find_python(s.scripts, s.env);
  if (!python) return std::string("Python 3 not found");
  fs::path requirements = local_ai::sidecar_scripts_dir(s.scripts) / "requirements.txt";
  if (!local_ai::path_exists(requirements)) return std::nullopt;
  process::SpawnOptions check;
  check.program = *python;
  check.args = {"-c", "import fastapi, faster_whisper"};
  check.env = local_ai::env_entries(s.env);
  check.out = process::Stdio::Pipe;
  check.err = process::Stdio::Pipe;
  int error = 0;
  auto checked = process::run_captured(check, error);
  if (!checked) return "Failed to check Python deps: " + process::os_error_text(error);
  if (checked->status.success()) return std::nullopt;
  // pip gets no questions, no version check and short network waits, and a time limit: behind
  // a firewall that drops packets it would otherwise wait for minutes per requirement.
  local_ai::EnvVars env = s.env;
  env["PIP_NO_INPUT"] = "1";
  env["PIP_DISABLE_PIP_VERSION_CHECK"] = "1";
  env["PIP_RETRIES"] = "1";
  env["PIP_TIMEOUT"] = "15";
  // Calling pip as a module of the interpreter found above installs into the same Python that the
  // import check used.
  auto pip = run_limited(*python, {"-m", "pip", "install", "-r", requirements.string()}, env, s.timings);
  if (pip.start_error) return "Failed to install Python deps: " + *pip.start_error;
  if (pip.timed_out) {
    // The cast drops fractions: a limit of 1500 ms is told as 1 s.
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(s.timings.pip_limit).count();
    return "pip install failed: timed out after " + std::to_string(secs) + " s";
  }
  if (!pip.success) return "pip install failed: " + pip.err;
  return std::nullopt;
}

// Asks the service for the archive's URL, downloads it into models_dir and unpacks it into the
// parent folder. Its progress stays between 95 and 99, since install_models reports 100 itself.
std::optional<std::string> legacy_archive_download(const InstallSetup& s, const fs::path& models_dir) {
  const std::string& base = s.service_base;
  auto reply = http::Client::shared().get(base + "/models/download-url");
  if (!reply.ok()) return "Failed to reach API server (" + base + "): " + reply.error->text();
  int status = reply.response->status;
  if (status < 200 || status > 299)
    return "API returned HTTP " + status_text(status) + " from " + base + "/models/download-url";
  auto v = json::parse_value(reply.response->body);
  if (!v) return "Failed to parse API response: " + v.error();
  if (!v->is_object() || !v->contains("url") || !(*v)["url"].is_string()) return std::string("API response missing 'url' field");
  std::string url = (*v)["url"].get<std::string>();
  // The URL may be signed: its query carries credentials and never reaches the log.
  s.log.line_out("[zephrak] Downloading legacy adapters from: " + url_without_query(url));
  auto client = build_model_download_client();
  if (!client) return client.error();
  http::Request r = client->request(url);
  r.timeout = std::chrono::seconds(600);
  const fs::path archive = models_dir / kModelsArchive;
  ArchiveDownload how;
  how.status_error = [](int code) { return "Server returned HTTP " + status_text(code); };
  // The removals write to an error code that is not read, so a leftover that cannot be deleted
  // does not throw out of the callback.
  how.on_accepted = [&] {
    std::error_code ec;
    fs::remove(archive, ec);
    fs::remove(partial_path(archive), ec);
    fs::remove_all(models_dir / kLegacyAdapterDir, ec);
  };
  how.on_chunk = [&](std::uint64_t written, std::uint64_t expected) {
    // Without a known length there is no share to compute, and the division below would be by
    // zero.
    if (expected == 0) return;
    // Each quarter of the archive adds one point: 50 of 200 bytes give 95 + 1 = 96. The cap holds
    // a body longer than announced at 99.
    std::uint64_t step = std::min<std::uint64_t>(4, written * 4 / expected);
    s.send("download:progress", std::to_string(95 + step));
  };
  http::Client plain;
  if (auto e = download_archive(plain, std::move(r), archive, how)) return e;
  s.send("download:extracting", "null");
  // A trailing slash leaves the file name empty, and parent_path then only strips the slash:
  // "/a/models/" becomes "/a/models", whose parent "/a" is the target. A bare "models" has no
  // parent and is itself the target.
  fs::path dir = models_dir.filename().empty() ? models_dir.parent_path() : models_dir;
  fs::path target = dir.has_parent_path() ? dir.parent_path() : dir;
  if (auto e = extract_archive(archive, intermediate_tar_path(archive), target, installer_extraction_texts(), s.env))
    return e;
  std::error_code ec;
  fs::remove(archive, ec);
  return local_ai::ensure_adapter_config(models_dir, s.log);
}

json::Result<std::string> install_models(const InstallSetup& s, const fs::path& models_dir) {
  std::error_code ec;
  fs::create_directories(models_dir, ec);
  if (ec) return json::Error{"Failed to create model directory: " + process::os_error_text(ec.value())};
  report_download_phase(s, "base_models", 0);
  if (auto e = download_text_model(s, models_dir)) return json::Error{*e};
  report_download_phase(s, "python_deps", 92);
  if (auto w = python_dependency_step(s)) s.log.line_out("[zephrak] Python deps warning (non-fatal): " + *w);
  report_download_phase(s, "adapters", 95);
  // Adapters already present spare the download; only their config is seen to, and its result is
  // dropped.
  if (local_ai::legacy_adapter_present(models_dir)) {
    (void)local_ai::ensure_adapter_config(models_dir, s.log);
  } else if (auto e = legacy_archive_download(s, models_dir)) {
    s.log.line_out("[zephrak] Legacy adapters archive skipped: " + *e);
  }
  // The files are looked up on disk once more before completion is announced, whatever the earlier
  // steps returned.
  fs::path gguf = local_ai::gemma_gguf_dir(s.env, s.home, models_dir);
  if (!local_ai::text_model_files_present(gguf)) {
    local_ai::log_text_model_status(gguf, s.log);
    return json::Error{kNotFinished};
  }
  // The event goes out before the final 100 percent. An emitter that fails turns the result into
  // an error although the files are in place; no emitter at all is accepted.
  if (s.emit) {
    if (auto e = s.emit("download:complete", "null")) return json::Error{"Emit error: " + *e};
  }
  report_download_phase(s, "complete", 100);
  return std::string("Models installed successfully");
}

}  // namespace model_install
