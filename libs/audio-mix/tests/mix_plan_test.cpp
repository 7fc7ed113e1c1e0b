// The planner: which elements sound, from where in their files, how fast and how loud.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>

#include "audio-mix/mix_blocks.h"
#include "audio-mix/mix_graph.h"
#include "audio-mix/mix_plan.h"
#include "json/parse.h"
#include "element-params/audio_effects.h"
#include "render-resolve/element_params.h"
#include "render-resolve/masks.h"
#include "element-params/param_table.h"
#include "text-render/text_render.h"

using namespace audio_mix;
namespace pm = project_model;

namespace {
constexpr std::int64_t S = 1'000'000;

pm::TimelineElement video(const std::string& id, std::int64_t start, std::int64_t dur, std::int64_t trim = 0) {
  pm::VideoElement v;
  v.id = id;
  v.name = "Clip";
  v.startTime = start;
  v.duration = dur;
  v.trimStart = trim;
  v.mediaId = "m-" + id;
  return pm::TimelineElement{v};
}

pm::TimelineElement audio(const std::string& id, std::int64_t start, std::int64_t dur) {
  pm::AudioElement a;
  a.id = id;
  a.name = "Song";
  a.startTime = start;
  a.duration = dur;
  a.mediaId = "m-" + id;
  return pm::TimelineElement{a};
}

pm::Track video_track(std::vector<pm::TimelineElement> els, bool muted = false) {
  pm::VideoTrack t;
  t.id = "vt";
  t.elements = std::move(els);
  t.muted = muted;
  return pm::Track{t};
}
pm::Track audio_track(std::vector<pm::TimelineElement> els, bool muted = false) {
  pm::AudioTrack t;
  t.id = "at";
  t.elements = std::move(els);
  t.muted = muted;
  return pm::Track{t};
}

pm::Project project_of(pm::Track main, std::vector<pm::Track> audio_tracks = {}, std::int64_t duration = 0) {
  pm::Project p;
  pm::Scene s;
  s.id = "s1";
  s.tracks.main = std::move(main);
  s.tracks.audio = std::move(audio_tracks);
  p.scenes.push_back(std::move(s));
  p.currentSceneId = "s1";
  p.metadata.duration = duration;
  return p;
}

MixInputs inputs_for(const pm::Project& p, std::optional<std::int64_t> media_duration = std::nullopt) {
  MixInputs in;
  auto add = [&](const pm::Track& t) {
    for (const auto& e : t.elements()) {
      in.media_paths["m-" + e.id()] = "/media/" + e.id();
      in.facts["/media/" + e.id()] = MediaFacts{true, 2, media_duration};
    }
  };
  add(p.scenes[0].tracks.main);
  for (const auto& t : p.scenes[0].tracks.audio) add(t);
  return in;
}

MixPlan plan(const pm::Project& p, const MixInputs& in) {
  auto r = plan_scene_mix(p, std::nullopt, in);
  EXPECT_TRUE(r) << r.error();
  return r ? *r : MixPlan{};
}

// The one voice of a plan that has exactly one.
MixVoice only_voice(const MixPlan& p) {
  EXPECT_EQ(p.voices.size(), 1u);
  return p.voices.empty() ? MixVoice{} : p.voices[0];
}
}  // namespace

// Each sound state by itself on a 2 s video clip at 1 s, trimmed by 0.5 s: whether it sounds.
TEST(MixPlan, WhatSounds) {
  struct Case {
    const char* what;
    std::function<void(pm::Project&)> edit;
    bool sounds;
  } cases[] = {
      {"plain", [](pm::Project&) {}, true},
      {"muted clip", [](pm::Project& p) { p.scenes[0].tracks.main.elements()[0].visual()->muted = true; }, false},
      {"muted track", [](pm::Project& p) { *p.scenes[0].tracks.main.muted() = true; }, false},
      {"detached", [](pm::Project& p) { p.scenes[0].tracks.main.elements()[0].visual()->audioDetached = true; }, false},
      {"hidden", [](pm::Project& p) { p.scenes[0].tracks.main.elements()[0].hidden() = true; }, false},
      {"frozen", [](pm::Project& p) { p.scenes[0].tracks.main.elements()[0].visual()->freezeAtTicks = S; }, false},
      {"hidden track still sounds", [](pm::Project& p) { *p.scenes[0].tracks.main.hidden() = true; }, true},
  };
  for (const Case& c : cases) {
    pm::Project p = project_of(video_track({video("v", S, 2 * S, S / 2)}));
    c.edit(p);
    MixPlan m = plan(p, inputs_for(p));
    EXPECT_EQ(m.voices.size(), c.sounds ? 1u : 0u) << c.what;
  }
}

TEST(MixPlan, AudioElementsMuteByTagOrParamAndTrack) {
  struct Case {
    const char* what;
    std::string name;
    bool param_muted, track_muted, sounds;
  } cases[] = {
      {"plain", "Song", false, false, true},
      {"tag", "Song [muted]", false, false, false},
      {"param", "Song", true, false, false},
      {"track", "Song", false, true, false},
      {"detached tag", "Song [audio_detached]", false, false, false},
  };
  for (const Case& c : cases) {
    pm::TimelineElement a = audio("a", 0, 3 * S);
    a.name() = c.name;
    if (c.param_muted) a.params()["muted"] = true;
    pm::Project p = project_of(video_track({}), {audio_track({a}, c.track_muted)});
    EXPECT_EQ(plan(p, inputs_for(p)).voices.size(), c.sounds ? 1u : 0u) << c.what;
  }
}

TEST(MixPlan, PlainClipPlaysItsTrimmedStretchAtFullGain) {
  pm::Project p = project_of(video_track({video("v", S, 2 * S, S / 2)}));
  MixPlan m = plan(p, inputs_for(p));
  EXPECT_EQ(m.duration, 3 * S);  // no stated duration: to the last element's end
  EXPECT_EQ(m.master, 1);
  MixVoice v = only_voice(m);
  EXPECT_EQ(v.element_id, "v");
  EXPECT_EQ(v.path, "/media/v");
  ASSERT_EQ(v.pieces.size(), 1u);
  EXPECT_EQ(v.pieces[0], (MixPiece{S, 3 * S, S / 2.0, 1}));
  EXPECT_FALSE(v.keep_pitch);
  for (std::int64_t t : {S, 2 * S, 3 * S}) EXPECT_DOUBLE_EQ(gain_at(v.gain, t), 1);
}

TEST(MixPlan, SpeedReversalAndPitch) {
  struct Case {
    const char* what;
    std::function<void(pm::VisualElement&)> edit;
    double rate;
    bool keep_pitch;
  } cases[] = {
      {"tag speed", [](pm::VisualElement& v) { v.name = "Clip [speed=2.000]"; }, 2, false},
      {"retime rate", [](pm::VisualElement& v) { v.retime = pm::RetimeConfig{0.5, std::nullopt, {}, {}}; }, 0.5, false},
      {"pitch kept", [](pm::VisualElement& v) { v.retime = pm::RetimeConfig{2, true, {}, {}}; }, 2, true},
      {"reversed", [](pm::VisualElement& v) { v.name = "Clip [reversed]"; }, -1, false},
      {"reversed at double speed",
       [](pm::VisualElement& v) {
         v.name = "Clip [reversed]";
         v.retime = pm::RetimeConfig{2, std::nullopt, {}, {}};
       },
       -2, false},
  };
  for (const Case& c : cases) {
    // Both trims alike, so the stretch starts at 1 s whichever trim a reversal starts from.
    pm::TimelineElement e = video("v", 0, 2 * S, S);
    e.visual()->trimEnd = S;
    c.edit(*e.visual());
    pm::Project p = project_of(video_track({e}));
    MixVoice v = only_voice(plan(p, inputs_for(p, 20 * S)));
    ASSERT_EQ(v.pieces.size(), 1u) << c.what;
    EXPECT_NEAR(v.pieces[0].rate, c.rate, 1e-9) << c.what;
    EXPECT_EQ(v.pieces[0].start, 0) << c.what;
    EXPECT_EQ(v.pieces[0].end, 2 * S) << c.what;
    EXPECT_EQ(v.keep_pitch, c.keep_pitch) << c.what;
    // Whatever the direction, the piece covers exactly the source the clip plays.
    const double span = std::fabs(c.rate) * 2 * S;
    if (c.rate > 0) EXPECT_NEAR(v.pieces[0].source_start, S, 1) << c.what;
    else EXPECT_NEAR(v.pieces[0].source_start, S + span, 2) << c.what;
  }
}

TEST(MixPlan, ALoopRepeatsItsStretchAndTheMediaEndIsSilent) {
  // A 3 s looped clip of a 1 s file: three pieces, each from the file's start.
  pm::TimelineElement e = video("v", 0, 3 * S);
  e.visual()->loop = true;
  pm::Project p = project_of(video_track({e}));
  MixVoice v = only_voice(plan(p, inputs_for(p, S)));
  ASSERT_EQ(v.pieces.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(v.pieces[i].start, i * S);
    EXPECT_EQ(v.pieces[i].end, (i + 1) * S);
    EXPECT_NEAR(v.pieces[i].source_start, 0, 1);
  }
  // Not looped, the same clip sounds for the file's one second only.
  e.visual()->loop = false;
  p = project_of(video_track({e}));
  v = only_voice(plan(p, inputs_for(p, S)));
  ASSERT_EQ(v.pieces.size(), 1u);
  EXPECT_NEAR(static_cast<double>(v.pieces[0].end), S, 10'000);
}

TEST(MixPlan, GainFromVolumeKeysFadesAndMaster) {
  pm::TimelineElement e = audio("a", S, 4 * S);
  e.params()["volume"] = 0.5;
  e.name() = "Song [fade_in=1.000] [fade_out=2.000]";
  pm::Project p = project_of(video_track({}), {audio_track({e})});
  p.settings.masterVolume = 0.8;
  MixPlan m = plan(p, inputs_for(p));
  EXPECT_DOUBLE_EQ(m.master, 0.8);
  MixVoice v = only_voice(m);
  struct At {
    std::int64_t t;
    double gain;
  } at[] = {{S, 0}, {S + S / 2, 0.25}, {2 * S, 0.5}, {3 * S, 0.5}, {4 * S, 0.25}, {5 * S, 0}};
  for (const At& a : at) EXPECT_NEAR(gain_at(v.gain, a.t), a.gain, 1e-9) << a.t;

  // Volume keys replace the static volume; a negative key counts as silence.
  pm::TimelineElement k = audio("a", 0, 2 * S);
  k.params()["volume"] = 0.1;
  pm::ElementAnimations anims;
  pm::ScalarAnimationKey k1, k2;
  k1.id = "k1", k1.time = 0, k1.value = 1.0;
  k2.id = "k2", k2.time = S, k2.value = -1.0;
  anims.channels["volume"].keys = {k1, k2};
  k.animations() = anims;
  p = project_of(video_track({}), {audio_track({k})});
  v = only_voice(plan(p, inputs_for(p)));
  EXPECT_NEAR(gain_at(v.gain, 0), 1, 1e-9);
  EXPECT_NEAR(gain_at(v.gain, S), 0, 1e-9);
  EXPECT_NEAR(gain_at(v.gain, 2 * S), 0, 1e-9);

  // Bad numbers fall back: a master of NaN is 1, a volume that is not a number is 1.
  e.params()["volume"] = "loud";
  e.name() = "Song";
  p = project_of(video_track({}), {audio_track({e})});
  p.settings.masterVolume = std::nan("");
  m = plan(p, inputs_for(p));
  EXPECT_EQ(m.master, 1);
  EXPECT_NEAR(gain_at(only_voice(m).gain, 2 * S), 1, 1e-9);
}

TEST(MixPlan, CombinedStatesAndTheSceneLength) {
  // Reversed, double speed, faded in and half volume on an audio track, next to a muted clip.
  pm::TimelineElement a = audio("a", 0, 2 * S);
  a.name() = "Song [reversed] [speed=2.000] [fade_in=0.500]";
  a.params()["volume"] = 0.5;
  pm::TimelineElement quiet = video("v", 0, 2 * S);
  quiet.visual()->muted = true;
  pm::Project p = project_of(video_track({quiet}), {audio_track({a})}, 5 * S);
  MixPlan m = plan(p, inputs_for(p, 10 * S));
  EXPECT_EQ(m.duration, 5 * S);  // the stated length wins
  MixVoice v = only_voice(m);
  EXPECT_EQ(v.element_id, "a");
  ASSERT_EQ(v.pieces.size(), 1u);
  EXPECT_NEAR(v.pieces[0].rate, -2, 1e-9);
  EXPECT_NEAR(gain_at(v.gain, 0), 0, 1e-9);
  EXPECT_NEAR(gain_at(v.gain, S), 0.5, 1e-9);
}

TEST(MixPlan, Errors) {
  pm::Project p = project_of(video_track({video("v", 0, S)}));
  MixInputs in;
  auto r = plan_scene_mix(p, std::nullopt, in);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "cannot mix v: no file for media m-v");
  p.scenes[0].tracks.main.elements()[0].visual()->mediaId.reset();
  r = plan_scene_mix(p, std::nullopt, in);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "cannot mix v: it names no media file");
  r = plan_scene_mix(p, std::string("nope"), in);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "scene not found: nope");
  // A picture without sound is no error: it is left out.
  p = project_of(video_track({video("v", 0, S)}));
  in = inputs_for(p);
  in.facts["/media/v"].has_audio = false;
  EXPECT_TRUE(plan(p, in).voices.empty());
  // The files to probe: each once, in the order met.
  p = project_of(video_track({video("v", 0, S), video("w", S, S)}), {audio_track({audio("a", 0, S)})});
  in = inputs_for(p);
  in.media_paths["m-w"] = "/media/v";
  auto files = sounding_files(p, std::nullopt, in.media_paths);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].element_id, "v");
  EXPECT_EQ(files[1].element_id, "a");
}

// The clip's sound effects go with its voice as the filters of the catalogue; the block key
// follows them, so a changed effect is mixed again.
TEST(MixPlan, SoundEffectsGoWithTheirVoice) {
  auto p = project_of(video_track({video("v", 0, 2 * S)}));
  p.scenes[0].tracks.main.elements()[0].params()["audioEffects"] =
      *json::parse_value(R"([{"effect":"echo","intensity":0.5},{"effect":"no-such"}])");
  const MixInputs in = inputs_for(p);
  const MixVoice v = only_voice(plan(p, in));
  EXPECT_EQ(v.effects, *element_params::audio_effect_filter("echo", 0.5));
  MixPlan a = plan(p, in), b = a;
  b.voices[0].effects = *element_params::audio_effect_filter("echo", 0.9);
  EXPECT_NE(plan_key(a, in.facts), plan_key(b, in.facts));
  EXPECT_EQ(cut_plan(a, 0, S).voices[0].effects, a.voices[0].effects);
}

// The clip's pan as the mixer reads it: clamped to [-1, 1], NaN and anything not a number the
// centre; the block key follows it and a cut plan keeps it. Each side's gain is equal-power.
TEST(MixPlan, ThePanIsReadClampedAndFiltered) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const struct {
    std::optional<json::Value> given;
    double pan;
  } cases[] = {
      {std::nullopt, 0},          {json::Value(0.25), 0.25}, {json::Value(-1), -1},
      {json::Value(-3.5), -1},  {json::Value(7), 1},       {json::Value(inf), 1},
      {json::Value(-inf), -1},  {json::Value(nan), 0},     {json::Value("left"), 0},
      {json::Value(true), 0},
  };
  for (const auto& c : cases) {
    auto p = project_of(video_track({video("v", 0, 2 * S)}));
    if (c.given) p.scenes[0].tracks.main.elements()[0].params()["pan"] = *c.given;
    EXPECT_EQ(only_voice(plan(p, inputs_for(p))).pan, c.pan) << (c.given ? c.given->dump() : "absent");
  }
  auto p = project_of(video_track({video("v", 0, 2 * S)}));
  const MixInputs in = inputs_for(p);
  MixPlan a = plan(p, in), b = a;
  b.voices[0].pan = -1;
  EXPECT_NE(plan_key(a, in.facts), plan_key(b, in.facts));
  EXPECT_EQ(cut_plan(b, 0, S).voices[0].pan, -1);

  EXPECT_EQ(pan_filter(0), "");
  EXPECT_EQ(pan_filter(nan), "");
  EXPECT_EQ(pan_filter(-1), "pan=stereo|c0=1.41421356*c0|c1=0*c1");
  EXPECT_EQ(pan_filter(1), "pan=stereo|c0=0*c0|c1=1.41421356*c1");
  EXPECT_EQ(pan_filter(-9), pan_filter(-1));
  // Both roads shape a piece with the same text: the pan comes last, after the effects.
  const std::string shaped = piece_shaping({0, S, 0, 1}, false, true, "aecho=0.8:0.9:40:0.3", -1);
  EXPECT_EQ(shaped.substr(shaped.size() - pan_filter(-1).size()), pan_filter(-1)) << shaped;
}

// Two clips overlapping by 1 s on the picture track (a dissolve from 7 to 8 s): their sounds
// cross over the same second with equal power, the outgoing one silent once the dissolve is over.
TEST(MixPlan, ATransitionCrossFadesTheTwoSounds) {
  auto gains = [](const pm::Project& p) {
    std::map<std::string, std::vector<GainPoint>> out;
    for (const auto& v : plan(p, inputs_for(p)).voices) out[v.element_id] = v.gain;
    return out;
  };
  auto p = project_of(video_track({video("a", 0, 8 * S), video("b", 7 * S, 5 * S)}));
  auto g = gains(p);
  ASSERT_EQ(g.size(), 2u);
  const double half = std::sqrt(0.5);
  struct At {
    std::int64_t t;
    double a, b;
  } at[] = {{6 * S, 1, 0}, {7 * S, 1, 0}, {7 * S + S / 2, half, half}, {8 * S, 0, 1}, {9 * S, 0, 1}};
  for (const At& x : at) {
    EXPECT_NEAR(gain_at(g["a"], x.t), x.a, 1e-6) << x.t;
    EXPECT_NEAR(gain_at(g["b"], x.t), x.b, 1e-6) << x.t;
  }
  // Equal power all through, within the straight pieces between sampled points.
  for (std::int64_t t = 7 * S; t <= 8 * S; t += S / 40) {
    const double ga = gain_at(g["a"], t), gb = gain_at(g["b"], t);
    EXPECT_NEAR(ga * ga + gb * gb, 1, 0.01) << t;
  }

  // A muted or detached sound has no part: the other plays at its own level; clips that only
  // meet at a cut, or sit on other tracks, do not cross.
  struct Case {
    const char* what;
    std::function<void(pm::Project&)> edit;
    std::string left;  // the voice that remains
  } cases[] = {
      {"muted outgoing", [](pm::Project& q) { q.scenes[0].tracks.main.elements()[0].visual()->muted = true; }, "b"},
      {"detached incoming", [](pm::Project& q) { q.scenes[0].tracks.main.elements()[1].visual()->audioDetached = true; }, "a"},
  };
  for (const Case& c : cases) {
    auto q = project_of(video_track({video("a", 0, 8 * S), video("b", 7 * S, 5 * S)}));
    c.edit(q);
    auto gq = gains(q);
    ASSERT_EQ(gq.size(), 1u) << c.what;
    for (std::int64_t t : {7 * S, 7 * S + S / 2, 7 * S + S - 1}) EXPECT_NEAR(gain_at(gq[c.left], t), 1, 1e-9) << c.what;
  }
  auto cut = project_of(video_track({video("a", 0, 7 * S), video("b", 7 * S, 5 * S)}));
  for (const auto& [id, gain] : gains(cut))
    for (const auto& pt : gain) EXPECT_EQ(pt.gain, 1) << id;
  auto apart = project_of(video_track({video("a", 0, 8 * S)}), {audio_track({audio("m", 7 * S, 5 * S)})});
  for (const auto& [id, gain] : gains(apart))
    for (const auto& pt : gain) EXPECT_EQ(pt.gain, 1) << id;
}

// Every row of the element parameter table has a reader: planning the mix of a scene with sound,
// and the renderer's readers of a picture with its corner pin on, a title with its box, an
// html/css page and a sticker, read each key of the table. A row nobody reads would be a key the
// inspector or the assistant sets to no effect.
TEST(ElementParamTable, EveryRowIsReadByTheMixerOrTheRenderer) {
  namespace rr = render_resolve;
  pm::TimelineElement v = video("v", 0, 2 * S);
  v.params()["volume"] = 0.5;
  pm::TimelineElement a = audio("a", 0, 2 * S);
  a.params()["audioEffects"] = json::Value::array();
  auto p = project_of(video_track({v}), {audio_track({a})});
  plan(p, inputs_for(p));

  pm::FreeMap picture;
  picture["transform.cornerPin.enabled"] = true;
  (void)rr::element_opacity(picture, std::nullopt, 0);
  (void)rr::element_blend_mode(picture);
  (void)rr::element_transform(picture, std::nullopt, 0);
  (void)rr::resolve_mask_shape({}, picture);
  (void)rr::element_media_source({}, picture, {}, {});
  pm::FreeMap title;
  title["content"] = "Title";
  title["background.enabled"] = true;
  (void)rr::text_layer_geometry(1920, 1080, title);
  (void)rr::element_color(title);
  (void)text_render::render_text_element(1080, title);
  (void)rr::element_background_color(pm::FreeMap{});
  for (const auto& row : element_params::element_param_table())
    EXPECT_TRUE(element_params::element_param_was_read(row.key)) << row.key << " is in the table but nobody reads it";
}
