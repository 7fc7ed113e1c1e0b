/*
 * Turns each generation request into one call of a cloud, local or store service and writes that
 * call's result as the answer. Arguments are read by position from the context, so the indexes
 * used here are a contract with the caller. Settings are copied out under their lock before slow
 * work starts, and the services' addresses are worked out afresh for each cloud call. Failures
 * take one path: the service's error text becomes the error answer, and only a successful result
 * reaches a JSON writer.
 */
#include "commands/generation_commands.h"

#include <iostream>

#include "base/clock.h"
#include "cloud-services/generative_dispatch.h"
#include "cloud-services/media_download.h"
#include "cloud-services/speech.h"
#include "cloud-services/stock_media.h"
#include "cloud-services/web_image_search.h"
#include "desktop/local_commands.h"
#include "generation/canvas_animation.h"
#include "generation/image_generation.h"
#include "generation/local_generation.h"
#include "generation/production_store.h"
#include "local-ai/model_files.h"
#include "desktop/result_writers.h"
#include "desktop/sidecars.h"

namespace desktop {
namespace cs = cloud_services;

namespace {
// The services' origins, with the loopback stand-ins of the environment when it names any.
cs::Endpoints endpoints(const CommandContext& c) {
  // Reads the override variable on each call, so nothing is cached between commands; lines
  // reported about the overrides go to standard error and never into an answer.
  return cs::endpoints_with_overrides(c.app->env.get(cs::kTestEndpointsVariable),
                                      [](const std::string& line) { std::cerr << line << '\n'; });
}

// A JSON argument as a free value.
json::Value value_of(const json::Node& n) { return *json::parse_value(json::to_text(n)); }

// Shared by the start and poll commands, so both answer a job in the same JSON shape.
Answer production_status(const json::Result<ProductionJobStatus>& r) {
  if (!r) return Answer::error(r.error());
  return Answer::json(serialize_production_job_status(*r));
}

// Copies the local result into the record type that the JSON writer takes, which gives canvas,
// image and music answers one shape.
Answer media(const json::Result<local_ai::GeneratedMedia>& m) {
  if (!m) return Answer::error(m.error());
  return Answer::json(serialize_generated_media(GeneratedMedia{m->data, m->content_type}));
}

// Both searches end here, so the interface can read web images and stock media with the same code.
Answer stock_items(const json::Result<std::vector<StockMediaItem>>& r) {
  if (!r) return Answer::error(r.error());
  return Answer::json(serialize_stock_media_items(*r));
}
}  // namespace

// The second argument is passed on as free JSON: its fields are not checked here, and a refusal
// comes back as the dispatch call's error.
Answer generative_dispatch_job_command(CommandContext& c) {
  auto r = cs::dispatch_generative_job(endpoints(c), arg<std::string>(c.args, 0), value_of(arg<json::Node>(c.args, 1)));
  if (!r) return Answer::error(r.error());
  return Answer::json(cs::serialize_generative_job_result(*r));
}

Answer ddg_search_command(CommandContext& c) {
  return stock_items(cs::ddg_search(endpoints(c), arg<std::string>(c.args, 0), arg<std::uint32_t>(c.args, 1)));
}

// The source name does two jobs: it picks the service and it is the key under which that service's
// API key is looked up.
Answer fetch_media_command(CommandContext& c) {
  const std::string& source = arg<std::string>(c.args, 0);
  // One copy of the key under the settings lock, released before any network wait.
  std::string key = c.state->settings.read([&](const AppConfig& config) {
    auto it = config.api_keys.find(source);
    // A source without a stored key yields an empty string instead of an error here, so the fetch
    // itself decides what a missing key means.
    return it == config.api_keys.end() ? std::string() : it->second;
  });
  return stock_items(cs::fetch_stock_media(endpoints(c), source, key, arg<std::string>(c.args, 1),
                                           arg<std::uint32_t>(c.args, 2), arg<std::string>(c.args, 3)));
}

Answer download_media_command(CommandContext& c) {
  // The private agent folder that the temporary-media commands use, never a shared one.
  auto dir = agent_temp_dir(c.app->env);
  // Without a usable folder the command ends before any network traffic.
  if (!dir) return Answer::error(dir.error());
  cs::DownloadLimits limits;
  // The download is told which loopback ports the current endpoints use, so this must be derived
  // from the same overrides as the other cloud calls.
  limits.loopback_ports = cs::loopback_ports(endpoints(c));
  auto r = cs::download_media(arg<std::string>(c.args, 0), *dir, limits);
  if (!r) return Answer::error(r.error());
  return Answer::json(serialize_string_response(*r));
}

Answer generate_tts_command(CommandContext& c) {
  // Provider, keys and the local switch are copied in one read, so they belong to the same state
  // of the settings even if another command changes them while speech is being made.
  cs::SpeechSettings s = c.state->settings.read([](const AppConfig& config) {
    return cs::SpeechSettings{config.default_tts_provider, config.api_keys, config.local_tts_enabled};
  });
  auto r = cs::generate_tts_with_provider(endpoints(c), s, arg<std::string>(c.args, 0), arg<std::string>(c.args, 1),
                                          arg<float>(c.args, 2));
  if (!r) return Answer::error(r.error());
  return Answer::json(serialize_generated_media(GeneratedMedia{r->data, r->content_type}));
}

// The store receives the current time in Unix seconds as an argument, and the third command
// argument as free JSON.
Answer start_production_command(CommandContext& c) {
  return production_status(generation::start_production(c.state->config_path, arg<std::string>(c.args, 0),
                                                        arg<std::string>(c.args, 1), value_of(arg<json::Node>(c.args, 2)),
                                                        static_cast<std::int64_t>(base::unix_seconds_now())));
}

Answer update_production_status_command(CommandContext& c) {
  // Stays empty when argument 3 is absent, which lets the store tell "no scenes given" from a
  // scenes value that was sent.
  std::optional<json::Value> scenes;
  if (auto n = opt_arg<json::Node>(c.args, 3)) scenes = value_of(*n);
  auto r = generation::update_production_status(c.state->config_path, arg<std::string>(c.args, 0),
                                                arg<std::string>(c.args, 1), arg<float>(c.args, 2), scenes,
                                                opt_arg<std::string>(c.args, 4));
  if (!r) return Answer::error(r.error());
  // Success carries no data, so the answer is the JSON literal null.
  return Answer::json("null");
}

Answer poll_production_command(CommandContext& c) {
  return production_status(generation::poll_production(c.state->config_path, arg<std::string>(c.args, 0)));
}

Answer get_generative_providers_command(CommandContext& c) {
  // Only the files on the disk: neither the setting nor the media server is consulted.
  bool local = local_ai::local_image_model_available(c.state->models_dir, c.app->env.vars,
                                                     c.state->sidecar_support.home);
  // The text can be joined by hand because its one variable part is the bare word true or false,
  // which needs no escaping.
  return Answer::json(std::string(R"({"fal":false,"local":)") + (local ? "true" : "false") + "}");
}

// Positions 0 to 3 and 7 are required and 4 to 6 optional; an optional one that is absent stays
// empty in the request, leaving the choice of a default to the renderer.
Answer generate_canvas_animate_command(CommandContext& c) {
  generation::CanvasAnimateRequest r;
  r.preset = arg<std::string>(c.args, 0);
  r.width = arg<std::int32_t>(c.args, 1);
  r.height = arg<std::int32_t>(c.args, 2);
  r.duration_seconds = arg<float>(c.args, 3);
  r.fps = opt_arg<std::int32_t>(c.args, 4);
  r.background_color = opt_arg<std::string>(c.args, 5);
  r.scene_exit = opt_arg<std::string>(c.args, 6);
  r.layers = value_of(arg<json::Node>(c.args, 7));
  auto s = sidecar_services(*c.state, *c.app);
  return media(generation::generate_canvas_animate(s, r));
}

namespace {
// The image through the media server; the setting is copied under the settings lock only.
Answer image(CommandContext& c, generation::ImageRequest r) {
  // Passes the setting as a function, not a value, so the generator reads it at the moment it
  // asks. The function refers to the application state and is used only within this call.
  auto s = sidecar_services(*c.state, *c.app);
  AppState& state = *c.state;
  auto enabled = [&state] { return state.settings.read([](const AppConfig& config) { return config.local_image_gen_enabled; }); };
  return media(generation::generate_image_on_device(s, enabled, r));
}
}  // namespace

// The argument order differs from the request's field order: position 4 fills the third field, and
// positions 2 and 3 fill the last two. Keep the mapping when either side changes.
Answer generate_image_command(CommandContext& c) {
  return image(c, {arg<std::string>(c.args, 0), opt_arg<std::string>(c.args, 1), opt_arg<float>(c.args, 4),
                   arg<std::uint32_t>(c.args, 2), arg<std::uint32_t>(c.args, 3)});
}

// The same path as generate_image_command with both optional fields empty, so the two numbers sit
// at positions 1 and 2 here instead of 2 and 3.
Answer generate_t2i_production_command(CommandContext& c) {
  return image(c, {arg<std::string>(c.args, 0), std::nullopt, std::nullopt, arg<std::uint32_t>(c.args, 1),
                   arg<std::uint32_t>(c.args, 2)});
}

Answer generate_music_local_command(CommandContext& c) {
  auto s = sidecar_services(*c.state, *c.app);
  return media(generation::generate_music_local(s, arg<std::string>(c.args, 0), arg<float>(c.args, 1)));
}

// The result is a string and not media bytes, so it is written with the string writer and does not
// go through media().
Answer upscale_local_command(CommandContext& c) {
  auto s = sidecar_services(*c.state, *c.app);
  auto r = generation::upscale_local(s, arg<std::string>(c.args, 0), arg<std::uint32_t>(c.args, 1),
                                     arg<std::string>(c.args, 2));
  if (!r) return Answer::error(r.error());
  return Answer::json(serialize_string_response(*r));
}

// Ignores its arguments and answers the same error for every call.
Answer coming_soon_command(CommandContext&) { return Answer::error(generation::kComingSoon); }

}  // namespace desktop
