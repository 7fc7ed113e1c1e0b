/*
 * Pins down the text and context helpers the planners build on: clip ids, timestamps, topics,
 * profiles, media ids, scripts, search text and label cutting. Most tests are tables that pair a
 * message, and often a JSON context, with the exact result. Three small local functions turn the
 * JSON literal into a context pointer and make optional results printable. Many rows exist for one
 * edge, such as blank values, values of the wrong type or multi-byte characters, so the expected
 * strings are to be read literally.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "agent-planner/helpers.h"

using namespace agent_planner;

namespace {
// A null literal stands for having no context at all, which is a different case from an empty or
// non-object JSON value.
std::optional<json::Value> ctx(const char* json) {
  if (!json) return std::nullopt;
  return json::Value::parse(json);
}
// The pointer refers to the value inside the optional, so the optional must stay alive during the
// call. That is why the tests store it in a named variable first.
Context ptr(const std::optional<json::Value>& v) { return v ? &*v : nullptr; }
// The angle brackets keep an empty string ("<>") apart from no result ("none") and make leading or
// trailing blanks visible.
std::string opt(const std::optional<std::string>& s) { return s ? "<" + *s + ">" : "none"; }
}  // namespace

// A selected string is returned as it is, even when empty. A selection of the wrong type, such as
// 5 or an object whose id is 7, is passed over in favour of the assets. The last row shows that
// only the first asset counts: it has no id, so "a2" is not used and the default "clip-1" is
// returned.
TEST(Helpers, SelectedElementAndClipIds) {
  struct Case {
    const char* context;
    const char* want;
  } cases[] = {
      {nullptr, "clip-1"},
      {"[1]", "clip-1"},
      {R"({"other":1})", "clip-1"},
      {R"({"selectedElement":{"id":7}})", "clip-1"},
      {R"({"selectedElement":""})", ""},
      {R"({"selectedElement":{"id":"el-3"},"assets":[{"id":"a"}]})", "el-3"},
      {R"({"selectedElement":5,"assets":[{"id":"a1"}]})", "a1"},
      {R"({"assets":[{"name":"x"},{"id":"a2"}]})", "clip-1"},
  };
  for (const auto& c : cases) {
    auto v = ctx(c.context);
    EXPECT_EQ(selected_element_id(ptr(v)), c.want) << (c.context ? c.context : "null");
  }
  // The first id in the message wins and keeps its letter case, although matching ignores case.
  EXPECT_EQ(target_clip_id("Trim Clip-A7 and clip-b", nullptr), "Clip-A7");
  // Duplicates are kept in message order, so the list can name the same clip twice. With no id in
  // the text it falls back to one default entry and is not empty.
  EXPECT_EQ(extract_clip_ids("fade clip-2 into clip-2", nullptr), (std::vector<std::string>{"clip-2", "clip-2"}));
  EXPECT_EQ(extract_clip_ids("crossfade them", nullptr), (std::vector<std::string>{"clip-1"}));
  auto sel = ctx(R"({"selectedElement":"el-9"})");
  EXPECT_EQ(target_clip_id("trim it", ptr(sel)), "el-9");
}

TEST(Helpers, TimestampsTopicsAndVagueness) {
  EXPECT_EQ(extract_timestamp("cut at 1:02:03"), "1:02:03");
  // Seconds need two digits and the leading part at most two, so "12:5" and "123:45" both give the
  // default "0:05" instead of a partial match.
  EXPECT_EQ(extract_timestamp("at 12:5"), "0:05");
  EXPECT_EQ(extract_timestamp("at 123:45"), "0:05");
  // A non-ASCII digit is a \d digit.
  EXPECT_EQ(extract_timestamp("at \u0663:45"), "\u0663:45");

  // Each row carries its own fallback, so the result shows whether a topic was found. "about it"
  // and the short quoted word both end in the fallback, and a closing full stop is not part of a
  // topic.
  struct Topic {
    const char* message;
    const char* fallback;
    const char* want;
  } topics[] = {
      {"make a video called 'Sunrise over Lisbon'", "x", "Sunrise over Lisbon"},
      {"make me a video about the ocean at night.", "x", "the ocean at night"},
      {"make a video about it", "video topic", "video topic"},
      // "on" inside a word starts a capture of the fourth pattern.
      {"a montage of beaches", "x", "tage of beaches"},
      // A no-break space is white space for \s and for trimming.
      {"make\u00a0a video about\u00a0 dogs in snow\u00a0", "x", "dogs in snow"},
      {"quoted \"short\" only", "fb", "fb"},
  };
  for (const auto& t : topics) EXPECT_EQ(extract_topic(t.message, t.fallback), t.want) << t.message;

  struct Vague {
    const char* text;
    bool vague;
  } vague[] = {
      {"dog", true},  {"cats", false}, {"make a video", true}, {" Create a stock footage. ", true},
      {"I want to make a vlog", true}, {"I want to make a video about cats", false},
      {"\u00e9t\u00e9", false},  // 4 bytes, 2 characters: lengths count bytes
  };
  for (const auto& v : vague) EXPECT_EQ(is_vague_topic(v.text), v.vague) << v.text;
}

TEST(Helpers, ProfilesAndMediaIds) {
  auto vlog = ctx(R"({"videoType":"Vlog"})");
  EXPECT_EQ(infer_video_profile("a vlog", ptr(vlog)).video_type, "general");
  auto doc = ctx(R"({"videoType":"documentary"})");
  // A type given in the context outranks the message, so "tiktok" does not turn the documentary
  // into a short form.
  EXPECT_EQ(infer_video_profile("tiktok", ptr(doc)), (VideoProfile{"documentary", "16:9", "cinematic", 180}));
  // Two profiles could apply here, and the platform decides over "how-to".
  EXPECT_EQ(infer_video_profile("a how-to for tiktok", nullptr).video_type, "short_form");
  EXPECT_EQ(infer_video_profile("A PODCAST CLIP", nullptr).video_type, "interview");
  EXPECT_EQ(infer_video_profile("hello", nullptr), (VideoProfile{"general", "16:9", "standard", 60}));

  EXPECT_EQ(generated_media_id("Cooking Pasta at Home!"), "generated-cooking-pasta-at-home-1");
  // The slug is cut to 24 characters: "the-history-of-the-roman" is exactly 24, so "empire" is
  // lost. The prefix and the final "-1" are added outside that limit.
  EXPECT_EQ(stock_media_id("The history of the Roman empire"), "pexels-the-history-of-the-roman-1");
  EXPECT_EQ(stock_media_id("!!!"), "pexels-stock-1");
  EXPECT_EQ(generated_media_id(""), "generated-video-1");
  // 24 characters, not bytes; the cut may leave a final "-".
  EXPECT_EQ(stock_media_id("ééééééééééééééééééééééé x"), "pexels-ééééééééééééééééééééééé--1");
  // One source is returned even when two are named, and "pexels" is the default when none is.
  EXPECT_EQ(detect_stock_source("find pixabay or unsplash shots"), "pixabay");
  EXPECT_EQ(detect_stock_source("UNSPLASH"), "unsplash");
  EXPECT_EQ(detect_stock_source("x"), "pexels");
}

TEST(Helpers, SayingTextAndVisualQuery) {
  // The position phrase "at the top" ends the captured words and is not part of the text to show.
  EXPECT_EQ(opt(extract_saying_text("add text saying Big sale at the top")), "<Big sale>");
  EXPECT_EQ(opt(extract_saying_text("add text saying welcome")), "<welcome>");
  EXPECT_EQ(opt(extract_saying_text("add text saying \" hi \"")), "< hi >");  // quoted: not trimmed
  EXPECT_EQ(opt(extract_saying_text("add text")), "none");
  // "$" is the very end of the text: a final line feed (or blank) leaves the words unmatched.
  EXPECT_EQ(opt(extract_saying_text("saying good night\n")), "none");

  // When no phrase pattern applies, the whole message is the query, as in "remove the dog". The
  // last two rows differ only in outer blanks: with them the "saying" pattern no longer reaches
  // the end of the text, so the full message comes back, trimmed.
  struct Case {
    const char* message;
    const char* want;
  } cases[] = {
      {"delete segments with swearing.", "swearing"},
      {"remove the dog", "remove the dog"},
      {"remove all the red cars where it rains", "red cars"},
      {"cut out all ads from the stream", "ads"},
      {"show me where a dog appears", "dog"},
      {"the woman who looks like Ada...", "Ada"},
      {"put a caption saying hello", "hello"},
      {"  put a caption saying hello  ", "put a caption saying hello"},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_visual_query(c.message), c.want) << c.message;
}

TEST(Helpers, GenerateVideoStepAndLabelCuts) {
  // The profile's values are its type, aspect ratio, style and duration. Passing nullopt as the
  // script must leave the "script" key out of the JSON below.
  auto step = make_generate_video_step("step-3", "cats", std::nullopt, {"short_form", "9:16", "fast-paced", 30},
                                       std::vector<std::string>{"step-2"});
  std::string json = json::to_text(serialize_workflow_steps({step})[0]);
  EXPECT_EQ(json,
            R"({"dependsOn":["step-2"],"id":"step-3","label":"Generate short_form video","parameters":{"aspectRatio":"9:16","duration":30,"prompt":"cats","style":"fast-paced","videoType":"short_form"},"type":"generate_video"})");
  // An empty script is still a script: the key is present with an empty value. The empty braces
  // for the dependencies mean no list, not an empty one.
  auto with_script = make_generate_video_step("s", "t", std::string(), {"general", "16:9", "standard", 60}, {});
  EXPECT_EQ(with_script.parameters.at("script"), "");
  EXPECT_FALSE(with_script.dependsOn);

  EXPECT_EQ(cut_label("abcdef", 4), "abcd");
  EXPECT_EQ(cut_label("abc", 4), "abc");
  EXPECT_EQ(cut_label("abc\u00e9", 4), "abc");  // the 2-byte é would end past byte 4
  // The limit is in bytes: "ab" plus the 2-byte é is exactly 4, so the character stays whole and
  // only "x" is cut.
  EXPECT_EQ(cut_label("ab\u00e9x", 4), "ab\u00e9");
}

// An empty fenced block gives an empty script, not "none". "hello" is not accepted as an inline
// script, so the context's userScript is used if there is one. A context script counts only when
// the message speaks of a script: "make a video" ignores it. A blank one gives "none".
TEST(Extraction, ProvidedScript) {
  struct Case {
    const char* message;
    const char* context;
    const char* want;
  } cases[] = {
      {"here is my script ```markdown\n  Line one\nLine two\n```", nullptr, "<Line one\nLine two>"},
      {"here is my script ```   ```", nullptr, "<>"},
      {"script: \"  Hello world  \"", nullptr, "<Hello world>"},
      {"script: a long enough text then add music", nullptr, "<a long enough text>"},
      {"script: hello then add music", R"({"userScript":" from context "})", "<from context>"},
      {"script: hello then add music", nullptr, "none"},
      {"script: 'quoted text here'\n", nullptr, "<quoted text here>"},
      {"turn my script into a video", R"({"script":"   "})", "none"},
      {"turn my script into a video", R"({"script":" Body "})", "<Body>"},
      {"turn my script into a video", R"({"providedScript":"Body"})", "none"},
      {"make a video", R"({"script":"Body"})", "none"},
  };
  for (const auto& c : cases) {
    auto v = ctx(c.context);
    EXPECT_EQ(opt(extract_provided_script(c.message, ptr(v))), c.want) << c.message;
  }
}

TEST(Extraction, StockTopicAndSearchQuery) {
  EXPECT_EQ(extract_stock_topic("a video 'about ocean life'"), "about ocean life");
  EXPECT_EQ(extract_stock_topic("make a stock video about coffee farms."), "coffee farms");
  EXPECT_EQ(extract_stock_topic("stock footage of rainy streets"), "rainy streets");
  // An empty string is the signal for no topic, and plan_stock_video tests for exactly that before
  // using its own default.
  EXPECT_EQ(extract_stock_topic("hello"), "");
  EXPECT_EQ(extract_search_query("search unsplash photos of mountains", "fb"), "mountains");
  // The call above has nearly the same form and returns its subject, while "cats" here gives the
  // fallback. "dogs" after "stock clips about" is accepted, so the phrasings have to be checked
  // separately when one is changed.
  EXPECT_EQ(extract_search_query("search pexels videos of cats", "fb"), "fb");
  EXPECT_EQ(extract_search_query("find b-roll of city traffic.", "fb"), "city traffic");
  EXPECT_EQ(extract_search_query("stock clips about dogs", "fb"), "dogs");
}

// For some keys presence alone decides: a null referenceImageId or a character_image of 1 turns
// the request off, whereas referenceSkipped must be true to do so. A "style" of the wrong type
// hides "videoStyle": with style 3, the "stock" beside it has no effect.
TEST(Extraction, ReferenceImage) {
  struct Case {
    const char* message;
    const char* context;
    bool want;
  } cases[] = {
      {"keep the same character", nullptr, true},
      {"same character but generic", nullptr, false},
      {"same character", R"({"referenceSkipped":false})", true},
      {"same character", R"({"referenceSkipped":true})", false},
      {"same character", R"({"referenceImageId":null})", false},
      {"same character", R"({"character_image":1})", false},
      {"an explainer about taxes", nullptr, true},
      {"an explainer about taxes", R"({"style":"Stock"})", false},
      {"an explainer about taxes", R"({"style":3,"videoStyle":"stock"})", true},
      {"a video", R"({"videoStyle":"animated_explainer"})", true},
      {"a video", nullptr, false},
  };
  for (const auto& c : cases) {
    auto v = ctx(c.context);
    // The context is printed too, because several rows share one message and differ only there.
    EXPECT_EQ(wants_reference_image(c.message, ptr(v)), c.want) << c.message << " " << (c.context ? c.context : "");
  }
}
