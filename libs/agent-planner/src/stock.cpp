/*
 * Turns a request for stock footage into a fixed four-step plan: script, media fetch, narration
 * and insertion on the timeline. The topic and the search text are each settled through a chain of
 * sources, with the context read before the message, and a topic that is still vague gives an
 * empty plan. The two predicates at the end classify a message without building steps.
 */
#include "agent-planner/stock.h"

#include "agent-planner/pattern.h"
#include "agent-planner/unicode.h"

namespace agent_planner {
namespace {

constexpr std::size_t kStockTopicLabelBytes = 36;
constexpr std::size_t kStockQueryLabelBytes = 32;

std::optional<std::string> nonblank(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  std::string t = trimmed(*s);
  if (t.empty()) return std::nullopt;
  return t;
}

// A vague value counts as absent, so the caller's chain moves on to its next source.
std::optional<std::string> specific(const std::optional<std::string>& s) {
  auto t = nonblank(s);
  if (t && is_vague_topic(*t)) return std::nullopt;
  return t;
}

}  // namespace

// A null or non-object context and a missing outer key all give nullopt, so callers can chain
// lookups without checking the context first.
std::optional<std::string> nested_context_text(Context context, std::string_view outer, std::string_view key) {
  if (!context || !context->is_object()) return std::nullopt;
  auto it = context->find(outer);
  if (it == context->end()) return std::nullopt;
  return context_text(&*it, key);
}

std::vector<WorkflowStep> plan_stock_video(std::string_view message, Context context) {
  std::string topic;
  // The brief's topic is tested only for blankness. A vague one such as "dog" therefore ends the
  // chain here and leads to the empty plan below, while a vague extracted topic is skipped.
  if (auto t = nonblank(nested_context_text(context, "videoBrief", "topic"))) {
    topic = *t;
  } else if (auto l = specific(nested_context_text(context, "llmExtract", "topic"))) {
    topic = *l;
  } else if (auto s = extract_stock_topic(message); !s.empty()) {
    topic = s;
  } else {
    topic = "video topic";
  }
  if (is_vague_topic(topic)) return {};
  const std::string tone = lower(nested_context_text(context, "videoBrief", "tone").value_or("engaging"));
  const std::string duration = nested_context_text(context, "videoBrief", "duration").value_or("60 seconds");
  std::string query = topic;
  if (auto q = specific(nested_context_text(context, "videoBrief", "searchQuery"))) {
    query = *q;
  } else if (auto l = specific(nested_context_text(context, "llmExtract", "searchQuery"))) {
    query = *l;
  }

  std::vector<WorkflowStep> steps;
  steps.push_back(make_step("step-1", "generate_script", "Write script: " + cut_label(topic, kStockTopicLabelBytes),
                            {{"topic", topic}, {"tone", tone}, {"duration", duration}}));
  steps.push_back(make_step("step-2", "fetch_media", "Fetch B-roll: " + cut_label(query, kStockQueryLabelBytes),
                            {{"source", "pexels"}, {"query", query}, {"count", 5}, {"media_type", "video"}}));
  steps.push_back(make_step("step-3", "generate_tts", "Generate narration from script", {{"voice", "default"}}));
  // The media id is derived from the same query that step-2 searches for, so the two steps must
  // keep using one value.
  steps.push_back(make_step("step-4", "insert_media", "Insert stock clips on timeline",
                            {{"mediaId", stock_media_id(query)}, {"position", "0:00"}, {"trackIndex", 0}}));
  // These indexes rely on the push order above. Fetching and narration both wait for the script,
  // and insertion waits only for the fetch.
  steps[1].dependsOn = {"step-1"};
  steps[2].dependsOn = {"step-1"};
  steps[3].dependsOn = {"step-2"};
  return steps;
}

bool is_topicless_stock_request(std::string_view message, Context context) {
  if (nonblank(nested_context_text(context, "videoBrief", "topic"))) return false;
  // With an empty fallback, an empty result means no topic was found. A topic that merely repeats
  // the request, such as "stock video", also counts as none.
  std::string t = extract_topic(message, "");
  if (!t.empty()) {
    std::string lt = lower(t);
    if (lt != "stock footage" && lt != "stock video" && lt != "video" && lt != "stock") return false;
  }
  return contains_any(lower(message), {"stock video", "stock footage", "make a stock", "create a stock", "using stock",
                                       "stock montage"});
}

bool is_list_request(std::string_view message) {
  // Built once, on the first call. It needs digits: "top 10 cities" matches, "top ten cities" does
  // not.
  static const Pattern top("top list regex", R"(\btop\s+\d+\b)");
  const std::string low = lower(message);
  return top.matches(low) || contains_any(low, {"greatest", "best of", "history of", "all time", "list of"});
}

}  // namespace agent_planner
