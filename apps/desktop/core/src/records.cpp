/*
 * Describes, as constant field tables, how the JSON arguments of several commands become records.
 * A table ties each key to a presence rule and to a function that stores the value in its member,
 * and json::read_record walks it. The readers at the end expose the tables, which stay private
 * here. They take the node and context that a record argument's reader is given.
 */
#include "desktop/records.h"

#include "json/fields.h"

namespace desktop {
using json::Ctx;
using json::Field;
using json::Node;
using P = json::Presence;

namespace {
using namespace json::fields;

// Copies the map into a list of pairs, in the map's own order; a value that is not a string fails
// in read_string.
std::vector<std::pair<std::string, std::string>> string_pairs(Node n, Ctx c) {
  auto m = json::read_map(n, c, json::read_string);
  return {m.begin(), m.end()};
}

using CD = ConfirmDeletePayload;
constexpr Field<CD> kConfirm[] = {
    {"title", P::Required, S<&CD::title>},
    {"message", P::Required, S<&CD::message>},
};
constexpr json::Record<CD> kConfirmRecord{"ConfirmDeletePayload", kConfirm};

using EP = EditorPreflightArgs;
// The readiness value has its own reader in agent_dispatch, so a change to its shape is made
// there.
constexpr Field<EP> kPreflight[] = {
    {"actionType", P::Required, S<&EP::actionType>},
    {"readiness", P::Required, &with<&EP::readiness, agent_dispatch::read_editor_readiness>},
};
constexpr json::Record<EP> kPreflightRecord{"EditorPreflightArgs", kPreflight};

using AR = AgentRepairPayload;
// The workflow must be a list, but its items are taken as any JSON, so their shape is not checked
// here.
constexpr Field<AR> kRepair[] = {
    {"message", P::Required, S<&AR::message>},
    {"workflow", P::Required,
     [](AR& r, Node n, Ctx c) { r.workflow = json::read_list(n, c, json::read_any); }},
    // Absent or null mean none; in the array form it must be there (as null when none).
    {"context", P::Nullable, [](AR& r, Node n, Ctx c) { r.context = json::read_any(n, c); }},
};
constexpr json::Record<AR> kRepairRecord{"AgentRepairPayload", kRepair};

using RS = RenderFrameSize;
// Both sides are needed once a size is given, and neither can be negative, as they are read as
// unsigned 32-bit numbers.
constexpr Field<RS> kRenderSize[] = {
    {"width", P::Required, U32<&RS::width>},
    {"height", P::Required, U32<&RS::height>},
};
constexpr json::Record<RS> kRenderSizeRecord{"RenderFrameSize", kRenderSize};

using RF = RenderFrameArgs;
// The order of the entries is part of the format, because the array form goes by position: [ticks,
// project, mediaPaths]. A new entry put between them would shift the later items.
constexpr Field<RF> kRender[] = {
    {"mediaTimeTicks", P::Required, I64<&RF::mediaTimeTicks>},
    {"project", P::Defaulted, Any<&RF::project>},
    {"mediaPaths", P::Defaulted, [](RF& r, Node n, Ctx c) { r.mediaPaths = string_pairs(n, c); }},
    // The preview's size and its project revision are members of the object form alone: the
    // array form keeps its three items.
    {"outputSize", P::ObjectOnly,
     [](RF& r, Node n, Ctx c) { r.outputSize = json::read_record(n, c, kRenderSizeRecord); }},
    {"projectRevision", P::ObjectOnly, S<&RF::projectRevision>},
};
constexpr json::Record<RF> kRenderRecord{"RenderFrameArgs", kRender};

using AP = AudioPreviewFrameArgs;
// Also readable by position, so the order must stay. The frame count and index may be left out,
// which leaves the record's own initial values in place.
constexpr Field<AP> kAudio[] = {
    {"mediaTimeTicks", P::Required, I64<&AP::mediaTimeTicks>},
    {"project", P::Defaulted, Any<&AP::project>},
    {"mediaPaths", P::Defaulted, [](AP& r, Node n, Ctx c) { r.mediaPaths = string_pairs(n, c); }},
    // Absent or null keep the defaults (1024 frames, block 0).
    {"frameSamples", P::Optional, U32<&AP::frameSamples>},
    {"frameIndex", P::Optional, U64<&AP::frameIndex>},
};
constexpr json::Record<AP> kAudioRecord{"AudioPreviewFrameArgs", kAudio};
}  // namespace

// These readers differ only in the table they pass; a mismatch is reported through the context by
// json::read_record, so callers need no check of their own on the returned record's form.
ConfirmDeletePayload read_confirm_delete_payload(Node n, Ctx c) { return json::read_record(n, c, kConfirmRecord); }
EditorPreflightArgs read_editor_preflight_args(Node n, Ctx c) { return json::read_record(n, c, kPreflightRecord); }
AgentRepairPayload read_agent_repair_payload(Node n, Ctx c) { return json::read_record(n, c, kRepairRecord); }
RenderFrameArgs read_render_frame_args(Node n, Ctx c) { return json::read_record(n, c, kRenderRecord); }
AudioPreviewFrameArgs read_audio_preview_frame_args(Node n, Ctx c) { return json::read_record(n, c, kAudioRecord); }

}  // namespace desktop
