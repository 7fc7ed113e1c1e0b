/*
 * Feeds plain English requests to the rule planner and compares the steps it returns, written out
 * as JSON text, with exact expected strings. A table row goes through Ctx, which turns its context
 * text into a pointer the planner can take, then through plan_request_intent for a single request
 * or split_multi_step_request for a chained one, and last through to_json. The comparison is on
 * text, so key order, number format and step numbering count as much as the values. The last test
 * drives next_split_part directly, whose calls share a position and so depend on their order.
 */
#include <gtest/gtest.h>

#include "agent-planner/intent.h"
#include "plan_test_util.h"

using namespace agent_planner;
using namespace agent_planner::testing;

namespace {
// Rows are filled by position: message, context, want. The last two have the same type, so
// swapping them in a row, or reordering the fields here, still compiles and only shows up as
// failing comparisons.
struct Row {
  // Owns its text, because one table builds messages at run time, such as "freeze frame for "
  // followed by 400 nines. A bare pointer could not hold the result of that concatenation.
  std::string message;
  // JSON text of the editor state, or null for a request planned with no context. It supplies the
  // target clip when the message names none: "crossfade to the next shot" with "clip-9" selected
  // starts from "clip-9". An id in the message wins over the selection, so "trim clip-4 to make a
  // thumbnail" with "el-2" selected trims "clip-4". With neither, the rows expect "clip-1".
  const char* context;
  // The exact JSON text expected, with "[]" for a request that yields no step. Null is allowed
  // only in UnicodeAndNumbers, whose loop skips such a row; the other loops compare without
  // looking, so they need a real string.
  const char* want;
};
}  // namespace

// One row per rule, in rule order, with the consequences of the order among them.
TEST(RequestPlanning, RulesInOrder) {
  // Where a message suits several rules, the row fixes which one wins. "export a thumbnail" gives
  // a thumbnail and not an export, and "trim clip-4 to make a thumbnail" gives a trim. Small
  // changes of wording matter too: "crossfade to the next shot" is a transition, but "crossfade
  // into the next shot" holds the letters "fade in" and becomes a fade in. Moving a rule in the
  // planner can therefore change rows that seem to have nothing to do with it.
  const Row rows[] = {
      {"Give me 5 title options for my vlog", nullptr,
       R"j([])j"},
      {"Here's my script: welcome everyone", nullptr,
       R"j([{"id":"step-1","label":"Store provided script","parameters":{"format":"markdown","source":"user_provided","text":"welcome everyone"},"type":"copy_text"}])j"},
      {"Here's my script: welcome everyone then go", nullptr,
       R"j([{"id":"step-1","label":"Generate script: e then go","parameters":{"duration":"60 seconds","tone":"engaging","topic":"e then go"},"type":"generate_script"}])j"},
      {"trim clip-7 from 0:05 to 0:12", nullptr,
       R"j([{"id":"step-1","label":"Trim clip","parameters":{"elementId":"clip-7","inPoint":"0:05","outPoint":"0:12"},"type":"trim_clip"}])j"},
      {"Trim the intro", nullptr,
       R"j([{"id":"step-1","label":"Trim clip","parameters":{"elementId":"clip-1","inPoint":"0:00","outPoint":"0:05"},"type":"trim_clip"}])j"},
      {"split the clip where I trimmed it", nullptr,
       R"j([{"id":"step-1","label":"Find clips by visual content","parameters":{"query":"split the clip where I trimmed it"},"type":"find_clip_by_content"}])j"},
      {"split at 1:02", nullptr,
       R"j([{"id":"step-1","label":"Split clip","parameters":{"elementId":"clip-1","time":"1:02"},"type":"split_clip"}])j"},
      {"delete half of it", nullptr,
       R"j([{"id":"step-1","label":"Delete second half","parameters":{"elementId":"clip-1","segment":"second_half"},"type":"delete_element"}])j"},
      {"delete the first half", nullptr,
       R"j([{"id":"step-1","label":"Delete first half","parameters":{"elementId":"clip-1","segment":"first_half"},"type":"delete_element"}])j"},
      {"delete this clip", nullptr,
       R"j([{"id":"step-1","label":"Delete clip","parameters":{"elementId":"clip-1"},"type":"delete_element"}])j"},
      {"delete it", nullptr,
       R"j([])j"},
      {"duplicate this", nullptr,
       R"j([{"id":"step-1","label":"Duplicate clip","parameters":{"elementId":"clip-1"},"type":"duplicate_element"}])j"},
      {"reverse it", nullptr,
       R"j([{"id":"step-1","label":"Reverse clip","parameters":{"elementId":"clip-1"},"type":"reverse_clip"}])j"},
      {"add a fade in transition between clip-3 and clip-4", nullptr,
       R"j([{"id":"step-1","label":"Apply fade transition","parameters":{"duration":0.5,"fromElementId":"clip-3","toElementId":"clip-4","type":"fade"},"type":"apply_transition"}])j"},
      {"fade in the start", nullptr,
       R"j([{"id":"step-1","label":"Fade in","parameters":{"duration":1.0,"elementId":"clip-1"},"type":"fade_in"}])j"},
      {"fade-out", nullptr,
       R"j([{"id":"step-1","label":"Fade out","parameters":{"duration":1.0,"elementId":"clip-1"},"type":"fade_out"}])j"},
      {"export for tiktok in 720", nullptr,
       R"j([{"id":"step-1","label":"Export video","parameters":{"codec":"h264","platform":"tiktok","quality":"high","resolution":"720p"},"type":"export_video"}])j"},
      {"export in 4k", nullptr,
       R"j([{"id":"step-1","label":"Export video","parameters":{"codec":"h264","platform":"generic","quality":"high","resolution":"1080p"},"type":"export_video"}])j"},
      {"export a thumbnail", nullptr,
       R"j([{"id":"step-1","label":"Generate thumbnail","parameters":{"elementId":"clip-1","time":"0:05"},"type":"generate_thumbnail"}])j"},
      {"contrast up please", nullptr,
       R"j([{"id":"step-1","label":"Adjust contrast","parameters":{"elementId":"clip-1","value":0.2},"type":"adjust_contrast"}])j"},
      {"boost saturation", nullptr,
       R"j([{"id":"step-1","label":"Adjust saturation","parameters":{"elementId":"clip-1","value":0.2},"type":"adjust_saturation"}])j"},
      {"crossfade to the next shot", R"j({"selectedElement":"clip-9"})j",
       R"j([{"id":"step-1","label":"Apply transition","parameters":{"duration":0.5,"fromElementId":"clip-9","toElementId":"clip-9-next","type":"crossfade"},"type":"apply_transition"}])j"},
      {"dissolve clip-1 to clip-2", nullptr,
       R"j([{"id":"step-1","label":"Apply transition","parameters":{"duration":0.5,"fromElementId":"clip-1","toElementId":"clip-2","type":"crossfade"},"type":"apply_transition"}])j"},
      {"crossfade into the next shot", nullptr,
       R"j([{"id":"step-1","label":"Fade in","parameters":{"duration":1.0,"elementId":"clip-1"},"type":"fade_in"}])j"},
      {"play it at 2x", nullptr,
       R"j([{"id":"step-1","label":"Change speed","parameters":{"elementId":"clip-1","speed":2.0},"type":"change_speed"}])j"},
      {"speed up the ending", nullptr,
       R"j([{"id":"step-1","label":"Change speed","parameters":{"elementId":"clip-1","speed":1.5},"type":"change_speed"}])j"},
      {"mute on my commute", nullptr,
       R"j([{"id":"step-1","label":"Mute clip","parameters":{"elementId":"clip-1","volume":0.0},"type":"set_volume"}])j"},
      {"add text saying Big sale at the top", nullptr,
       R"j([{"id":"step-1","label":"Add text overlay","parameters":{"content":"Big sale","duration":5.0,"position":"top"},"type":"add_text"}])j"},
      {"add a text overlay", nullptr,
       R"j([{"id":"step-1","label":"Add text overlay","parameters":{"content":"Subscribe","duration":5.0,"position":"top"},"type":"add_text"}])j"},
      {"auto captions in English", nullptr,
       R"j([{"id":"step-1","label":"Auto caption","parameters":{"elementId":"clip-1","language":"en"},"type":"auto_caption"}])j"},
      {"caption this", nullptr,
       R"j([])j"},
      {"apply a filter", nullptr,
       R"j([{"id":"step-1","label":"Apply filter","parameters":{"elementId":"clip-1","filter":"cinematic","intensity":0.8},"type":"apply_filter"}])j"},
      {"stabilize", nullptr,
       R"j([{"id":"step-1","label":"Stabilize video","parameters":{"elementId":"clip-1"},"type":"stabilize_video"}])j"},
      {"enhance quality to 4k", nullptr,
       R"j([{"id":"step-1","label":"Enhance quality","parameters":{"elementId":"clip-1","targetResolution":"4k"},"type":"enhance_quality"}])j"},
      {"for tiktok", nullptr,
       R"j([{"id":"step-1","label":"Set aspect ratio","parameters":{"aspectRatio":"9:16"},"type":"set_aspect_ratio"}])j"},
      {"seek to 1:30", nullptr,
       R"j([{"id":"step-1","label":"Seek playhead","parameters":{"time":"1:30"},"type":"seek_to"}])j"},
      {"remove background", nullptr,
       R"j([{"id":"step-1","label":"Remove background","parameters":{"elementId":"clip-1"},"type":"remove_background"}])j"},
      {"brightness", nullptr,
       R"j([{"id":"step-1","label":"Adjust brightness","parameters":{"elementId":"clip-1","value":0.2},"type":"adjust_brightness"}])j"},
      {"add chapter Intro at 0:10", nullptr,
       R"j([{"id":"step-1","label":"Add chapter","parameters":{"time":"0:10","title":"Intro"},"type":"add_chapter"}])j"},
      {"freeze frame for 3.5 seconds at 0:10", nullptr,
       R"j([{"id":"step-1","label":"Freeze frame","parameters":{"duration":3.5,"elementId":"clip-1","time":"0:10"},"type":"freeze_frame"}])j"},
      {"freeze frame", nullptr,
       R"j([{"id":"step-1","label":"Freeze frame","parameters":{"duration":2.0,"elementId":"clip-1","time":"0:05"},"type":"freeze_frame"}])j"},
      {"top 10 goals of all time", nullptr,
       R"j([{"id":"step-1","label":"Write script: video topic","parameters":{"duration":"60 seconds","tone":"engaging","topic":"video topic"},"type":"generate_script"},{"dependsOn":["step-1"],"id":"step-2","label":"Fetch B-roll: video topic","parameters":{"count":5,"media_type":"video","query":"video topic","source":"pexels"},"type":"fetch_media"},{"dependsOn":["step-1"],"id":"step-3","label":"Generate narration from script","parameters":{"voice":"default"},"type":"generate_tts"},{"dependsOn":["step-2"],"id":"step-4","label":"Insert stock clips on timeline","parameters":{"mediaId":"pexels-video-topic-1","position":"0:00","trackIndex":0},"type":"insert_media"}])j"},
      {"make me a video about coffee", nullptr,
       R"j([{"id":"step-1","label":"Write script: coffee","parameters":{"duration":"60 seconds","tone":"engaging","topic":"coffee","videoType":"general"},"type":"generate_script"},{"id":"step-2","label":"Generate TTS audio","parameters":{"text":"Narration for coffee","videoType":"general","voice":"default"},"type":"generate_tts"},{"dependsOn":["step-2"],"id":"step-3","label":"Generate general video","parameters":{"aspectRatio":"16:9","duration":60,"prompt":"coffee","style":"standard","videoType":"general"},"type":"generate_video"},{"id":"step-4","label":"Import video to timeline","parameters":{"mediaId":"generated-coffee-1","position":"0:00","trackIndex":0,"videoType":"general"},"type":"insert_media"}])j"},
      {"make a stock video", nullptr,
       R"j([{"id":"step-1","label":"Write script: video topic","parameters":{"duration":"60 seconds","tone":"engaging","topic":"video topic"},"type":"generate_script"},{"dependsOn":["step-1"],"id":"step-2","label":"Fetch B-roll: video topic","parameters":{"count":5,"media_type":"video","query":"video topic","source":"pexels"},"type":"fetch_media"},{"dependsOn":["step-1"],"id":"step-3","label":"Generate narration from script","parameters":{"voice":"default"},"type":"generate_tts"},{"dependsOn":["step-2"],"id":"step-4","label":"Insert stock clips on timeline","parameters":{"mediaId":"pexels-video-topic-1","position":"0:00","trackIndex":0},"type":"insert_media"}])j"},
      {"add background music from stock", nullptr,
       R"j([{"id":"step-1","label":"Add background music","parameters":{"mediaId":"pixabay-audio-1","volume":0.7},"type":"add_background_music"}])j"},
      {"add some background music", nullptr,
       R"j([{"id":"step-1","label":"Fetch stock audio: upbeat corporate","parameters":{"count":3,"media_type":"audio","query":"upbeat corporate","source":"pixabay"},"type":"fetch_media"}])j"},
      {"find 12 stock clips of surfing", nullptr,
       R"j([{"id":"step-1","label":"Fetch stock media: surfing","parameters":{"count":12,"media_type":"video","query":"surfing","source":"pexels"},"type":"fetch_media"}])j"},
      {"download stock photo of a cat", nullptr,
       R"j([{"id":"step-1","label":"Fetch stock media: a cat","parameters":{"count":1,"media_type":"photo","query":"a cat","source":"pexels"},"type":"fetch_media"}])j"},
      {"fetch 7 pexels videos of dogs", nullptr,
       R"j([{"id":"step-1","label":"Fetch media: dogs","parameters":{"count":7,"media_type":"video","query":"dogs","source":"pexels"},"type":"fetch_media"}])j"},
      {"fetch pixabay video", nullptr,
       R"j([{"id":"step-1","label":"Fetch media: nature","parameters":{"count":5,"media_type":"video","query":"nature","source":"pixabay"},"type":"fetch_media"}])j"},
      {"insert stock clip", nullptr,
       R"j([{"id":"step-1","label":"Insert stock clip","parameters":{"mediaId":"pexels-stock-1","position":"0:00","trackIndex":0},"type":"insert_media"}])j"},
      {"import to timeline", nullptr,
       R"j([{"id":"step-1","label":"Import to timeline","parameters":{"mediaId":"generated-video-1","position":"0:00","trackIndex":0},"type":"insert_media"}])j"},
      {"generate a cool video of the sea", nullptr,
       R"j([{"id":"step-1","label":"Generate general video","parameters":{"aspectRatio":"16:9","duration":60,"prompt":"video topic","style":"standard","videoType":"general"},"type":"generate_video"}])j"},
      {"an animated explainer about taxes", nullptr,
       R"j([{"id":"step-1","label":"Generate character art","parameters":{"height":1080,"needs_reference":true,"prompt":"taxes","width":1920},"type":"generate_image"},{"id":"step-2","label":"Generate narration","parameters":{"text":"Explainer about taxes","voice":"default"},"type":"generate_tts"},{"id":"step-3","label":"Generate explainer video","parameters":{"duration":60,"prompt":"taxes"},"type":"generate_video"}])j"},
      {"tts for my script", nullptr,
       R"j([{"id":"step-1","label":"Generate TTS from script","parameters":{"source":"user_provided","text":"User provided script content.","videoType":"general","voice":"default"},"type":"generate_tts"}])j"},
      {"tts: Hello there", nullptr,
       R"j([{"id":"step-1","label":"Generate TTS","parameters":{"text":"Hello there","voice":"default"},"type":"generate_tts"}])j"},
      {"narration please", nullptr,
       R"j([{"id":"step-1","label":"Generate TTS","parameters":{"text":"Welcome to our channel","voice":"default"},"type":"generate_tts"}])j"},
      {"generate image for a space cat", nullptr,
       R"j([{"id":"step-1","label":"Generate image","parameters":{"height":1080,"prompt":"a space cat","width":1920},"type":"generate_image"}])j"},
      {"title card", nullptr,
       R"j([{"id":"step-1","label":"Generate image","parameters":{"height":1080,"prompt":"Epic Adventure","width":1920},"type":"generate_image"}])j"},
      {"beat sync it", nullptr,
       R"j([{"id":"step-1","label":"Apply beat sync","parameters":{},"type":"auto_beat_sync"}])j"},
      {"storyboard for a shoe", nullptr,
       R"j([{"id":"step-1","label":"Generate storyboard","parameters":{"format":"markdown","text":"# Storyboard: a shoe\n\n1. Hook\n2. Problem\n3. Solution\n4. CTA"},"type":"copy_text"}])j"},
      {"hybrid interview about work", nullptr,
       R"j([{"id":"step-1","label":"Write script","parameters":{"duration":"3 minutes","tone":"professional","topic":"work"},"type":"generate_script"},{"id":"step-2","label":"Fetch b-roll","parameters":{"count":3,"media_type":"video","query":"work","source":"pexels"},"type":"fetch_media"},{"id":"step-3","label":"Insert b-roll","parameters":{"mediaId":"pexels-work-1","position":"0:00","trackIndex":0},"type":"insert_media"}])j"},
      {"sunset photos", nullptr,
       R"j([{"id":"step-1","label":"Fetch photos","parameters":{"count":3,"media_type":"photo","query":"mountains","source":"unsplash"},"type":"fetch_media"}])j"},
      {"write a 5 minute script about coffee", nullptr,
       R"j([{"id":"step-1","label":"Generate script: coffee","parameters":{"duration":"5 minutes","tone":"engaging","topic":"coffee"},"type":"generate_script"}])j"},
      {"write a 30 sec script about tea", nullptr,
       R"j([{"id":"step-1","label":"Generate script: video topic","parameters":{"duration":"30 seconds","tone":"engaging","topic":"video topic"},"type":"generate_script"}])j"},
      {"draft sponsor read for Acme", nullptr,
       R"j([{"id":"step-1","label":"Write script text","parameters":{"format":"markdown","text":"# sor read for Acme\n\nDraft content here."},"type":"copy_text"}])j"},
      {"make a thumbnail at 0:03", R"j({"selectedElement":"el-2"})j",
       R"j([{"id":"step-1","label":"Generate thumbnail","parameters":{"elementId":"el-2","time":"0:03"},"type":"generate_thumbnail"}])j"},
      {"trim clip-4 to make a thumbnail", R"j({"selectedElement":"el-2"})j",
       R"j([{"id":"step-1","label":"Trim clip","parameters":{"elementId":"clip-4","inPoint":"0:00","outPoint":"0:05"},"type":"trim_clip"}])j"},
      {"hello", nullptr,
       R"j([])j"},  };
  for (const auto& r : rows) {
    // A named object is needed here: get() returns a pointer into ctx, so ctx has to live until
    // the planner has returned. Building it inside the loop gives each row its own context.
    Ctx ctx(r.context);
    // Doubles and integers differ in the text: a fade lasts 1.0 but a generated video 60, so a
    // parameter that changes its number type fails here. The strings are raw, so the "\n" in the
    // storyboard row is the JSON escape of two characters and not a line break. Streaming the
    // message names the failing row, and the loop goes on to the next one.
    EXPECT_EQ(to_json(plan_request_intent(r.message, ctx.get())), r.want) << r.message;
  }
}

// Inputs where bytes, characters and numbers part ways: text that changes length when lower-cased,
// spaces and digits outside ASCII, and numbers too large for their type. In each case the planner
// has to return a usable step and not a shifted title, a broken character or an overflowed count.
TEST(RequestPlanning, UnicodeAndNumbers) {
  // In the first row "Intro" starts at byte 13 of the message but at byte 15 once both "İ" have
  // grown by a byte, so an offset found in the lower-cased text and applied to the message would
  // give "tro". The count of twenty nines is beyond 64 bits, whose largest unsigned value is about
  // 1.8e19, and falls back to 5, the same count as "fetch pixabay video" gets without a number.
  // Four hundred nines pass the double limit of about 1.8e308, and JSON has no way to write
  // infinity, hence null.
  const Row rows[] = {
      // Lower-casing "İ" takes 3 bytes for 2: the chapter title still comes from the message.
      {"\u0130\u0130 chapter Intro at 0:10", nullptr,
       R"j([{"id":"step-1","label":"Add chapter","parameters":{"time":"0:10","title":"Intro"},"type":"add_chapter"}])j"},
      // A no-break space is \s in the trim range.
      {"trim from\u00a00:01 to 0:04", nullptr,
       R"j([{"id":"step-1","label":"Trim clip","parameters":{"elementId":"clip-1","inPoint":"0:01","outPoint":"0:04"},"type":"trim_clip"}])j"},
      // An Arabic-Indic digit matched by \d is not a count: the rule's fallback.
      {"find \u0667 stock clips of rain", nullptr,
       R"j([{"id":"step-1","label":"Fetch stock media: rain","parameters":{"count":3,"media_type":"video","query":"rain","source":"pexels"},"type":"fetch_media"}])j"},
      {"fetch 99999999999999999999 pexels videos of dogs", nullptr,
       R"j([{"id":"step-1","label":"Fetch media: dogs","parameters":{"count":5,"media_type":"video","query":"dogs","source":"pexels"},"type":"fetch_media"}])j"},
      // A freeze duration too long for a double is written as null.
      {"freeze frame for " + std::string(400, '9') + " seconds", nullptr,
       R"j([{"id":"step-1","label":"Freeze frame","parameters":{"duration":null,"elementId":"clip-1","time":"0:05"},"type":"freeze_frame"}])j"},
      // A label cut at 40 bytes moves back before a two-byte character.
      {"add some stock music about " + std::string(39, 'a') + "\u00e9", nullptr, nullptr},
  };
  for (const auto& r : rows) {
    // The last row has no expected text because its label and query are checked separately below
    // the loop. Without this skip a null pointer would be compared as a string.
    if (!r.want) continue;
    // The context is passed as null directly, so a context put into a row of this table would have
    // no effect unless the loop also built a Ctx as the other tests do.
    EXPECT_EQ(to_json(plan_request_intent(r.message, nullptr)), r.want) << r.message;
  }
  // Index 5 is the last row, the one the loop skipped. A row added before it shifts the index, and
  // the checks below would then look at another plan.
  auto cut = plan_request_intent(rows[5].message, nullptr);
  // Stops the test when the plan does not hold exactly one step, since the next lines index the
  // first step and would read past the end of an empty plan.
  ASSERT_EQ(cut.size(), 1u);
  // The subject is 39 letters plus a two-byte "é", 41 bytes in all. A cut at 40 would keep the
  // first byte of "é" and leave invalid UTF-8, so it moves back to 39. The limit applies to the
  // subject alone: with the 19 bytes of "Fetch stock audio: " in front, the whole label is 58
  // bytes long.
  EXPECT_EQ(*cut[0].label, "Fetch stock audio: " + std::string(39, 'a'));
  // The search query keeps all 41 bytes. Only the label is shortened, so the fetch still looks for
  // what the person asked.
  EXPECT_EQ(cut[0].parameters.at("query"), std::string(39, 'a') + "\u00e9");
}

// Requests that join several actions with "then", "and" or a comma. The steps of the parts form
// one list, numbered from step-1 across the parts, and each step depends on the one before it. A
// part that yields nothing leaves no step and no gap: "add vintage look and trim it" gives just
// the trim, as step-1 with no dependency.
TEST(MultiStep, SplitAndChain) {
  // The chain also links steps that came from one part. "hybrid interview about work" alone gives
  // three steps without dependsOn, but followed by "then mute it" they become step-1 to step-3,
  // each waiting for the one before, and the mute is step-4. The row ending in "from my script" is
  // different: it expects the script production with its own single link, step-3 on step-2, and no
  // split step. "Thenardier clips" starts with the letters of "then" and still plans nothing.
  const Row rows[] = {
      {"trim the intro then add music", nullptr,
       R"j([{"id":"step-1","label":"Trim clip","parameters":{"elementId":"clip-1","inPoint":"0:00","outPoint":"0:05"},"type":"trim_clip"}])j"},
      {"Trim the intro, then fade out", nullptr,
       R"j([{"id":"step-1","label":"Trim clip","parameters":{"elementId":"clip-1","inPoint":"0:00","outPoint":"0:05"},"type":"trim_clip"},{"dependsOn":["step-1"],"id":"step-2","label":"Fade out","parameters":{"duration":1.0,"elementId":"clip-1"},"type":"fade_out"}])j"},
      {"trim the intro and then fade out", nullptr,
       R"j([{"id":"step-1","label":"Trim clip","parameters":{"elementId":"clip-1","inPoint":"0:00","outPoint":"0:05"},"type":"trim_clip"},{"dependsOn":["step-1"],"id":"step-2","label":"Fade out","parameters":{"duration":1.0,"elementId":"clip-1"},"type":"fade_out"}])j"},
      {"Thenardier clips", nullptr,
       R"j([])j"},
      {"cut and paste", nullptr,
       R"j([])j"},
      {"stabilize and reframe the clip", nullptr,
       R"j([{"id":"step-1","label":"Stabilize video","parameters":{"elementId":"clip-1"},"type":"stabilize_video"}])j"},
      {"add vintage look and trim it", nullptr,
       R"j([{"id":"step-1","label":"Trim clip","parameters":{"elementId":"clip-1","inPoint":"0:00","outPoint":"0:05"},"type":"trim_clip"}])j"},
      {"add a title, fade out the end", nullptr,
       R"j([{"id":"step-1","label":"Fade out","parameters":{"duration":1.0,"elementId":"clip-1"},"type":"fade_out"}])j"},
      {"add a title, please", nullptr,
       R"j([])j"},
      {"split at 0:02 then fade out the end", R"j({"selectedElement":"el-5"})j",
       R"j([{"id":"step-1","label":"Split clip","parameters":{"elementId":"el-5","time":"0:02"},"type":"split_clip"},{"dependsOn":["step-1"],"id":"step-2","label":"Fade out","parameters":{"duration":1.0,"elementId":"el-5"},"type":"fade_out"}])j"},
      {"split at 1:02:03 then export for youtube", nullptr,
       R"j([{"id":"step-1","label":"Split clip","parameters":{"elementId":"clip-1","time":"1:02:03"},"type":"split_clip"},{"dependsOn":["step-1"],"id":"step-2","label":"Export video","parameters":{"codec":"h264","platform":"youtube","quality":"high","resolution":"1080p"},"type":"export_video"}])j"},
      {"hybrid interview about work then mute it", nullptr,
       R"j([{"id":"step-1","label":"Write script","parameters":{"duration":"3 minutes","tone":"professional","topic":"work"},"type":"generate_script"},{"dependsOn":["step-1"],"id":"step-2","label":"Fetch b-roll","parameters":{"count":3,"media_type":"video","query":"work","source":"pexels"},"type":"fetch_media"},{"dependsOn":["step-2"],"id":"step-3","label":"Insert b-roll","parameters":{"mediaId":"pexels-work-1","position":"0:00","trackIndex":0},"type":"insert_media"},{"dependsOn":["step-3"],"id":"step-4","label":"Mute clip","parameters":{"elementId":"clip-1","volume":0.0},"type":"set_volume"}])j"},
      {"split at 0:01 then mute from my script", nullptr,
       R"j([{"id":"step-1","label":"Store provided script","parameters":{"format":"markdown","source":"user_provided","text":"User provided script content."},"type":"copy_text"},{"id":"step-2","label":"Generate TTS from script","parameters":{"source":"user_provided","text":"User provided script content.","videoType":"general","voice":"default"},"type":"generate_tts"},{"dependsOn":["step-2"],"id":"step-3","label":"Generate general video","parameters":{"aspectRatio":"16:9","duration":60,"prompt":"video from script","script":"User provided script content.","style":"standard","videoType":"general"},"type":"generate_video"},{"id":"step-4","label":"Import video to timeline","parameters":{"mediaId":"generated-video-from-script-1","position":"0:00","trackIndex":0,"videoType":"general"},"type":"insert_media"}])j"},
      {"split at 0:01, then mute", nullptr,
       R"j([{"id":"step-1","label":"Split clip","parameters":{"elementId":"clip-1","time":"0:01"},"type":"split_clip"},{"dependsOn":["step-1"],"id":"step-2","label":"Mute clip","parameters":{"elementId":"clip-1","volume":0.0},"type":"set_volume"}])j"},  };
  for (const auto& r : rows) {
    // Holds the parsed context for the whole call. Both parts of a request see it: with "el-5"
    // selected, the split and the fade out in the same row each target "el-5".
    Ctx ctx(r.context);
    // A dependency is compared as text along with the ids, so a change to the numbering fails even
    // when the actions and their parameters stay right.
    EXPECT_EQ(to_json(split_multi_step_request(r.message, ctx.get())), r.want) << r.message;
  }
}

// Walks a list of already split pieces and hands out the next one that holds text, trimmed. Blank
// pieces have to be passed over here, or an empty request would be planned as a part of its own.
TEST(MultiStep, NextSplitPartSkipsBlankPieces) {
  // One piece with spaces on both sides, one holding only a no-break space, one empty and one with
  // a leading space. The no-break space is two bytes in UTF-8, so a check for ASCII spaces alone
  // would take it for text. The views point at string literals, which outlive the vector.
  std::vector<std::string_view> pieces{"  a ", "\u00a0", "", " b"};
  // The position belongs to the caller and moves forward with each call, so the three calls below
  // depend on their order and have to share this variable.
  std::size_t at = 0;
  EXPECT_EQ(next_split_part(pieces, at), "a");
  // Steps over both blank pieces in a single call: after "a" from index 0, indexes 1 and 2 are
  // skipped and index 3 gives "b".
  EXPECT_EQ(next_split_part(pieces, at), "b");
  // When no piece is left the result is empty, which differs from an empty string and lets a
  // caller's loop end.
  EXPECT_FALSE(next_split_part(pieces, at));
}
