#pragma once
// What the three job bodies share: running the worker, the final events, the id clock.

#include <string>

#include "audio-ml/jobs.h"

namespace audio_ml::detail {

// Something exists at the path: a status query that follows links succeeds.
bool path_exists(const std::string& path);
// Sends an event; a sink that fails never fails the job.
void emit_to(const EventSink& sink, const std::string& event, const std::string& payload);

std::uint64_t now_ms(const AudioMlContext& ctx);
// Runs work through the context's runner; the description of an exception it threw, or none.
std::optional<std::string> run_worker(const AudioMlContext& ctx, const std::function<void()>& work);
void emit(const AudioMlContext& ctx, const std::string& event, const std::string& payload);
void emit_error(const AudioMlContext& ctx, const std::string& job_id, const char* kind, const std::string& error);

}  // namespace audio_ml::detail
