#pragma once
// The local-services bootstrap's share that start-up needs: the loopback ports, the manifest
// "local-services.json" for other local programs, and building and registering the state.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "desktop/app_state.h"
#include "desktop/env.h"
#include "desktop/model_service.h"
#include "desktop/platform.h"

namespace desktop {

// Binds 127.0.0.1:port and closes it at once: the port when that works, else one the system
// assigns, else the port asked for.
std::uint16_t probe_local_port(std::uint16_t port);

struct Ports {
  std::uint16_t inference = 0, media = 0, image = 0;
};
// Inference from 8342, media from 8344, image from 8346; a clash with an earlier choice is
// replaced by a port the system assigns. probe is injectable for tests.
Ports choose_ports(std::uint16_t (*probe)(std::uint16_t) = probe_local_port);

// The manifest's text: pretty, inference_port, media_port, model_distribution_api.
std::string local_services_manifest_text(const Ports& ports, std::string_view api);
// Writes it into the configuration directory; answers the error text
// ("Failed to create config dir: {}", "Failed to write local-services manifest: {}").
std::optional<std::string> write_local_services_manifest(const std::filesystem::path& config_dir,
                                                         const Ports& ports, std::string_view api);

// What the setup hook hands to the bootstrap.
struct BootstrapInput {
  AppHandle app;
  AppConfig settings;
  std::filesystem::path models_dir;
  std::filesystem::path config_path;
  std::shared_ptr<export_pipeline::RenderQueue> render_queue;
};

struct BootstrapOptions {
  bool reap_leftovers = true;    // the program; the test probe touches no process
  bool start_sidecars = true;    // the sidecar launch threads
  std::uint16_t (*probe)(std::uint16_t) = probe_local_port;
};

// The bootstrap body: reaping, ports, manifest, then (unless shutting down) the state, built
// and registered. Answers the registered state, or null when shutdown had begun.
std::shared_ptr<AppState> bootstrap_local_services(BootstrapInput input, const BootstrapOptions& options = {});

}  // namespace desktop
