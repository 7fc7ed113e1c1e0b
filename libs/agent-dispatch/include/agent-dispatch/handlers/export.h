#pragma once
// Exports, GIFs, still frames and the timeline's export jobs. Format, codec, platform and
// resolution words are carried as texts: the export subsystem checks them against its own
// vocabulary, and none becomes a file name or a command line here.

#include <optional>
#include <string_view>

#include "agent-dispatch/dispatch.h"

namespace agent_dispatch {

// The shared step of the four named codecs.
ExportVideo plan_export_with_codec(const ActionParams& p, std::string_view codec, std::string_view format);

// Every "export_" name and extract_still_frame.
std::optional<HandlerOutcome> plan_export(std::string_view name, const DispatchContext& c, const ActionParams& p);

}  // namespace agent_dispatch
