#pragma once
// The three audio jobs (stem separation, stem mix, voice changer): each is prepared, registered
// under its id, run by a worker that can be cancelled, removed, and ends with one event.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "audio-ml/job_registry.h"
#include "audio-ml/stem_manifest.h"
#include "audio-ml/stem_mix.h"
#include "audio-ml/voice_changer.h"
#include "json/json.h"

namespace audio_ml {

// Sends an event with its JSON payload to the interface; must not throw.
using EventSink = std::function<void(const std::string& event, const std::string& payload)>;
// Runs work on the blocking pool and waits for it; answers the description of an exception
// the work threw, none when it returned.
using BlockingRunner = std::function<std::optional<std::string>(const std::function<void()>& work)>;

struct AudioMlContext {
  JobRegistry* jobs = nullptr;
  EventSink emit;
  BlockingRunner run_blocking;           // none: the work runs on the calling thread
  std::function<std::uint64_t()> now_ms;  // none: unix_millis_now
};

inline constexpr const char* kSeparateKind = "separate_stems";
inline constexpr const char* kMixKind = "set_stem_mix";
inline constexpr const char* kVoiceKind = "apply_voice_changer";

// ---- stem separation -------------------------------------------------------------------------

struct StemJobRequest {
  std::string interpreter;
  std::string script;  // as text
  std::string input;
  std::string model;
  std::string output_root;
  std::string job_id;
  CancelFlag cancel;
  EventSink emit;
  std::chrono::milliseconds poll{150};
};

std::vector<std::string> stem_sidecar_args(const std::string& input, const std::string& model,
                                           const std::optional<std::string>& output_root);

// Owns the child: starts it (standard input the null device), forwards its standard error on a
// thread of its own, drains its standard output while it polls, kills and reaps it on cancel
// ("cancelled"), and reads the result after the exit. The exit status is not looked at.
json::Result<StemManifest> run_audio_ml_job(const StemJobRequest& r);

// One "audio_ml:progress" {jobId, kind, log} per line of the stream (LF or CRLF removed, empty
// lines too, a last line without LF included); stops at the end, at a read error or at the
// first line that is not UTF-8, and closes fd.
void forward_audio_ml_progress(const std::string& job_id, const EventSink& emit, int fd);

// What the shell resolves before a separation.
struct StemJobSetup {
  std::optional<std::string> python;  // the interpreter, none when no Python 3 was found
  std::filesystem::path scripts_dir;  // the sidecar scripts' folder
  json::Result<std::filesystem::path> cache_dir = json::Error{"no cache directory"};
};

// Model (default "htdemucs"), interpreter, script, output root "audio-ml" under the cache
// directory, id "stems-{ms}", registration, the worker, removal, one final event.
json::Result<StemManifest> run_stem_job(const AudioMlContext& ctx, const StemJobSetup& setup,
                                          const std::string& audio_path, const std::optional<std::string>& model);

// The two commands' answers.
std::string separate_stems_answer(const StemManifest& m);
json::Result<std::string> isolate_voice_answer(const StemManifest& m);

// ---- stem mix and voice changer --------------------------------------------------------------

// Stem list, "no stem files found in {}", output path, arguments, id "mix-{ms}", registration,
// progress 0.0, ffmpeg, removal, one final event. Answers the output path.
json::Result<std::string> run_stem_mix_job(const AudioMlContext& ctx, const std::string& stems_dir,
                                             const std::optional<std::string>& output_path, const StemGains& gains);

struct VoiceChangerOutcome {
  std::string outputPath;
  std::string filter;
};
// "audio not found: {}", the chain, output path, arguments, id "vc-{ms}", registration, ffmpeg,
// removal, one final event.
json::Result<VoiceChangerOutcome> run_voice_changer_job(const AudioMlContext& ctx, const std::string& audio_path,
                                                          const VoiceChangerRequest& request,
                                                          const std::optional<std::string>& output_path);

std::string stem_mix_answer(const std::string& output_path);
std::string voice_changer_answer(const VoiceChangerOutcome& o);

}  // namespace audio_ml
