// vornelo-cli shaders: one JSON object per row of the effect and transition shader tables, in
// table order: {"table", "index", "name", "source" (the index of its distinct source within its
// table, in order of first use), "layout" (the uniform block it declares)}. No GPU is needed.
#include <iostream>
#include <map>

#include "compositor-records/uniform_packing.h"
#include "effects/pipeline.h"
#include "json/json.h"
#include "transitions/pipeline.h"
#include "verbs.h"

namespace cli {
namespace {

const char* layout_name(compositor::EffectLayout l) {
  switch (l) {
    case compositor::EffectLayout::Classic:
      return "classic";
    case compositor::EffectLayout::Curve:
      return "curve";
    case compositor::EffectLayout::LiftGammaGain:
      return "lift-gamma-gain";
    case compositor::EffectLayout::Secondary:
      return "secondary";
    case compositor::EffectLayout::Generic:
      break;
  }
  return "generic";
}

void print_table(const char* table, const std::vector<gpu::ShaderRow>& rows, bool effects) {
  std::map<const std::string*, std::size_t> sources;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto [it, fresh] = sources.emplace(rows[i].source.get(), sources.size());
    (void)fresh;
    std::string out;
    json::Writer w(out);
    w.open_object();
    w.key("table").str(table);
    w.key("index").u64(i);
    w.key("name").str(rows[i].name);
    w.key("source").u64(it->second);
    w.key("layout").str(effects ? layout_name(compositor::effect_layout(rows[i].name)) : "transition");
    w.close_object();
    std::cout << w.out() << "\n";
  }
}

}  // namespace

int verb_shaders(const std::vector<std::string>& args) {
  if (!args.empty()) {
    std::cerr << "usage: vornelo-cli shaders\n";
    return 2;
  }
  print_table("effects", effects::effect_shaders(), true);
  print_table("transitions", transitions::transition_shaders(), false);
  return 0;
}

}  // namespace cli
