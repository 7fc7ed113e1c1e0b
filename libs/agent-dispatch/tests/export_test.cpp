// Export planning: the vocabulary, timeline jobs, GIFs and still frames.
#include <gtest/gtest.h>

#include "agent-dispatch/handlers/export.h"
#include "family_test_support.h"

using namespace agent_dispatch;
using family_test::route;

namespace {
// Both texts are pasted in as they stand: the message must need no JSON escaping, and the planned
// text must be a complete JSON object with its keys in the order the serializer writes them.
std::string queued(const char* message, const char* planned) {
  return std::string(R"({"ok":true,"code":"async_queued","message":")") + message + R"(","planned":)" + planned + "}";
}
}  // namespace

// The tool name settles what it can, and the parameters fill in the rest. So export_h265 with
// codec "x" still plans h265 in mp4, and export_mp3 drops a resolution but keeps the quality
// "320k". An empty string or a value of the wrong type counts as absent: quality "" and format 7
// leave no key behind.
TEST(ExportFamily, VocabularyAndMessages) {
  // No selection and no tables: none of the exports in this table needs an element.
  const DispatchContext none;
  // Names with a tail are cut at their prefix. export_for_youtube gives the platform "youtube",
  // and export_for_ gives an empty platform, which is still written and leaves two spaces in the
  // message. export_png_sequence takes its format from its tail in the same way. The timelineAsync
  // rows pass their parameters on whole instead of picking out known ones.
  struct Row {
    const char* tool;
    const char* params;
    std::string reply;
  } rows[] = {
      {"export_video", "{}", queued("Export started", R"({"kind":"exportVideo"})")},
      {"export_video", R"({"resolution":"4k","codec":"h264","quality":"","format":7})",
       queued("Export started", R"({"kind":"exportVideo","resolution":"4k","codec":"h264"})")},
      {"export_webm", R"({"quality":"high"})", queued("WebM export queued", R"({"kind":"exportVideo","codec":"vp9","quality":"high","format":"webm"})")},
      {"export_h265", R"({"codec":"x"})", queued("h265 export queued", R"({"kind":"exportVideo","codec":"h265","format":"mp4"})")},
      {"export_av1", R"({"resolution":"720p"})", queued("av1 export queued", R"({"kind":"exportVideo","resolution":"720p","codec":"av1","format":"mp4"})")},
      {"export_dnxhr", "{}", queued("dnxhr export queued", R"({"kind":"exportVideo","codec":"dnxhr","format":"mp4"})")},
      {"export_prores", "{}", queued("prores export queued", R"({"kind":"exportVideo","codec":"prores","format":"mov"})")},
      {"export_mp3", R"({"resolution":"4k","quality":"320k"})", queued("export_mp3 queued", R"({"kind":"exportVideo","codec":"mp3","quality":"320k"})")},
      {"export_wav", "{}", queued("export_wav queued", R"({"kind":"exportVideo","codec":"wav"})")},
      {"export_audio_only", R"({"codec":"flac","format":"x"})", queued("export_audio_only queued", R"({"kind":"exportVideo","codec":"flac"})")},
      {"export_preset", "{}", queued("Export preset queued", R"({"kind":"exportVideo","resolution":"1920x1080","platform":"web"})")},
      {"export_preset", R"({"platform":"tiktok","codec":"x"})", queued("Export preset queued", R"({"kind":"exportVideo","resolution":"1920x1080","platform":"tiktok"})")},
      {"export_for_youtube", R"({"resolution":"1080p"})", queued("Export for youtube queued", R"({"kind":"exportVideo","resolution":"1080p","platform":"youtube"})")},
      {"export_for_", "{}", queued("Export for  queued", R"({"kind":"exportVideo","platform":""})")},
      {"export_png_sequence", R"({"quality":"best"})", queued("export_png_sequence queued", R"({"kind":"exportVideo","quality":"best","format":"png_sequence"})")},
      {"export_", "{}", queued("export_ queued", R"({"kind":"exportVideo","format":""})")},
      {"export_subtitles", R"({"language":"en"})",
       queued("export_subtitles queued", R"({"kind":"timelineAsync","action_type":"export_subtitles","params":{"language":"en"}})")},
      // Ahead of the playback family's acknowledgement.
      {"export_markers", "{}", queued("export_markers queued", R"({"kind":"timelineAsync","action_type":"export_markers","params":{}})")},
      {"export_without_watermark", R"({"elementId":"e"})",
       queued("export_without_watermark queued", R"({"kind":"timelineAsync","action_type":"export_without_watermark","params":{"elementId":"e"}})")},
  };
  // Going through the router rather than the planner also checks that no other family claims these
  // names first.
  for (const auto& r : rows) EXPECT_EQ(route(r.tool, r.params, none), r.reply) << r.tool << " " << r.params;
  // An empty result means the name is not an export, which leaves it to others. Matching is
  // case-sensitive, and "export" without its underscore is not taken although "export_" is.
  for (const char* n : {"Export Video", "EXPORT_VIDEO", "extract_frame", "export"}) EXPECT_FALSE(plan_export(n, none, {})) << n;
}

// Times become ticks at a million a second, so "0:05" gives 5000000 and 7.5 gives 7500000. A start
// time that cannot be read, such as "later", is left out and does not fail the call. A width is
// cut to a whole number and held within 32 unsigned bits: 640.9 gives 640, -20 gives 0, 1e12 gives
// 4294967295, and not-a-number gives 0.
TEST(ExportFamily, GifsAndStillFrames) {
  // The playhead at 4.2 seconds matches no time given in the rows, so 4200000 in a reply shows
  // that the playhead was used.
  const DispatchContext sel = family_test::ctx("e1", std::nullopt, 4'200'000);
  // Still frames, unlike GIFs, fall back twice: to the selected element when no id is given, and
  // to the playhead when the time is missing or unreadable. With {"time":"x"} both happen, giving
  // e1 at 4200000. An id in the parameters wins over the selection, as e3 shows.
  struct Row {
    const char* tool;
    const char* params;
    std::string reply;
  } rows[] = {
      {"export_gif", R"({"startTime":"0:05","endTime":7.5,"width":-20,"fps":"12"})",
       queued("GIF export queued", R"({"kind":"exportGif","start_time_ticks":5000000,"end_time_ticks":7500000,"width":0,"fps":12.0})")},
      {"export_gif", R"({"width":1e12})", queued("GIF export queued", R"({"kind":"exportGif","width":4294967295})")},
      {"export_gif", R"({"width":640.9})", queued("GIF export queued", R"({"kind":"exportGif","width":640})")},
      {"export_gif", R"({"width":"nan"})", queued("GIF export queued", R"({"kind":"exportGif","width":0})")},
      {"export_gif", R"({"width":"-inf","startTime":"later"})", queued("GIF export queued", R"({"kind":"exportGif","width":0})")},
      // The GIF takes "elementId" only; no selection fallback.
      {"export_gif", R"({"elementIds":["e2"]})", queued("GIF export queued", R"({"kind":"exportGif"})")},
      {"export_gif", R"({"elementId":"e2"})", queued("GIF export queued", R"({"kind":"exportGif","element_id":"e2"})")},
      {"export_still_frame", R"({"elementId":"e3"})", R"({"ok":true,"code":"ok","planned":{"kind":"extractStillFrame","element_id":"e3","time_ticks":4200000}})"},
      {"extract_still_frame", R"({"time":2})", R"({"ok":true,"code":"ok","planned":{"kind":"extractStillFrame","element_id":"e1","time_ticks":2000000}})"},
      {"export_frame", R"({"time":"x"})", R"({"ok":true,"code":"ok","planned":{"kind":"extractStillFrame","element_id":"e1","time_ticks":4200000}})"},
  };
  for (const auto& r : rows) EXPECT_EQ(route(r.tool, r.params, sel), r.reply) << r.tool << " " << r.params;
  // The default context has no selection, and a valid time does not make up for the missing
  // element.
  EXPECT_EQ(route("export_still_frame", R"({"time":1})"), R"({"ok":false,"code":"missing_selection","message":"No element selected"})");
}
