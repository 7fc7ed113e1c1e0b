#pragma once
// The proxy command group: where the proxy cache lives, the proxy jobs' events, ids and threads
// (the job itself is video-decode's ProxyCache::make), and the five command bodies.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "desktop/app_state.h"
#include "desktop/dispatcher.h"
#include "json/json.h"
#include "video-decode/proxy.h"

namespace desktop {

// The shell's cache directory joined with "proxies"; "failed to resolve app cache dir: {}".
json::Result<std::filesystem::path> proxy_cache_dir(const AppHandle& app);
json::Result<video_decode::ProxyRegistry> load_app_proxy_registry(const AppHandle& app);
// At start: the partial proxies a killed program left (see ProxyCache::remove_partials).
void remove_stale_proxy_partials(const AppHandle& app);
std::optional<std::string> save_app_proxy_registry(const AppHandle& app, const video_decode::ProxyRegistry& r);
// One load-change-save cycle (see ProxyCache::change_registry).
std::optional<std::string> change_app_proxy_registry(const AppHandle& app,
                                                     const std::function<void(video_decode::ProxyRegistry&)>& change);

struct ProxyEventContext {
  AppHandle app;
  std::string job_id;
  std::string source_text;
};
void emit_proxy_progress(const ProxyEventContext& ctx, double progress);

// Registers the id with its flag; an id already registered gets "-2", "-3"… appended. Answers
// the id as registered.
std::string register_proxy_job(Guarded<std::map<std::string, CancelFlag>>& jobs, std::string id, CancelFlag flag);
void remove_proxy_job(const AppHandle& app, const std::string& id);

// One source to one proxy; ends with exactly one "proxy:done" or "proxy:error".
void generate_proxy_job(const AppHandle& app, const std::string& job_id, const std::filesystem::path& source,
                        const std::filesystem::path& proxy_dir, const video_decode::ProxySpec& spec,
                        const CancelFlag& cancel);
void generate_proxy_thread(AppHandle app, std::string job_id, std::filesystem::path source,
                           std::filesystem::path proxy_dir, video_decode::ProxySpec spec, CancelFlag cancel);
void generate_project_proxies_thread(AppHandle app, std::string batch_id, std::vector<std::string> sources,
                                     std::filesystem::path proxy_dir, video_decode::ProxySpec spec,
                                     CancelFlag cancel);

// At exit: cancels every registered job and waits (up to `wait`) until the running ones have
// killed their ffmpeg and removed their partial files.
void stop_proxy_jobs(AppState& state, std::chrono::milliseconds wait);

video_decode::ProxySpec read_proxy_spec_arg(json::Node n, json::Ctx c);

Answer generate_proxy_command(CommandContext& c);
Answer generate_proxies_for_project_command(CommandContext& c);
Answer cancel_proxy_job_command(CommandContext& c);
Answer toggle_proxies_command(CommandContext& c);
Answer resolve_media_paths_command(CommandContext& c);

}  // namespace desktop
