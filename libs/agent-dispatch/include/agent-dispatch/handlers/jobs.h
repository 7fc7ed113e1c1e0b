#pragma once
// The router's own planning of job-like tools, before any handler family: local audio jobs,
// stock media, music search, voice cloning, generative and analysis jobs, the marker tools with
// labels of their own, and the review and multicam stubs. Each step has the shape of a family
// so that it takes its slot in the router's order.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "agent-dispatch/dispatch.h"

namespace agent_dispatch {

extern const std::array<std::string_view, 53> ASYNC_TOOLS;
bool is_async_tool(std::string_view name);

// "clientCapability" of a generative job: "tts", "t2i", "t2v", "text_to_music",
// "music_search", or the tool name itself.
std::string client_capability(std::string_view name);
// Writes "clientCapability" into the parameters (replacing any caller's entry).
PlannedAction plan_generative_job(std::string job_type, ActionParams params, std::string capability);

bool is_stock_media_tool(std::string_view name);
// A copy of the parameters; the search names, fetch_media, download_media and search_templates
// gain "query" and "mediaType" when they lack them.
ActionParams build_stock_job_params(std::string_view name, const ActionParams& p, std::string_view query);

bool is_review_or_multicam_tool(std::string_view name);
// "multicam" or "review".
std::string_view stub_kind(std::string_view name);

// The router's steps 2 to 8, in order.
std::optional<HandlerOutcome> plan_local_audio_job(std::string_view name, const DispatchContext& c, const ActionParams& p);
std::optional<HandlerOutcome> plan_stock_media_job(std::string_view name, const DispatchContext& c, const ActionParams& p);
std::optional<HandlerOutcome> plan_search_music(std::string_view name, const DispatchContext& c, const ActionParams& p);
std::optional<HandlerOutcome> plan_clone_voice(std::string_view name, const DispatchContext& c, const ActionParams& p);
std::optional<HandlerOutcome> plan_async_tool(std::string_view name, const DispatchContext& c, const ActionParams& p);
std::optional<HandlerOutcome> plan_marker_tool(std::string_view name, const DispatchContext& c, const ActionParams& p);
std::optional<HandlerOutcome> plan_review_stub(std::string_view name, const DispatchContext& c, const ActionParams& p);

// search_music's "limit": the low 32 bits of a non-negative JSON integer, a text of an optional
// "+" and digits up to 4294967295, else 5.
std::uint32_t read_music_limit(const json::Value& v);

}  // namespace agent_dispatch
