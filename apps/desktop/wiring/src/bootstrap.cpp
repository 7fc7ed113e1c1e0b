/*
 * Brings up what the local services need and then publishes the application state.
 * bootstrap_local_services reaps leftover children, chooses the ports, writes them to the manifest
 * and builds an AppState with the same numbers. A manifest that cannot be written is only logged,
 * and start-up goes on.
 */
#include "desktop/bootstrap.h"

#include <iostream>

#include "desktop/dirs.h"
#include "desktop/files.h"
#include "desktop/shutdown.h"
#include "desktop/sidecars.h"
#include "local-ai/child_record.h"
#include "local-ai/reserved_ports.h"
#include "json/write.h"

namespace desktop {
namespace fs = std::filesystem;

// The chosen port stays bound (see local-ai/reserved_ports.h) until its server starts on it,
// so nothing else can take it in between.
std::uint16_t probe_local_port(std::uint16_t port) {
  // Port 0 asks for no port in particular, so it goes straight to the system-assigned try; a 0
  // from the reservation means failure.
  if (port != 0) {
    if (std::uint16_t p = local_ai::reserve_loopback_port(port)) return p;
  }
  if (std::uint16_t p = local_ai::reserve_loopback_port(0)) return p;
  return port;
}

Ports choose_ports(std::uint16_t (*probe)(std::uint16_t)) {
  Ports p;
  p.inference = probe(8342);
  p.media = probe(8344);
  if (p.media == p.inference) p.media = probe(0);
  p.image = probe(8346);
  // With all three ports free the result is 8342, 8344 and 8346, and neither comparison fires.
  if (p.image == p.inference || p.image == p.media) p.image = probe(0);
  return p;
}

std::string local_services_manifest_text(const Ports& ports, std::string_view api) {
  std::string out;
  json::Writer w(out, json::Style::Pretty);
  w.open_object().key("inference_port").u64(ports.inference).key("media_port").u64(ports.media);
  w.key("model_distribution_api").str(api).close_object();
  return out;
}

std::optional<std::string> write_local_services_manifest(const fs::path& config_dir, const Ports& ports,
                                                         std::string_view api) {
  if (auto err = create_dirs(config_dir, 0700)) return "Failed to create config dir: " + *err;
  if (auto err = write_file_atomic(config_dir / "local-services.json",
                                   local_services_manifest_text(ports, api), 0644))
    return "Failed to write local-services manifest: " + *err;
  return std::nullopt;
}

std::shared_ptr<AppState> bootstrap_local_services(BootstrapInput in, const BootstrapOptions& options) {
  // The reference stays valid through the moves below, because in.app itself is never moved from.
  const Env& env = in.app->env;
  // Only children that an ended instance of this program recorded, and that are still those
  // processes, are stopped; nothing is matched by name.
  if (options.reap_leftovers) {
    local_ai::reap_orphaned_sidecars(local_ai::ChildRecord(sidecar_record_path(env)), local_ai::Log::standard());
    reap_llama_server(env, in.models_dir);
  }
  Ports ports = choose_ports(options.probe);
  std::string api = model_service_base_url(env);
  if (auto dir = app_config_dir(env)) {
    if (auto err = write_local_services_manifest(*dir, ports, api)) {
      std::cerr << "[zephrak] Could not write local-services manifest: " << *err << "\n";
    } else {
      std::cout << "[zephrak] Local services manifest: inference=" << ports.inference
                << " media=" << ports.media << " (" << (*dir / "local-services.json").string() << ")\n";
    }
  }
  if (shutting_down.load()) return nullptr;
  // Must be read before in.settings is moved into the state by the next statement.
  bool media_wanted = in.settings.local_tts_enabled || in.settings.local_image_gen_enabled;
  auto state = std::make_shared<AppState>(std::move(in.models_dir), std::move(in.config_path),
                                          std::move(in.render_queue), std::move(in.settings),
                                          ports.inference, ports.media, ports.image);
  // Runs before manage, so whoever obtains the state from the application finds its sidecar
  // support already set up.
  init_sidecar_support(state->sidecar_support, env);
  in.app->state.manage(state);
  // The launch threads and the caller get the state the application really holds, so nothing is
  // launched when none is registered.
  auto registered = try_app_state(*in.app);
  if (options.start_sidecars && registered) start_launch_threads(in.app, registered, media_wanted);
  return registered;
}

}  // namespace desktop
