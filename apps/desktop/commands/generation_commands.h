#pragma once
// The generation service commands that reach cloud services: the maker's cloud jobs, the web
// image search, the stock media search, downloads into the private agent folder and speech.

#include "desktop/dispatcher.h"

namespace desktop {

Answer generative_dispatch_job_command(CommandContext& c);
Answer ddg_search_command(CommandContext& c);
Answer fetch_media_command(CommandContext& c);
Answer download_media_command(CommandContext& c);
Answer generate_tts_command(CommandContext& c);

}  // namespace desktop
