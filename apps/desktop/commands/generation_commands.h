#pragma once
// The generation service commands: the maker's cloud jobs, the web image search, the stock media
// search, downloads into the private agent folder, speech, and the production job store.

#include "desktop/dispatcher.h"

namespace desktop {

Answer generative_dispatch_job_command(CommandContext& c);
Answer ddg_search_command(CommandContext& c);
Answer fetch_media_command(CommandContext& c);
Answer download_media_command(CommandContext& c);
Answer generate_tts_command(CommandContext& c);
Answer start_production_command(CommandContext& c);
Answer update_production_status_command(CommandContext& c);
Answer poll_production_command(CommandContext& c);
// {"fal":false,"local":…}: whether the on-device image model's files are present.
Answer get_generative_providers_command(CommandContext& c);
// The title card rendered by the media server, as {data, content_type} "video/mp4".
Answer generate_canvas_animate_command(CommandContext& c);
// On-device images ({data, content_type} "image/jpeg"), music and upscaling through the media
// server, each behind its setting and model gate.
Answer generate_image_command(CommandContext& c);
Answer generate_t2i_production_command(CommandContext& c);
Answer generate_music_local_command(CommandContext& c);
Answer upscale_local_command(CommandContext& c);
// Text-to-video and image-to-video: announced, not provided yet.
Answer coming_soon_command(CommandContext& c);

}  // namespace desktop
