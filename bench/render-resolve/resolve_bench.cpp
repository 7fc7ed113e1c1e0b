// One frame's scene resolution on a generated project of 10,000 elements (the plan at the time
// with every layer's file, transform, blend mode, effects and transitions) against reading the
// same document into the typed project, which every preview frame already pays; and one
// full-frame 1920 x 1080 mask, a rectangle and a freeform of 8 points.
#include <benchmark/benchmark.h>

#include <string>

#include "json/json.h"
#include "project-model/fixtures.h"
#include "project-model/project.h"
#include "render-resolve/frame_layers.h"
#include "render-resolve/masks.h"
#include "render-resolve/plan.h"

namespace {

namespace rr = render_resolve;
using json::Value;

// The generated document with a "transitions" list on every fourth element of the main and
// overlay tracks (the generator writes none).
const Value& document() {
  static const Value doc = [] {
    auto v = json::parse_value(project_model::generate_project_json(10000, 42));
    Value d = std::move(*v);
    static const char* kTypes[] = {"cross-dissolve", "wipe_left", "zoom-in", "fade"};
    static const char* kDirections[] = {"in", "out", "combo", "in"};
    int n = 0;
    for (auto& scene : d["scenes"]) {
      auto add = [&](Value& track) {
        for (auto& e : track["elements"]) {
          if (n++ % 4) continue;
          Value t = Value::object();
          t["type"] = kTypes[n % 4];
          t["direction"] = kDirections[(n / 4) % 4];
          t["duration"] = 0.5 + (n % 3);
          e["transitions"] = Value::array({t});
        }
      };
      add(scene["tracks"]["main"]);
      for (auto& track : scene["tracks"]["overlay"]) add(track);
    }
    return d;
  }();
  return doc;
}

const project_model::Project& project() {
  static const project_model::Project p = *project_model::deserialize_project_from_ref(document());
  return p;
}

// The time in the first scene at which the most elements are visible.
rr::Ticks frame_time() {
  static const rr::Ticks t = [] {
    std::vector<std::pair<rr::Ticks, int>> events;
    auto plan = rr::resolve_scene_frame(project(), project().scenes[0].id);
    for (const auto& item : plan->items) {
      std::visit(
          [&](const auto& i) {
            if constexpr (requires { i.element_id; }) {
              events.emplace_back(i.start_time, 1);
              events.emplace_back(rr::saturating_add(i.start_time, i.duration), -1);
            }
          },
          item);
    }
    std::sort(events.begin(), events.end());
    int now = 0, best = -1;
    rr::Ticks at = 0;
    for (const auto& [time, delta] : events) {
      now += delta;
      if (now > best) {
        best = now;
        at = time;
      }
    }
    return at;
  }();
  return t;
}

// Everything the frame builder draws one frame with, as scene resolution plans it; the number of
// layers. The plan at the time gives each layer its element, local time, file, source time,
// opacity with fades, transform, blend mode, effects and transitions.
std::size_t resolve_frame(const project_model::Project& p, rr::Ticks t) {
  const auto& scene = p.scenes[0];
  auto plan = rr::resolve_scene_frame(p, scene.id);
  const rr::FrameInputs inputs{&p, scene.id, nullptr, 1920, 1080, nullptr};
  std::size_t layers = 0;
  for (const rr::FrameLayer& layer : rr::resolve_frame_layers(*plan, t, inputs)) {
    if (!layer.element) continue;
    benchmark::DoNotOptimize(layer);
    ++layers;
  }
  return layers;
}

void ResolveOneFrame(benchmark::State& state) {
  const auto& p = project();
  const rr::Ticks t = frame_time();
  std::size_t layers = 0;
  for (auto _ : state) layers = resolve_frame(p, t);
  state.counters["layers"] = static_cast<double>(layers);
}
BENCHMARK(ResolveOneFrame)->Unit(benchmark::kMillisecond);

// The peer: the typed project read from the same value.
void ReadProjectFromValue(benchmark::State& state) {
  const auto& doc = document();
  for (auto _ : state) {
    auto p = project_model::deserialize_project_from_ref(doc);
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(ReadProjectFromValue)->Unit(benchmark::kMillisecond);

rr::LayerPlacement full_frame() {
  rr::LayerPlacement p;
  p.centerX = 960;
  p.centerY = 540;
  p.width = 1920;
  p.height = 1080;
  return p;
}

void mask_bench(benchmark::State& state, std::string_view masks_json) {
  auto v = json::parse_value(masks_json);
  auto masks = json::read(json::Node(*v), json::Ctx{}, project_model::read_element_masks);
  if (!masks) {
    state.SkipWithError(masks.error().c_str());
    return;
  }
  const rr::ParamMap none;
  for (auto _ : state) {
    auto m = rr::resolve_element_masks("media:e", *masks, none, full_frame(), 1920, 1080);
    benchmark::DoNotOptimize(m);
  }
}

void RectangleMask1080p(benchmark::State& state) {
  mask_bench(state, R"([{"id":"r","type":"rectangle","params":{"rotation":12}}])");
}
BENCHMARK(RectangleMask1080p)->Unit(benchmark::kMillisecond);

void FreeformMask1080p(benchmark::State& state) {
  mask_bench(state, R"([{"id":"f","type":"freeform","params":{"closed":true,"points":[
      {"x":-0.4,"y":-0.3,"outX":0.1},{"x":0,"y":-0.45},{"x":0.4,"y":-0.3,"inY":-0.1},
      {"x":0.45,"y":0},{"x":0.4,"y":0.3,"outX":-0.1},{"x":0,"y":0.45},{"x":-0.4,"y":0.3},
      {"x":-0.45,"y":0,"inX":0.05,"outY":-0.1}]}}])");
}
BENCHMARK(FreeformMask1080p)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
