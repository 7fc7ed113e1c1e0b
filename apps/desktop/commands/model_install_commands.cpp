/*
 * Connects the desktop commands to the model_install library: each body passes the models folder
 * from the application state to one library call and wraps the outcome as an answer. The
 * downloads, the installed check and the clean-up also receive a setup built anew for the call,
 * and the downloads share state->model_installs, so that object is common to all three.
 */
#include "commands/model_install_commands.h"

#include "desktop/model_service.h"
#include "json/write.h"
#include "model-install/commands.h"
#include "model-install/status.h"

namespace desktop {
namespace mi = model_install;

namespace {
// Events go to every window through the application handle, which never refuses one.
mi::InstallSetup install_setup(CommandContext& c) {
  mi::InstallSetup s;
  // Copied out of the context so that the emit callback owns a handle of its own: it does not
  // depend on `c` staying alive, and it keeps the application alive while the callback exists.
  AppHandle app = c.app;
  s.emit = [app](const std::string& event, const std::string& payload) -> std::optional<std::string> {
    app->emit(event, payload);
    return std::nullopt;
  };
  s.env = c.app->env.vars;
  s.home = c.state->sidecar_support.home;
  s.service_base = model_service_base_url(c.app->env);
  s.scripts = c.state->sidecar_support.scripts;
  return s;
}

// For results that are plain text: append_string quotes and escapes them into a JSON string.
// Results that are JSON already must not pass through here, or the page would get a string instead
// of an object.
Answer text_answer(json::Result<std::string> r) {
  if (!r) return Answer::error(r.error());
  std::string out;
  json::append_string(out, *r);
  return Answer::json(out);
}
}  // namespace

Answer download_models_command(CommandContext& c) {
  return text_answer(mi::download_models(install_setup(c), c.state->model_installs, c.state->models_dir));
}

Answer check_models_installed_command(CommandContext& c) {
  return Answer::json(mi::check_models_installed(install_setup(c), c.state->models_dir) ? "true" : "false");
}

Answer cleanup_stale_download_command(CommandContext& c) {
  // The answer is null whatever was found, so the caller does not learn whether anything was
  // cleared.
  mi::cleanup_stale_download(install_setup(c), c.state->models_dir);
  return Answer::json("null");
}

Answer download_flux_model_command(CommandContext& c) {
  return text_answer(mi::download_flux_model(install_setup(c), c.state->model_installs, c.state->models_dir));
}

Answer download_local_model_command(CommandContext& c) {
  return text_answer(mi::download_local_model(install_setup(c), c.state->model_installs, c.state->models_dir,
                                              arg<std::string>(c.args, 0)));
}

Answer delete_local_model_command(CommandContext& c) {
  // Takes no setup, so unlike the downloads it has no emit callback to report through; the answer
  // is its only report.
  return text_answer(mi::delete_local_model(c.state->models_dir, arg<std::string>(c.args, 0)));
}

Answer get_local_model_status_command(CommandContext& c) {
  // The library's text goes out as it is, as finished JSON, without text_answer.
  return Answer::json(mi::get_local_model_status(c.state->models_dir, c.app->env.vars, c.state->sidecar_support.home));
}

Answer get_image_gen_capability_command(CommandContext& c) {
  // The settings lock is held only to copy the flag; the file tests run after it is released.
  bool enabled = c.state->settings.read([](const AppConfig& cfg) { return cfg.local_image_gen_enabled; });
  return Answer::json(
      mi::get_image_gen_capability(enabled, c.state->models_dir, c.app->env.vars, c.state->sidecar_support.home));
}

}  // namespace desktop
