#include "commands/proxy_commands.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "base/clock.h"
#include "desktop/args.h"
#include "desktop/dirs.h"
#include "desktop/local_commands.h"
#include "jsonio/text.h"
#include "media-decode/probe.h"
#include "media-decode/tool_location.h"
#include "media-library/media_storage.h"
#include "process/process.h"

namespace desktop {
namespace fs = std::filesystem;
namespace md = media_decode;
using md::ProxyError;
using EK = md::ProxyError::Kind;

namespace {
// Held around every load-change-save of the registry file.
std::mutex registry_mutex;

// Proxy paths being made now: a second job for one path waits for the first.
std::mutex busy_mutex;
std::set<std::string> busy_paths;

// Jobs that are running, for the shutdown to wait on.
std::mutex running_mutex;
std::condition_variable running_cv;
int running_jobs = 0;

struct RunningJob {
  RunningJob() {
    std::lock_guard<std::mutex> hold(running_mutex);
    ++running_jobs;
  }
  ~RunningJob() {
    std::lock_guard<std::mutex> hold(running_mutex);
    --running_jobs;
    running_cv.notify_all();
  }
};

bool regular_file(const fs::path& p, std::uint64_t* size = nullptr) {
  struct stat st{};
  if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (size) *size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

void emit_done(const ProxyEventContext& ctx, const std::string& proxy_text, bool reused) {
  std::string out;
  jsonio::Writer w(out);
  w.open_object().key("jobId").str(ctx.job_id).key("sourcePath").str(ctx.source_text);
  w.key("proxyPath").str(proxy_text).key("reused").boolean(reused).close_object();
  ctx.app->emit("proxy:done", std::move(w.out()));
}

void emit_error(const ProxyEventContext& ctx, const ProxyError& e) {
  std::string out;
  jsonio::Writer w(out);
  w.open_object().key("jobId").str(ctx.job_id).key("sourcePath").str(ctx.source_text);
  w.key("error").str(e.display()).close_object();
  ctx.app->emit("proxy:error", std::move(w.out()));
}

// Holds one proxy path for the life of a job.
class PathClaim {
 public:
  PathClaim() = default;
  ~PathClaim() {
    if (claimed_) {
      std::lock_guard<std::mutex> hold(busy_mutex);
      busy_paths.erase(path_);
    }
  }
  // Waits while another job holds the path, checking the cancel flag every 100 ms; false when
  // cancelled while waiting.
  bool acquire(const std::string& path, const std::atomic<bool>& cancel) {
    for (;;) {
      {
        std::lock_guard<std::mutex> hold(busy_mutex);
        if (busy_paths.insert(path).second) {
          path_ = path;
          claimed_ = true;
          return true;
        }
      }
      if (cancel.load()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

 private:
  std::string path_;
  bool claimed_ = false;
};

// The body of the job: the proxy path and whether it was reused, or the error.
std::variant<std::pair<fs::path, bool>, ProxyError> run_job(const ProxyEventContext& ctx, const fs::path& source,
                                                            const fs::path& proxy_dir, const md::ProxySpec& spec,
                                                            const std::atomic<bool>& cancel) {
  if (!regular_file(source)) return ProxyError{EK::SourceNotFound, ctx.source_text};
  auto info = md::probe_media(source.string());
  if (!info) return ProxyError{EK::Probe, info.error()};
  const double duration = info->duration;
  const std::int64_t mtime = md::source_mtime_secs(source);
  const fs::path proxy = md::proxy_file_path(proxy_dir, source, mtime, spec);

  PathClaim claim;
  if (!claim.acquire(proxy.string(), cancel)) return ProxyError{EK::Cancelled, ""};

  // Reuse a non-empty proxy, unless the registry says it was made from a source of another size
  // (a file rewritten within the same second keeps its name's modification time).
  std::uint64_t proxy_size = 0;
  if (regular_file(proxy, &proxy_size) && proxy_size > 0) {
    bool stale = false;
    if (auto reg = load_app_proxy_registry(ctx.app)) {
      auto it = reg->entries.find(ctx.source_text);
      auto now_size = md::source_size(source);
      if (it != reg->entries.end() && it->second.proxyPath == md::path_text(proxy) && now_size &&
          *now_size != it->second.sourceSize)
        stale = true;
    }
    if (!stale) {
      emit_proxy_progress(ctx, 1.0);
      return std::pair{proxy, true};
    }
  }

  std::error_code ec;
  fs::create_directories(proxy_dir, ec);
  if (ec) return ProxyError{EK::Io, "failed to create proxy cache dir: " + process::os_error_text(ec.value())};

  fs::path partial = proxy;
  partial.replace_extension(std::string("partial.") + std::string(md::proxy_extension(spec.codec)));
  fs::remove(partial, ec);

  auto args = md::build_proxy_ffmpeg_args(source, partial, spec);
  process::SpawnOptions o;
  o.program = md::resolve_tool_path("FFMPEG_PATH", "ffmpeg");
  o.args.assign(args.begin() + 1, args.end());
  o.in = process::Stdio::Null;
  o.out = process::Stdio::Pipe;
  o.err = process::Stdio::Pipe;
  // Killed with the program: an orphan would write a whole proxy nobody registers.
  o.die_with_parent = true;
  int err = 0;
  auto child = process::Child::spawn(o, err);
  if (!child) return ProxyError{EK::Ffmpeg, "failed to spawn ffmpeg: " + process::os_error_text(err)};
  // The whole error output is kept for the failure message; reading it on its own thread means
  // an ffmpeg that writes much of it never stalls.
  process::BackgroundReader err_reader(child->take_stderr());

  auto cancelled = [&]() -> ProxyError {
    child->terminate();
    err_reader.finish();
    std::error_code rm;
    fs::remove(partial, rm);
    return ProxyError{EK::Cancelled, ""};
  };

  emit_proxy_progress(ctx, 0.0);
  const std::int64_t duration_us = md::duration_micros(duration);
  const int fd = child->stdout_fd();
  std::string pending;
  char buf[8192];
  auto handle_line = [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A line that is not UTF-8 is skipped; the output is read on to its end either way.
    if (!jsonio::valid_utf8(line) || line.size() < 12) return;
    if (line.rfind("out_time_us=", 0) == 0) {
      if (auto p = md::proxy_progress_of(line.substr(12), duration_us)) emit_proxy_progress(ctx, *p);
    } else if (line.rfind("progress=end", 0) == 0) {
      emit_proxy_progress(ctx, 1.0);
    }
  };
  for (;;) {
    // Waking at least every 100 ms lets a cancel be seen while ffmpeg is quiet.
    pollfd p{fd, POLLIN, 0};
    int pr = ::poll(&p, 1, 100);
    if (cancel.load()) return cancelled();
    if (pr < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (pr == 0) continue;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      break;
    }
    if (n == 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t start = 0, nl;
    while ((nl = pending.find('\n', start)) != std::string::npos) {
      handle_line(std::string_view(pending).substr(start, nl - start));
      start = nl + 1;
    }
    pending.erase(0, start);
    if (cancel.load()) return cancelled();
  }
  if (!pending.empty()) handle_line(pending);
  child->close_stdout();

  auto status = child->wait(err);
  if (!status) return ProxyError{EK::Ffmpeg, "failed to wait for ffmpeg: " + process::os_error_text(err)};
  std::string messages = err_reader.finish();
  if (cancel.load()) {
    fs::remove(partial, ec);
    return ProxyError{EK::Cancelled, ""};
  }
  if (!status->success()) {
    if (!jsonio::valid_utf8(messages)) messages.clear();
    fs::remove(partial, ec);
    return ProxyError{EK::Ffmpeg, "ffmpeg exited with " + process::exit_status_text(*status) + ": " +
                                      std::string(jsonio::trim_white_space(messages))};
  }
  if (::rename(partial.c_str(), proxy.c_str()) != 0)
    return ProxyError{EK::Io, "failed to finalize proxy: " + process::os_error_text(errno)};
  emit_proxy_progress(ctx, 1.0);
  return std::pair{proxy, false};
}
}  // namespace

jsonio::Result<fs::path> proxy_cache_dir(const AppHandle& app) {
  auto dir = app_cache_dir(app->env);
  if (!dir) return jsonio::Error{std::string("failed to resolve app cache dir: ") + kUnknownPath};
  return *dir / "proxies";
}

void remove_stale_proxy_partials(const AppHandle& app) {
  auto dir = proxy_cache_dir(app);
  if (!dir) return;
  std::error_code ec;
  for (fs::directory_iterator it(*dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code rm;
    if (name.find(".partial.") != std::string::npos && it->is_regular_file(rm)) fs::remove(it->path(), rm);
  }
}

jsonio::Result<md::ProxyRegistry> load_app_proxy_registry(const AppHandle& app) {
  auto dir = proxy_cache_dir(app);
  if (!dir) return jsonio::Error{dir.error()};
  std::lock_guard<std::mutex> hold(registry_mutex);
  return md::load_proxy_registry(*dir / "proxy-registry.json");
}

std::optional<std::string> save_app_proxy_registry(const AppHandle& app, const md::ProxyRegistry& r) {
  auto dir = proxy_cache_dir(app);
  if (!dir) return dir.error();
  std::lock_guard<std::mutex> hold(registry_mutex);
  return md::save_proxy_registry(*dir / "proxy-registry.json", r);
}

std::optional<std::string> change_app_proxy_registry(const AppHandle& app,
                                                     const std::function<void(md::ProxyRegistry&)>& change) {
  auto dir = proxy_cache_dir(app);
  if (!dir) return dir.error();
  const fs::path file = *dir / "proxy-registry.json";
  std::lock_guard<std::mutex> hold(registry_mutex);
  md::ProxyRegistry r = md::load_proxy_registry(file);
  change(r);
  return md::save_proxy_registry(file, r);
}

void emit_proxy_progress(const ProxyEventContext& ctx, double progress) {
  std::string out;
  jsonio::Writer w(out);
  w.open_object().key("jobId").str(ctx.job_id).key("sourcePath").str(ctx.source_text);
  w.key("progress").f64(progress).close_object();
  ctx.app->emit("proxy:progress", std::move(w.out()));
}

std::string register_proxy_job(Guarded<std::map<std::string, CancelFlag>>& jobs, std::string id, CancelFlag flag) {
  auto lock = jobs.lock();
  if (lock.poisoned()) throw std::logic_error(kProxyJobsPoisoned);
  std::string unique = id;
  for (int n = 2; lock->count(unique); ++n) unique = id + "-" + std::to_string(n);
  lock->emplace(unique, std::move(flag));
  return unique;
}

void remove_proxy_job(const AppHandle& app, const std::string& id) {
  auto state = try_app_state(*app);
  if (!state) throw std::logic_error("state not managed");
  auto lock = state->proxy_jobs.lock();
  if (lock.poisoned()) throw std::logic_error(kProxyJobsPoisoned);
  lock->erase(id);
}

void generate_proxy_job(const AppHandle& app, const std::string& job_id, const fs::path& source,
                        const fs::path& proxy_dir, const md::ProxySpec& spec, const CancelFlag& cancel) {
  ProxyEventContext ctx{app, job_id, md::path_text(source)};
  auto outcome = run_job(ctx, source, proxy_dir, spec, *cancel);
  if (auto* e = std::get_if<ProxyError>(&outcome)) {
    emit_error(ctx, *e);
    return;
  }
  auto [proxy, reused] = std::get<0>(outcome);
  const std::string proxy_text = md::path_text(proxy);
  md::ProxyEntry entry{ctx.source_text, md::source_mtime_secs(source), md::source_size(source).value_or(0),
                       proxy_text,      spec,                          base::unix_seconds_now()};
  // A registry that cannot be saved does not undo a proxy that was made.
  (void)change_app_proxy_registry(app, [&](md::ProxyRegistry& r) { md::upsert_proxy_entry(r, entry); });
  emit_done(ctx, proxy_text, reused);
}

void generate_proxy_thread(AppHandle app, std::string job_id, fs::path source, fs::path proxy_dir,
                           md::ProxySpec spec, CancelFlag cancel) {
  {
    RunningJob running;
    generate_proxy_job(app, job_id, source, proxy_dir, spec, cancel);
  }
  remove_proxy_job(app, job_id);
}

void generate_project_proxies_thread(AppHandle app, std::string batch_id, std::vector<std::string> sources,
                                     fs::path proxy_dir, md::ProxySpec spec, CancelFlag cancel) {
  {
    RunningJob running;
    for (const auto& s : sources) {
      if (cancel->load()) break;
      generate_proxy_job(app, batch_id, s, proxy_dir, spec, cancel);
    }
  }
  remove_proxy_job(app, batch_id);
}

void stop_proxy_jobs(AppState& state, std::chrono::milliseconds wait) {
  {
    auto lock = state.proxy_jobs.lock();
    if (!lock.poisoned())
      for (auto& [id, flag] : *lock) flag->store(true);
  }
  std::unique_lock<std::mutex> hold(running_mutex);
  running_cv.wait_for(hold, wait, [] { return running_jobs == 0; });
}

md::ProxySpec read_proxy_spec_arg(jsonio::Node n, jsonio::Ctx c) { return md::read_proxy_spec(n, c); }

namespace {
md::ProxySpec spec_arg(CommandContext& c, std::size_t i) {
  auto s = record_arg<md::ProxySpec>(c.args, i);
  return s ? *s : md::default_proxy_spec();
}

// Starts the thread; on failure the id is taken back and the text answered.
template <class F, class... A>
std::optional<std::string> start_thread(const AppHandle& app, const std::string& id, F f, A&&... a) {
  try {
    std::thread(f, std::forward<A>(a)...).detach();
    return std::nullopt;
  } catch (const std::system_error& e) {
    remove_proxy_job(app, id);
    return std::string("failed to start proxy job thread: ") + e.what();
  }
}
}  // namespace

Answer generate_proxy_command(CommandContext& c) {
  const std::string& source_arg = arg<std::string>(c.args, 0);
  md::ProxySpec spec = spec_arg(c, 1);
  fs::path source(source_arg);
  if (!regular_file(source)) return Answer::error("proxy source not found: " + source_arg);
  auto dir = proxy_cache_dir(c.app);
  if (!dir) return Answer::error(dir.error());
  fs::path proxy = md::proxy_file_path(*dir, source, md::source_mtime_secs(source), spec);
  auto args = md::build_proxy_ffmpeg_args(source, proxy, spec);
  bool cached = regular_file(proxy);
  auto stem = md::proxy_stem(source);
  std::string name = stem && jsonio::valid_utf8(*stem) ? *stem : std::string("proxy");
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::string id =
      register_proxy_job(c.state->proxy_jobs, "proxy-" + name + "-" + std::to_string(base::unix_millis_now()), flag);
  if (auto e = start_thread(c.app, id, generate_proxy_thread, c.app, id, source, *dir, spec, flag))
    return Answer::error(*e);
  std::string out;
  jsonio::Writer w(out);
  w.open_object().key("jobId").str(id).key("sourcePath").str(source_arg);
  w.key("proxyPath").str(md::path_text(proxy)).key("ffmpegArgs").open_array();
  for (const auto& a : args) w.str(a);
  w.close_array().key("cached").boolean(cached).close_object();
  return Answer::json(std::move(w.out()));
}

Answer generate_proxies_for_project_command(CommandContext& c) {
  const std::string& project_id = arg<std::string>(c.args, 0);
  md::ProxySpec spec = spec_arg(c, 1);
  if (auto e = check_path_component("projectId", project_id)) return Answer::error(*e);
  auto media = media_library::list_project_media(app_data_dir(c.app->env), project_id);
  if (!media) return Answer::error(media.error());
  std::vector<std::string> sources;
  for (const auto& m : *media)
    if (m.type == "video" && !m.localPath.empty() && regular_file(m.localPath)) sources.push_back(m.localPath);
  const std::string base = "proxy-batch-" + project_id + "-" + std::to_string(::base::unix_millis_now());
  auto dir = proxy_cache_dir(c.app);
  if (!dir) return Answer::error(dir.error());
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::string id = register_proxy_job(c.state->proxy_jobs, base, flag);
  if (auto e = start_thread(c.app, id, generate_project_proxies_thread, c.app, id, sources, *dir, spec, flag))
    return Answer::error(*e);
  std::string out;
  jsonio::Writer w(out);
  w.open_object().key("batchJobId").str(id).key("sources").open_array();
  for (const auto& s : sources) w.str(s);
  w.close_array().key("count").u64(sources.size()).close_object();
  return Answer::json(std::move(w.out()));
}

Answer cancel_proxy_job_command(CommandContext& c) {
  auto lock = c.state->proxy_jobs.lock();
  if (lock.poisoned()) return Answer::error(kProxyJobsPoisoned);
  auto it = lock->find(arg<std::string>(c.args, 0));
  if (it == lock->end()) return Answer::json("false");
  it->second->store(true);
  return Answer::json("true");
}

Answer toggle_proxies_command(CommandContext& c) {
  const bool enabled = arg<bool>(c.args, 0);
  if (auto e = change_app_proxy_registry(c.app, [&](md::ProxyRegistry& r) { r.enabled = enabled; }))
    return Answer::error(*e);
  return Answer::json(enabled ? "true" : "false");
}

Answer resolve_media_paths_command(CommandContext& c) {
  const auto& paths = arg<std::vector<std::string>>(c.args, 0);
  const bool force_source = arg<std::string>(c.args, 1) == "export";
  auto reg = load_app_proxy_registry(c.app);
  if (!reg) return Answer::error(reg.error());
  std::map<std::string, std::string> chosen;
  for (const auto& p : paths)
    if (!chosen.count(p)) chosen.emplace(p, md::resolve_media_path(*reg, p, force_source));
  std::string out;
  jsonio::Writer w(out);
  w.open_object();
  for (const auto& [k, v] : chosen) w.key(k).str(v);
  w.close_object();
  return Answer::json(std::move(w.out()));
}

}  // namespace desktop
