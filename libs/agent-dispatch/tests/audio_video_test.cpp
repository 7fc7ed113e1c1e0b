// Audio effects and the mix tools; video filters with their clamps and the enhancement jobs.
#include <gtest/gtest.h>

#include "agent-dispatch/handlers/audio.h"
#include "agent-dispatch/handlers/video_repair.h"
#include "family_test_support.h"

using namespace agent_dispatch;
using family_test::kSel;
using family_test::route;

namespace {
// No selection and no tables, so a tool that needs an element must find it in its parameters or
// refuse.
const DispatchContext kNone;
// The refusal text shared by the audio and video rows; it is compared exactly, so rewording the
// message means changing it here too.
const char* kNoElement = R"({"ok":false,"code":"missing_selection","message":"No element selected"})";
}  // namespace

// An effect name taken from the tool name has its underscores turned into hyphens, so
// apply_audio_noise_reduction gives "noise-reduction", but an `effect` parameter is kept as
// written. An empty one becomes "reverb". denoise_audio ignores the parameter and keeps its own
// effect. Intensity defaults to 0.5, accepts a numeric string and is not clamped: 150 stays 150.0.
TEST(AudioFamilies, EffectsAndMix) {
  DispatchContext indexed = kSel;
  // Gives "e5" a track of its own, used both to fill unmute_clip's track_id and to let solo_track
  // find something on "a1".
  indexed.element_tracks["e5"] = "a1";
  DispatchContext listed = kSel;
  // Here "a2" is known only from the track list, with no element mapped to it, and solo_track
  // accepts it all the same.
  listed.track_ids = {"a2"};
  // set_pan rebuilds its params with `pan` alone: "other" is dropped and a missing pan becomes
  // 0.0. The string "inf" parses to infinity, which JSON cannot express, so it prints as null.
  // mute_track needs only a non-empty trackId and does not check it, while solo_track looks the id
  // up with case intact, so "A1" misses "a1". normalize_audio hands its params on whole.
  const family_test::Row rows[] = {
      {"apply_audio_noise_reduction", "{}", &kSel,
       R"({"ok":true,"code":"ok","planned":{"kind":"applyAudioEffect","element_id":"e1","effect":"noise-reduction","intensity":0.5}})"},
      {"denoise_audio", R"({"effect":"echo"})", &kSel,
       R"({"ok":true,"code":"ok","planned":{"kind":"applyAudioEffect","element_id":"e1","effect":"noise-reduction","intensity":0.5}})"},
      {"duck_audio", "{}", &kSel,
       R"({"ok":true,"code":"ok","planned":{"kind":"applyAudioEffect","element_id":"e1","effect":"compressor","intensity":0.5}})"},
      {"apply_audio_effect", R"({"effect":"noise_reduction"})", &kSel,
       R"({"ok":true,"code":"ok","planned":{"kind":"applyAudioEffect","element_id":"e1","effect":"noise_reduction","intensity":0.5}})"},
      {"apply_audio_effect", R"({"effect":""})", &kSel,
       R"({"ok":true,"code":"ok","planned":{"kind":"applyAudioEffect","element_id":"e1","effect":"reverb","intensity":0.5}})"},
      {"apply_audio_reverb", R"({"intensity":"0.8"})", &kSel,
       R"({"ok":true,"code":"ok","planned":{"kind":"applyAudioEffect","element_id":"e1","effect":"reverb","intensity":0.8}})"},
      {"apply_audio_reverb", R"({"intensity":150})", &kSel,
       R"({"ok":true,"code":"ok","planned":{"kind":"applyAudioEffect","element_id":"e1","effect":"reverb","intensity":150.0}})"},
      {"apply_audio_", "{}", &kSel,
       R"({"ok":true,"code":"ok","planned":{"kind":"applyAudioEffect","element_id":"e1","effect":"","intensity":0.5}})"},
      {"apply_audio_eq", R"({"intensity":1})", &kNone, kNoElement},
      {"set_pan", "{}", &kSel,
       R"({"ok":true,"code":"ok","planned":{"kind":"timelinePref","action_type":"set_pan","element_id":"e1","params":{"pan":0.0}}})"},
      {"set_pan", R"({"pan":-1,"other":1})", &kSel,
       R"({"ok":true,"code":"ok","planned":{"kind":"timelinePref","action_type":"set_pan","element_id":"e1","params":{"pan":-1.0}}})"},
      {"set_pan", R"({"pan":"inf"})", &kSel,
       R"({"ok":true,"code":"ok","planned":{"kind":"timelinePref","action_type":"set_pan","element_id":"e1","params":{"pan":null}}})"},
      {"set_pan", R"({"pan":3})", &kNone, kNoElement},
      {"unmute_clip", "{}", &kSel, R"({"ok":true,"code":"ok","planned":{"kind":"muteClip","element_id":"e1","track_id":null,"muted":false}})"},
      {"unmute_clip", R"({"elementId":"e5"})", &indexed, R"({"ok":true,"code":"ok","planned":{"kind":"muteClip","element_id":"e5","track_id":"a1","muted":false}})"},
      {"mute_track", R"({"trackId":""})", &kSel, R"({"ok":false,"code":"missing_params","message":"mute_track requires trackId"})"},
      {"mute_track", R"({"trackId":"zz"})", &kNone,
       R"({"ok":true,"code":"ok","planned":{"kind":"timelinePref","action_type":"mute_track","element_id":null,"params":{"trackId":"zz"}}})"},
      {"solo_track", "{}", &kSel, R"({"ok":false,"code":"missing_params","message":"solo_track requires trackId"})"},
      {"solo_track", R"({"trackId":"a1"})", &indexed, R"({"ok":true,"code":"ok","planned":{"kind":"soloTrack","track_id":"a1"}})"},
      {"solo_track", R"({"trackId":"a2"})", &listed, R"({"ok":true,"code":"ok","planned":{"kind":"soloTrack","track_id":"a2"}})"},
      {"solo_track", R"({"trackId":"A1"})", &indexed, R"({"ok":false,"code":"missing_selection","message":"No elements on track A1"})"},
      {"normalize_audio", R"({"elementId":"e3","trackId":"t"})", &kSel,
       R"({"ok":true,"code":"ok","planned":{"kind":"timelinePref","action_type":"normalize_audio","element_id":"e3","params":{"elementId":"e3","trackId":"t"}}})"},
  };
  for (const auto& r : rows) EXPECT_EQ(route(r.tool, r.params, *r.ctx), r.reply) << r.tool << " " << r.params;
  // The effect family claims by prefix, and the prefix includes the last underscore. "apply_audio"
  // is therefore not claimed, although the bare "apply_audio_" above is, with an empty effect
  // name.
  for (const char* n : {"apply_audio", "Apply_audio_eq", "apply_audi_eq"}) EXPECT_FALSE(plan_audio_effect(n, kSel, {})) << n;
  // The first two belong to the advanced and basic clip families; "solo" shows that the start of a
  // claimed name is not enough.
  for (const char* n : {"mute_clip", "set_volume", "solo"}) EXPECT_FALSE(plan_audio_mix(n, kSel, {})) << n;
}

// A number out of range is clamped, but a value of the wrong type falls back to the default:
// strength 3 becomes 1.0, the string "0.8" becomes 0.5. cropMargin is held to 0 through 0.25 and
// defaults to 0.06. Deflicker sizes run from 2 to 129 and must be non-negative JSON integers, so
// 500 gives 129, while -3, 7.5 and even 7.0 give 5. Words are lower-cased, and an unknown one
// becomes "spatial" or "am".
TEST(VideoFamilies, FilterClampsAndWords) {
  struct Row {
    const char* tool;
    const char* params;
    // Only the params object, since the loop builds the rest of the reply. Keys are in
    // alphabetical order, not in the order of the request, and keys the filter does not use, such
    // as "x", are kept.
    const char* planned_params;
  } rows[] = {
      {"denoise_video", R"({"strength":3})", R"({"method":"spatial","strength":1.0})"},
      {"denoise_video", R"({"strength":-2})", R"({"method":"spatial","strength":0.0})"},
      {"denoise_video", R"({"strength":"0.8"})", R"({"method":"spatial","strength":0.5})"},
      {"denoise_video", R"({"method":"  NLMeans\t"})", R"({"method":"nlmeans","strength":0.5})"},
      {"denoise_video", R"({"method":"median","elementId":"e1","x":[1]})", R"({"elementId":"e1","method":"spatial","strength":0.5,"x":[1]})"},
      {"stabilize_video", R"({"cropMargin":0.5})", R"({"cropMargin":0.25,"strength":0.5})"},
      {"stabilize_video", R"({"cropMargin":-1,"strength":0.3,"method":"x"})", R"({"cropMargin":0.0,"method":"x","strength":0.3})"},
      {"stabilize_video", "{}", R"({"cropMargin":0.06,"strength":0.5})"},
      {"deflicker_video", R"({"size":1})", R"({"mode":"am","size":2})"},
      {"deflicker_video", R"({"size":500})", R"({"mode":"am","size":129})"},
      {"deflicker_video", R"({"size":18446744073709551615})", R"({"mode":"am","size":129})"},
      {"deflicker_video", R"({"size":7.5})", R"({"mode":"am","size":5})"},
      {"deflicker_video", R"({"size":7.0})", R"({"mode":"am","size":5})"},
      {"deflicker_video", R"({"size":-3})", R"({"mode":"am","size":5})"},
      {"deflicker_video", R"({"size":"9","mode":"MEDIAN"})", R"({"mode":"median","size":5})"},
      {"deflicker_video", R"({"size":9,"mode":"xx"})", R"({"mode":"am","size":9})"},
  };
  for (const auto& r : rows) {
    // The filter kind is the tool name up to its first underscore, so "denoise_video" expects
    // "denoise".
    std::string kind = std::string(r.tool).substr(0, std::string(r.tool).find('_'));
    EXPECT_EQ(route(r.tool, r.params, kSel),
              std::string(R"({"ok":true,"code":"ok","planned":{"kind":"processVideo","action_type":")") + r.tool +
                  R"(","element_id":"e1","filter_kind":")" + kind + R"(","params":)" + r.planned_params + "}}")
        << r.tool << " " << r.params;
  }
}

// The 1080p default fills in only for an absent key; an explicit null stays null. Empty params are
// left out of the ai_green_screen plan altogether. track_id is also omitted when unknown, where
// the audio plans print null.
TEST(VideoFamilies, Enhancements) {
  // Same element as kSel but with a known track, which is what makes track_id appear in the plan.
  const DispatchContext indexed = family_test::ctx("e1", "v1");
  const family_test::Row rows[] = {
      {"enhance_quality", "{}", &kSel,
       R"({"ok":true,"code":"ok","planned":{"kind":"videoRepair","action_type":"enhance_quality","element_id":"e1","effect_name":"enhance-quality","params":{"targetResolution":"1080p"}}})"},
      {"enhance_quality", R"({"targetResolution":null})", &kSel,
       R"({"ok":true,"code":"ok","planned":{"kind":"videoRepair","action_type":"enhance_quality","element_id":"e1","effect_name":"enhance-quality","params":{"targetResolution":null}}})"},
      {"enhance_quality", R"({"targetResolution":"4k"})", &indexed,
       R"({"ok":true,"code":"ok","planned":{"kind":"videoRepair","action_type":"enhance_quality","element_id":"e1","track_id":"v1","effect_name":"enhance-quality","params":{"targetResolution":"4k"}}})"},
      {"ai_green_screen", "{}", &kSel,
       R"({"ok":true,"code":"ok","planned":{"kind":"videoRepair","action_type":"ai_green_screen","element_id":"e1","effect_name":"ai-green-screen"}})"},
      {"remove_background", R"({"elementId":"e2"})", &kNone,
       R"({"ok":true,"code":"ok","planned":{"kind":"videoRepair","action_type":"remove_background","element_id":"e2","effect_name":"remove-background","params":{"elementId":"e2"}}})"},
  };
  for (const auto& r : rows) EXPECT_EQ(route(r.tool, r.params, *r.ctx), r.reply) << r.tool << " " << r.params;
  // With no element anywhere, the three filters and the five enhancement jobs must all give the
  // same refusal. The parameters are not empty, so the refusal is about the element and not about
  // missing input.
  for (const char* n : {"denoise_video", "stabilize_video", "deflicker_video", "enhance_quality", "ai_green_screen",
                        "remove_background", "ai_portrait", "auto_styles"})
    EXPECT_EQ(route(n, R"({"strength":1})", kNone), kNoElement) << n;
}
