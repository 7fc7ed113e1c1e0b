#pragma once
// The shared result writers of the command glue. Compact JSON, keys in the listed order,
// optional values written as null (never left out), non-finite floats as null.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio-analysis/silence_detection.h"
#include "cloud-services/stock_media.h"
#include "generation/production_store.h"
#include "json/json.h"

namespace desktop {

struct GeneratedMedia {
  std::string data;  // base64 of the media bytes
  std::string content_type;
};
using StockMediaItem = cloud_services::StockMediaItem;
using ProductionJobStatus = generation::ProductionJobStatus;
using TimeRange = audio_analysis::TimeRange;

std::string serialize_generated_media(const GeneratedMedia& m);
std::string serialize_stock_media_items(const std::vector<StockMediaItem>& items);
std::string serialize_string_list(const std::vector<std::string>& list);
std::string serialize_string_response(std::string_view s);
std::string serialize_production_job_status(const ProductionJobStatus& s);
std::string serialize_json_value_response(const json::Value& v);
std::string serialize_time_ranges(const std::vector<TimeRange>& ranges);
// {"project": <the snapshot text as it is>, "canUndo": …, "canRedo": …}
std::string serialize_history_result(std::string_view project_json, bool can_undo, bool can_redo);

// Removes the member "error" of an object and answers its value (none when absent).
std::optional<json::Value> json_get_error_field(json::Value& object);

// Standard base64 with padding.
std::string base64_encode(std::string_view bytes);

}  // namespace desktop
