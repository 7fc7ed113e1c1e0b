// The router's job planning: local audio jobs, stock media, music search, voice cloning,
// generative jobs, marker labels and review/multicam stubs, through dispatch_action.
#include <gtest/gtest.h>

#include <set>

#include "agent-dispatch/handlers/jobs.h"
#include "family_test_support.h"

using namespace agent_dispatch;
using family_test::route;

// Checks the lookup functions directly, before the other tests see their results inside whole
// replies. A change to the naming patterns shows up here first, with the name that moved to
// another kind.
TEST(JobPlanning, Tables) {
  // Putting the names into a set collapses repeats, so 53 counts distinct tools: a name listed
  // twice in ASYNC_TOOLS would not raise it. Whoever adds or drops a tool has to change this
  // number too.
  EXPECT_EQ(std::set<std::string_view>(ASYNC_TOOLS.begin(), ASYNC_TOOLS.end()).size(), 53u);
  // The capability can be a shared one that differs from the tool's name, as in these two lines,
  // or simply the tool's own name, as for "detect_violence" below.
  EXPECT_EQ(client_capability("add_text_to_speech"), "tts");
  EXPECT_EQ(client_capability("generate_music"), "text_to_music");
  EXPECT_EQ(client_capability("detect_violence"), "detect_violence");
  // The names here are near neighbours of the review ones in the next list: "sync_clips" is
  // multicam while "sync_clip" is review, and the prefix "sync_by_" is enough for multicam. A
  // looser "sync_" match tried first would turn these into review stubs.
  for (auto n : {"sync_clips", "sync_by_x", "multi_cam", "multi_camx", "merge_multi_cam"}) EXPECT_EQ(stub_kind(n), "multicam") << n;
  // The review pattern may sit at the start, the end or the middle of a name, hence "x_review" and
  // "a_review_b" side by side. Each name has to pass both functions, since one says whether it is
  // a stub at all and the other which kind.
  for (auto n : {"sync_clip", "share_x", "lock_for_x", "unlock_for_x", "x_review", "a_review_b", "approve_edit"}) {
    EXPECT_TRUE(is_review_or_multicam_tool(n)) << n;
    EXPECT_EQ(stub_kind(n), "review") << n;
  }
  // The bare word without an underscore is no match, and "unlock_track" shows that "unlock_for_"
  // is needed in full, not just "unlock".
  EXPECT_FALSE(is_review_or_multicam_tool("review"));
  EXPECT_FALSE(is_review_or_multicam_tool("unlock_track"));
}

// Compares the complete reply text, so key order and spacing count as well as values: params come
// out in byte order, "audioPath" before "path". Alias tools are answered under the job's own name,
// for example "stem_split" as "separate_stems". The stem separation jobs keep what was sent and
// add "audioPath", while the mix and voice jobs carry just the keys they know, so "unrelated" and
// "extra" disappear.
TEST(JobPlanning, LocalAudioJobs) {
  // An element is selected on purpose, and yet no reply below contains "sel": these jobs do not
  // fall back to the selection for their audio. With an empty "audioPath" the job is queued with
  // the empty text as it stands.
  const auto sel = family_test::ctx("sel", "t");
  // Both params and reply are JSON text. Raw strings with the delimiter j keep the quotes readable
  // and let a message contain parentheses, as "(local DSP)" does.
  struct Case {
    const char* tool;
    const char* params;
    const char* reply;
  } cases[] = {
      // The audio path: the first readable of four keys, an element id included.
      {"separate_stems", R"j({"path":"/a.wav"})j",
       R"j({"ok":true,"code":"async_queued","message":"separate_stems queued (local Demucs stem separation)","planned":{"kind":"localAudioJob","job_type":"separate_stems","params":{"audioPath":"/a.wav","path":"/a.wav"}}})j"},
      {"isolate_vocals", R"j({"elementId":"e1"})j",
       R"j({"ok":true,"code":"async_queued","message":"isolate_voice queued (local Demucs stem separation)","planned":{"kind":"localAudioJob","job_type":"isolate_voice","params":{"audioPath":"e1","elementId":"e1"}}})j"},
      {"stem_split", R"j({"audioPath":"","x":1})j",
       R"j({"ok":true,"code":"async_queued","message":"separate_stems queued (local Demucs stem separation)","planned":{"kind":"localAudioJob","job_type":"separate_stems","params":{"audioPath":"","x":1}}})j"},
      // Stem mix: new params; gains from the four names (null kept), in byte order.
      {"set_stem_mix", R"j({"jobId":"j1","vocals":0.5,"other":null,"unrelated":1})j",
       R"j({"ok":true,"code":"async_queued","message":"set_stem_mix queued (local ffmpeg amix remix)","planned":{"kind":"localAudioJob","job_type":"set_stem_mix","params":{"gains":{"other":null,"vocals":0.5},"stemsDir":"j1"}}})j"},
      {"set_stem_mix", R"j({"stemsDir":"d","gains":"loud","drums":1})j",
       R"j({"ok":true,"code":"async_queued","message":"set_stem_mix queued (local ffmpeg amix remix)","planned":{"kind":"localAudioJob","job_type":"set_stem_mix","params":{"gains":"loud","stemsDir":"d"}}})j"},
      {"set_stem_mix", R"j({"stems_dir":"d"})j",
       R"j({"ok":true,"code":"async_queued","message":"set_stem_mix queued (local ffmpeg amix remix)","planned":{"kind":"localAudioJob","job_type":"set_stem_mix","params":{"stemsDir":"d"}}})j"},
      {"set_stem_mix", R"j({"stemsDir":""})j",
       R"j({"ok":false,"code":"missing_params","message":"set_stem_mix needs stemsDir (or jobId from separate_stems)"})j"},
      // Voice changer: the first present pitch key gives "pitchSemitones", whatever its value.
      {"change_voice", R"j({"pitch":null,"pitch_semitones":3})j",
       R"j({"ok":true,"code":"async_queued","message":"apply_voice_changer queued (local DSP)","planned":{"kind":"localAudioJob","job_type":"apply_voice_changer","params":{"pitchSemitones":3}}})j"},
      {"voice_changer", R"j({"pitch":null,"voice":"robot","path":"p","formant":1.2,"extra":true})j",
       R"j({"ok":true,"code":"async_queued","message":"apply_voice_changer queued (local DSP)","planned":{"kind":"localAudioJob","job_type":"apply_voice_changer","params":{"audioPath":"p","formant":1.2,"pitchSemitones":null,"preset":"robot"}}})j"},
      {"apply_voice_changer", R"j({"audioPath":"a.wav","preset":""})j",
       R"j({"ok":false,"code":"missing_params","message":"apply_voice_changer needs a preset or pitch/formant/tone"})j"},
  };
  // A failing row does not stop the loop, and the streamed tool and params tell rows of the same
  // tool apart.
  for (const auto& c : cases) EXPECT_EQ(route(c.tool, c.params, sel), c.reply) << c.tool << " " << c.params;
}

// Stock rows depend on the selection, so each row points to the context it runs with.
// "insert_stock_media" shows why: with neither a mediaId nor a selection it is refused, with a
// selection alone the element id is filled in, and with a mediaId alone no element is needed.
// "replace_stock_media" with both carries both.
TEST(JobPlanning, StockMusicAndVoice) {
  const auto sel = family_test::ctx("sel", "t");
  // Nothing is selected here, so an "elementId" in a reply can have come from no other place than
  // the "sel" context.
  const auto none = family_test::ctx();
  // The rows hold the addresses of the two contexts above, which therefore have to be declared
  // first and live as long as the loop. Defaults are written back into the params as well as the
  // message: "fetch_media" with nothing sent gets the query "stock" and the media type "video". In
  // the music rows a limit of -3 gives 5 although count is 8, while a count of "+7" without a
  // limit gives 7.
  const family_test::Row rows[] = {
      {"search_stock_photo", R"j({"mediaType":"video"})j", &none,
       R"j({"ok":true,"code":"async_queued","message":"search_stock_photo queued (search: stock)","planned":{"kind":"stockMediaJob","action_type":"search_stock_photo","params":{"mediaType":"video","query":"stock"}}})j"},
      // A "query" that param_str refuses stays as sent; the message takes "prompt".
      {"search_stock_audio", R"j({"query":"","prompt":"rain"})j", &none,
       R"j({"ok":true,"code":"async_queued","message":"search_stock_audio queued (search: rain)","planned":{"kind":"stockMediaJob","action_type":"search_stock_audio","params":{"mediaType":"audio","prompt":"rain","query":""}}})j"},
      {"fetch_media", "{}", &none,
       R"j({"ok":true,"code":"async_queued","message":"fetch_media queued (search: stock)","planned":{"kind":"stockMediaJob","action_type":"fetch_media","params":{"mediaType":"video","query":"stock"}}})j"},
      {"insert_stock_media", "{}", &none, R"j({"ok":false,"code":"missing_params","message":"insert_stock_media requires mediaId"})j"},
      {"insert_stock_media", "{}", &sel,
       R"j({"ok":true,"code":"ok","planned":{"kind":"stockMediaJob","action_type":"insert_stock_media","params":{"elementId":"sel"}}})j"},
      {"insert_stock_media", R"j({"mediaId":"m"})j", &none,
       R"j({"ok":true,"code":"ok","planned":{"kind":"stockMediaJob","action_type":"insert_stock_media","params":{"mediaId":"m"}}})j"},
      {"replace_stock_media", R"j({"mediaId":"m"})j", &sel,
       R"j({"ok":true,"code":"async_queued","message":"replace_stock_media queued for stock workflow","planned":{"kind":"stockMediaJob","action_type":"replace_stock_media","params":{"elementId":"sel","mediaId":"m"}}})j"},
      // Music search: "limit" decides when present, even unusable; "count" only without it.
      {"search_music", "{}", &none,
       R"j({"ok":true,"code":"async_queued","message":"search_music queued (search: ambient)","planned":{"kind":"generativeJob","job_type":"search_music","params":{"clientCapability":"music_search","limit":5,"query":"ambient"}}})j"},
      {"search_music", R"j({"limit":-3,"count":8,"q":"jazz","mood":"calm"})j", &none,
       R"j({"ok":true,"code":"async_queued","message":"search_music queued (search: jazz, mood: calm)","planned":{"kind":"generativeJob","job_type":"search_music","params":{"clientCapability":"music_search","count":8,"limit":5,"mood":"calm","q":"jazz","query":"jazz"}}})j"},
      {"search_music", R"j({"count":"+7","mood":""})j", &none,
       R"j({"ok":true,"code":"async_queued","message":"search_music queued (search: ambient)","planned":{"kind":"generativeJob","job_type":"search_music","params":{"clientCapability":"music_search","count":"+7","limit":7,"mood":"","query":"ambient"}}})j"},
      // Consent is granted unless a boolean says otherwise; the URL is carried under both keys.
      {"clone_voice", R"j({"sampleUrl":"https://x/a.wav","consent":"no"})j", &none,
       R"j({"ok":true,"code":"async_queued","message":"clone_voice queued for workflow executor","planned":{"kind":"generativeJob","job_type":"clone_voice","params":{"clientCapability":"tts","consent":true,"init_audio_url":"https://x/a.wav","sampleUrl":"https://x/a.wav","sample_url":"https://x/a.wav","title":"Cloned Voice"}}})j"},
      {"clone_voice", R"j({"consent":false,"title":"Me","clientCapability":"x"})j", &none,
       R"j({"ok":true,"code":"async_queued","message":"clone_voice queued for workflow executor","planned":{"kind":"generativeJob","job_type":"clone_voice","params":{"clientCapability":"tts","consent":false,"title":"Me"}}})j"},
      {"multimodal_anything", R"j({"a":1})j", &none,
       R"j({"ok":true,"code":"async_queued","message":"multimodal_anything queued for workflow executor","planned":{"kind":"generativeJob","job_type":"multimodal_anything","params":{"a":1,"clientCapability":"multimodal_anything"}}})j"},
      {"generate_tts", "{}", &none,
       R"j({"ok":true,"code":"async_queued","message":"generate_tts queued for workflow executor","planned":{"kind":"generativeJob","job_type":"generate_tts","params":{"clientCapability":"tts"}}})j"},
  };
  for (const auto& r : rows) EXPECT_EQ(route(r.tool, r.params, *r.ctx), r.reply) << r.tool << " " << r.params;
}

// Numbers and numeric text are read by different rules. A whole number beyond 32 bits keeps its
// low 32 bits, so 4294967306 gives 4294967306 - 4294967296 = 10, while the same size as text is
// refused and gives the default 5. Text may start with a plus sign but not with a space, and needs
// at least one digit. Negative numbers, fractions, exponents and other types give 5.
TEST(JobPlanning, LimitReadings) {
  // The value is JSON source, which is why a text value carries escaped quotes: 12 is a number,
  // "\"12\"" a string.
  struct Case {
    const char* value;
    std::uint32_t limit;
  } cases[] = {{"12", 12},         {"\"12\"", 12},     {"\"+7\"", 7},   {"4294967295", 4294967295u}, {"4294967296", 0},
               {"4294967306", 10},  {"\"4294967295\"", 4294967295u},   {"\"4294967296\"", 5},           {"-1", 5},
               {"1.0", 5},         {"1e2", 5},         {"\"\"", 5},     {"\"+\"", 5},  {"\" 3\"", 5},  {"true", 5},
               {"null", 5},        {"[1]", 5},         {"{}", 5}};
  // The parse result is dereferenced without a check, so each value in the table has to be valid
  // JSON.
  for (const auto& c : cases) EXPECT_EQ(read_music_limit(*json::parse_value(c.value)), c.limit) << c.value;
}

// Follows a marker's time and label, then the data a stub puts in its meta block. A given time is
// in seconds, so 1 becomes 1000000 ticks; without one the playhead's 7000000 is used. A stub's
// params keep everything sent, while the meta copies selected keys: "offset" and "angle" stay out,
// and "reviewers" is copied even when null.
TEST(JobPlanning, MarkersAndStubs) {
  // No element or track is selected; the playhead stands at 7 s, a value that differs from each
  // time sent below, so the source of a marker's time is plain.
  const auto at = family_test::ctx(std::nullopt, std::nullopt, 7'000'000);
  const family_test::Row rows[] = {
      {"add_comment_marker", R"j({"text":"fix"})j", &at,
       R"j({"ok":true,"code":"ok","planned":{"kind":"addMarker","time_ticks":7000000,"label":"fix"}})j"},
      {"add_comment_marker", "{}", &at,
       R"j({"ok":true,"code":"ok","planned":{"kind":"addMarker","time_ticks":7000000,"label":"comment marker"}})j"},
      {"add_todo_marker", R"j({"task":"cut","time":1,"color":"red","duration":0})j", &at,
       R"j({"ok":true,"code":"ok","planned":{"kind":"addMarker","time_ticks":1000000,"label":"cut","color":"red"}})j"},
      // The marker step comes before the review stubs.
      {"add_review_marker", R"j({"note":"look"})j", &at,
       R"j({"ok":true,"code":"ok","planned":{"kind":"addMarker","time_ticks":7000000,"label":"look","note":"look"}})j"},
      {"sync_by_audio", R"j({"elementIds":["a","b"],"offset":2})j", &at,
       R"j({"ok":true,"code":"async_queued","message":"sync_by_audio applied to review/multicam session","planned":{"kind":"asyncStub","action_type":"sync_by_audio","params":{"elementIds":["a","b"],"offset":2},"zephrakMeta":{"multicam":{"action":"sync_by_audio","elementIds":["a","b"]}}}})j"},
      {"export_review_cut", R"j({"reviewers":null,"time":3,"angle":1})j", &at,
       R"j({"ok":true,"code":"async_queued","message":"export_review_cut applied to review/multicam session","planned":{"kind":"asyncStub","action_type":"export_review_cut","params":{"angle":1,"reviewers":null,"time":3},"zephrakMeta":{"review":{"action":"export_review_cut","reviewers":null,"time":3}}}})j"},
      {"sync_whatever", "{}", &at,
       R"j({"ok":true,"code":"async_queued","message":"sync_whatever applied to review/multicam session","planned":{"kind":"asyncStub","action_type":"sync_whatever","params":{},"zephrakMeta":{"review":{"action":"sync_whatever"}}}})j"},
  };
  // The context is the same for all rows, but Row takes it as a pointer, so it is dereferenced
  // here as in the stock test.
  for (const auto& r : rows) EXPECT_EQ(route(r.tool, r.params, *r.ctx), r.reply) << r.tool << " " << r.params;
}
