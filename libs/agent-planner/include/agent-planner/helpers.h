#pragma once
// Readers of the user's message and the request context that the rule planners share: element
// and clip ids, times, topics, the kind of video wanted, captions, visual queries, media ids,
// and the user's own script. None of them fails; each ends in a fixed default or "absent".
//
// The request context is an optional JSON value; it is consulted only when it is an object, and
// a key only when its value has the type a reader names. A null pointer is "no context".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent-planner/workflow_step.h"
#include "json/json.h"

namespace agent_planner {

using Context = const json::Value*;

struct VideoProfile {
  std::string video_type;
  std::string aspect_ratio;
  std::string style;
  std::int64_t duration_seconds = 0;
  friend bool operator==(const VideoProfile&, const VideoProfile&) = default;
};

// The context's string under key, when it has one.
std::optional<std::string> context_text(Context context, std::string_view key);
// The selected element, the first asset, or "clip-1".
std::string selected_element_id(Context context);
// The first "clip-..." id in the message as written, else the selected element.
std::string target_clip_id(std::string_view message, Context context);
// Every "clip-..." id in order (duplicates kept), else the selected element; never empty.
std::vector<std::string> extract_clip_ids(std::string_view message, Context context);
// The first M:SS or H:MM:SS time in the message, else "0:05".
std::string extract_timestamp(std::string_view message);
// The topic of a requested video, else a copy of fallback.
std::string extract_topic(std::string_view message, std::string_view fallback);
// Whether a candidate topic says nothing beyond "make a video".
bool is_vague_topic(std::string_view candidate);
VideoProfile infer_video_profile(std::string_view message, Context context);
// "generated-{slug}-1" and "pexels-{slug}-1".
std::string generated_media_id(std::string_view topic);
std::string stock_media_id(std::string_view query);
// "pixabay", "unsplash" or "pexels".
std::string detect_stock_source(std::string_view message);
// The caption after "saying", when there is one.
std::optional<std::string> extract_saying_text(std::string_view message);
// The visual content a removal or search request names.
std::string extract_visual_query(std::string_view message);
WorkflowStep make_generate_video_step(std::string id, std::string_view topic,
                                      const std::optional<std::string>& script, const VideoProfile& profile,
                                      std::optional<std::vector<std::string>> depends_on);

// The user's own script for a video, from the message or the context.
std::optional<std::string> extract_provided_script(std::string_view message, Context context);
// The topic of a stock-footage video, empty when none was found.
std::string extract_stock_topic(std::string_view message);
// The query of a stock-media search, else what extract_topic gives with fallback.
std::string extract_search_query(std::string_view message, std::string_view fallback);
// Whether the request calls for a reference image (a character or photo to keep).
bool wants_reference_image(std::string_view message, Context context);

// At most max_bytes of text's first bytes, cut back to a character boundary so that a label
// holds only whole characters.
std::string cut_label(std::string_view text, std::size_t max_bytes);
// Unicode-trimmed copy.
std::string trimmed(std::string_view text);
// Whether lower contains any of words.
bool contains_any(std::string_view lower, std::initializer_list<std::string_view> words);
inline bool contains(std::string_view lower, std::string_view word) {
  return lower.find(word) != std::string_view::npos;
}

}  // namespace agent_planner
