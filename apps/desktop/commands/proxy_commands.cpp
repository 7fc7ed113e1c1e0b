/*
 * Runs proxy generation on detached background threads and tells the page about it through events.
 * A generate command checks its input, registers a cancel flag under a unique id, starts a thread
 * that shares the flag, and answers with the id without waiting. The thread passes its sources to
 * ProxyCache::make, which drives the progress events, and then takes the id out again. Cancelling
 * only sets the flag; a separate count of running threads lets shutdown wait for them. The
 * registry functions and the path lookup use the same cache directory.
 */
#include "commands/proxy_commands.h"

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "base/clock.h"
#include "base/text.h"
#include "desktop/args.h"
#include "desktop/dirs.h"
#include "desktop/local_commands.h"
#include "video-decode/probe.h"
#include "video-decode/proxy_job.h"
#include "media-library/media_storage.h"

namespace desktop {
namespace fs = std::filesystem;
namespace md = video_decode;
using md::ProxyError;

namespace {
// Jobs that are running, for the shutdown to wait on.
std::mutex running_mutex;
std::condition_variable running_cv;
// Guarded by running_mutex. It counts threads, not sources: a batch of five videos adds one.
int running_jobs = 0;

struct RunningJob {
  RunningJob() {
    std::lock_guard<std::mutex> hold(running_mutex);
    ++running_jobs;
  }
  ~RunningJob() {
    // The count changes under the mutex, so a waiter cannot test it, miss this change and then
    // sleep through the notify.
    std::lock_guard<std::mutex> hold(running_mutex);
    --running_jobs;
    running_cv.notify_all();
  }
};

bool regular_file(const fs::path& p) {
  struct stat st{};
  // stat follows symbolic links, so a link to a regular file passes; a missing path or a directory
  // does not.
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void emit_done(const ProxyEventContext& ctx, const std::string& proxy_text, bool reused) {
  std::string out;
  json::Writer w(out);
  w.open_object().key("jobId").str(ctx.job_id).key("sourcePath").str(ctx.source_text);
  w.key("proxyPath").str(proxy_text).key("reused").boolean(reused).close_object();
  ctx.app->emit("proxy:done", std::move(w.out()));
}

void emit_error(const ProxyEventContext& ctx, const ProxyError& e) {
  std::string out;
  json::Writer w(out);
  w.open_object().key("jobId").str(ctx.job_id).key("sourcePath").str(ctx.source_text);
  w.key("error").str(e.display()).close_object();
  ctx.app->emit("proxy:error", std::move(w.out()));
}

json::Result<md::ProxyCache> app_proxy_cache(const AppHandle& app) {
  auto dir = proxy_cache_dir(app);
  if (!dir) return json::Error{dir.error()};
  return md::ProxyCache(*dir);
}
}  // namespace

json::Result<fs::path> proxy_cache_dir(const AppHandle& app) {
  auto dir = app_cache_dir(app->env);
  if (!dir) return json::Error{std::string("failed to resolve app cache dir: ") + kUnknownPath};
  // Only the path is put together here; the directory is not created.
  return *dir / "proxies";
}

void remove_stale_proxy_partials(const AppHandle& app) {
  // With no cache directory there is nothing to clean, so that error is dropped here.
  if (auto cache = app_proxy_cache(app)) cache->remove_partials();
}

json::Result<md::ProxyRegistry> load_app_proxy_registry(const AppHandle& app) {
  auto cache = app_proxy_cache(app);
  if (!cache) return json::Error{cache.error()};
  return cache->load_registry();
}

std::optional<std::string> save_app_proxy_registry(const AppHandle& app, const md::ProxyRegistry& r) {
  auto cache = app_proxy_cache(app);
  if (!cache) return cache.error();
  return cache->save_registry(r);
}

std::optional<std::string> change_app_proxy_registry(const AppHandle& app,
                                                     const std::function<void(md::ProxyRegistry&)>& change) {
  auto cache = app_proxy_cache(app);
  if (!cache) return cache.error();
  return cache->change_registry(change);
}

void emit_proxy_progress(const ProxyEventContext& ctx, double progress) {
  std::string out;
  json::Writer w(out);
  w.open_object().key("jobId").str(ctx.job_id).key("sourcePath").str(ctx.source_text);
  w.key("progress").f64(progress).close_object();
  ctx.app->emit("proxy:progress", std::move(w.out()));
}

// The search for a free id and the insertion happen under one lock, so two requests made in the
// same millisecond cannot end up with the same id.
std::string register_proxy_job(Guarded<std::map<std::string, CancelFlag>>& jobs, std::string id, CancelFlag flag) {
  auto lock = jobs.lock();
  if (lock.poisoned()) throw std::logic_error(kProxyJobsPoisoned);
  std::string unique = id;
  // The number is added to the id as first given: with "proxy-a-5" and "proxy-a-5-2" taken, the
  // next is "proxy-a-5-3".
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
  // The progress callback holds ctx by reference, which works because ctx lives until make has
  // returned.
  auto outcome = md::ProxyCache(proxy_dir).make(source, spec, *cancel, [&](double p) { emit_proxy_progress(ctx, p); });
  if (auto* e = std::get_if<ProxyError>(&outcome)) {
    emit_error(ctx, *e);
    return;
  }
  const auto& made = std::get<md::ProxyMade>(outcome);
  emit_done(ctx, md::path_text(made.proxy), made.reused);
}

// Everything is taken by value because the thread is detached and outlives the command that
// started it. The inner scope ends the running count before the id is removed, so shutdown waits
// for the work but not for the removal.
void generate_proxy_thread(AppHandle app, std::string job_id, fs::path source, fs::path proxy_dir,
                           md::ProxySpec spec, CancelFlag cancel) {
  {
    RunningJob running;
    generate_proxy_job(app, job_id, source, proxy_dir, spec, cancel);
  }
  remove_proxy_job(app, job_id);
}

// The whole batch shares one id and one flag, so its events differ by sourcePath. A source that
// fails sends its own error event and the loop goes on to the next.
void generate_project_proxies_thread(AppHandle app, std::string batch_id, std::vector<std::string> sources,
                                     fs::path proxy_dir, md::ProxySpec spec, CancelFlag cancel) {
  {
    RunningJob running;
    for (const auto& s : sources) {
      // Sources not yet begun get no event: if the second of three is cancelled, the third is
      // passed over silently.
      if (cancel->load()) break;
      generate_proxy_job(app, batch_id, s, proxy_dir, spec, cancel);
    }
  }
  remove_proxy_job(app, batch_id);
}

void stop_proxy_jobs(AppState& state, std::chrono::milliseconds wait) {
  {
    // This lock is released before the wait below, since finishing threads need it to remove their
    // ids. With a poisoned lock no flag is set, but the wait still takes place.
    auto lock = state.proxy_jobs.lock();
    if (!lock.poisoned())
      for (auto& [id, flag] : *lock) flag->store(true);
  }
  std::unique_lock<std::mutex> hold(running_mutex);
  // The count is tested before sleeping, so with no job running this returns at once.
  running_cv.wait_for(hold, wait, [] { return running_jobs == 0; });
}

md::ProxySpec read_proxy_spec_arg(json::Node n, json::Ctx c) { return md::read_proxy_spec(n, c); }

namespace {
md::ProxySpec spec_arg(CommandContext& c, std::size_t i) {
  auto s = record_arg<md::ProxySpec>(c.args, i);
  return s ? *s : md::default_proxy_spec();
}

// Starts the thread; on failure the id is taken back and the text answered.
template <class F, class... A>
std::optional<std::string> start_thread(const AppHandle& app, const std::string& id, F f, A&&... a) {
  // std::thread copies its arguments, so the command's locals may go away afterwards. If the
  // thread cannot start, nothing else would remove the id, hence the removal in the handler.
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
  // The arguments the job will run: a source with alpha gets a proxy that keeps it.
  auto probed = md::probe_media(source.string());
  // A failed probe does not refuse the request; the arguments are then built with a default
  // PictureAlpha.
  auto args = md::build_proxy_ffmpeg_args(source, proxy, spec, probed ? probed->alpha : md::PictureAlpha{});
  // This only tells the page what was on disk at this moment. The job starts either way, and its
  // done event carries the reuse that make reported.
  bool cached = regular_file(proxy);
  auto stem = md::proxy_stem(source);
  // The id is written into JSON, so a stem that is not valid UTF-8 is replaced by "proxy". A stem
  // "clip" at millisecond 1000 gives "proxy-clip-1000".
  std::string name = stem && base::valid_utf8(*stem) ? *stem : std::string("proxy");
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::string id =
      register_proxy_job(c.state->proxy_jobs, "proxy-" + name + "-" + std::to_string(base::unix_millis_now()), flag);
  if (auto e = start_thread(c.app, id, generate_proxy_thread, c.app, id, source, *dir, spec, flag))
    return Answer::error(*e);
  std::string out;
  json::Writer w(out);
  w.open_object().key("jobId").str(id).key("sourcePath").str(source_arg);
  w.key("proxyPath").str(md::path_text(proxy)).key("ffmpegArgs").open_array();
  for (const auto& a : args) w.str(a);
  w.close_array().key("cached").boolean(cached).close_object();
  return Answer::json(std::move(w.out()));
}

Answer generate_proxies_for_project_command(CommandContext& c) {
  const std::string& project_id = arg<std::string>(c.args, 0);
  md::ProxySpec spec = spec_arg(c, 1);
  // Checked before the id is used to look up the project's media.
  if (auto e = check_path_component("projectId", project_id)) return Answer::error(*e);
  auto media = media_library::list_project_media(app_data_dir(c.app->env), project_id);
  if (!media) return Answer::error(media.error());
  std::vector<std::string> sources;
  // Entries that are not video, have no path or whose file is gone are left out without an error.
  // With none left, the batch still starts and answers a count of 0.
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
  json::Writer w(out);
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
  // "true" means the flag was set, not that the job has stopped. The entry stays until the thread
  // removes it, so cancelling again before then also answers "true".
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
  // Each distinct path is resolved once and the answer is in sorted order, not that of the
  // request: "b", "a", "b" gives the keys "a" and "b".
  std::map<std::string, std::string> chosen;
  for (const auto& p : paths)
    if (!chosen.count(p)) chosen.emplace(p, md::resolve_media_path(*reg, p, force_source));
  std::string out;
  json::Writer w(out);
  w.open_object();
  for (const auto& [k, v] : chosen) w.key(k).str(v);
  w.close_object();
  return Answer::json(std::move(w.out()));
}

}  // namespace desktop
