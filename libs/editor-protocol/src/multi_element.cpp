// Split, delete, duplicate, group, ungroup and align payloads.

#include "editor-protocol/multi_element.h"

#include "payload_io.h"

namespace editor_protocol::detail {
namespace {

// Reads and writes the payloads for split, delete, duplicate, group, ungroup and align. Except for
// ungroup, which names one element and perhaps its track, they carry an "elements" list of track
// and element id pairs, so one field template reads that list and write_element_list writes it.
// Each read_params overload picks the field table for its record type, and each write_params
// overload opens the object, adds the shared list and then its own members.
constexpr std::string_view kRetainSideWords[] = {"both", "left", "right"};
constexpr std::string_view retain_side_text(RetainSide s) {
  // The enum value is the index into the word table, so RetainSide must count from 0 in the order
  // of the words: value 1 gives "left". An enumerator without a word would read past the end of
  // the array.
  return kRetainSideWords[static_cast<std::size_t>(s)];
}

constexpr json::Field<ElementRef> kElementRefFields[] = {
    kTrackIdField<ElementRef>,
    kElementIdField<ElementRef>,
};
constexpr json::Record<ElementRef> kElementRef{"ElementRef", kElementRefFields};

ElementRef read_element_ref(Node n, Ctx c) { return json::read_record(n, c, kElementRef); }
std::vector<ElementRef> read_element_list(Node n, Ctx c) {
  return json::read_list(n, c, read_element_ref);
}

// Writes the key as well as the array, so the caller must already have an object open.
void write_element_list(Writer& w, const std::vector<ElementRef>& list) {
  w.key("elements").open_array();
  for (const ElementRef& e : list) {
    w.open_object().key("trackId").str(e.trackId).key("elementId").str(e.elementId).close_object();
  }
  w.close_array();
}

// Works for any record with an elements member of this list type. The lambda takes T&, so each
// record gets its own instance of the field.
template <class T>
constexpr json::Field<T> kElementsField{
    "elements", Presence::Required,
    [](T& r, Node n, Ctx c) { r.elements = read_element_list(n, c); }};

constexpr json::Field<SplitElementsParams> kSplitFields[] = {
    kElementsField<SplitElementsParams>,
    {"splitTime", Presence::Required,
     [](SplitElementsParams& r, Node n, Ctx c) { r.splitTime = json::read_i64(n, c); }},
    {"retainSide", Presence::Defaulted,
     [](SplitElementsParams& r, Node n, Ctx c) {
       // read_word yields a position in the word table, which the cast turns into the enum:
       // "right" is at 2 and becomes RetainSide value 2. Reordering the words without the enum
       // would silently change the meaning.
       r.retainSide = static_cast<RetainSide>(json::read_word(n, c, kRetainSideWords));
     }},
};
constexpr json::Record<SplitElementsParams> kSplit{"SplitElementsParams", kSplitFields};

constexpr json::Field<DeleteElementsParams> kDeleteFields[] = {
    kElementsField<DeleteElementsParams>};
constexpr json::Record<DeleteElementsParams> kDelete{"DeleteElementsParams", kDeleteFields};

constexpr json::Field<DuplicateElementsParams> kDuplicateFields[] = {
    kElementsField<DuplicateElementsParams>};
constexpr json::Record<DuplicateElementsParams> kDuplicate{"DuplicateElementsParams",
                                                             kDuplicateFields};

constexpr json::Field<GroupElementsParams> kGroupFields[] = {
    kElementsField<GroupElementsParams>};
constexpr json::Record<GroupElementsParams> kGroup{"GroupElementsParams", kGroupFields};

// The track is optional here, so its field is spelled out instead of using kTrackIdField, which is
// required.
constexpr json::Field<UngroupElementsParams> kUngroupFields[] = {
    kElementIdField<UngroupElementsParams>,
    {"trackId", Presence::Optional,
     [](UngroupElementsParams& r, Node n, Ctx c) { r.trackId = json::read_string(n, c); }},
};
constexpr json::Record<UngroupElementsParams> kUngroup{"UngroupElementsParams", kUngroupFields};

// The alignment stays a plain string. Unlike retainSide it is not matched against a word list, so
// an unknown word passes this step.
constexpr json::Field<AlignElementsParams> kAlignFields[] = {
    kElementsField<AlignElementsParams>,
    {"alignment", Presence::Required,
     [](AlignElementsParams& r, Node n, Ctx c) { r.alignment = json::read_string(n, c); }},
};
constexpr json::Record<AlignElementsParams> kAlign{"AlignElementsParams", kAlignFields};

}  // namespace

void read_params(Node n, Ctx c, SplitElementsParams& out) { out = json::read_record(n, c, kSplit); }
void read_params(Node n, Ctx c, DeleteElementsParams& out) {
  out = json::read_record(n, c, kDelete);
}
void read_params(Node n, Ctx c, DuplicateElementsParams& out) {
  out = json::read_record(n, c, kDuplicate);
}
void read_params(Node n, Ctx c, GroupElementsParams& out) { out = json::read_record(n, c, kGroup); }
void read_params(Node n, Ctx c, UngroupElementsParams& out) {
  out = json::read_record(n, c, kUngroup);
}
void read_params(Node n, Ctx c, AlignElementsParams& out) { out = json::read_record(n, c, kAlign); }

void write_params(Writer& w, const SplitElementsParams& p) {
  w.open_object();
  write_element_list(w, p.elements);
  w.key("splitTime").i64(p.splitTime);
  // Written whatever its value, so a side that the input left to the default becomes explicit in
  // the output.
  w.key("retainSide").str(retain_side_text(p.retainSide));
  w.close_object();
}

// Delete, duplicate and group share one body.
template <class T>
static void write_elements_only(Writer& w, const T& p) {
  w.open_object();
  write_element_list(w, p.elements);
  w.close_object();
}
void write_params(Writer& w, const DeleteElementsParams& p) { write_elements_only(w, p); }
void write_params(Writer& w, const DuplicateElementsParams& p) { write_elements_only(w, p); }
void write_params(Writer& w, const GroupElementsParams& p) { write_elements_only(w, p); }

void write_params(Writer& w, const UngroupElementsParams& p) {
  w.open_object();
  w.key("elementId").str(p.elementId);
  w.omit_if_none("trackId", p.trackId, kWriteStr);
  w.close_object();
}

void write_params(Writer& w, const AlignElementsParams& p) {
  w.open_object();
  write_element_list(w, p.elements);
  w.key("alignment").str(p.alignment);
  w.close_object();
}

}  // namespace editor_protocol::detail
