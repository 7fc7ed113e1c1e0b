/*
 * Reads and writes an element's effects, singly or as a chain. Field tables drive the reading,
 * with the timing record nested inside the instance record, while the writers stream the same
 * members by hand. A new member therefore needs both a table row and a line in the writer.
 */
#include "project-model/effect.h"

#include "fields.h"

namespace project_model {
namespace {
using namespace detail;

constexpr Field<EffectTiming> kTimingFields[] = {
    {"placement", P::Required, &with<&EffectTiming::placement, read_effect_placement>},
    {"duration", P::Required, F64<&EffectTiming::duration>},
};
constexpr json::Record<EffectTiming> kTiming{"EffectTiming", kTimingFields};

using EI = EffectInstance;
constexpr Field<EI> kInstanceFields[] = {
    {"id", P::Required, S<&EI::id>},
    {"type", P::Required, S<&EI::type>},
    {"params", P::Defaulted, Map<&EI::params>},
    {"enabled", P::Defaulted, B<&EI::enabled>},
    {"timing", P::Optional, &with<&EI::timing, read_effect_timing>},
};
constexpr json::Record<EI> kInstance{"EffectInstance", kInstanceFields};
}  // namespace

EffectPlacement read_effect_placement(Node n, Ctx c) {
  // The word's position becomes the enumeration value, so the word table and the enumerators must
  // keep the same order.
  return read_word_as<EffectPlacement>(n, c, kEffectPlacementWords);
}

EffectTiming read_effect_timing(Node n, Ctx c) { return json::read_record(n, c, kTiming); }

EffectInstance read_effect_instance(Node n, Ctx c) { return json::read_record(n, c, kInstance); }

std::vector<EffectInstance> read_effect_chain(Node n, Ctx c) {
  return json::read_record_list(n, c, kInstance);
}

void write_effect_instance(json::Writer& w, const EffectInstance& v) {
  w.open_object();
  w.key("enabled"_key).boolean(v.enabled);
  w.key("id"_key).str(v.id);
  w.key("params"_key);
  write_free_map(w, v.params);
  // Absent timing writes no key at all. The block sits between "params" and "type" to keep the
  // names in byte order.
  if (v.timing) {
    w.key("timing"_key).open_object();
    w.key("duration"_key).f64(v.timing->duration);
    w.key("placement"_key).str(to_word(v.timing->placement));
    w.close_object();
  }
  w.key("type"_key).str(v.type);
  w.close_object();
}

void write_effect_chain(json::Writer& w, const std::vector<EffectInstance>& v) {
  w.open_array();
  // The effects keep their order in the list, and an empty chain is written as [].
  for (const auto& e : v) write_effect_instance(w, e);
  w.close_array();
}

}  // namespace project_model
