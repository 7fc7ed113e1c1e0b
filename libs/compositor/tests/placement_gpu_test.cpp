// Placement on the GPU: orientation, corner pins, flips, skew, the vanished-w pixel, and the
// uniform block layouts of every linked program.
#include "support.h"

#include <cmath>

#include "compositor-records/placement.h"

namespace compositor::testing {
namespace {

const Rgba kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kWhite{255, 255, 255, 255};

// Texels run row by row: red, green on top, blue, white below. The four colours differ, so a flip,
// turn or swapped row gives an arrangement of its own.
Pixels quad2x2() {
  Pixels px;
  for (auto c : {kRed, kGreen, kBlue, kWhite}) px.insert(px.end(), c.begin(), c.end());
  return px;
}

// Each pin names where the source's top-left, top-right, bottom-left and bottom-right corners
// land, as fractions of the frame with y pointing down. In the upside-down case the top-left
// corner goes to (0, 1), so red ends up in the bottom row and blue, white come out on top.
TEST(Placement, CornerPinsKeepRowZeroOnTop) {
  put("pin-src", 2, 2, quad2x2());
  struct Case {
    const char* what;
    CornerPin pin;
    bool flip_x;
    std::vector<Rgba> expected;  // row by row
  };
  const std::vector<Case> cases = {
      {"identity pin", {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}}, false, {kRed, kGreen, kBlue, kWhite}},
      {"mirrored pin", {{{1, 0}, {0, 0}, {1, 1}, {0, 1}}}, false, {kGreen, kRed, kWhite, kBlue}},
      {"flip_x inside the pinned quad", {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}}, true, {kGreen, kRed, kWhite, kBlue}},
      {"upside-down pin", {{{0, 1}, {1, 1}, {0, 0}, {1, 0}}}, false, {kBlue, kWhite, kRed, kGreen}},
  };
  for (const auto& c : cases) {
    TexturedLayer l = full_layer("pin-src", 2, 2);
    l.corner_pin = c.pin;
    l.flip_x = c.flip_x;
    auto px = compose(scene_of(2, 2, {l}));
    // The index walks the frame in the order of the expected list: i = 2 is column 0, row 1, the
    // bottom-left pixel.
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(at(px, 2, i % 2, i / 2), c.expected[i]) << c.what << " pixel " << i;
  }
}

TEST(Placement, CentrePlacementAtOwnSizeReproducesTheSourceInATransparentFrame) {
  Pixels src(6 * 4 * 4);
  // The cast keeps the low eight bits, so the ramp wraps: byte 37 would be 262 and is stored as 6.
  // Neighbouring texels differ, and a shift by one pixel in either direction fails the comparison.
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>(i * 7 + 3);
  // Every fourth byte is alpha. Opaque texels come through blending unchanged, which lets the test
  // below ask for exact equality.
  for (std::size_t i = 3; i < src.size(); i += 4) src[i] = 255;
  put("centre-src", 6, 4, src);
  TexturedLayer l;
  l.texture_key = "centre-src";
  l.center_x = 8;
  l.center_y = 8;
  l.width = 6;
  l.height = 4;
  auto px = compose(scene_of(16, 16, {l}));
  for (std::uint32_t y = 0; y < 16; ++y)
    for (std::uint32_t x = 0; x < 16; ++x) {
      // The layer is centred at 8, 8 and measures 6 by 4, so it covers x from 8 - 3 = 5 up to but
      // not including 11, and y from 8 - 2 = 6 up to 10. These edges lie on pixel boundaries, so
      // each covered pixel matches exactly one texel.
      bool inside = x >= 5 && x < 11 && y >= 6 && y < 10;
      Rgba want = inside ? at(src, 6, x - 5, y - 6) : Rgba{0, 0, 0, 0};
      ASSERT_EQ(at(px, 16, x, y), want) << x << "," << y;
    }
}

// A clockwise quarter turn brings the source's bottom-left texel to the top-left, hence blue at 0,
// 0. Half opacity scales colour and alpha alike: 255 x 0.5 = 127.5, expected as 128 in both.
TEST(Placement, RotationAndOpacity) {
  put("rot-src", 2, 2, quad2x2());
  TexturedLayer l = full_layer("rot-src", 2, 2);
  l.rotation_degrees = 90;  // clockwise: the top-left corner goes to the top-right
  l.opacity = 0.5f;
  auto px = compose(scene_of(2, 2, {l}));
  EXPECT_EQ(at(px, 2, 1, 0), (Rgba{128, 0, 0, 128}));  // blended over transparent: colour x alpha
  EXPECT_EQ(at(px, 2, 0, 0), (Rgba{0, 0, 128, 128}));
}

TEST(Placement, SkewMovesTheBottomEdgeRightAndTheTopEdgeLeft) {
  put_fill("skew-src", 1, 1, kWhite);
  TexturedLayer l;
  l.texture_key = "skew-src";
  l.center_x = 16;
  l.center_y = 16;
  l.width = 8;
  l.height = 8;
  l.skew_x_degrees = 45;
  auto px = compose(scene_of(32, 32, {l}));
  // Returns the columns of row y whose alpha is above 128, in rising order, so front is the left
  // edge and back the right edge. Pixels covered half or less by a soft edge are left out.
  auto covered = [&](std::uint32_t y) {
    std::vector<std::uint32_t> xs;
    for (std::uint32_t x = 0; x < 32; ++x)
      if (at(px, 32, x, y)[3] > 128) xs.push_back(x);
    return xs;
  };
  // These are the outermost rows of the square. Their centres, 12.5 and 19.5, lie 3.5 from the
  // layer's centre at 16, and tan 45 is 1, so each shifts by 3.5: the left edge goes from 12 to
  // 8.5 and the right edge from 20 to 23.5. The tolerance of one pixel below absorbs the rounding
  // of those halves.
  auto top = covered(12), bottom = covered(19);
  // The fatal form matters: front and back on an empty vector are undefined, so the test has to
  // stop here.
  ASSERT_FALSE(top.empty());
  ASSERT_FALSE(bottom.empty());
  // Unskewed the square spans x 12..19; row 12 (top) shifts left by about 4, row 19 right by 4.
  EXPECT_NEAR(top.front(), 8, 1);
  EXPECT_NEAR(bottom.back(), 23, 1);
  // Skewing slides rows sideways without changing the height, so the rows just above and below the
  // square stay empty.
  EXPECT_TRUE(covered(11).empty() && covered(20).empty());
}

TEST(Placement, PerspectivePinsLeaveEverythingOutsideTransparent) {
  put_fill("w-src", 1, 1, kWhite);
  // A strong trapezoid: beyond the pinned quad every pixel is transparent black.
  TexturedLayer l = full_layer("w-src", 16, 16);
  // The top edge spans 7.2 to 8.8 pixels and the bottom edge -64 to 80. At the centre of row 0 the
  // sides have spread to about 5 and 11, which leaves both top corners of the frame outside, while
  // pixel 8, 15 is well inside.
  l.corner_pin = CornerPin{{{0.45f, 0}, {0.55f, 0}, {-4, 1}, {5, 1}}};
  auto px = compose(scene_of(16, 16, {l}));
  EXPECT_EQ(at(px, 16, 0, 0), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(at(px, 16, 15, 0), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(at(px, 16, 8, 15)[3], 255);
  // A concave pin: the mapping's denominator changes sign inside the frame. Every pixel is the
  // source or transparent black, never the result of a division by (almost) zero.
  l.corner_pin = CornerPin{{{0, 0}, {1, 0}, {0, 1}, {0.2f, 0.2f}}};
  px = compose(scene_of(16, 16, {l}));
  // The count rules out two empty successes of the loop's check: a frame that is wholly white and
  // one that is wholly transparent would both pass it pixel by pixel.
  int transparent = 0;
  for (std::uint32_t i = 0; i < 16 * 16; ++i) {
    Rgba p = at(px, 16, i % 16, i / 16);
    ASSERT_TRUE(p == kWhite || p == (Rgba{0, 0, 0, 0})) << i;
    transparent += p[3] == 0;
  }
  EXPECT_GT(transparent, 0);
  EXPECT_LT(transparent, 16 * 16);
}

// The upright program stands for the general one wherever places_upright says so: the same
// picture, edges and all, for layers at their own size, smaller (down to half, where the
// general one still takes one fetch) and larger, between pixels, flipped and translucent. The
// colour of a fully transparent pixel is no part of the picture: where an edge runs through
// pixel centres, rounding decides whether their coverage is 0 or a hair above it.
TEST(Placement, TheUprightProgramDrawsWhatTheGeneralOneDraws) {
  const std::uint32_t tw = 24, th = 16, fw = 40, fh = 30;
  Pixels src(tw * th * 4);
  // A multiplicative hash keeps bits 24 to 31 of the product, giving 0, 158, 60 for the first
  // three bytes. With such jumps between neighbours, even a small difference in sampling position
  // shows up in the colours.
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 24);
  // Alpha runs from 128 to 224, so source texels are translucent but never empty, and the two
  // programs must also agree on how they treat alpha.
  for (std::size_t i = 3; i < src.size(); i += 4) src[i] = static_cast<std::uint8_t>(128 + (i % 97));
  auto source = texture_of(tw, th, src);
  auto layout = gpu::uniform_layout(ctx(), "upright-test-uniform-layout");
  // Draws one layer with the given pipeline into a fresh target and reads it back. Source, sampler
  // and uniform bytes are the same for both programs, so a difference in the pictures comes from
  // the pipeline. The work is submitted before the read, and the guard lives until the lambda
  // returns, covering both.
  auto draw = [&](const gpu::RenderPipeline& pipeline, const TexturedLayer& l) {
    gpu::Device::CurrentGuard guard(*ctx().device);
    auto target = ctx().device->create_texture("upright-test-target", fw, fh, gpu::kRenderTargetUsage);
    const LayerUniforms u = layer_uniforms(l, fw, fh);
    gpu::CommandEncoder encoder("upright-test-encoder");
    gpu::quad_pass(ctx(), encoder, "upright-test-pass", target, pipeline,
                   {gpu::texture_bind_group(ctx(), "upright-test-source", source, ctx().linear_sampler),
                    gpu::uniform_bind_group(ctx(), "upright-test-uniforms", "upright-test-group", layout, &u, sizeof u)});
    ctx().queue().submit(encoder.finish());
    return read(target);
  };
  struct Case {
    const char* what;
    float cx, cy, w, h;
    bool flip_x = false, flip_y = false;
    float opacity = 1.0f;
  };
  const std::vector<Case> cases = {
      {"own size on whole pixels", 20, 15, 24, 16},
      {"own size between pixels", 19.3f, 14.6f, 24, 16},
      {"half size, one fetch of four texels", 20, 15, 12, 8},
      {"half size between pixels", 17.25f, 13.5f, 12, 8},
      {"three quarters", 20.5f, 15, 18, 12},
      {"enlarged", 20, 15, 37, 29},
      {"stretched one way, shrunk the other", 20, 15, 40, 9},
      {"flipped both ways, translucent", 20.4f, 15, 20, 14, true, true, 0.6f},
  };
  for (const auto& c : cases) {
    TexturedLayer l;
    l.center_x = c.cx, l.center_y = c.cy, l.width = c.w, l.height = c.h;
    l.flip_x = c.flip_x, l.flip_y = c.flip_y, l.opacity = c.opacity;
    // The comparison holds only for layers this predicate accepts, so a case it rejects ends the
    // test instead of being compared.
    ASSERT_TRUE(places_upright(l, tw, th)) << c.what;
    const Pixels general = draw(comp().pipeline("layer"), l), upright = draw(comp().pipeline("upright-layer"), l);
    ASSERT_EQ(general.size(), upright.size());
    // Takes its pixels by value, so the originals stay as read. A pixel 3, 0, 1, 0 becomes all
    // zero, while 3, 0, 1, 2 is kept, since its alpha is not zero.
    auto visible = [](Pixels p) {
      for (std::size_t i = 0; i < p.size(); i += 4)
        if (p[i + 3] == 0) p[i] = p[i + 1] = p[i + 2] = 0;
      return p;
    };
    EXPECT_LE(max_diff(visible(general), visible(upright)), 1) << c.what;
    // Two blank frames would agree perfectly, so this makes sure that something was drawn.
    EXPECT_NE(general, solid(fw, fh, {0, 0, 0, 0})) << c.what;
  }
}

// The uniform bytes are written at fixed offsets, so a member the linked program places elsewhere
// would read another member's value. In the layer block, use_homography at 40 is followed by a gap
// up to 48, and the three h_inv rows then step by 16 to the full size of 96.
TEST(UniformBlocks, OffsetsOfTheLinkedProgramsMatchThePackedLayouts) {
  auto& d = *ctx().device;
  struct Case {
    const gpu::RenderPipeline* pipeline;
    const char* block;
    int size;
    // Only the members listed are checked, and a block may be split over several cases: the three
    // edge pipelines each list part of EdgeUniforms, and together they cover its offsets from 0 to
    // 44.
    std::map<std::string, int> offsets;
  };
  const auto& fx = comp().effect_renderer().pipelines;
  const auto& tr = comp().transition_renderer().pipelines;
  const auto& mr = comp().mask_renderer();
  const std::vector<Case> cases = {
      {&comp().pipeline("layer"), "LayerUniforms", 96,
       {{"LayerUniforms.resolution", 0}, {"LayerUniforms.center", 8}, {"LayerUniforms.size", 16},
        {"LayerUniforms.rotation_radians", 24}, {"LayerUniforms.opacity", 28}, {"LayerUniforms.flip_x", 32},
        {"LayerUniforms.flip_y", 36}, {"LayerUniforms.use_homography", 40}, {"LayerUniforms.h_inv0", 48},
        {"LayerUniforms.h_inv1", 64}, {"LayerUniforms.h_inv2", 80}}},
      {&comp().pipeline("upright-layer"), "LayerUniforms", 96,
       {{"LayerUniforms.center", 8}, {"LayerUniforms.size", 16}, {"LayerUniforms.opacity", 28},
        {"LayerUniforms.flip_x", 32}, {"LayerUniforms.flip_y", 36}}},
      {&comp().pipeline("blend"), "BlendUniforms", 16, {{"BlendUniforms.blend_mode", 0}}},
      {&comp().pipeline("mask"), "MaskUniforms", 16, {{"MaskUniforms.mode", 0}}},
      {&comp().pipeline("difference-key"), "DifferenceKeyUniforms", 16,
       {{"DifferenceKeyUniforms.threshold", 0}, {"DifferenceKeyUniforms.smoothness", 4}}},
      {&comp().pipeline("scene-mix"), "SceneMixUniforms", 16,
       {{"SceneMixUniforms.opacity", 0}, {"SceneMixUniforms.mask_mode", 4}}},
      {&fx.at("gaussian-blur"), "EffectUniforms", 32,
       {{"EffectUniforms.resolution", 0}, {"EffectUniforms.direction", 8}, {"EffectUniforms.scalars", 16}}},
      {&tr.at("spin"), "TransitionUniforms", 48,
       {{"TransitionUniforms.resolution", 0}, {"TransitionUniforms.progress", 8}, {"TransitionUniforms._padding", 12},
        {"TransitionUniforms.scalars", 16}, {"TransitionUniforms.color", 32}}},
      {&tr.at("cross-dissolve"), "TransitionUniforms", 48,
       {{"TransitionUniforms.resolution", 0}, {"TransitionUniforms.progress", 8}, {"TransitionUniforms.scalars", 16},
        {"TransitionUniforms.color", 32}}},
      {&mr.sdf.init_pipeline, "JfaInitUniforms", 16, {{"JfaInitUniforms.invert", 8}}},
      {&mr.sdf.step_pipeline, "JfaStepUniforms", 16, {{"JfaStepUniforms.step_size", 8}}},
      {&mr.distance_pipeline, "DistanceUniforms", 16, {{"DistanceUniforms.feather_half", 8}}},
      {&mr.edge.columns_pipeline, "EdgeUniforms", 48,
       {{"EdgeUniforms.resolution", 0}, {"EdgeUniforms.reach", 8}, {"EdgeUniforms.feather_half", 12},
        {"EdgeUniforms.cells", 16}, {"EdgeUniforms.tile_reach", 40}, {"EdgeUniforms.inside_tiles", 44}}},
      {&mr.edge.rows_pipeline, "EdgeUniforms", 48, {{"EdgeUniforms.mask_scale", 32}}},
      {&mr.edge.spread_pipeline, "EdgeUniforms", 48,
       {{"EdgeUniforms.cell_reach", 24}, {"EdgeUniforms.along_rows", 28}}},
  };
  for (const auto& c : cases) {
    auto layout = d.uniform_block_layout(*c.pipeline, c.block);
    EXPECT_EQ(layout.size, c.size) << c.block;
    for (const auto& [name, offset] : c.offsets) {
      auto it = layout.offsets.find(name);
      // Has to be fatal, because the next line dereferences the iterator.
      ASSERT_NE(it, layout.offsets.end()) << name;
      EXPECT_EQ(it->second, offset) << name;
    }
  }
}

// Builds a minimal program for each layout from the generated effect source and asks the linked
// result for its offsets. The body reads uniforms.resolution, so the block is in use. Vertex
// shader and pipeline layout are shared by all cases.
TEST(UniformBlocks, EveryEffectLayoutDeclaresThePackedBytes) {
  auto& d = *ctx().device;
  auto layout = d.create_pipeline_layout("effects-test-layout", {ctx().texture_bind_group_layout,
                                                                 gpu::uniform_layout(ctx(), "effects-test-uniforms")});
  auto vs = d.create_shader_module("effects-test-vertex", gpu::ShaderStage::Vertex, gpu::fullscreen_vertex_glsl());
  struct Case {
    EffectLayout layout;
    // An array is reported under the name of its first element, hence the index in the lut entry.
    std::map<std::string, int> offsets;
  };
  const std::vector<Case> cases = {
      {EffectLayout::Curve, {{"EffectUniforms.scalars", 16}, {"EffectUniforms.lut[0]", 32}}},
      {EffectLayout::LiftGammaGain,
       {{"EffectUniforms.lift", 32}, {"EffectUniforms.gamma", 48}, {"EffectUniforms.gain", 64}}},
      {EffectLayout::Secondary, {{"EffectUniforms.qualifier0", 32}, {"EffectUniforms.qualifier1", 48}}},
      {EffectLayout::Generic,
       {{"EffectUniforms.progress", 8}, {"EffectUniforms._zero", 12}, {"EffectUniforms.scalars", 16},
        {"EffectUniforms.color", 32}}},
  };
  for (const auto& c : cases) {
    auto fs = d.create_shader_module(
        "effects-test-fragment", gpu::ShaderStage::Fragment,
        effects::effect_fragment_source(c.layout, "void main() { frag_color = vec4(uniforms.resolution, 0.0, 1.0); }\n"));
    auto p = d.create_render_pipeline("effects-test-pipeline", layout, vs, fs);
    // The pipeline is dereferenced below, so a failed build must stop the test here and print its
    // error.
    ASSERT_TRUE(p.ok()) << p.error();
    auto got = d.uniform_block_layout(*p, "EffectUniforms");
    EXPECT_EQ(static_cast<std::size_t>(got.size), effect_layout_bytes(c.layout));
    // Looking up an absent name yields 0. The offsets listed above are all 8 or more, so a missing
    // member still fails the comparison.
    for (const auto& [name, offset] : c.offsets) EXPECT_EQ(got.offsets[name], offset) << name;
  }
}

// The fragment shader uses an undeclared identifier. Creating the module returns normally here,
// and the failure is read from the result of building the pipeline.
TEST(Construction, ABrokenShaderIsReportedWithItsLabelAndLog) {
  auto& d = *ctx().device;
  auto layout = d.create_pipeline_layout("compositor-test-layout", {});
  auto vs = d.create_shader_module("compositor-test-vertex", gpu::ShaderStage::Vertex, gpu::fullscreen_vertex_glsl());
  auto fs = d.create_shader_module("compositor-test-broken-shader", gpu::ShaderStage::Fragment,
                                   std::string(gpu::kFragmentHeader) + "void main() { frag_color = nope; }\n");
  auto p = d.create_render_pipeline("compositor-test-pipeline", layout, vs, fs);
  ASSERT_FALSE(p.ok());
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test: the message must open with the label of the shader that failed.
  EXPECT_EQ(p.error().rfind("shader compositor-test-broken-shader did not build: ", 0), 0u) << p.error();
  // The wording of a compile log varies between drivers, so only the offending identifier is
  // looked for.
  EXPECT_NE(p.error().find("nope"), std::string::npos) << p.error();
}

}  // namespace
}  // namespace compositor::testing
