// moveElements and updateElements payloads.

#include "editor-protocol/move_update.h"

#include "payload_io.h"

namespace editor_protocol::detail {
namespace {

// Turns two JSON payloads into records and back: a plan of element moves with the tracks to create
// for it, and a list of element patches. Reading is driven by tables, in which each field pairs a
// key and a presence rule with a captureless lambda that fills one member. read_params starts
// json::read_record on the outer record, and its list fields call read_record again with an inner
// record for each item. Writing uses no table: the write_params overloads spell out the same keys
// by hand, so a key added or renamed in a table needs the same change there.
constexpr json::Field<PlannedElementMove> kMoveFields[] = {
    {"sourceTrackId", Presence::Required,
     [](PlannedElementMove& r, Node n, Ctx c) { r.sourceTrackId = json::read_string(n, c); }},
    {"targetTrackId", Presence::Required,
     [](PlannedElementMove& r, Node n, Ctx c) { r.targetTrackId = json::read_string(n, c); }},
    kElementIdField<PlannedElementMove>,
    {"newStartTime", Presence::Required,
     [](PlannedElementMove& r, Node n, Ctx c) { r.newStartTime = json::read_i64(n, c); }},
};
constexpr json::Record<PlannedElementMove> kMove{"PlannedElementMove", kMoveFields};

constexpr json::Field<PlannedTrackCreation> kTrackCreationFields[] = {
    {"id", Presence::Required,
     [](PlannedTrackCreation& r, Node n, Ctx c) { r.id = json::read_string(n, c); }},
    {"type", Presence::Required,
     [](PlannedTrackCreation& r, Node n, Ctx c) {
       r.type = project_model::read_track_type(n, c);
     }},
    {"index", Presence::Required,
     [](PlannedTrackCreation& r, Node n, Ctx c) { r.index = read_usize(n, c); }},
};
constexpr json::Record<PlannedTrackCreation> kTrackCreation{"PlannedTrackCreation",
                                                              kTrackCreationFields};

constexpr json::Field<MoveElementsParams> kMoveElementsFields[] = {
    {"moves", Presence::Required,
     [](MoveElementsParams& r, Node n, Ctx c) {
       // The item lambda can use kMove without a capture because the record is a namespace-scope
       // constant. Each item is read with the context it is handed, ic, not the list's own c.
       r.moves = json::read_list(
           n, c, [](Node item, Ctx ic) { return json::read_record(item, ic, kMove); });
     }},
    {"createTracks", Presence::Defaulted,
     [](MoveElementsParams& r, Node n, Ctx c) {
       r.createTracks = json::read_list(
           n, c, [](Node item, Ctx ic) { return json::read_record(item, ic, kTrackCreation); });
     }},
};
constexpr json::Record<MoveElementsParams> kMoveElements{"MoveElementsParams",
                                                           kMoveElementsFields};

// Only the two ids are required. The other five members keep "not given" apart from any value, and
// the writer below tests each of them again before it writes the key.
constexpr json::Field<ElementUpdatePatch> kPatchFields[] = {
    kTrackIdField<ElementUpdatePatch>,
    kElementIdField<ElementUpdatePatch>,
    {"startTime", Presence::Optional,
     [](ElementUpdatePatch& r, Node n, Ctx c) { r.startTime = json::read_i64(n, c); }},
    {"duration", Presence::Optional,
     [](ElementUpdatePatch& r, Node n, Ctx c) { r.duration = json::read_i64(n, c); }},
    {"params", Presence::ObjectOnly,
     [](ElementUpdatePatch& r, Node n, Ctx c) { r.params = project_model::read_free_map(n, c); }},
    {"transitions", Presence::ObjectOnly,
     [](ElementUpdatePatch& r, Node n, Ctx c) { r.transitions = json::read_any(n, c); }},
    {"mediaId", Presence::ObjectOnly,
     [](ElementUpdatePatch& r, Node n, Ctx c) { r.mediaId = json::read_string(n, c); }},
};
constexpr json::Record<ElementUpdatePatch> kPatch{"ElementUpdatePatch", kPatchFields};

constexpr json::Field<UpdateElementsParams> kUpdateElementsFields[] = {
    {"updates", Presence::Required,
     [](UpdateElementsParams& r, Node n, Ctx c) {
       r.updates = json::read_list(
           n, c, [](Node item, Ctx ic) { return json::read_record(item, ic, kPatch); });
     }},
};
constexpr json::Record<UpdateElementsParams> kUpdateElements{"UpdateElementsParams",
                                                               kUpdateElementsFields};

}  // namespace

void read_params(Node n, Ctx c, MoveElementsParams& out) {
  // The result replaces the whole record, so nothing that out held before the call is merged into
  // it.
  out = json::read_record(n, c, kMoveElements);
}
void read_params(Node n, Ctx c, UpdateElementsParams& out) {
  out = json::read_record(n, c, kUpdateElements);
}

void write_params(Writer& w, const MoveElementsParams& p) {
  w.open_object();
  w.key("moves").open_array();
  for (const PlannedElementMove& m : p.moves) {
    w.open_object();
    w.key("sourceTrackId").str(m.sourceTrackId);
    w.key("targetTrackId").str(m.targetTrackId);
    w.key("elementId").str(m.elementId);
    w.key("newStartTime").i64(m.newStartTime);
    w.close_object();
  }
  w.close_array();
  // Written even when there is nothing to create, as "createTracks":[], although the reader does
  // not require the key.
  w.key("createTracks").open_array();
  for (const PlannedTrackCreation& t : p.createTracks) {
    w.open_object();
    w.key("id").str(t.id);
    w.key("type").str(project_model::to_word(t.type));
    w.key("index").u64(t.index);
    w.close_object();
  }
  w.close_array();
  w.close_object();
}

void write_params(Writer& w, const UpdateElementsParams& p) {
  w.open_object();
  w.key("updates").open_array();
  for (const ElementUpdatePatch& u : p.updates) {
    w.open_object();
    w.key("trackId").str(u.trackId).key("elementId").str(u.elementId);
    // Presence decides, not the value: a startTime of 0 with no duration gives "startTime":0 and
    // no "duration" key.
    w.omit_if_none("startTime", u.startTime, kWriteI64);
    w.omit_if_none("duration", u.duration, kWriteI64);
    // A map that is set but empty still goes out as an empty object, unlike with
    // write_map_unless_empty, which would drop the key.
    if (u.params) {
      w.key("params");
      project_model::write_free_map(w, *u.params);
    }
    // Carried as a generic JSON value, so no shape is checked here on the way in or out.
    if (u.transitions) w.key("transitions").value(*u.transitions);
    if (u.mediaId) w.key("mediaId").str(*u.mediaId);
    w.close_object();
  }
  w.close_array();
  w.close_object();
}

}  // namespace editor_protocol::detail
