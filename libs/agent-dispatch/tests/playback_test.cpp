// The project tools and the transport through the router: acknowledgements, seeks, skips,
// frame steps, markers, loop region, playback speed and master volume.
#include <gtest/gtest.h>

#include "agent-dispatch/handlers/playback.h"
#include "family_test_support.h"

using namespace agent_dispatch;
using family_test::route;

// Calls the project planner directly for the claim check, where an engaged optional means "this
// name is mine", and then goes through the router to pin the whole reply. The replies are compared
// as text, so key order, spacing and the explicit null for element_id are part of what is fixed.
TEST(PlaybackFamily, ProjectToolsAreAcknowledged) {
  // Only the claim is checked here, so a name dropped from the family fails on its own line, with
  // the name streamed into the message.
  for (const char* n : {"new_project", "open_project", "save_project", "close_project", "auto_save", "import_project",
                        "duplicate_project", "archive_project", "revert_project"})
    EXPECT_TRUE(plan_project_action(n, {}, {})) << n;
  // The bare verb is declined with an empty optional: a claim needs one of the full names, not
  // just the start of one.
  EXPECT_FALSE(plan_project_action("save", {}, {}));
  // The request's params come back unchanged inside the planned preference.
  EXPECT_EQ(route("save_project", R"j({"name":"x"})j"),
            R"j({"ok":true,"code":"ok","message":"save_project acknowledged","planned":{"kind":"timelinePref","action_type":"save_project","element_id":null,"params":{"name":"x"}}})j");
  // auto_save is the project family's, ahead of the queued "auto_" tools.
  EXPECT_EQ(route("auto_save"),
            R"j({"ok":true,"code":"ok","message":"auto_save acknowledged","planned":{"kind":"timelinePref","action_type":"auto_save","element_id":null,"params":{}}})j");
}

// Each row sends one tool through the router with a chosen context and compares the full reply.
// Times are in ticks, 1'000'000 to the second, so "1:30" is 90 s and becomes 90000000.
TEST(PlaybackFamily, Transport) {
  // The third argument is the playhead. The contexts differ in it because most seek results are
  // computed from it: next_cut from 4'000'000 gives 5000000.
  DispatchContext mid = family_test::ctx(std::nullopt, std::nullopt, 4'000'000);
  // Less than one second from the start, so stepping back a second gives 400'000 - 1'000'000 =
  // -600'000, which is raised to 0, while stepping forward gives 1400000.
  DispatchContext near0 = family_test::ctx(std::nullopt, std::nullopt, 400'000);
  DispatchContext two = family_test::ctx(std::nullopt, std::nullopt, 2'000'000);
  // Base for the explicit skips: "2.5" is read from a string and gives 1'000'000 + 2'500'000 =
  // 3500000, and a negative amount moves backwards, -0.5 giving 500000. A "nan" amount ends at 0
  // instead of an undefined tick count.
  DispatchContext one = family_test::ctx(std::nullopt, std::nullopt, 1'000'000);
  // Same playhead as mid, but with a known timeline end and a frame rate. The pair shows the
  // fallbacks: jump_to_end goes to 9000000 here and stays at the playhead, 4000000, on mid; the
  // frame steps report 24.0 here and 30.0 on mid.
  DispatchContext end = mid;
  end.timeline_end_ticks = 9'000'000;
  end.frame_rate = 24;
  // Rows keep pointers to the contexts above, so those must be declared first and outlive the
  // loop. An unreadable time is refused by seek_to but leaves navigate_to_marker at the playhead.
  // clear_markers is acknowledged with a seek to the current position, which moves nothing. Speed
  // is turned into a number while other params are kept, and an infinite one prints as null
  // because JSON has no infinity. Volume accepts "3" but treats true as absent.
  const family_test::Row rows[] = {
      {"seek_to", R"j({"time":"1:30"})j", &mid, R"j({"ok":true,"code":"ok","planned":{"kind":"seekPlayback","time_ticks":90000000}})j"},
      {"seek_to", R"j({"time":"soon"})j", &mid, R"j({"ok":false,"code":"missing_params","message":"seek_to requires valid time"})j"},
      {"play_pause", "{}", &mid, R"j({"ok":true,"code":"ok","planned":{"kind":"playbackToggle"}})j"},
      {"stop_playback", "{}", &mid, R"j({"ok":true,"code":"ok","planned":{"kind":"playbackStop"}})j"},
      {"next_frame", "{}", &end, R"j({"ok":true,"code":"ok","planned":{"kind":"stepFrame","direction":"next","frame_rate":24.0}})j"},
      {"prev_frame", "{}", &mid, R"j({"ok":true,"code":"ok","planned":{"kind":"stepFrame","direction":"prev","frame_rate":30.0}})j"},
      {"skip_backward", "{}", &two, R"j({"ok":true,"code":"ok","planned":{"kind":"seekPlayback","time_ticks":0}})j"},
      {"skip_forward", R"j({"seconds":"2.5"})j", &one, R"j({"ok":true,"code":"ok","planned":{"kind":"seekPlayback","time_ticks":3500000}})j"},
      {"skip_forward", R"j({"seconds":-0.5})j", &one, R"j({"ok":true,"code":"ok","planned":{"kind":"seekPlayback","time_ticks":500000}})j"},
      {"skip_forward", R"j({"seconds":"nan"})j", &one, R"j({"ok":true,"code":"ok","planned":{"kind":"seekPlayback","time_ticks":0}})j"},
      {"jump_to_start", "{}", &mid, R"j({"ok":true,"code":"ok","planned":{"kind":"seekPlayback","time_ticks":0}})j"},
      {"jump_to_end", "{}", &mid, R"j({"ok":true,"code":"ok","planned":{"kind":"seekPlayback","time_ticks":4000000}})j"},
      {"jump_to_end", "{}", &end, R"j({"ok":true,"code":"ok","planned":{"kind":"seekPlayback","time_ticks":9000000}})j"},
      // "Next" moves one second on; "previous" one second back, never below 0.
      {"next_cut", "{}", &mid, R"j({"ok":true,"code":"ok","planned":{"kind":"seekPlayback","time_ticks":5000000}})j"},
      {"next_marker", "{}", &near0, R"j({"ok":true,"code":"ok","planned":{"kind":"seekPlayback","time_ticks":1400000}})j"},
      {"prev_marker", "{}", &mid, R"j({"ok":true,"code":"ok","planned":{"kind":"seekPlayback","time_ticks":3000000}})j"},
      {"prev_cut", "{}", &near0, R"j({"ok":true,"code":"ok","planned":{"kind":"seekPlayback","time_ticks":0}})j"},
      {"navigate_to_marker", R"j({"time":"x"})j", &mid, R"j({"ok":true,"code":"ok","planned":{"kind":"seekPlayback","time_ticks":4000000}})j"},
      {"navigate_to_marker", R"j({"time":2})j", &mid, R"j({"ok":true,"code":"ok","planned":{"kind":"seekPlayback","time_ticks":2000000}})j"},
      {"clear_markers", "{}", &mid, R"j({"ok":true,"code":"ok","message":"clear_markers acknowledged","planned":{"kind":"seekPlayback","time_ticks":4000000}})j"},
      {"set_loop_region", R"j({"start":1})j", &mid,
       R"j({"ok":true,"code":"ok","message":"set_loop_region acknowledged","planned":{"kind":"timelinePref","action_type":"set_loop_region","element_id":null,"params":{"start":1}}})j"},
      {"set_playback_speed", R"j({"speed":"1.5","x":1})j", &mid,
       R"j({"ok":true,"code":"ok","planned":{"kind":"timelinePref","action_type":"set_playback_speed","element_id":null,"params":{"speed":1.5,"x":1}}})j"},
      {"set_playback_speed", "{}", &mid,
       R"j({"ok":true,"code":"ok","planned":{"kind":"timelinePref","action_type":"set_playback_speed","element_id":null,"params":{"speed":1.0}}})j"},
      {"set_playback_speed", R"j({"speed":"inf"})j", &mid,
       R"j({"ok":true,"code":"ok","planned":{"kind":"timelinePref","action_type":"set_playback_speed","element_id":null,"params":{"speed":null}}})j"},
      {"set_master_volume", R"j({"volume":"3"})j", &mid, R"j({"ok":true,"code":"ok","planned":{"kind":"setMasterVolume","volume":3.0}})j"},
      {"set_master_volume", R"j({"volume":true})j", &mid, R"j({"ok":false,"code":"missing_params","message":"set_master_volume requires volume"})j"},
  };
  for (const auto& r : rows) EXPECT_EQ(route(r.tool, r.params, *r.ctx), r.reply) << r.tool << " " << r.params;
  // The router gives export_markers to the export family first; the playback family keeps its own answer.
  EXPECT_EQ(plan_playback_action("export_markers", mid, {})->message, "export_markers acknowledged");
}

// Covers how the optional marker fields are filled: which key supplies the label, when the
// playhead is used, and which fields are left out of the reply.
TEST(PlaybackFamily, Markers) {
  // The playhead at 3 s supplies time_ticks wherever the request has no time; "0:02" overrides it
  // with 2000000.
  DispatchContext at = family_test::ctx(std::nullopt, std::nullopt, 3'000'000);
  // An empty label counts as absent, so the next row's "text" is used, and colorLabel and comment
  // come out as color and note. With no label source the two tools differ in their default,
  // "marker" or "Chapter". A zero duration is omitted from the reply, while 2 becomes 2000000.
  const family_test::Row rows[] = {
      {"add_marker", R"j({"title":"Intro"})j", &at, R"j({"ok":true,"code":"ok","planned":{"kind":"addMarker","time_ticks":3000000,"label":"Intro"}})j"},
      {"add_marker", R"j({"label":"","text":"t","colorLabel":"blue","comment":"c","time":"0:02"})j", &at,
       R"j({"ok":true,"code":"ok","planned":{"kind":"addMarker","time_ticks":2000000,"label":"t","color":"blue","note":"c"}})j"},
      {"add_marker", "{}", &at, R"j({"ok":true,"code":"ok","planned":{"kind":"addMarker","time_ticks":3000000,"label":"marker"}})j"},
      {"add_chapter", R"j({"duration":0})j", &at, R"j({"ok":true,"code":"ok","planned":{"kind":"addMarker","time_ticks":3000000,"label":"Chapter"}})j"},
      {"add_chapter", R"j({"duration":2})j", &at,
       R"j({"ok":true,"code":"ok","planned":{"kind":"addMarker","time_ticks":3000000,"label":"Chapter","duration_ticks":2000000}})j"},
  };
  for (const auto& r : rows) EXPECT_EQ(route(r.tool, r.params, *r.ctx), r.reply) << r.tool << " " << r.params;
}
