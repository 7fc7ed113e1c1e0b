/*
 * Reads and writes the masks of an element and its track matte settings. Reading is driven by two
 * field tables, while the writers spell out the same keys by hand in ascending byte order, so a
 * new member needs a change in both places. The element tables reach these readers through the
 * Masks and Matte bindings.
 */
#include "project-model/mask.h"

#include "fields.h"

namespace project_model {
namespace {
using namespace detail;

// type is read as plain text and not matched against a word list here, unlike the matte's mode
// below.
constexpr Field<ElementMask> kMaskFields[] = {
    {"id", P::Required, S<&ElementMask::id>},
    {"type", P::Required, S<&ElementMask::type>},
    {"params", P::Defaulted, Map<&ElementMask::params>},
};
constexpr json::Record<ElementMask> kMask{"ElementMask", kMaskFields};

using TM = TrackMatteConfig;
// Both sources are optional, and this table does not demand that either one is present.
constexpr Field<TM> kMatteFields[] = {
    {"sourceElementId", P::Optional, S<&TM::sourceElementId>},
    {"sourceTrackId", P::Optional, S<&TM::sourceTrackId>},
    {"mode", P::Required, &with<&TM::mode, read_track_matte_mode>},
    {"hideSource", P::Optional, B<&TM::hideSource>},
};
constexpr json::Record<TM> kMatte{"TrackMatteConfig", kMatteFields};
}  // namespace

ElementMask read_element_mask(Node n, Ctx c) { return json::read_record(n, c, kMask); }

std::vector<ElementMask> read_element_masks(Node n, Ctx c) {
  return json::read_record_list(n, c, kMask);
}

TrackMatteMode read_track_matte_mode(Node n, Ctx c) {
  return read_word_as<TrackMatteMode>(n, c, kTrackMatteModeWords);
}

TrackMatteConfig read_track_matte(Node n, Ctx c) { return json::read_record(n, c, kMatte); }

void write_element_mask(json::Writer& w, const ElementMask& v) {
  w.open_object();
  w.key("id"_key).str(v.id);
  // Written even when the map is empty, although the reader accepts a mask without params.
  w.key("params"_key);
  write_free_map(w, v.params);
  w.key("type"_key).str(v.type);
  w.close_object();
}

void write_track_matte(json::Writer& w, const TrackMatteConfig& v) {
  auto str = [](json::Writer& w, const std::string& s) { w.str(s); };
  w.open_object();
  // Unset and false stay distinct: unset leaves the key out, false is written.
  w.omit_if_none("hideSource"_key, v.hideSource, [](json::Writer& w, bool b) { w.boolean(b); });
  w.key("mode"_key).str(to_word(v.mode));
  w.omit_if_none("sourceElementId"_key, v.sourceElementId, str);
  w.omit_if_none("sourceTrackId"_key, v.sourceTrackId, str);
  w.close_object();
}

}  // namespace project_model
