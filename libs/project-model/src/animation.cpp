/*
 * Reads and writes keyframe animations: a map from a path to a channel, each channel holding a
 * list of keys with optional curve handles. Reading is driven by constant field tables that tie a
 * JSON name to a struct member and nest through the readers named in them. Writing is done by hand
 * in one pass, so the tables and the writer must be changed together when a member is added.
 */
#include "project-model/animation.h"

#include "fields.h"

namespace project_model {
namespace {
using namespace detail;

constexpr Field<CurveHandle> kHandleFields[] = {
    {"dt", P::Required, I64<&CurveHandle::dt>},
    {"dv", P::Required, F64<&CurveHandle::dv>},
};
constexpr json::Record<CurveHandle> kHandle{"CurveHandle", kHandleFields};

using AK = ScalarAnimationKey;
constexpr Field<AK> kKeyFields[] = {
    {"id", P::Required, S<&AK::id>},
    {"time", P::Required, I64<&AK::time>},
    {"value", P::Required, F64<&AK::value>},
    {"segmentToNext", P::Defaulted, S<&AK::segmentToNext>},
    {"tangentMode", P::Defaulted, S<&AK::tangentMode>},
    {"leftHandle", P::Optional, &with<&AK::leftHandle, read_curve_handle>},
    {"rightHandle", P::Optional, &with<&AK::rightHandle, read_curve_handle>},
};
constexpr json::Record<AK> kKey{"ScalarAnimationKey", kKeyFields};

// Wraps the list reader in the plain (Node, Ctx) shape that the channel's field table takes as a
// template argument.
std::vector<ScalarAnimationKey> keys(Node n, Ctx c) {
  return json::read_record_list(n, c, kKey);
}

constexpr Field<ScalarChannel> kChannelFields[] = {
    {"keys", P::Defaulted, &with<&ScalarChannel::keys, keys>},
};
constexpr json::Record<ScalarChannel> kChannel{"ScalarChannel", kChannelFields};

// Shared by both handles of a key; it writes the braces too, because the caller has only put the
// key name.
void write_handle(json::Writer& w, const CurveHandle& h) {
  w.open_object();
  w.key("dt"_key).i64(h.dt);
  w.key("dv"_key).f64(h.dv);
  w.close_object();
}
}  // namespace

CurveHandle read_curve_handle(Node n, Ctx c) { return json::read_record(n, c, kHandle); }
ScalarAnimationKey read_animation_key(Node n, Ctx c) { return json::read_record(n, c, kKey); }
ScalarChannel read_scalar_channel(Node n, Ctx c) { return json::read_record(n, c, kChannel); }

ElementAnimations read_animations(Node n, Ctx c) {
  // An object of channels by path; no key is reserved, so this is a map, not a record, but a
  // wrong kind is named after the record.
  if (n.kind() != json::Kind::Object) json::fail_type(n, c, "struct ElementAnimations");
  return ElementAnimations{json::read_map(n, c, read_scalar_channel)};
}

void write_animations(json::Writer& w, const ElementAnimations& v) {
  w.open_object();
  // Channels go out in the order the container yields them, with no sorting here. A channel
  // without keys is still written, as {"keys":[]} under its path, so the path survives a round
  // trip.
  for (const auto& [path, channel] : v.channels) {
    w.key(path).open_object();
    w.key("keys"_key).open_array();
    for (const auto& k : channel.keys) {
      w.open_object();
      // Key names must stay in ascending byte order, since nothing sorts the text later: a new
      // member goes in its sorted place, not at the end. An absent handle leaves its name out
      // rather than writing null.
      w.key("id"_key).str(k.id);
      w.omit_if_none("leftHandle"_key, k.leftHandle, write_handle);
      w.omit_if_none("rightHandle"_key, k.rightHandle, write_handle);
      w.key("segmentToNext"_key).str(k.segmentToNext);
      w.key("tangentMode"_key).str(k.tangentMode);
      w.key("time"_key).i64(k.time);
      w.key("value"_key).f64(k.value);
      w.close_object();
    }
    w.close_array();
    w.close_object();
  }
  w.close_object();
}

}  // namespace project_model
