// Frame composition: clear colour, masks and keys, mattes, adjustment layers, transitions,
// errors that submit nothing, and the scratch pool.
#include "support.h"

namespace compositor::testing {
namespace {

const Rgba kOpaqueWhite{255, 255, 255, 255};

// Composes and reads back; `passes` gets the labels of the frame's own submission.
Pixels compose_counting(const CompositorScene& scene, std::vector<std::string>& passes) {
  auto frame = comp().compose_frame(ctx(), scene);
  EXPECT_TRUE(frame.ok()) << (frame.ok() ? "" : frame.error().text());
  if (!frame.ok()) return {};
  passes = ctx().device->stats().last_submission_passes;
  return read(*frame);
}

TEST(Composition, NoLayersGiveTheClearColour) {
  auto px = compose(scene_of(16, 16, {}, {0.2f, 0.4f, 0.6f, 1.0f}));
  EXPECT_EQ(px, solid(16, 16, {51, 102, 153, 255}));
}

TEST(Composition, MaskModesAndPremultipliedMaskPictures) {
  put_fill("mask-layer", 1, 1, {200, 100, 50, 255});
  struct Case {
    const char* what;
    Rgba mask;
    std::uint8_t mode;  // matte mode, exercising the mask pass with every mode
    std::uint8_t alpha;
  };
  const std::vector<Case> cases = {
      {"alpha", {0, 0, 0, 128}, 0, 128},
      {"luma", {255, 255, 255, 255}, 1, 255},
      {"luma of a transparent premultiplied mask", {0, 0, 0, 0}, 1, 0},
      {"luma of a transparent pixel stored white", {255, 255, 255, 0}, 1, 255},
      {"inverted alpha", {0, 0, 0, 64}, 2, 191},
      {"inverted luma", {255, 255, 255, 255}, 3, 0},
      {"other values act as alpha", {0, 0, 0, 128}, 4, 128},
  };
  for (const auto& c : cases) {
    put_fill("mask-matte", 1, 1, c.mask);
    TexturedLayer l = full_layer("mask-layer", 4, 4);
    TexturedLayer matte = full_layer("mask-matte", 4, 4);
    l.matte = Matte{matte, c.mode};
    auto px = compose(scene_of(4, 4, {l}));
    EXPECT_NEAR(at(px, 4, 1, 1)[3], c.alpha, 1) << c.what;
  }
}

TEST(Composition, LayerMaskStretchesOverTheFrameAndInvertsFully) {
  put_fill("lm-layer", 1, 1, kOpaqueWhite);
  // Left half opaque: a 4 x 1 mask stretched over the 8 x 8 frame.
  put("lm-mask", 4, 1, {255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0});
  TexturedLayer l = full_layer("lm-layer", 8, 8);
  l.width = 4;  // the layer covers x 2..5 only; the mask stays in frame coordinates
  l.mask = LayerMask{"lm-mask", 0.0f, false};
  auto px = compose(scene_of(8, 8, {l}));
  EXPECT_EQ(at(px, 8, 2, 4)[3], 255);
  EXPECT_EQ(at(px, 8, 5, 4)[3], 0);

  put_fill("lm-opaque", 1, 1, kOpaqueWhite);
  l.mask = LayerMask{"lm-opaque", 0.0f, true};
  EXPECT_EQ(compose(scene_of(8, 8, {l})), solid(8, 8, {0, 0, 0, 0}));
}

TEST(Composition, DifferenceKeyThreshold) {
  // Reference grey 100; the layer differs by 51/255 (= threshold 0.2, keyed out) and 52/255.
  put_fill("dk-ref", 1, 1, {100, 100, 100, 255});
  put("dk-layer", 2, 1, {151, 100, 100, 255, 152, 100, 100, 255});
  TexturedLayer l = full_layer("dk-layer", 2, 1);
  l.difference_key = DifferenceKey{"dk-ref", 0.2f, 0.0f};
  auto px = compose(scene_of(2, 1, {l}));
  EXPECT_EQ(at(px, 2, 0, 0)[3], 0);
  EXPECT_EQ(at(px, 2, 1, 0)[3], 255);
}

TEST(Composition, AdjustmentLayers) {
  put("adj-base", 2, 1, {200, 100, 0, 255, 40, 80, 120, 255});
  TexturedLayer base = full_layer("adj-base", 2, 1);
  const EffectGroup invert = {EffectPass{"invert", {{"u_intensity", 1.0f}}}};

  AdjustmentLayer full;
  full.effects = {invert};
  std::vector<std::string> passes;
  auto px = compose_counting(scene_of(2, 1, {base, full}), passes);
  EXPECT_EQ(px, (Pixels{55, 155, 255, 255, 215, 175, 135, 255}));
  EXPECT_EQ(std::count(passes.begin(), passes.end(), "compositor-scene-mix-pass"), 0);

  AdjustmentLayer half = full;
  half.opacity = 0.5f;
  px = compose_counting(scene_of(2, 1, {base, half}), passes);
  EXPECT_LE(max_diff(px, {128, 128, 128, 255, 128, 128, 128, 255}), 1);
  EXPECT_EQ(std::count(passes.begin(), passes.end(), "compositor-scene-mix-pass"), 1);

  AdjustmentLayer none;
  EXPECT_EQ(compose(scene_of(2, 1, {base, none})), (Pixels{200, 100, 0, 255, 40, 80, 120, 255}));

  // With a mask the adjustment shows only where the mask's alpha is.
  put("adj-mask", 2, 1, {255, 255, 255, 255, 0, 0, 0, 0});
  AdjustmentLayer masked = full;
  masked.mask = LayerMask{"adj-mask", 0.0f, false};
  EXPECT_EQ(compose(scene_of(2, 1, {base, masked})), (Pixels{55, 155, 255, 255, 40, 80, 120, 255}));
  masked.mask->inverted = true;
  EXPECT_EQ(compose(scene_of(2, 1, {base, masked})), (Pixels{200, 100, 0, 255, 215, 175, 135, 255}));
}

TEST(Composition, TransitionGroupsChainAndShowOnlyWithinTheLayer) {
  put_fill("tr-base", 1, 1, {0, 0, 200, 255});
  put_fill("tr-layer", 1, 1, {200, 0, 0, 255});
  TexturedLayer base = full_layer("tr-base", 8, 8);
  TexturedLayer l = full_layer("tr-layer", 8, 8);
  l.width = 4;  // x 2..5
  l.blend_mode = 11;  // not used on the transition route
  const TransitionPass dissolve{"cross-dissolve", {{"u_progress", 0.5f}}};
  l.transitions = {{dissolve}, {dissolve}};
  std::vector<std::string> passes;
  auto px = compose_counting(scene_of(8, 8, {base, l}), passes);
  // Group 1 gives (A + B) / 2 inside; group 2 mixes that output with itself.
  EXPECT_LE(max_diff(Pixels(px.begin() + (4 * 8 + 3) * 4, px.begin() + (4 * 8 + 4) * 4), {100, 0, 100, 255}), 1);
  EXPECT_EQ(at(px, 8, 0, 4), (Rgba{0, 0, 200, 255}));
  EXPECT_EQ(at(px, 8, 7, 4), (Rgba{0, 0, 200, 255}));
  // The frame and the layer are read as they are: no copies of either.
  EXPECT_EQ(std::count(passes.begin(), passes.end(), "compositor-blit-pass"), 0);
  EXPECT_EQ(std::count(passes.begin(), passes.end(), "transitions-render-pass"), 2);
  // The layer is placed over its own rectangle of a cleared picture.
  EXPECT_EQ(std::count(passes.begin(), passes.end(), "compositor-layer-clear-pass"), 1);
  EXPECT_EQ(std::count(passes.begin(), passes.end(), "compositor-place-and-blend-pass"), 1);  // the base layer's
  EXPECT_EQ(std::count(passes.begin(), passes.end(), "compositor-blend-pass"), 0);
  EXPECT_EQ(std::count(passes.begin(), passes.end(), "transition-composite-pass"), 1);

  // Only the layer's rectangle is composited: a layer wholly off the frame leaves it as it is,
  // and one whose effects spread past its rectangle shows them there too.
  TexturedLayer off = l;
  off.center_x = -20;
  EXPECT_EQ(compose(scene_of(8, 8, {base, off})), compose(scene_of(8, 8, {base})));
  TexturedLayer spread = l;
  spread.transitions = {{dissolve}};
  spread.effects = {{EffectPass{"gaussian-blur", {{"u_sigma", 2.5f}, {"u_step", 1.0f}, {"u_direction", std::vector<float>{1, 0}}}}}};
  auto blurred = compose(scene_of(8, 8, {base, spread}));  // the rectangle takes x 1..6 (a pixel for the edges)
  EXPECT_NE(at(blurred, 8, 0, 4), (Rgba{0, 0, 200, 255}));
  EXPECT_EQ(at(blurred, 8, 0, 4), at(blurred, 8, 0, 0));
}

// A first layer drawn over the whole frame is blended over the clear colour itself, the frame
// neither cleared nor read: the same bytes as over a cleared frame (here a layer off the frame
// first keeps the frame cleared), for every way a layer reaches the frame.
TEST(Composition, AFirstLayerOverTheWholeFrameIsBlendedOverTheClearColour) {
  const std::uint32_t w = 40, h = 24;
  Pixels card(w * h * 4);
  for (std::size_t i = 0; i < card.size(); ++i)
    card[i] = static_cast<std::uint8_t>(i % 4 == 3 ? (i / 4) % 3 * 120 : (i * 2654435761u) >> 24);
  put("first-card", w, h, card);
  put_fill("first-small", 1, 1, {10, 200, 30, 200});
  TexturedLayer off = full_layer("first-small", w, h);
  off.center_x = -100;
  auto blur = [](float sigma, std::vector<float> dir) {
    return EffectPass{"gaussian-blur", {{"u_sigma", sigma}, {"u_step", 1.0f}, {"u_direction", std::move(dir)}}};
  };
  TexturedLayer as_is = full_layer("first-card", w, h);
  TexturedLayer placed = as_is;
  placed.rotation_degrees = 3;
  placed.width = w * 1.2f;
  TexturedLayer stretched = full_layer("first-small", w, h);
  TexturedLayer effected = as_is;
  effected.effects = {{blur(1.5f, {1, 0}), blur(1.5f, {0, 1})}};
  TexturedLayer reduced = as_is;
  reduced.effects = {{blur(4, {1, 0}), blur(4, {0, 1})}};
  TexturedLayer masked = placed;
  masked.mask = LayerMask{"first-card", 0.0f, false};
  TexturedLayer half = as_is;  // not the whole frame: over a cleared frame
  half.width = w / 2.0f;
  const std::vector<TexturedLayer> layers = {as_is, placed, stretched, effected, reduced, masked, half};
  for (std::uint32_t mode : {0u, 2u, 12u}) {
    for (std::size_t i = 0; i < layers.size(); ++i) {
      TexturedLayer first = layers[i];
      first.blend_mode = mode;
      CompositorScene over_colour = scene_of(w, h, {first});
      over_colour.clear_color = {0.2f, 0.4f, 0.6f, 0.8f};
      CompositorScene over_frame = over_colour;
      over_frame.layers.insert(over_frame.layers.begin(), off);
      std::vector<std::string> passes;
      const Pixels got = compose_counting(over_colour, passes);
      EXPECT_EQ(got, compose(over_frame)) << "mode " << mode << " layer " << i;
      EXPECT_EQ(std::count(passes.begin(), passes.end(), "compositor-clear-pass"), 1);
    }
  }
}

// Layers land on the frame in place: a plain layer in one pass over its own rectangle, a layer
// with its own passes (here a mask) blended back over the frame, and what neither covers keeps
// the layers below, whatever the blend mode reads from them.
TEST(Composition, LayersAreDrawnOntoTheFrameInPlace) {
  put_fill("ip-base", 1, 1, {0, 0, 200, 255});
  put_fill("ip-top", 1, 1, {200, 100, 0, 128});
  put_fill("ip-mask", 1, 1, {255, 255, 255, 255});
  TexturedLayer base = full_layer("ip-base", 8, 8);
  TexturedLayer plain = full_layer("ip-top", 8, 8);
  plain.width = 2;  // x 3..4
  plain.height = 2;
  plain.blend_mode = 12;  // exclusion: reads the base under it
  TexturedLayer masked = plain;
  masked.center_x = 6;  // x 5..6
  masked.mask = LayerMask{"ip-mask", 0.0f, false};
  std::vector<std::string> passes;
  auto px = compose_counting(scene_of(8, 8, {base, plain, masked}), passes);
  EXPECT_EQ(passes, (std::vector<std::string>{"compositor-clear-pass", "compositor-place-and-blend-pass",
                                              "compositor-place-and-blend-pass", "compositor-layer-clear-pass",
                                              "compositor-layer-pass", "compositor-blit-pass", "compositor-mask-pass",
                                              "compositor-blend-pass"}));
  // exclusion of (200,100,0) over (0,0,200) at alpha 128/255, then over an opaque base.
  const Rgba mixed{100, 50, 200, 255};
  for (std::uint32_t x : {3u, 4u, 5u, 6u}) {
    const Rgba got = at(px, 8, x, 4);
    EXPECT_LE(max_diff(Pixels(got.begin(), got.end()), Pixels(mixed.begin(), mixed.end())), 1) << x;
  }
  for (std::uint32_t x : {0u, 2u, 7u}) EXPECT_EQ(at(px, 8, x, 4), (Rgba{0, 0, 200, 255})) << x;
  EXPECT_EQ(at(px, 8, 4, 1), (Rgba{0, 0, 200, 255}));
}

// A frame-sized texture landing on the frame as it is skips placement, plain or with effects,
// and gives the bytes placement gives: the same texture half a pixel off is placed as before.
TEST(Composition, TexturesThatLandAsTheyAreAreNotPlaced) {
  Pixels card(8 * 4 * 4);
  for (std::size_t i = 0; i < card.size(); ++i) card[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 160 + i % 7 : i * 37 % 251);
  put("as-is-card", 8, 4, card);
  const EffectGroup invert{EffectPass{"invert", {{"u_intensity", 1.0f}}}};
  for (const bool effected : {false, true}) {
    TexturedLayer as_is = full_layer("as-is-card", 8, 4);
    as_is.blend_mode = 12;  // reads the frame under it
    if (effected) as_is.effects = {invert};
    TexturedLayer placed = as_is;
    placed.opacity = 0.999999f;  // placed, and the same to within rounding
    std::vector<std::string> fast, slow;
    const Pixels a = compose_counting(scene_of(8, 4, {as_is}, {0.2f, 0.4f, 0.6f, 1.0f}), fast);
    const Pixels b = compose_counting(scene_of(8, 4, {placed}, {0.2f, 0.4f, 0.6f, 1.0f}), slow);
    EXPECT_EQ(a, b) << effected;
    EXPECT_EQ(std::count(fast.begin(), fast.end(), "compositor-layer-pass") +
                  std::count(fast.begin(), fast.end(), "compositor-place-and-blend-pass"),
              0)
        << effected;
    EXPECT_EQ(std::count(slow.begin(), slow.end(), effected ? "compositor-layer-pass" : "compositor-place-and-blend-pass"),
              1)
        << effected;
  }
}

// An opaque picture landing as it is at the bottom, blended normally, is copied onto the frame:
// the bytes blending gives, with the layers above blended over it as before. A blend mode that
// reads the clear colour under it, or a picture that may hold alpha, is still blended.
TEST(Composition, AnOpaqueFirstPictureIsCopiedOntoTheFrame) {
  const std::uint32_t w = 24, h = 12;
  Pixels card(w * h * 4);
  for (std::size_t i = 0; i < card.size(); ++i) card[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 255 : i * 97 % 253);
  put_fill("copied-top", 1, 1, {250, 20, 60, 120});
  TexturedLayer top = full_layer("copied-top", w, h);
  top.width = w / 2.0f;
  struct Case {
    const char* what;
    std::uint32_t blend_mode;
    bool copied;
  };
  for (const Case& c : {Case{"normal", 0, true}, Case{"out of range acts as normal", 40, true},
                        Case{"multiply reads the clear colour", 2, false}}) {
    Pixels got[2];
    for (const bool opaque : {false, true}) {
      put("copied-card", w, h, card)->opaque = opaque;
      TexturedLayer first = full_layer("copied-card", w, h);
      first.blend_mode = static_cast<std::uint8_t>(c.blend_mode);
      std::vector<std::string> passes;
      got[opaque] = compose_counting(scene_of(w, h, {first, top}, {0.2f, 0.4f, 0.6f, 1.0f}), passes);
      const bool copied = std::count(passes.begin(), passes.end(), "copy") == 1;
      EXPECT_EQ(copied, opaque && c.copied) << c.what;
      EXPECT_EQ(std::count(passes.begin(), passes.end(), "compositor-blend-pass"), copied ? 0 : 1) << c.what;
    }
    EXPECT_EQ(got[0], got[1]) << c.what;
  }
}

// A blur drawn at half size is enlarged by the blend's own filtered fetch: no frame-sized copy,
// and the picture the enlarging pass gives to within rounding (a mask keeps that pass).
TEST(Composition, AReducedBlurEnlargesAsItBlends) {
  Pixels card(64 * 36 * 4);
  for (std::size_t i = 0; i < card.size(); ++i) card[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>((i / 4 % 64) * 4 ^ (i / 256) * 9);
  put("reduced-card", 64, 36, card);
  put_fill("reduced-mask", 1, 1, kOpaqueWhite);
  auto pass = [](std::vector<float> dir) {
    return EffectPass{"gaussian-blur", {{"u_sigma", 4.0f}, {"u_step", 1.0f}, {"u_direction", std::move(dir)}}};
  };
  TexturedLayer fused = full_layer("reduced-card", 64, 36);
  fused.effects = {{pass({1, 0}), pass({0, 1})}};
  fused.blend_mode = 2;  // multiply: the enlarged picture meets the frame under it
  TexturedLayer enlarged = fused;
  enlarged.mask = LayerMask{"reduced-mask", 0.0f, false};
  const std::array<float, 4> clear{0.8f, 0.6f, 0.4f, 1.0f};
  std::vector<std::string> a, b;
  const Pixels one = compose_counting(scene_of(64, 36, {fused}, clear), a);
  const Pixels two = compose_counting(scene_of(64, 36, {enlarged}, clear), b);
  EXPECT_LE(max_diff(one, two), 1);
  EXPECT_EQ(std::count(a.begin(), a.end(), "effects-resize-pass"), 1);  // the reduction only
  EXPECT_EQ(std::count(b.begin(), b.end(), "effects-resize-pass"), 2);
}

TEST(Composition, ErrorsNameTheirCauseAndSubmitNothing) {
  put_fill("err-ok", 1, 1, kOpaqueWhite);
  const auto submissions = ctx().device->stats().submissions;
  struct Case {
    const char* what;
    CompositorScene scene;
    std::string text;
  };
  TexturedLayer missing = full_layer("err-never-inserted", 4, 4);
  TexturedLayer in_matte = full_layer("err-ok", 4, 4);
  in_matte.matte = Matte{full_layer("err-matte-key", 4, 4), 0};
  TexturedLayer bad_mask = full_layer("err-ok", 4, 4);
  bad_mask.mask = LayerMask{"err-mask-key", 2.0f, false};
  TexturedLayer bad_effect = full_layer("err-ok", 4, 4);
  bad_effect.effects = {{EffectPass{"no-such-effect", {}}}};
  TexturedLayer bad_uniform = full_layer("err-ok", 4, 4);
  bad_uniform.effects = {{EffectPass{"brightness", {}}}};
  TexturedLayer bad_transition = full_layer("err-ok", 4, 4);
  bad_transition.transitions = {{TransitionPass{"no-such-transition", {}}}};
  AdjustmentLayer empty_group;
  empty_group.effects = {{}};
  const std::vector<Case> cases = {
      {"layer key", scene_of(4, 4, {missing}), "Texture 'err-never-inserted' is not available"},
      {"matte key", scene_of(4, 4, {in_matte}), "Texture 'err-matte-key' is not available"},
      {"mask key", scene_of(4, 4, {bad_mask}), "Texture 'err-mask-key' is not available"},
      {"effect name", scene_of(4, 4, {bad_effect}), "Failed to apply effects: Unknown effect shader 'no-such-effect'"},
      {"effect uniform", scene_of(4, 4, {bad_uniform}),
       "Failed to apply effects: Missing uniform 'u_brightness' for shader 'brightness'"},
      {"transition name", scene_of(4, 4, {bad_transition}),
       "Failed to apply transitions: Unknown transition shader 'no-such-transition'"},
      {"empty group", scene_of(4, 4, {empty_group}), "Failed to apply effects: At least one effect pass is required"},
  };
  for (const auto& c : cases) {
    auto r = comp().compose_frame(ctx(), c.scene);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error().text(), c.text) << c.what;
  }
  EXPECT_EQ(ctx().device->stats().submissions, submissions);
  // Registry and pool still work.
  EXPECT_EQ(compose(scene_of(4, 4, {full_layer("err-ok", 4, 4)})), solid(4, 4, kOpaqueWhite));
}

TEST(Composition, ResultStaysUntouchedUntilTheNextCallAndThePoolSettles) {
  put_fill("pool-a", 1, 1, {10, 20, 30, 255});
  put_fill("pool-b", 1, 1, {200, 0, 0, 255});
  TexturedLayer l = full_layer("pool-a", 5, 3);
  l.effects = {{EffectPass{"invert", {{"u_intensity", 1.0f}}}}};
  l.mask = LayerMask{"pool-b", 1.5f, false};
  auto scene = scene_of(5, 3, {l});
  auto first = comp().compose_frame(ctx(), scene);
  ASSERT_TRUE(first.ok());
  auto bytes = read(*first);
  // A texture upload between frames does not touch the result.
  put_fill("pool-a", 1, 1, {99, 99, 99, 255});
  EXPECT_EQ(read(*first), bytes);
  auto created = comp().scratch().created;
  ASSERT_TRUE(comp().compose_frame(ctx(), scene).ok());
  ASSERT_TRUE(comp().compose_frame(ctx(), scene).ok());
  EXPECT_EQ(comp().scratch().created, created);
  // Replacing a key's texture changes later frames.
  EXPECT_EQ(at(compose(scene_of(1, 1, {full_layer("pool-a", 1, 1)})), 1, 0, 0), (Rgba{99, 99, 99, 255}));
  EXPECT_TRUE(comp().has_texture("pool-a"));
  EXPECT_FALSE(comp().has_texture("pool-c"));
}

TEST(Composition, CompositorIdsAreUnique) {
  auto other = Compositor::create(ctx());
  ASSERT_TRUE(other.ok());
  EXPECT_NE(other->id(), comp().id());
}

TEST(Composition, AFrameBuildsOnlyTheProgramsItDrawsWith) {
  // A device of its own: programs other tests linked would be shared by a compositor here.
  auto own = gpu::create_gpu_context();
  ASSERT_TRUE(own.ok());
  auto fresh = Compositor::create(*own);
  ASSERT_TRUE(fresh.ok());
  const auto built = [&] {
    std::vector<std::string> names;
    for (const char* n : {"layer", "blend", "mask", "difference-key", "transition-composite", "scene-mix"})
      if (fresh->pipeline(n)->program) names.push_back(n);
    for (const auto& [n, p] : fresh->effect_renderer().pipelines)
      if (p->program) names.push_back(n);
    for (const auto& [n, p] : fresh->transition_renderer().pipelines)
      if (p->program) names.push_back(n);
    return names;
  };
  EXPECT_EQ(built(), std::vector<std::string>{});
  const Pixels px = [] {
    Pixels p;
    for (int i = 0; i < 16; ++i) p.insert(p.end(), {10, 20, 30, 255});
    return p;
  }();
  auto video = own->device->create_texture("lazy-video", 4, 4, gpu::kRenderTargetUsage);
  gpu::upload_rgba(*own, video, px.data());
  fresh->insert_texture("lazy-video", video);
  TexturedLayer inverted = full_layer("lazy-video", 4, 4);
  inverted.effects = {{EffectPass{"invert", {{"u_intensity", 1.0f}}}}};
  own->device->push_error_scope();
  auto frame = fresh->compose_frame(*own, scene_of(4, 4, {full_layer("lazy-video", 4, 4), inverted}));
  EXPECT_EQ(own->device->pop_error_scope(), std::nullopt);
  ASSERT_TRUE(frame.ok()) << frame.error().text();
  auto bytes = gpu::read_texture_rgba(*own, *frame);
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(at(*bytes, 4, 1, 1), (Rgba{245, 235, 225, 255}));
  // The effect it uses is built; the other effects, the transitions and the general passes wait.
  EXPECT_EQ(built(), std::vector<std::string>{"invert"});
}

TEST(Composition, OversizedFrameFailsThroughTheErrorScope) {
  put_fill("big-layer", 1, 1, kOpaqueWhite);
  const std::uint32_t too_big = ctx().device->max_texture_size() + 1;
  ctx().device->push_error_scope();
  auto r = comp().compose_frame(ctx(), scene_of(too_big, 1, {full_layer("big-layer", too_big, 1)}));
  auto err = ctx().device->pop_error_scope();
  EXPECT_TRUE(r.ok());
  EXPECT_TRUE(err.has_value());
  EXPECT_EQ(compose(scene_of(2, 2, {full_layer("big-layer", 2, 2)})), solid(2, 2, kOpaqueWhite));
}

}  // namespace
}  // namespace compositor::testing
