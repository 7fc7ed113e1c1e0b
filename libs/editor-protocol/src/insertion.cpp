// insertElement and addText payloads, with the element to create and the insert placement.

#include "editor-protocol/insertion.h"

#include "payload_io.h"

namespace editor_protocol::detail {
namespace {

using Placement = InsertPlacement;

// Only the kind and start time are required. No entry depends on another, so mediaId and
// effectType are accepted with each element kind, and a missing one simply stays none.
constexpr json::Field<CreateTimelineElement> kCreateElementFields[] = {
    {"type", Presence::Required,
     [](CreateTimelineElement& r, Node n, Ctx c) {
       r.type = project_model::read_element_kind(n, c);
     }},
    {"startTime", Presence::Required,
     [](CreateTimelineElement& r, Node n, Ctx c) { r.startTime = json::read_i64(n, c); }},
    {"duration", Presence::Optional,
     [](CreateTimelineElement& r, Node n, Ctx c) { r.duration = json::read_i64(n, c); }},
    {"mediaId", Presence::Optional,
     [](CreateTimelineElement& r, Node n, Ctx c) { r.mediaId = json::read_string(n, c); }},
    {"effectType", Presence::Optional,
     [](CreateTimelineElement& r, Node n, Ctx c) { r.effectType = json::read_string(n, c); }},
};
constexpr json::Record<CreateTimelineElement> kCreateElement{"CreateTimelineElement",
                                                               kCreateElementFields};

// The mode records. Their names in messages are those of the union's variants.
constexpr json::Field<Placement::Explicit> kExplicitFields[] = {
    {"track_id", Presence::Required,
     [](Placement::Explicit& r, Node n, Ctx c) { r.track_id = json::read_string(n, c); }},
};
// The keys inside a placement use underscores, such as "track_id", unlike the "trackId" style of
// the surrounding records. PlacementWriter uses the same spelling, and the two must stay in step.
constexpr json::Record<Placement::Explicit> kExplicit{"variant InsertPlacement::Explicit",
                                                        kExplicitFields};

// Both entries are optional, so {"mode": "auto"} alone is complete. An insert_index of 0 is a real
// position and differs from none.
constexpr json::Field<Placement::Auto> kAutoFields[] = {
    {"track_type", Presence::Optional,
     [](Placement::Auto& r, Node n, Ctx c) { r.track_type = project_model::read_track_type(n, c); }},
    {"insert_index", Presence::Optional,
     [](Placement::Auto& r, Node n, Ctx c) { r.insert_index = read_usize(n, c); }},
};
constexpr json::Record<Placement::Auto> kAuto{"variant InsertPlacement::Auto", kAutoFields};

constexpr json::Field<Placement::FirstAvailable> kFirstAvailableFields[] = {
    {"track_type", Presence::Optional,
     [](Placement::FirstAvailable& r, Node n, Ctx c) {
       r.track_type = project_model::read_track_type(n, c);
     }},
};
constexpr json::Record<Placement::FirstAvailable> kFirstAvailable{
    "variant InsertPlacement::FirstAvailable", kFirstAvailableFields};

// hover_direction and vertical_drag_direction are kept as plain strings and not matched against a
// word list here. create_new_track_only is the one Defaulted entry: a missing key leaves the
// record's default instead of failing or giving none.
constexpr json::Field<Placement::PreferIndex> kPreferIndexFields[] = {
    {"track_index", Presence::Required,
     [](Placement::PreferIndex& r, Node n, Ctx c) { r.track_index = read_usize(n, c); }},
    {"hover_direction", Presence::Required,
     [](Placement::PreferIndex& r, Node n, Ctx c) {
       r.hover_direction = json::read_string(n, c);
     }},
    {"vertical_drag_direction", Presence::Optional,
     [](Placement::PreferIndex& r, Node n, Ctx c) {
       r.vertical_drag_direction = json::read_string(n, c);
     }},
    {"create_new_track_only", Presence::Defaulted,
     [](Placement::PreferIndex& r, Node n, Ctx c) {
       r.create_new_track_only = json::read_bool(n, c);
     }},
    {"track_type", Presence::Optional,
     [](Placement::PreferIndex& r, Node n, Ctx c) {
       r.track_type = project_model::read_track_type(n, c);
     }},
};
constexpr json::Record<Placement::PreferIndex> kPreferIndex{
    "variant InsertPlacement::PreferIndex", kPreferIndexFields};

// The mode is found and read first, in the surrounding mode (an index only when kept); the
// mode's fields are always read kept, from the rest of the object or the items after the tag.
InsertPlacement read_placement(Node n, Ctx c) {
  // The head carries three results: the index of the mode, the context for reading the fields, and
  // the place where those fields start when the placement is an array.
  json::UnionHead head = json::read_union_head(n, c, "mode", kPlacementModeTexts,
                                                   "internally tagged enum InsertPlacement");
  // The case numbers are positions in kPlacementModeTexts, so that table and this switch must
  // change together. Each branch reads a different record type, and the returned braces wrap it
  // into the placement's variant.
  switch (head.kind) {
    case 0:
      return {json::read_record(n, head.kept, kExplicit, head.first_item)};
    case 1:
      return {json::read_record(n, head.kept, kAuto, head.first_item)};
    case 2:
      return {json::read_record(n, head.kept, kFirstAvailable, head.first_item)};
    // Stands for index 3, the last mode. A fifth mode word would also land here and be read as
    // PreferIndex until it gets its own case.
    default:
      return {json::read_record(n, head.kept, kPreferIndex, head.first_item)};
  }
}

// The element is read as a nested record with its own name, while the placement needs
// read_placement because its fields depend on its mode.
constexpr json::Field<InsertElementParams> kInsertElementFields[] = {
    {"element", Presence::Required,
     [](InsertElementParams& r, Node n, Ctx c) {
       r.element = json::read_record(n, c, kCreateElement);
     }},
    {"placement", Presence::Required,
     [](InsertElementParams& r, Node n, Ctx c) { r.placement = read_placement(n, c); }},
};
constexpr json::Record<InsertElementParams> kInsertElement{"InsertElementParams",
                                                             kInsertElementFields};

// "trackId" holds the first array place even though it is optional, so an array that ends
// before "startTime" fails at position 1.
constexpr json::Field<AddTextParams> kAddTextFields[] = {
    {"trackId", Presence::Optional,
     [](AddTextParams& r, Node n, Ctx c) { r.trackId = json::read_string(n, c); }},
    {"startTime", Presence::Required,
     [](AddTextParams& r, Node n, Ctx c) { r.startTime = json::read_i64(n, c); }},
    {"duration", Presence::Required,
     [](AddTextParams& r, Node n, Ctx c) { r.duration = json::read_i64(n, c); }},
    {"content", Presence::Required,
     [](AddTextParams& r, Node n, Ctx c) { r.content = json::read_string(n, c); }},
    {"style", Presence::Defaulted,
     [](AddTextParams& r, Node n, Ctx c) { r.style = project_model::read_free_map(n, c); }},
};
constexpr json::Record<AddTextParams> kAddText{"AddTextParams", kAddTextFields};

// Has the same shape as kWriteStr and its siblings, so an optional track type can be passed to
// omit_if_none and come out as its word.
constexpr auto kWriteTrackType = [](Writer& w, TrackType t) { w.str(project_model::to_word(t)); };

// Opens and closes its own object, so the caller writes only the "element" key beforehand.
void write_element(Writer& w, const CreateTimelineElement& e) {
  w.open_object();
  w.key("type").str(project_model::to_word(e.type));
  w.key("startTime").i64(e.startTime);
  w.omit_if_none("duration", e.duration, kWriteI64);
  w.omit_if_none("mediaId", e.mediaId, kWriteStr);
  w.omit_if_none("effectType", e.effectType, kWriteStr);
  w.close_object();
}

// Writes members only: the caller opens the object before the visit and closes it afterwards. Each
// mode word must equal its entry in kPlacementModeTexts, and it goes out first, ahead of the
// fields it governs.
struct PlacementWriter {
  Writer& w;
  void operator()(const Placement::Explicit& p) const {
    w.key("mode").str("explicit").key("track_id").str(p.track_id);
  }
  void operator()(const Placement::Auto& p) const {
    w.key("mode").str("auto");
    w.omit_if_none("track_type", p.track_type, kWriteTrackType);
    w.omit_if_none("insert_index", p.insert_index, kWriteU64);
  }
  void operator()(const Placement::FirstAvailable& p) const {
    w.key("mode").str("firstAvailable");
    w.omit_if_none("track_type", p.track_type, kWriteTrackType);
  }
  void operator()(const Placement::PreferIndex& p) const {
    w.key("mode").str("preferIndex");
    w.key("track_index").u64(p.track_index);
    w.key("hover_direction").str(p.hover_direction);
    // This is the one optional member here that keeps its key when empty, with null as its value.
    // The reader takes that null as none, so the round trip still holds.
    w.null_if_none("vertical_drag_direction", p.vertical_drag_direction, kWriteStr);
    // Written even when false, although the reader would accept the key's absence.
    w.key("create_new_track_only").boolean(p.create_new_track_only);
    w.omit_if_none("track_type", p.track_type, kWriteTrackType);
  }
};

}  // namespace

void read_params(Node n, Ctx c, InsertElementParams& out) {
  out = json::read_record(n, c, kInsertElement);
}
void read_params(Node n, Ctx c, AddTextParams& out) { out = json::read_record(n, c, kAddText); }

void write_params(Writer& w, const InsertElementParams& p) {
  w.open_object();
  w.key("element");
  write_element(w, p.element);
  w.key("placement").open_object();
  // The variant's held type selects both the mode word and the fields, so the two cannot disagree
  // in the output.
  std::visit(PlacementWriter{w}, p.placement.mode);
  w.close_object();
  w.close_object();
}

void write_params(Writer& w, const AddTextParams& p) {
  w.open_object();
  // With no track given the first member written is "startTime". That is unambiguous because the
  // output is an object, whereas in an array the place for trackId would have to be filled.
  w.omit_if_none("trackId", p.trackId, kWriteStr);
  w.key("startTime").i64(p.startTime);
  w.key("duration").i64(p.duration);
  w.key("content").str(p.content);
  // An empty style is left out, matching the Defaulted entry in kAddTextFields, which supplies the
  // default map on reading.
  write_map_unless_empty(w, "style", p.style);
  w.close_object();
}

}  // namespace editor_protocol::detail
