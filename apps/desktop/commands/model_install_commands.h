#pragma once
// The model installation commands: set up and check the on-device text model, clear what an
// interrupted set-up left, install, list and remove the catalogue models.

#include "desktop/dispatcher.h"

namespace desktop {

Answer download_models_command(CommandContext& c);
Answer check_models_installed_command(CommandContext& c);
Answer cleanup_stale_download_command(CommandContext& c);
Answer download_flux_model_command(CommandContext& c);
Answer download_local_model_command(CommandContext& c);
Answer delete_local_model_command(CommandContext& c);
Answer get_local_model_status_command(CommandContext& c);
Answer get_image_gen_capability_command(CommandContext& c);

}  // namespace desktop
