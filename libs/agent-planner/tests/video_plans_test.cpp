/*
 * Checks the planners that turn a plain-language video request into workflow steps, and the yes/no
 * tests that tell such requests apart. A table row gives a message and a context written as JSON;
 * Ctx holds that context while the row is checked, and its get() is what the code under test
 * receives. Whole plans are compared as to_json text, so ids, labels, parameters, dependencies and
 * their order are pinned together. Smaller checks then look at single parameters or labels to
 * cover fallbacks and cut points.
 */
#include <gtest/gtest.h>

#include "agent-planner/intent.h"
#include "agent-planner/stock.h"
#include "plan_test_util.h"

using namespace agent_planner;
using namespace agent_planner::testing;

TEST(StockPlan, BriefExtractAndMessage) {
  struct Case {
    const char* message;
    const char* context;
    // The exact JSON text of the plan. A changed label, default or key order fails the row, and
    // "[]" stands for an empty plan.
    const char* want;
  } cases[] = {
      {"make a stock video", R"({"videoBrief":{"topic":"  Ocean waves ","tone":"Calm","duration":"90 seconds"}})",
       R"([{"id":"step-1","label":"Write script: Ocean waves","parameters":{"duration":"90 seconds","tone":"calm","topic":"Ocean waves"},"type":"generate_script"},{"dependsOn":["step-1"],"id":"step-2","label":"Fetch B-roll: Ocean waves","parameters":{"count":5,"media_type":"video","query":"Ocean waves","source":"pexels"},"type":"fetch_media"},{"dependsOn":["step-1"],"id":"step-3","label":"Generate narration from script","parameters":{"voice":"default"},"type":"generate_tts"},{"dependsOn":["step-2"],"id":"step-4","label":"Insert stock clips on timeline","parameters":{"mediaId":"pexels-ocean-waves-1","position":"0:00","trackIndex":0},"type":"insert_media"}])"},
      // A vague brief topic empties the plan.
      {"make a stock video about cats", R"({"videoBrief":{"topic":"abc"}})", "[]"},
  };
  for (const auto& c : cases) {
    Ctx ctx(c.context);
    EXPECT_EQ(to_json(plan_stock_video(c.message, ctx.get())), c.want) << c.message;
  }
  // Defaults with nothing to go on.
  auto plain = plan_stock_video("hello", nullptr);
  // An assertion rather than an expectation: the lines below index the steps, so a shorter plan
  // has to end the test here.
  ASSERT_EQ(plain.size(), 4u);
  EXPECT_EQ(plain[0].parameters.at("topic"), "video topic");
  EXPECT_EQ(plain[0].parameters.at("tone"), "engaging");
  EXPECT_EQ(plain[0].parameters.at("duration"), "60 seconds");
  EXPECT_EQ(plain[1].parameters.at("query"), "video topic");
  // Vague llmExtract topic is skipped; a vague brief query gives way to llmExtract's.
  Ctx extract(R"({"llmExtract":{"topic":"abc","searchQuery":"surf boards"},"videoBrief":{"searchQuery":"dog"}})");
  // The topic has two sources to get past. "abc" from llmExtract is too vague and the brief holds
  // no topic, so it comes from the message: "mountain lakes". The query is settled apart from the
  // topic, which is why the two can differ.
  auto ex = plan_stock_video("stock footage of mountain lakes", extract.get());
  EXPECT_EQ(ex[0].parameters.at("topic"), "mountain lakes");
  EXPECT_EQ(ex[1].parameters.at("query"), "surf boards");
  // Labels: the topic cut at 36 bytes, the query at 32.
  Ctx long_topic(R"({"videoBrief":{"topic":"abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMN"}})");
  auto lt = plan_stock_video("x", long_topic.get());
  // The topic has 50 characters: 26 small letters, 10 digits and 14 capitals. The first 36 are the
  // letters and all the digits; the first 32 used for the query end at "5".
  EXPECT_EQ(*lt[0].label, "Write script: abcdefghijklmnopqrstuvwxyz0123456789");
  EXPECT_EQ(*lt[1].label, "Fetch B-roll: abcdefghijklmnopqrstuvwxyz012345");
}

TEST(StockPlan, TopiclessAndListRequests) {
  Ctx brief(R"({"videoBrief":{"topic":"Rain"}})");
  EXPECT_TRUE(is_topicless_stock_request("make a stock video", nullptr));
  EXPECT_FALSE(is_topicless_stock_request("make a stock video about volcanoes", nullptr));
  // The same message as the first check, but here the brief supplies "Rain", so the request has a
  // topic although its words name none.
  EXPECT_FALSE(is_topicless_stock_request("make a stock video", brief.get()));
  EXPECT_FALSE(is_topicless_stock_request("trim it", nullptr));
  EXPECT_TRUE(is_list_request("top 5 goals of the season"));
  EXPECT_TRUE(is_list_request("the GREATEST inventions"));
  EXPECT_TRUE(is_list_request("top\u00a0\u0665 moments"));  // a no-break space and an Arabic-Indic digit
  // "top 5" occurs inside "stop 5", so this row fails if the pattern loses its word boundary.
  EXPECT_FALSE(is_list_request("stop 5 clips"));
}

TEST(VideoPlans, Tests) {
  struct Case {
    const char* message;
    const char* context;
    // Both answers are checked for each row, so a message that belongs to one kind of request is
    // also shown not to be taken for the other. The agentic test reads the message alone; the
    // script test also reads the context.
    bool agentic, script;
  } cases[] = {
      {"make me a video about coffee", nullptr, true, false},
      {"make me a video about coffee using stock footage", nullptr, false, false},
      {"build it from scratch with narration", nullptr, true, false},
      {"from scratch", nullptr, false, false},
      {"write a script about cats and turn my script into a video", nullptr, false, false},
      {"please use this for the video", R"({"script":"Once upon a time"})", false, true},
      {"please use this for the video", R"({"script":"  "})", false, false},
      {"here is my script: \"Dogs are great friends\" make a video", nullptr, false, true},
  };
  for (const auto& c : cases) {
    Ctx ctx(c.context);
    EXPECT_EQ(is_agentic_video_request(c.message), c.agentic) << c.message;
    EXPECT_EQ(is_script_to_video_request(c.message, ctx.get()), c.script) << c.message;
  }
}

// The two plans share their last steps but start differently: the agentic one writes a script
// first, the other stores the script it was given. The words "promo video" also change the
// defaults to 9:16, 30 seconds and a punchy style, against 16:9, 60 seconds and standard.
TEST(VideoPlans, AgenticAndScriptPlans) {
  EXPECT_EQ(
      to_json(plan_agentic_video("make me a promo video for my bakery", nullptr)),
      R"([{"id":"step-1","label":"Write script: my bakery","parameters":{"duration":"30 seconds","tone":"engaging","topic":"my bakery","videoType":"promo"},"type":"generate_script"},{"id":"step-2","label":"Generate TTS audio","parameters":{"text":"Narration for my bakery","videoType":"promo","voice":"default"},"type":"generate_tts"},{"dependsOn":["step-2"],"id":"step-3","label":"Generate promo video","parameters":{"aspectRatio":"9:16","duration":30,"prompt":"my bakery","style":"punchy","videoType":"promo"},"type":"generate_video"},{"id":"step-4","label":"Import video to timeline","parameters":{"mediaId":"generated-my-bakery-1","position":"0:00","trackIndex":0,"videoType":"promo"},"type":"insert_media"}])");
  EXPECT_EQ(
      to_json(plan_script_to_video("turn my script into a video", nullptr)),
      R"([{"id":"step-1","label":"Store provided script","parameters":{"format":"markdown","source":"user_provided","text":"User provided script content."},"type":"copy_text"},{"id":"step-2","label":"Generate TTS from script","parameters":{"source":"user_provided","text":"User provided script content.","videoType":"general","voice":"default"},"type":"generate_tts"},{"dependsOn":["step-2"],"id":"step-3","label":"Generate general video","parameters":{"aspectRatio":"16:9","duration":60,"prompt":"video from script","script":"User provided script content.","style":"standard","videoType":"general"},"type":"generate_video"},{"id":"step-4","label":"Import video to timeline","parameters":{"mediaId":"generated-video-from-script-1","position":"0:00","trackIndex":0,"videoType":"general"},"type":"insert_media"}])");
  // A given but empty script stays empty.
  auto empty = plan_script_to_video("here is my script ``` ``` make a video", nullptr);
  // The fences hold nothing but a blank. The text must be empty here and not the "User provided
  // script content." used when the message gives no script at all.
  EXPECT_EQ(empty[0].parameters.at("text"), "");
  // The topic label cut at 40 bytes, moved back to a whole character.
  auto cut = plan_agentic_video("make me a video about " + std::string(39, 'a') + "\u00e9\u00e9", nullptr);
  // The 39 letters are followed by characters of two bytes each. A cut at byte 40 would fall
  // inside the first of them, so the label goes back to 39 bytes and stays valid UTF-8.
  EXPECT_EQ(*cut[0].label, "Write script: " + std::string(39, 'a'));
}
