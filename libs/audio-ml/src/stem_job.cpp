/*
 * Separates a recording into stems by running a Python script as a child process. The outer job
 * checks its surroundings, registers an id and runs the child through the context's worker, then
 * removes the id and sends the final event. Meanwhile the child's standard error becomes progress
 * events on a detached thread, and its standard output is collected and parsed as the manifest
 * once it exits. The remaining functions turn that manifest into the JSON answers.
 */
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "audio-ml/jobs.h"
#include "base/text.h"
#include "job_common.h"
#include "json/write.h"
#include "process/process.h"

namespace audio_ml {
namespace fs = std::filesystem;

// Without an output root the "--out" pair is left out altogether, so the script applies its own
// choice.
std::vector<std::string> stem_sidecar_args(const std::string& input, const std::string& model,
                                           const std::optional<std::string>& output_root) {
  std::vector<std::string> args = {"separate", "--input", input, "--model", model};
  if (output_root) {
    args.push_back("--out");
    args.push_back(*output_root);
  }
  return args;
}

// Takes ownership of fd and closes it at the end. It runs until end of file, a read error other
// than an interruption, or the first line that is not UTF-8.
void forward_audio_ml_progress(const std::string& job_id, const EventSink& emit, int fd) {
  auto send = [&](std::string_view line) {
    std::string out;
    json::Writer w(out);
    w.open_object().key("jobId").str(job_id).key("kind").str(kSeparateKind).key("log").str(line).close_object();
    detail::emit_to(emit, "audio_ml:progress", out);
  };
  // Each complete line is sent; false once a line is not UTF-8, which ends the forwarding.
  auto line_out = [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!base::valid_utf8(line)) return false;
    send(line);
    return true;
  };
  // Holds the unfinished line between reads. UTF-8 is checked on whole lines, so a character split
  // across two reads is not mistaken for a bad one.
  std::string pending;
  char buf[8192];
  bool go = true;
  while (go) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A last line without a newline is still sent at end of file, but not after a read error,
      // where it may be cut short.
      if (n == 0 && !pending.empty()) line_out(pending);
      break;
    }
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t from = 0;
    // With "a\nbc" pending, "a" is sent, from becomes 2 and the erase below leaves "bc" for the
    // next read.
    for (std::size_t nl; (nl = pending.find('\n', from)) != std::string::npos; from = nl + 1) {
      if (!line_out(std::string_view(pending).substr(from, nl - from))) {
        go = false;
        break;
      }
    }
    pending.erase(0, from);
  }
  ::close(fd);
}

json::Result<StemManifest> run_audio_ml_job(const StemJobRequest& r) {
  process::SpawnOptions o;
  o.program = r.interpreter;
  o.args = {r.script};
  for (auto& a : stem_sidecar_args(r.input, r.model, r.output_root)) o.args.push_back(std::move(a));
  // Never the terminal: the child has nothing to read from the user.
  o.in = process::Stdio::Null;
  o.out = process::Stdio::Pipe;
  o.err = process::Stdio::Pipe;
  // Ties the child to this process, so a separation does not go on after the application has
  // ended.
  o.die_with_parent = true;
  int err = 0;
  auto child = process::Child::spawn(o, err);
  if (!child) return json::Error{"failed to spawn stem sidecar: " + process::os_error_text(err)};
  int err_fd = child->take_stderr();
  try {
    // std::thread copies its arguments, so the detached forwarder works on its own job id and sink
    // and may outlive the request. From here on it owns err_fd.
    std::thread(forward_audio_ml_progress, r.job_id, r.emit, err_fd).detach();
  } catch (const std::system_error& e) {
    ::close(err_fd);
    // The child is already running at this point, so it has to be stopped before the error is
    // returned.
    child->terminate();
    return json::Error{std::string("failed to start the progress forwarder: ") + e.what()};
  }
  // Standard output is drained while the child runs, so a talkative sidecar never stalls on a
  // full pipe; it is read as a result only after the exit.
  process::BackgroundReader out(child->take_stdout());
  bool cancelled = false;
  auto status = process::wait_cancellable(*child, *r.cancel, r.poll, cancelled, err);
  // Cancellation is tested before the status, so a cancelled job reports "cancelled" whatever way
  // the child ended.
  if (cancelled) return json::Error{"cancelled"};
  if (!status) {
    child->terminate();
    return json::Error{"sidecar wait failed: " + process::os_error_text(err)};
  }
  int read_err = 0;
  std::string bytes = out.finish(&read_err);
  if (read_err) return json::Error{"sidecar output failed: " + process::os_error_text(read_err)};
  // The lossy decoding keeps stray bytes in log lines from hiding a readable manifest. Whether the
  // separation succeeded is decided by the manifest, not by the exit status.
  return parse_stem_manifest(base::utf8_lossy(bytes));
}

// Interpreter, script and cache directory are checked before registration, so these errors return
// without an event. Later failures reported by the sidecar run also send an error event.
json::Result<StemManifest> run_stem_job(const AudioMlContext& ctx, const StemJobSetup& setup,
                                          const std::string& audio_path, const std::optional<std::string>& model) {
  const std::string model_name = model.value_or("htdemucs");
  if (!setup.python) return json::Error{"Python 3 not found"};
  const fs::path script = setup.scripts_dir / "stems.py";
  if (!detail::path_exists(script.native())) return json::Error{"stem sidecar missing: " + base::utf8_lossy(script.native())};
  if (!setup.cache_dir) return json::Error{"failed to resolve app cache dir: " + setup.cache_dir.error()};
  const fs::path root = *setup.cache_dir / "audio-ml";
  std::error_code ec;
  // A directory that already exists is not an error, so repeated jobs share the same root.
  fs::create_directories(root, ec);
  if (ec) return json::Error{process::os_error_text(ec.value())};

  auto flag = std::make_shared<std::atomic<bool>>(false);
  auto id = ctx.jobs->register_new("stems", detail::now_ms(ctx), flag);
  if (!id) return json::Error{id.error()};

  // The request carries the same flag that was registered, which is how a cancel by id reaches the
  // wait on the child.
  StemJobRequest req{*setup.python, base::utf8_lossy(script.native()), audio_path, model_name,
                     base::utf8_lossy(root.native()), *id, flag, ctx.emit};
  // Empty until the worker fills it; the panic check below returns first when the work threw, so
  // the later dereferences find a value.
  std::optional<json::Result<StemManifest>> outcome;
  auto panic = detail::run_worker(ctx, [&] { outcome.emplace(run_audio_ml_job(req)); });
  if (panic) return json::Error{"stem task panicked: " + *panic};
  if (auto removed = ctx.jobs->remove(*id); !removed) return json::Error{removed.error()};
  if (!*outcome) {
    detail::emit_error(ctx, *id, kSeparateKind, outcome->error());
    return json::Error{outcome->error()};
  }
  const StemManifest& m = **outcome;
  std::string out;
  json::Writer w(out);
  w.open_object().key("cacheKey");
  // A missing cache key is written as null, so the event has the same keys each time.
  if (m.cacheKey) w.str(*m.cacheKey); else w.null();
  w.key("jobId").str(*id).key("kind").str(kSeparateKind).key("stems").open_object();
  for (const auto& [name, path] : m.stems) w.key(name).str(path);
  w.close_object().close_object();
  detail::emit(ctx, "audio_ml:done", w.out());
  // m refers into outcome, so the move comes last, after the payload has been written and sent.
  return std::move(*outcome);
}

std::string separate_stems_answer(const StemManifest& m) { return write_stem_manifest(m); }

// A manifest can be valid and still lack vocals; that is an error here, although the separation
// itself succeeded.
json::Result<std::string> isolate_voice_answer(const StemManifest& m) {
  auto vocals = find_stem_file(m, "vocals");
  if (!vocals) return json::Error{"vocals stem not produced"};
  std::string out;
  json::Writer w(out);
  w.open_object().key("vocalsPath").str(*vocals).key("stemsDir");
  if (m.stemsDir) w.str(*m.stemsDir); else w.null();
  w.key("cacheKey");
  if (m.cacheKey) w.str(*m.cacheKey); else w.null();
  w.close_object();
  return std::move(w.out());
}

}  // namespace audio_ml
