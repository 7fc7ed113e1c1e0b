/*
 * Reads and writes timeline tracks, a tagged union of five kinds. read_track takes the tag first,
 * then reads the remaining members with that kind's table, which hands the elements on to
 * read_elements. write_track serves the five kinds with one body, asking the track for the flags
 * its kind has. Adding a kind or a flag therefore touches the tables, the switch and the accessors
 * that the writer relies on.
 */
#include "project-model/track.h"

#include "fields.h"

namespace project_model {
namespace {
using namespace detail;

// Shortens the row that fills a track's element list, with M naming the member to fill.
template <auto M>
constexpr auto Elements = &with<M, read_elements>;

// Video is the one kind with both flags. Audio has only muted; text, graphic and effect have only
// hidden.
constexpr Field<VideoTrack> kVideoFields[] = {
    {"id", P::Required, S<&VideoTrack::id>},
    {"name", P::Required, S<&VideoTrack::name>},
    {"elements", P::Required, Elements<&VideoTrack::elements>},
    {"muted", P::Defaulted, B<&VideoTrack::muted>},
    {"hidden", P::Defaulted, B<&VideoTrack::hidden>},
};
constexpr json::Record<VideoTrack> kVideo{"variant Track::Video", kVideoFields};

constexpr Field<TextTrack> kTextTrackFields[] = {
    {"id", P::Required, S<&TextTrack::id>},
    {"name", P::Required, S<&TextTrack::name>},
    {"elements", P::Required, Elements<&TextTrack::elements>},
    {"hidden", P::Defaulted, B<&TextTrack::hidden>},
};
constexpr json::Record<TextTrack> kTextTrack{"variant Track::Text", kTextTrackFields};

constexpr Field<AudioTrack> kAudioTrackFields[] = {
    {"id", P::Required, S<&AudioTrack::id>},
    {"name", P::Required, S<&AudioTrack::name>},
    {"elements", P::Required, Elements<&AudioTrack::elements>},
    {"muted", P::Defaulted, B<&AudioTrack::muted>},
};
constexpr json::Record<AudioTrack> kAudioTrack{"variant Track::Audio", kAudioTrackFields};

constexpr Field<GraphicTrack> kGraphicTrackFields[] = {
    {"id", P::Required, S<&GraphicTrack::id>},
    {"name", P::Required, S<&GraphicTrack::name>},
    {"elements", P::Required, Elements<&GraphicTrack::elements>},
    {"hidden", P::Defaulted, B<&GraphicTrack::hidden>},
};
constexpr json::Record<GraphicTrack> kGraphicTrack{"variant Track::Graphic", kGraphicTrackFields};

constexpr Field<EffectTrack> kEffectTrackFields[] = {
    {"id", P::Required, S<&EffectTrack::id>},
    {"name", P::Required, S<&EffectTrack::name>},
    {"elements", P::Required, Elements<&EffectTrack::elements>},
    {"hidden", P::Defaulted, B<&EffectTrack::hidden>},
};
constexpr json::Record<EffectTrack> kEffectTrack{"variant Track::Effect", kEffectTrackFields};
}  // namespace

TrackType read_track_type(Node n, Ctx c) { return read_word_as<TrackType>(n, c, kTrackTypeWords); }

Track read_track(Node n, Ctx c) {
  // The tag in the surrounding mode (direct in a project: an index is refused), the members kept.
  auto h = json::read_union_head(n, c, "type", kTrackTypeWords, "internally tagged enum Track");
  // The cast turns a word index into the enum, so kTrackTypeWords must list its words in the order
  // of the TrackType values.
  switch (static_cast<TrackType>(h.kind)) {
    case TrackType::Video:
      return Track{json::read_record(n, h.kept, kVideo, h.first_item)};
    case TrackType::Text:
      return Track{json::read_record(n, h.kept, kTextTrack, h.first_item)};
    case TrackType::Audio:
      return Track{json::read_record(n, h.kept, kAudioTrack, h.first_item)};
    case TrackType::Graphic:
      return Track{json::read_record(n, h.kept, kGraphicTrack, h.first_item)};
    case TrackType::Effect:
      // Effect leaves the switch for the final return, so that each path returns a track. A new
      // enum value without a case would also be read with the effect table.
      break;
  }
  return Track{json::read_record(n, h.kept, kEffectTrack, h.first_item)};
}

std::vector<Track> read_tracks(Node n, Ctx c) { return json::read_list(n, c, read_track); }

void write_track(json::Writer& w, const Track& t) {
  w.open_object();
  w.key("elements"_key);
  write_elements(w, t.elements());
  // A null pointer means the kind lacks the flag and the key is left out. A flag that exists is
  // written even when false, so an empty audio track gives
  // {"elements":[],"id":"a","muted":false,"name":"A","type":"audio"}.
  if (const bool* hidden = t.hidden()) w.key("hidden"_key).boolean(*hidden);
  w.key("id"_key).str(t.id());
  if (const bool* muted = t.muted()) w.key("muted"_key).boolean(*muted);
  w.key("name"_key).str(t.name());
  w.key("type"_key).str(to_word(t.type()));
  w.close_object();
}

void write_tracks(json::Writer& w, const std::vector<Track>& v) {
  w.open_array();
  for (const auto& t : v) write_track(w, t);
  w.close_array();
}

}  // namespace project_model
