// Whole videos from a topic, or from the user's own script.
#include "agent-planner/intent.h"
#include "agent-planner/unicode.h"

namespace agent_planner {
namespace {

// Recognises requests for a whole video and lays each out as a four-step plan: text, narration,
// video generation, import to the timeline. The two tests only read phrases and the context, and
// the two planners do not repeat them, so a caller tests first and plans afterwards. Each planner
// builds its own text and narration steps and hands them to video_plan, which adds the shared last
// two. They differ in whether the text is still to be written or is already supplied by the user.
constexpr std::size_t kTopicLabelBytes = 40;

// Takes the first two steps by value and moves them in. The later ids are fixed here and step-3 is
// given "step-2", so callers must number their steps step-1 and step-2.
std::vector<WorkflowStep> video_plan(WorkflowStep text_step, WorkflowStep tts_step, std::string_view topic,
                                     const std::optional<std::string>& script, const VideoProfile& profile) {
  std::vector<WorkflowStep> steps;
  steps.push_back(std::move(text_step));
  steps.push_back(std::move(tts_step));
  steps.push_back(make_generate_video_step("step-3", topic, script, profile, std::vector<std::string>{"step-2"}));
  // The plan is built before anything is generated, so the media id is worked out from the topic
  // instead of being read from the result of step-3.
  steps.push_back(make_step("step-4", "insert_media", "Import video to timeline",
                            {{"mediaId", generated_media_id(topic)},
                             {"position", "0:00"},
                             {"trackIndex", 0},
                             {"videoType", profile.video_type}}));
  return steps;
}

}  // namespace

bool is_agentic_video_request(std::string_view message) {
  const std::string low = lower(message);
  // Stock words are tested first because they can share a message with the phrases below: "make a
  // video about dogs using stock footage" must give false.
  if (contains_any(low, {"stock montage", "stock footage", "using stock", "stock video", "pexels", "pixabay", "b-roll",
                         "b roll", "hybrid interview"}))
    return false;
  if (contains_any(low, {"make me a video", "make a video about", "create a video", "create a promo video",
                         "build a video", "build a full video", "produce a video", "generate a full video",
                         "make a youtube video", "make an instagram video", "turn this into a video",
                         "create video content", "promo video for"}))
    return true;
  // "From scratch" says nothing about video by itself, so a production word has to come with it.
  return contains(low, "from scratch") &&
         contains_any(low, {"tts", "narration", "timeline", "import", "voiceover", "voice over"});
}

bool is_script_to_video_request(std::string_view message, Context context) {
  const std::string low = lower(message);
  // Asking for a script to be written is not the same as supplying one, so these phrases win over
  // everything below.
  if (contains_any(low, {"write a script", "generate a script", "youtube script", "draft sponsor", "write script about"}))
    return false;
  if (contains_any(low, {"turn my script into", "convert my script to video", "make a video from my script",
                         "script to video", "script into a video", "from my script", "with my script"}))
    return true;
  if (auto script = extract_provided_script(message, context);
      script && !script->empty() &&
      contains_any(low, {"tts", "voiceover", "voice over", "narration", "video", "timeline", "import"}))
    return true;
  auto ctx_script = context_text(context, "script");
  // A script of blanks in the context does not count. With a real one there, loose words such as
  // "turn" or "make" are enough.
  return ctx_script && !trimmed(*ctx_script).empty() &&
         contains_any(low, {"video", "tts", "turn", "make", "create", "import"});
}

std::vector<WorkflowStep> plan_agentic_video(std::string_view message, Context context) {
  const std::string topic = extract_topic(message, "video topic");
  const VideoProfile profile = infer_video_profile(message, context);
  // Only the label is cut to 40 bytes; the parameters carry the full topic. No script exists yet,
  // so the narration text is built from the topic and video_plan gets nullopt.
  return video_plan(make_step("step-1", "generate_script", "Write script: " + cut_label(topic, kTopicLabelBytes),
                              {{"topic", topic},
                               {"tone", "engaging"},
                               {"duration", std::to_string(profile.duration_seconds) + " seconds"},
                               {"videoType", profile.video_type}}),
                    make_step("step-2", "generate_tts", "Generate TTS audio",
                              {{"text", "Narration for " + topic}, {"voice", "default"}, {"videoType", profile.video_type}}),
                    topic, std::nullopt, profile);
}

std::vector<WorkflowStep> plan_script_to_video(std::string_view message, Context context) {
  // The fallback keeps the stored text and the narration filled when no script is found. All later
  // steps use this one string.
  const std::string script = extract_provided_script(message, context).value_or("User provided script content.");
  const std::string topic = extract_topic(message, "video from script");
  const VideoProfile profile = infer_video_profile(message, context);
  return video_plan(make_step("step-1", "copy_text", "Store provided script",
                              {{"text", script}, {"format", "markdown"}, {"source", "user_provided"}}),
                    make_step("step-2", "generate_tts", "Generate TTS from script",
                              {{"text", script},
                               {"voice", "default"},
                               {"source", "user_provided"},
                               {"videoType", profile.video_type}}),
                    topic, script, profile);
}

}  // namespace agent_planner
