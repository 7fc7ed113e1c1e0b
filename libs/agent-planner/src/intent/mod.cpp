// One request planned by the ordered rule list: the first rule that gives a result decides.
#include <charconv>
#include <cmath>
#include <limits>

#include "agent-planner/fade.h"
#include "agent-planner/intent.h"
#include "agent-planner/pattern.h"
#include "agent-planner/scans.h"
#include "agent-planner/stock.h"
#include "agent-planner/unicode.h"
#include "agent-planner/vision.h"

namespace agent_planner {
namespace {

// Turns one message into a list of steps by trying rules from top to bottom and returning at the
// first that decides. The order is therefore part of the behaviour: narrow phrasings stand before
// the broad word tests that would also accept them, and moving a rule changes which one wins.
// Phrases are mostly tested on a lower-cased copy, while text that ends up in a step is mostly cut
// from the original message to keep its case. Helpers that find nothing return an empty list,
// which usually lets the next rule try, though a few rules return an empty plan on purpose to stop
// the search.
constexpr std::size_t kQueryLabelBytes = 40;

using Steps = std::vector<WorkflowStep>;

// Wraps a single action as a whole plan, which is why its id is fixed at step-1. Rules with
// several steps number them by hand.
Steps one(std::string type, std::string label, StepParams params) {
  Steps s;
  s.push_back(make_step("step-1", std::move(type), std::move(label), std::move(params)));
  return s;
}


// The planner's patterns, each compiled once on first use.
#define PATTERN(var, name, source)             \
  static const Pattern var##_storage(name, source); \
  const Pattern& var = var##_storage

// A float read from a capture; a number too large for a double is infinite and is written as
// null. Text that does not read as a number (digits beyond ASCII) gives none.
std::optional<double> read_f64(std::string_view digits) {
  double v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // The whole text must be used up, so a number followed by anything else gives none instead of
  // its leading part.
  if (end != digits.data() + digits.size()) return std::nullopt;
  // from_chars leaves v untouched when the value is out of range, so the result has to be chosen
  // here. A run of 400 nines gives infinity.
  if (ec == std::errc::result_out_of_range) {
    // from_chars reports underflow the same way; only a long run of digits overflows here.
    return digits.find_first_not_of("0.") == std::string_view::npos ? 0.0 : std::numeric_limits<double>::infinity();
  }
  // Empty text passes the end check above, since both pointers are equal, and is turned away here.
  if (ec != std::errc()) return std::nullopt;
  return v;
}

// "style" is asked first and "videoStyle" counts only when it gives nothing. Lower-casing lets
// rule 32 compare the result with "stock" directly; with neither key the result is empty and
// matches no style.
std::string style_of(Context context) {
  if (auto s = context_text(context, "style")) return lower(*s);
  if (auto s = context_text(context, "videoStyle")) return lower(*s);
  return {};
}

// Table order is priority, not the position in the message: with 1080 listed before 720, a message
// holding both gives 1080p. The words in the table must be lower-case, as the text is.
std::string first_word_value(std::string_view low, std::initializer_list<std::pair<std::string_view, const char*>> table,
                          const char* fallback) {
  for (const auto& [word, value] : table) {
    if (contains(low, word)) return value;
  }
  return fallback;
}

// The clip changes that run as the back end's own jobs, in the words people use for them.
const std::initializer_list<std::string_view> kDenoiseWords = {
    "denoise", "de-noise", "noise reduction", "reduce noise", "reduce the noise", "remove noise", "remove the noise",
    "less noisy", "too noisy"};
// Consulted only after a noise request has been recognised, to choose between sound and picture:
// "reduce noise in the voice" becomes denoise_audio, while "denoise this clip" becomes
// denoise_video.
const std::initializer_list<std::string_view> kSoundNoiseWords = {"audio", "sound", "voice", "hiss", "hum",
                                                                  "background noise", "wind noise", "mic"};
// Noise a clip's sound has rather than its picture.
const std::initializer_list<std::string_view> kSoundNoises = {"background noise", "wind noise", "hiss", "hum "};
// A bare "flicker" is left out on purpose of matching: the word needs a verb such as "remove" or
// "fix", so "add a flicker effect" is not taken for a repair.
const std::initializer_list<std::string_view> kDeflickerWords = {
    "deflicker", "de-flicker", "flickering", "remove flicker", "remove the flicker", "reduce flicker",
    "reduce the flicker", "fix flicker", "fix the flicker", "stop the flicker", "anti-flicker"};
// As with flicker, "shake" alone is not enough; it has to be removed or reduced, or the footage
// called shaky.
const std::initializer_list<std::string_view> kStabiliseWords = {
    "stabilize", "stabilise", "stabilization", "stabilisation", "too shaky", "less shaky", "remove shake",
    "remove the shake", "reduce shake", "shaky footage", "shaky video", "shaky clip", "steady the", "steadier"};

// What is left of a stock subject once the place it goes to is cut off ("dogs to the timeline").
std::string stock_query(std::string_view subject) {
  // The lower-cased copy is used only to find the cut; the result is taken from subject, so names
  // keep their capitals.
  std::string low = lower(subject);
  std::size_t cut = low.size();
  for (std::string_view tail : {" to the ", " on the ", " onto ", " into ", " at the ", " in the ", " here", " instead",
                                " for the ", " and "}) {
    // The earliest tail wins whatever its place in the list. In "dogs in the snow to the
    // timeline", " in the " is at 4 and " to the " at 16, so "dogs" is left.
    if (auto at = low.find(tail); at != std::string::npos) cut = std::min(cut, at);
  }
  return trimmed(subject.substr(0, std::min(cut, subject.size())));
}

// Media placed from a stock provider: "add stock footage of dogs to the timeline", "replace this
// clip with a stock photo of a beach".
Steps stock_placement(std::string_view message, std::string_view low, Context context) {
  PATTERN(place_verb, "stock placement regex", R"((?i)\b(add|put|place|drop|insert|replace)\b)");
  PATTERN(subject, "stock subject regex",
          R"((?i)\bstock\s+(footage|videos?|clips?|photos?|pictures?|images?)(?:\s+(?:of|about|with|showing)\s+([^.?!\n]{1,80}))?)");
  PATTERN(count_of, "stock placement count regex", R"((?i)\b(\d{1,2})\s+stock\b)");
  // A video made of stock footage is a production of its own (the stock-video rules).
  if (contains_any(low, {"make", "create", "generate", "build", "montage", "video about", "video on"})) return {};
  // The verb is read from the lower-cased text so that its capture can be compared with "replace"
  // directly; the subject is read from the message because it becomes the query. With several
  // verbs the first one in the text decides.
  auto verb = place_verb.first_match(low);
  auto m = subject.first_match(message);
  // Without a subject ("insert stock clip") the request names no stock item to look for.
  if (!verb || !m || !m->group(2)) return {};
  const std::string kind = lower(*m->group(1));
  // Testing the start of the word covers singular and plural alike. Footage, videos and clips all
  // count as video.
  const bool still = kind.starts_with("photo") || kind.starts_with("picture") || kind.starts_with("image");
  const std::string query = stock_query(*m->group(2));
  // A subject of nothing but blanks leaves no query. The empty result sends the caller on to its
  // later rules.
  if (query.empty()) return {};
  StepParams p{{"source", detect_stock_source(message)}, {"query", query}, {"media_type", still ? "photo" : "video"}};
  // A replacement needs the clip it goes over and takes no count; the other verbs take a count and
  // name no clip.
  if (*verb->group(1) == "replace") {
    p["elementId"] = target_clip_id(message, context);
    return one("replace_stock_media", "Replace with stock " + std::string(still ? "photo" : "video") + ": " +
                                          cut_label(query, kQueryLabelBytes), std::move(p));
  }
  std::int64_t count = 1;
  // "add 3 stock photos of Paris to the timeline" gives query "Paris", media_type "photo" and
  // count 3. The number must stand right before "stock" and have at most two digits; otherwise the
  // count stays 1.
  if (auto c = count_of.first_match(low)) count = read_i64(*c->group(1)).value_or(1);
  p["count"] = count;
  return one("fetch_media", "Place stock " + std::string(still ? "photo" : "video") + ": " + cut_label(query, kQueryLabelBytes),
             std::move(p));
}

// Colour matching: the clip (the first one named, else the selected one) to the reference (the
// next one named, else the picture under the playhead).
Steps color_match(std::string_view message, Context context) {
  // "clip-1" counts as named only when the message really contains it. Without this filter, a
  // clip-1 supplied by the extractor itself would be taken for the user's choice.
  std::vector<std::string> named;
  for (const auto& id : extract_clip_ids(message, nullptr))
    if (id != "clip-1" || message.find("clip-1") != std::string_view::npos) named.push_back(id);
  // The selected clip is the one to change unless two clips are named.
  std::string clip = selected_element_id(context), reference;
  // Two names override the selection: the first is changed, the second is the reference, and
  // further names are ignored.
  if (named.size() >= 2) {
    clip = named[0];
    reference = named[1];
  } else if (named.size() == 1 && named[0] != clip) {
    // A single name is the reference, not the target: with clip-3 selected, "match the colours to
    // clip-5" changes clip-3 to look like clip-5. If the name is the selected clip itself, the
    // playhead is tried next, so that a clip is not matched to itself.
    reference = named[0];
  } else if (auto under = context_text(context, "playheadElementId"); under && *under != clip) {
    reference = *under;
  }
  StepParams p{{"elementId", clip}};
  // With no reference found the key is left out, not sent as an empty string.
  if (!reference.empty()) p["referenceElementId"] = reference;
  return one("color_match", "Match colour", std::move(p));
}

}  // namespace

// The context supplies what the words leave open, such as the selected clip, a script or a style.
// The result is a plan only; nothing is carried out here.
Steps plan_request_intent(std::string_view message, Context context) {
  PATTERN(then_and, "script then regex", R"((?i)\b(then| and )\b)");
  // Both ends are needed, each as minutes and seconds with an optional third part, as in 0:05 or
  // 1:02:03.
  PATTERN(from_to, "trim range regex",
          R"((?i)from\s+(\d{1,2}:\d{2}(?::\d{2})?)\s+to\s+(\d{1,2}:\d{2}(?::\d{2})?))");
  // "First half" is not covered here; it reaches the rule through the plain test for "delete" and
  // "half".
  PATTERN(delete_half, "delete half regex", R"((?i)delete\s+(?:the\s+)?(?:second\s+)?half)");
  PATTERN(contrast_up, "contrast up regex", R"((?i)\bcontrast up\b)");
  PATTERN(two_x, "2x regex", R"((?i)\b2x\b)");
  PATTERN(seek_to, "seek regex", R"((?i)\bseek to\b)");
  PATTERN(chapter, "chapter regex", R"((?i)chapter\s+(\w+))");
  PATTERN(freeze_for, "freeze duration regex", R"((?i)for\s+(\d+(?:\.\d+)?)\s*seconds?)");
  PATTERN(stock_count, "stock count regex", R"((?i)\b(\d+)\s+(?:stock|pexels|pixabay|photos?|videos?|clips?))");
  PATTERN(fetch_count, "fetch count regex", R"((?i)\bfetch\s+(\d+))");
  PATTERN(generate_video, "generate video words regex", R"((?i)\bgenerate video\b)");
  // Takes everything after the first colon, so later colons stay in the text.
  PATTERN(colon_tail, "colon tail regex", R"(:\s*(.+)$)");
  PATTERN(for_tail, "for tail regex", R"((?i)for\s+(.+)$)");
  PATTERN(script_length, "script length regex", R"((?i)(\d+)\s*(minute|min|second|sec))");

  const std::string low = lower(message);
  // Both tests search the lower-cased copy, so a phrase written with a capital here would not
  // match.
  auto has = [&](std::string_view w) { return contains(low, w); };
  auto any = [&](std::initializer_list<std::string_view> ws) { return contains_any(low, ws); };

  // 1. Advice.
  if (any({"title options", "give me 5 title", "what's the best export", "what is the best"})) return {};
  // 2. The user's own script, unless the request goes on to further steps.
  if (auto script = extract_provided_script(message, context); script && !then_and.matches(low)) {
    // The script is stored word for word. A message with "then" or " and " skips this rule so that
    // the action it also asks for can be planned below.
    return one("copy_text", "Store provided script",
               {{"text", *script}, {"format", "markdown"}, {"source", "user_provided"}});
  }
  // The target is worked out once, so that every rule using on_element acts on the same clip.
  const std::string element = target_clip_id(message, context);
  // Takes the parameters by value and adds the clip id, replacing an elementId already there.
  // Called with nothing, it gives a step whose only parameter is the clip.
  auto on_element = [&](StepParams p = {}) {
    p["elementId"] = element;
    return p;
  };
  // Stock media placed on the timeline or over a clip: before the vision families, whose "clip
  // with" would take it for a search of the project's clips.
  if (Steps st = stock_placement(message, low, context); !st.empty()) return st;
  // 3. Vision.
  if (Steps v = plan_vision_request(message, context); !v.empty()) return v;
  // 4. Trim.
  if (has("trim")) {
    // Without a full range the start is the beginning of the clip and the one timestamp is the
    // end. "Trim from 0:05 to 0:12" sets inPoint 0:05 and outPoint 0:12, passed on as the user
    // wrote them.
    std::string in = "0:00", out;
    if (auto m = from_to.first_match(message)) {
      in = std::string(*m->group(1));
      out = std::string(*m->group(2));
    } else {
      out = extract_timestamp(message);
    }
    return one("trim_clip", "Trim clip", on_element({{"inPoint", in}, {"outPoint", out}}));
  }
  // 5. Split.
  if (has("split")) return one("split_clip", "Split clip", on_element({{"time", extract_timestamp(message)}}));
  // 6. Half: the first half when the words say so; the second otherwise.
  if (delete_half.matches(low) || (has("delete") && has("half"))) {
    // This has to come before the plain delete rule: "delete the first half of the clip" also
    // holds "delete" and "clip" and would otherwise remove the whole clip.
    if (has("first half")) return one("delete_element", "Delete first half", on_element({{"segment", "first_half"}}));
    return one("delete_element", "Delete second half", on_element({{"segment", "second_half"}}));
  }
  // 7-9.
  if (has("delete") && any({"clip", "timeline", "element"})) return one("delete_element", "Delete clip", on_element());
  if (has("duplicate")) return one("duplicate_element", "Duplicate clip", on_element());
  if (has("reverse")) return one("reverse_clip", "Reverse clip", on_element());
  // 10-12. Fades.
  if (is_fade_in_transition_request(message)) {
    // Tested before the plain fades, because a transition worded with "fade in" would otherwise
    // end as a fade_in on one clip.
    Steps s;
    s.push_back(fade_transition_step(message, context));
    return s;
  }
  if (any({"fade in", "fade-in"})) return one("fade_in", "Fade in", on_element({{"duration", 1.0}}));
  if (any({"fade out", "fade-out"})) return one("fade_out", "Fade out", on_element({{"duration", 1.0}}));
  // 13. Export.
  if (has("export") && !has("thumbnail")) {
    // "Export 720 for TikTok" gives 720p and tiktok; without such words it is 1080p and generic.
    // Standing before the aspect ratio rule keeps "tiktok" from turning an export into a change of
    // shape. Requests naming a thumbnail are left for rule 48.
    return one("export_video", "Export video",
               {{"resolution", first_word_value(low, {{"1080", "1080p"}, {"720", "720p"}}, "1080p")},
                {"codec", "h264"},
                {"quality", "high"},
                {"platform", first_word_value(low, {{"youtube", "youtube"}, {"tiktok", "tiktok"}}, "generic")}});
  }
  // Colour matching, before the single colour controls.
  PATTERN(match_look, "colour match regex",
          R"((?i)\bcolou?r[- ]?match|\bmatch(?:es|ing)?\b[^.?!\n]{0,30}\b(?:colou?rs?|look|grade|grading|tones?)\b)");
  // The pattern allows up to 30 characters between "match" and the colour word, within one
  // sentence. It also has to precede the saturation rule, which would take a request mentioning
  // both.
  if (match_look.matches(low)) return color_match(message, context);
  // 14-15. Colour.
  if ((has("contrast") && has("adjust")) || contrast_up.matches(low))
    return one("adjust_contrast", "Adjust contrast", on_element({{"value", 0.2}}));
  if (has("saturation")) return one("adjust_saturation", "Adjust saturation", on_element({{"value", 0.2}}));
  // 16. Crossfade.
  if (any({"crossfade", "dissolve", "transition between"})) {
    // The first id is read without a check, so extract_clip_ids must return at least one here.
    // When only clip-3 comes back, the other side of the transition becomes "clip-3-next".
    auto ids = extract_clip_ids(message, context);
    return one("apply_transition", "Apply transition",
               {{"fromElementId", ids[0]},
                {"toElementId", ids.size() >= 2 ? ids[1] : ids[0] + "-next"},
                {"type", "crossfade"},
                {"duration", 0.5}});
  }
  // 17-18.
  if (has("speed up") || two_x.matches(low))
    return one("change_speed", "Change speed", on_element({{"speed", has("2x") ? 2.0 : 1.5}}));
  if (has("mute")) return one("set_volume", "Mute clip", on_element({{"volume", 0.0}}));
  // 19. Text overlay.
  if (any({"add text", "text overlay"})) {
    return one("add_text", "Add text overlay",
               {{"content", extract_saying_text(message).value_or("Subscribe")}, {"position", "top"}, {"duration", 5.0}});
  }
  // 20. Captions.
  if (any({"auto caption", "auto captions"}) || (has("caption") && any({"add", "auto", "generate"})))
    return one("auto_caption", "Auto caption", on_element({{"language", has("english") ? "en" : "auto"}}));
  // Repairs of the clip's picture, by name or by what is wrong with it: before the filter rule,
  // whose "apply ... filter" would otherwise give a look in their place.
  if (any(kDenoiseWords) || (any(kSoundNoises) && any({"remove", "reduce", "clean", "less"}))) {
    // Every entry of kSoundNoises also contains one from kSoundNoiseWords, so that path always
    // leads to the audio job: "remove background noise" gives denoise_audio. The video job is
    // reached only through kDenoiseWords.
    if (any(kSoundNoiseWords)) return one("denoise_audio", "Reduce audio noise", on_element());
    return one("denoise_video", "Denoise video", on_element());
  }
  // Only one repair is planned per request: noise comes before flicker, and flicker before shake.
  if (any(kDeflickerWords)) return one("deflicker_video", "Deflicker video", on_element());
  if (any(kStabiliseWords)) return one("stabilize_video", "Stabilize video", on_element());
  // 21-23.
  if (has("cinematic filter") || (has("apply") && has("filter")))
    return one("apply_filter", "Apply filter", on_element({{"filter", "cinematic"}, {"intensity", 0.8}}));
  if (has("stabilize")) return one("stabilize_video", "Stabilize video", on_element());
  if (has("enhance quality") || (has("enhance") && has("1080"))) {
    // With no size in the message the target is 1080p; 4k is used only when 1080 is absent.
    return one("enhance_quality", "Enhance quality",
               on_element({{"targetResolution", first_word_value(low, {{"1080", "1080p"}, {"4k", "4k"}}, "1080p")}}));
  }
  // 24. Aspect ratio.
  if (any({"9:16", "tiktok", "aspect ratio"}))
    return one("set_aspect_ratio", "Set aspect ratio", {{"aspectRatio", any({"9:16", "tiktok"}) ? "9:16" : "16:9"}});
  // 25. Seek.
  if (low.starts_with("seek to") || seek_to.matches(low))
    return one("seek_to", "Seek playhead", {{"time", extract_timestamp(message)}});
  // 26-27.
  if (has("remove background")) return one("remove_background", "Remove background", on_element());
  if (has("brightness")) return one("adjust_brightness", "Adjust brightness", on_element({{"value", 0.2}}));
  // 28. Chapter: the title keeps the case of the message.
  if (has("chapter")) {
    // The title is the single word after "chapter": "Add chapter Intro at 1:00" gives "Intro".
    // When no word follows, it stays "Chapter".
    std::string title = "Chapter";
    if (auto m = chapter.first_match(message)) title = std::string(*m->group(1));
    return one("add_chapter", "Add chapter", {{"time", extract_timestamp(message)}, {"title", title}});
  }
  // 29. Freeze frame.
  if (has("freeze frame")) {
    double duration = 2.0;
    // "For 3.5 seconds" gives 3.5. The default of 2.0 holds both when no such phrase is found and
    // when the number cannot be read.
    if (auto m = freeze_for.first_match(low)) duration = read_f64(*m->group(1)).value_or(2.0);
    return one("freeze_frame", "Freeze frame", on_element({{"time", extract_timestamp(message)}, {"duration", duration}}));
  }
  // 30. List videos.
  if (is_list_request(message)) {
    // An empty stock plan does not end the search; the message goes on to the rules below.
    if (Steps s = plan_stock_video(message, context); !s.empty()) return s;
  }
  // 31. Whole video.
  if (is_agentic_video_request(message)) return plan_agentic_video(message, context);
  // 32. Stock style.
  if (style_of(context) == "stock" ||
      any({"stock footage", "stock video", "using stock", "stock montage", "make a stock", "create a stock"})) {
    // The context's style can lead here without any stock word in the message, so an empty plan
    // may still be an ordinary request and falls through.
    if (Steps s = plan_stock_video(message, context); !s.empty()) return s;
    // Stops with an empty plan here, as the broader stock rules below would otherwise fill in a
    // default subject.
    if (is_topicless_stock_request(message, context)) return {};
  }
  // 33. Music.
  if (any({"royalty free music", "background music", "stock audio", "stock music"})) {
    const std::string query = extract_topic(message, "upbeat corporate");
    // "Background music" together with "stock" is placed directly with a fixed media id; all other
    // wordings look for three tracks first.
    if (has("background music") && has("stock"))
      return one("add_background_music", "Add background music", {{"mediaId", "pixabay-audio-1"}, {"volume", 0.7}});
    return one("fetch_media", "Fetch stock audio: " + cut_label(query, kQueryLabelBytes),
               {{"source", "pixabay"}, {"query", query}, {"count", 3}, {"media_type", "audio"}});
  }
  // 34. Stock search.
  if (any({"search pexels", "search pixabay", "search unsplash", "fetch b-roll", "find stock", "find pixabay",
           "find unsplash", "download stock", "stock photos", "stock clips", "stock media"})) {
    const std::string query = extract_search_query(message, "stock footage");
    std::int64_t count = 1;
    // There are two defaults: 1 when the message gives no number, and 3 when a number is found but
    // cannot be read. "Search pexels for 5 videos" gives 5.
    if (auto m = stock_count.first_match(low)) count = read_i64(*m->group(1)).value_or(3);
    return one("fetch_media", "Fetch stock media: " + cut_label(query, kQueryLabelBytes),
               {{"source", detect_stock_source(message)},
                {"query", query},
                {"media_type", has("photo") ? "photo" : "video"},
                {"count", count}});
  }
  // 35. Fetch.
  if (has("fetch") && any({"pexels", "pixabay", "dogs", "video"})) {
    const std::string query = extract_search_query(message, has("dogs") ? "dogs" : "nature");
    std::int64_t count = 5;
    // The number must directly follow "fetch": "fetch 8 dogs" gives 8, while "fetch dogs, 8 of
    // them" stays at 5.
    if (auto m = fetch_count.first_match(low)) count = read_i64(*m->group(1)).value_or(5);
    return one("fetch_media", "Fetch media: " + cut_label(query, kQueryLabelBytes),
               {{"source", detect_stock_source(message)}, {"query", query}, {"count", count}, {"media_type", "video"}});
  }
  // 36-37. Inserts.
  if (any({"insert fetched stock", "insert stock"}) || (has("insert") && has("timeline start")))
    return one("insert_media", "Insert stock clip", {{"mediaId", "pexels-stock-1"}, {"position", "0:00"}, {"trackIndex", 0}});
  if (any({"insert to timeline", "import to timeline", "import video to timeline"})) {
    // The media id is built from the topic in the same way as in the import step of a whole-video
    // plan, since the message itself carries no id.
    return one("insert_media", "Import to timeline",
               {{"mediaId", generated_media_id(extract_topic(message, "video"))}, {"position", "0:00"}, {"trackIndex", 0}});
  }
  // 38. Generate a video.
  if (matches_make_video(low) || generate_video.matches(low) ||
      (has("generate") && has("video") && !has("animated explainer") && !has("stock"))) {
    // A lone generation step has no narration to wait for, so it gets nullopt where video_plan
    // passes "step-2". The loose "generate" plus "video" test leaves out animated explainers,
    // which have their own plan next.
    Steps s;
    s.push_back(make_generate_video_step("step-1", extract_topic(message, "video topic"),
                                         extract_provided_script(message, context),
                                         infer_video_profile(message, context), std::nullopt));
    return s;
  }
  // 39. Animated explainer.
  if (has("animated explainer")) {
    const std::string topic = extract_topic(message, "SaaS pricing");
    StepParams art{{"prompt", topic}, {"width", 1920}, {"height", 1080}};
    // The optional keys are added only when they apply, so a missing needs_reference stands for no
    // reference.
    if (wants_reference_image(message, context)) art["needs_reference"] = true;
    if (auto c = context_text(context, "character_image")) art["character_image"] = *c;
    if (auto r = context_text(context, "referenceImageId")) art["reference_image_id"] = *r;
    Steps s;
    s.push_back(make_step("step-1", "generate_image", "Generate character art", std::move(art)));
    s.push_back(make_step("step-2", "generate_tts", "Generate narration",
                          {{"text", "Explainer about " + topic}, {"voice", "default"}}));
    // The duration here is a number, unlike the "60 seconds" text that generate_script takes.
    s.push_back(make_step("step-3", "generate_video", "Generate explainer video", {{"prompt", topic}, {"duration", 60}}));
    return s;
  }
  // 40-41. Narration.
  if (any({"tts", "narration", "voiceover", "voice over"}) && has("script")) {
    // Stands before the plain narration rule, which would also accept "tts" with "script" but
    // would not look for the user's text.
    return one("generate_tts", "Generate TTS from script",
               {{"text", extract_provided_script(message, context).value_or("User provided script content.")},
                {"voice", "default"},
                {"source", "user_provided"},
                {"videoType", infer_video_profile(message, context).video_type}});
  }
  if (any({"tts", "narration"})) {
    // This fixed line is spoken when the message has no colon. "Generate narration: Hello there"
    // gives "Hello there".
    std::string text = "Welcome to our channel";
    if (auto m = colon_tail.first_match(message)) text = trimmed(*m->group(1));
    return one("generate_tts", "Generate TTS", {{"text", text}, {"voice", "default"}});
  }
  // 42. Image.
  if (any({"generate image", "title card"})) {
    std::string prompt = "Epic Adventure";
    auto m = colon_tail.first_match(message);
    // The text after a colon is preferred, and "for" is tried only without one. "Title card for my
    // show: Big Night" gives "Big Night", not the whole phrase after "for".
    if (!m) m = for_tail.first_match(message);
    if (m) prompt = trimmed(*m->group(1));
    return one("generate_image", "Generate image", {{"prompt", prompt}, {"width", 1920}, {"height", 1080}});
  }
  // 43-44.
  if (any({"beat sync", "beat-sync"})) return one("auto_beat_sync", "Apply beat sync", {});
  if (has("storyboard")) {
    const std::string topic = extract_topic(message, "product launch");
    // The storyboard is a fixed four-point outline under the topic, so it is stored as text and
    // needs no generation step.
    return one("copy_text", "Generate storyboard",
               {{"format", "markdown"},
                {"text", "# Storyboard: " + topic + "\n\n1. Hook\n2. Problem\n3. Solution\n4. CTA"}});
  }
  // 45. Script and b-roll.
  if (any({"hybrid interview", "from scratch"})) {
    // Whole-video requests have left at rule 31. What arrives is a "hybrid interview", which
    // is_agentic_video_request turns away, or "from scratch" with no production word or with stock
    // words beside it.
    const std::string topic = extract_topic(message, "video topic");
    Steps s;
    s.push_back(make_step("step-1", "generate_script", "Write script",
                          {{"topic", topic}, {"tone", "professional"}, {"duration", "3 minutes"}}));
    s.push_back(make_step("step-2", "fetch_media", "Fetch b-roll",
                          {{"source", "pexels"}, {"query", topic}, {"count", 3}, {"media_type", "video"}}));
    // The insert cannot know what the fetch will return, so its media id is made from the topic,
    // the same string the fetch uses as its query.
    s.push_back(make_step("step-3", "insert_media", "Insert b-roll",
                          {{"mediaId", stock_media_id(topic)}, {"position", "0:00"}, {"trackIndex", 0}}));
    return s;
  }
  // 46. Photos.
  if (any({"unsplash photos", "sunset photos", "mountains"})) {
    return one("fetch_media", "Fetch photos",
               {{"source", "unsplash"},
                {"query", extract_search_query(message, "mountains")},
                {"count", 3},
                {"media_type", "photo"}});
  }
  // 47. Scripts.
  if (any({"script", "write a", "youtube script", "hook for", "draft sponsor", "bullet-point script", "cta"})) {
    // Sponsor reads, calls to action and bullet points get a draft heading stored as text; other
    // script requests go on to generate_script.
    if (any({"draft sponsor", "bullet-point", "cta for", "write cta", "bullet point"})) {
      const std::string topic = extract_topic(message, "video script");
      return one("copy_text", "Write script text", {{"text", "# " + topic + "\n\nDraft content here."}, {"format", "markdown"}});
    }
    const std::string topic = extract_topic(message, "video topic");
    std::string duration = "60 seconds";
    if (auto m = script_length.first_match(low)) {
      // Testing for "min" covers "min" and "minute", and anything else the pattern allows is
      // seconds: "3 min" becomes "3 minutes" and "90 sec" becomes "90 seconds". With no length the
      // script is 60 seconds.
      const bool minutes = m->group(2)->starts_with("min");
      duration = std::string(*m->group(1)) + (minutes ? " minutes" : " seconds");
    }
    return one("generate_script", "Generate script: " + cut_label(topic, kQueryLabelBytes),
               {{"topic", topic}, {"tone", "engaging"}, {"duration", duration}});
  }
  // 48. Thumbnail: the selection alone names the element.
  if (has("thumbnail")) {
    return one("generate_thumbnail", "Generate thumbnail",
               {{"elementId", selected_element_id(context)}, {"time", extract_timestamp(message)}});
  }
  // No rule matched. The caller gets the same empty plan as for advice and cannot tell the two
  // apart from the result.
  return {};
}

}  // namespace agent_planner
