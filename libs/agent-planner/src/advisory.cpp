#include "agent-planner/advisory.h"

#include "agent-planner/helpers.h"
#include "agent-planner/pattern.h"
#include "agent-planner/unicode.h"
#include "base/text.h"

namespace agent_planner {

bool is_advisory_question(std::string_view message) {
  static const Pattern question("question regex", R"((?i)^(what|which|how|why|when|should i)\b)");
  const std::string low = lower(message);
  if (!contains(low, "?")) return false;
  if (contains_any(low, {"what's the best", "what is the best", "which codec", "how do i choose", "how should i",
                         "can you explain", "tell me about", "recommend a codec", "recommend an export"}))
    return true;
  if (!question.matches(base::trim_white_space(low))) return false;
  // A question that names an edit is an edit request; the blanks keep "cut" out of "cutting".
  return !contains_any(low, {"trim ", "split ", "cut ", "delete ", "add ", "remove ", "export to", "make me a video",
                             "create a video", "generate a thumbnail"});
}

}  // namespace agent_planner
