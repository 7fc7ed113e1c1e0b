// The stem mix and the voice changer: one ffmpeg run each, through the cancellable ffmpeg
// worker.
#include "audio-ml/jobs.h"
#include "job_common.h"
#include "json/write.h"
#include "video-decode/ffmpeg_run.h"

namespace audio_ml {
namespace {

// Registration, the worker, removal and the final event, as both jobs do them. done_payload
// writes the done event's payload.
std::optional<std::string> run_ffmpeg_job(const AudioMlContext& ctx, const char* prefix, const char* kind,
                                          const char* panic_prefix, const std::vector<std::string>& args,
                                          bool progress_event,
                                          const std::function<std::string(const std::string& id)>& done_payload) {
  // The registry holds this flag together with the worker, so a cancel by job id sets the very
  // flag that the running ffmpeg command is given.
  auto flag = std::make_shared<std::atomic<bool>>(false);
  auto id = ctx.jobs->register_new(prefix, detail::now_ms(ctx), flag);
  if (!id) return id.error();
  // The mix asks for this event, which tells listeners the job id before ffmpeg starts; the voice
  // changer passes false and sends only its final event.
  if (progress_event) {
    std::string out;
    json::Writer w(out);
    w.open_object().key("jobId").str(*id).key("kind").str(kind).key("progress").f64(0.0).close_object();
    detail::emit(ctx, "audio_ml:progress", w.out());
  }
  // Two results come back separately: panic describes an exception thrown by the work, while
  // failure is what the ffmpeg run itself reported.
  std::optional<std::string> failure;
  auto panic = detail::run_worker(ctx, [&] { failure = video_decode::run_ffmpeg_command(args, *flag); });
  if (panic) return std::string(panic_prefix) + *panic;
  // The job leaves the registry before its final event, so a listener reacting to that event no
  // longer finds the id. Only a registry error stops here; an id that was already gone does not.
  if (auto removed = ctx.jobs->remove(*id); !removed) return removed.error();
  if (failure) {
    detail::emit_error(ctx, *id, kind, *failure);
    return failure;
  }
  // The payload is built only now because it needs the id, which exists only after registration,
  // and because a failed run must not announce an output.
  detail::emit(ctx, "audio_ml:done", done_payload(*id));
  return std::nullopt;
}
}  // namespace

// Everything that can be refused early (unreadable manifest, no stems) is refused before
// registration, so those errors reach the caller without any event or job id.
json::Result<std::string> run_stem_mix_job(const AudioMlContext& ctx, const std::string& stems_dir,
                                             const std::optional<std::string>& output_path, const StemGains& gains) {
  auto stems = stem_list(stems_dir);
  if (!stems) return json::Error{stems.error()};
  // An empty list would yield a graph that mixes zero inputs, so ffmpeg is never started for it.
  if (stems->empty()) return json::Error{"no stem files found in " + stems_dir};
  // At clock 1000 the default is "remix-mix-1000.wav" inside stems_dir. The job id reads the clock
  // again and skips taken ids, so its number can differ from the one in the file name.
  const std::string output =
      output_path ? *output_path : default_mix_output_path(stems_dir, "mix-" + std::to_string(detail::now_ms(ctx)));
  auto args = build_stem_remix_args(*stems, gains, output);
  auto failure = run_ffmpeg_job(ctx, "mix", kMixKind, "mix task panicked: ", args, true, [&](const std::string& id) {
    std::string out;
    json::Writer w(out);
    w.open_object().key("jobId").str(id).key("kind").str(kMixKind).key("outputPath").str(output).close_object();
    return std::move(w.out());
  });
  if (failure) return json::Error{*failure};
  return output;
}

json::Result<VoiceChangerOutcome> run_voice_changer_job(const AudioMlContext& ctx, const std::string& audio_path,
                                                          const VoiceChangerRequest& request,
                                                          const std::optional<std::string>& output_path) {
  // This checks only that something exists at the path; whether it holds audio is left to ffmpeg.
  if (!detail::path_exists(audio_path)) return json::Error{"audio not found: " + audio_path};
  // The chain is settled before the job is registered, so an unknown preset or missing parameters
  // never produce an event.
  auto chain = parse_voice_changer_preset(request.preset, custom_voice_params(request));
  if (!chain) return json::Error{chain.error()};
  const std::string output =
      output_path ? *output_path
                  : default_voice_output_path(audio_path, "vc-" + std::to_string(detail::now_ms(ctx)));
  auto args = voice_changer_ffmpeg_args(audio_path, output, *chain);
  auto failure = run_ffmpeg_job(ctx, "vc", kVoiceKind, "voice changer task panicked: ", args, false,
                                [&](const std::string& id) {
                                  std::string out;
                                  json::Writer w(out);
                                  w.open_object().key("filter").str(*chain).key("jobId").str(id);
                                  w.key("kind").str(kVoiceKind).key("outputPath").str(output).close_object();
                                  return std::move(w.out());
                                });
  if (failure) return json::Error{*failure};
  // The chain is returned with the path so that the caller can show which filter a preset turned
  // into.
  return VoiceChangerOutcome{output, *chain};
}

std::string stem_mix_answer(const std::string& output_path) {
  std::string out;
  json::Writer w(out);
  w.open_object().key("outputPath").str(output_path).close_object();
  return std::move(w.out());
}

std::string voice_changer_answer(const VoiceChangerOutcome& o) {
  std::string out;
  json::Writer w(out);
  w.open_object().key("outputPath").str(o.outputPath).key("filter").str(o.filter).close_object();
  return std::move(w.out());
}

}  // namespace audio_ml
