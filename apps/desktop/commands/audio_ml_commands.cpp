/*
 * Turns the arguments of the audio job commands into calls of the audio job library, and the
 * results into answers. Each job gets a context with the shared job registry, a way to send events
 * and a way to run work on the blocking pool. Stem separation and voice isolation run the same job
 * and differ only in the answer built from its manifest. Cancelling goes through that same
 * registry, which is how it reaches a job started by another command.
 */
#include "commands/audio_ml_commands.h"

#include "audio-ml/jobs.h"
#include "desktop/app_state.h"
#include "desktop/args.h"
#include "desktop/dirs.h"
#include "desktop/runtime.h"
#include "local-ai/sidecar_runtime.h"

namespace desktop {
namespace am = audio_ml;

// The type is erased but make_shared still destroys the right one. The command must ask record_arg
// for this same type.
std::shared_ptr<void> read_voice_changer_request_arg(json::Node n, json::Ctx c) {
  return std::make_shared<am::VoiceChangerRequest>(am::read_voice_changer_request(n, c));
}
std::shared_ptr<void> read_stem_gains_arg(json::Node n, json::Ctx c) {
  return std::make_shared<am::StemGains>(am::read_stem_gains(n, c));
}

namespace {
// Events go to the window through the application handle; the workers run on the blocking
// pool, and an exception there comes back as its description.
am::AudioMlContext job_context(CommandContext& c) {
  am::AudioMlContext ctx;
  ctx.jobs = &c.state->audio_ml_jobs;
  AppHandle app = c.app;
  ctx.emit = [app](const std::string& event, const std::string& payload) { app->emit(event, payload); };
  Runtime* runtime = app->runtime;
  ctx.run_blocking = [runtime](const std::function<void()>& work) -> std::optional<std::string> {
    // An application without a runtime of its own falls back to the shared one.
    Runtime& r = runtime ? *runtime : Runtime::shared();
    // The work is captured by reference, which holds because its outcome is awaited here. The true
    // it returns is only a placeholder value; an empty optional tells the job that the work
    // finished.
    auto done = r.run_blocking([&work] {
      work();
      return true;
    });
    if (!done) return done.error();
    return std::nullopt;
  };
  return ctx;
}

json::Result<am::StemManifest> stem_job(CommandContext& c) {
  am::StemJobSetup setup;
  const auto& vars = c.app->env.vars;
  auto at = local_ai::ScriptLocations::from_program(vars);
  setup.python = local_ai::find_python(at, vars);
  setup.scripts_dir = local_ai::sidecar_scripts_dir(at);
  // A missing cache directory is not returned at once but stored as an error in the setup, leaving
  // run_stem_job to deal with it.
  if (auto dir = app_cache_dir(c.app->env))
    setup.cache_dir = *dir;
  else
    setup.cache_dir = json::Error{kUnknownPath};
  return am::run_stem_job(job_context(c), setup, arg<std::string>(c.args, 0), opt_arg<std::string>(c.args, 1));
}
}  // namespace

Answer separate_stems_command(CommandContext& c) {
  auto m = stem_job(c);
  if (!m) return Answer::error(m.error());
  return Answer::json(am::separate_stems_answer(*m));
}

Answer isolate_voice_command(CommandContext& c) {
  auto m = stem_job(c);
  if (!m) return Answer::error(m.error());
  return Answer::from(am::isolate_voice_answer(*m));
}

Answer set_stem_mix_command(CommandContext& c) {
  // The gains sit at index 1, between the two text arguments. When absent, a default StemGains is
  // used.
  auto gains = record_arg<am::StemGains>(c.args, 1);
  auto out = am::run_stem_mix_job(job_context(c), arg<std::string>(c.args, 0), opt_arg<std::string>(c.args, 2),
                                  gains ? *gains : am::StemGains{});
  if (!out) return Answer::error(out.error());
  return Answer::json(am::stem_mix_answer(*out));
}

Answer apply_voice_changer_command(CommandContext& c) {
  auto request = record_arg<am::VoiceChangerRequest>(c.args, 1);
  auto out = am::run_voice_changer_job(job_context(c), arg<std::string>(c.args, 0),
                                       request ? *request : am::VoiceChangerRequest{}, opt_arg<std::string>(c.args, 2));
  if (!out) return Answer::error(out.error());
  return Answer::json(am::voice_changer_answer(*out));
}

Answer cancel_audio_ml_job_command(CommandContext& c) {
  auto found = c.state->audio_ml_jobs.cancel(arg<std::string>(c.args, 0));
  // Only a registry failure becomes an error; false is an ordinary answer.
  if (!found) return Answer::error(found.error());
  return Answer::json(*found ? "true" : "false");
}

}  // namespace desktop
