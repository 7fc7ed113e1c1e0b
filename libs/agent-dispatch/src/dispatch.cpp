/*
 * Takes one tool call from its JSON arguments to its JSON reply. The two record tables drive the
 * readers of those arguments; agent_dispatch_action then converts what they read into the
 * parameter and context types of the router, lets dispatch_action decide, and writes the response
 * as text. A handler's outcome becomes such a response in into_dispatch_response. Nothing is kept
 * between calls.
 */
#include "agent-dispatch/dispatch.h"

#include "agent-dispatch/router.h"
#include "json/fields.h"

namespace agent_dispatch {
namespace {
using json::Ctx;
using json::Field;
using json::Node;
using P = json::Presence;
using namespace json::fields;

using DC = AgentDispatchContext;
// The playhead must be given, while either selection may be null, which is how a call without a
// selection arrives.
constexpr Field<DC> kContext[] = {
    {"selectedElementId", P::Nullable, S<&DC::selectedElementId>},
    {"selectedTrackId", P::Nullable, S<&DC::selectedTrackId>},
    {"playheadTimeTicks", P::Required, I64<&DC::playheadTimeTicks>},
};
constexpr json::Record<DC> kContextRecord{"AgentDispatchContext", kContext};

using DA = AgentDispatchArgs;
constexpr Field<DA> kArgs[] = {
    {"actionType", P::Required, S<&DA::actionType>},
    // Any value; absent and null both read as null. The array form must still hold it.
    {"parameters", P::Nullable, Any<&DA::parameters>},
    {"context", P::Required, [](DA& r, Node n, Ctx c) { r.context = read_agent_dispatch_context(n, c); }},
};
constexpr json::Record<DA> kArgsRecord{"AgentDispatchArgs", kArgs};
}  // namespace

AgentDispatchContext read_agent_dispatch_context(Node n, Ctx c) { return json::read_record(n, c, kContextRecord); }
AgentDispatchArgs read_agent_dispatch_args(Node n, Ctx c) { return json::read_record(n, c, kArgsRecord); }
json::Result<AgentDispatchContext> deserialize_agent_dispatch_context(Node n) {
  return json::read(n, Ctx{json::Profile::Args, json::Mode::Direct}, read_agent_dispatch_context);
}

std::string_view reply_code_text(ReplyCode c) {
  switch (c) {
    case ReplyCode::Ok:
      return "ok";
    case ReplyCode::MissingSelection:
      return "missing_selection";
    case ReplyCode::Unsupported:
      return "unsupported";
    case ReplyCode::AsyncQueued:
      return "async_queued";
    case ReplyCode::MissingParams:
      return "missing_params";
  }
  // Reached only by a value outside the enumerators. With no default label in the switch, a
  // compiler can warn when a new code lacks its text.
  return "unsupported";
}

// The message passes through for every variant, but the action only for Planned and Queued: one
// attached to a refusal is dropped. Queued, for example, gives ok true with "async_queued".
AgentDispatchResponse into_dispatch_response(HandlerOutcome o) {
  using V = HandlerOutcome::Variant;
  AgentDispatchResponse r;
  r.message = std::move(o.message);
  switch (o.variant) {
    case V::Planned:
    case V::Queued:
      r.ok = true;
      r.code = o.variant == V::Planned ? ReplyCode::Ok : ReplyCode::AsyncQueued;
      r.planned = std::move(o.action);
      break;
    case V::MissingSelection:
      r.code = ReplyCode::MissingSelection;
      break;
    case V::Unsupported:
      r.code = ReplyCode::Unsupported;
      break;
    case V::MissingParams:
      r.code = ReplyCode::MissingParams;
      break;
  }
  return r;
}

// An absent message or planned action leaves its key out instead of writing null.
std::string serialize_dispatch_response(const AgentDispatchResponse& r) {
  std::string out;
  json::Writer w(out);
  w.open_object().key("ok").boolean(r.ok).key("code").str(reply_code_text(r.code));
  if (r.message) w.key("message").str(*r.message);
  if (r.planned) {
    w.key("planned");
    serialize_planned_action(w, *r.planned);
  }
  w.close_object();
  return out;
}

// Anything but an object, such as null or [1,2], gives empty parameters, not an error.
ActionParams action_params_from(json::Value parameters) {
  ActionParams out;
  if (!parameters.is_object()) return out;
  // A mutable reference lets the values be moved out; the parameter is this function's own copy,
  // so emptying it is harmless.
  auto& object = parameters.get_ref<json::Value::object_t&>();
  out.insert(std::make_move_iterator(object.begin()), std::make_move_iterator(object.end()));
  return out;
}

DispatchContext dispatch_context_from(const AgentDispatchContext& c) {
  DispatchContext d;
  d.playhead_ticks = c.playheadTimeTicks;
  d.selected_element_id = c.selectedElementId;
  d.selected_track_id = c.selectedTrackId;
  return d;
}

std::string agent_dispatch_action(AgentDispatchArgs args) {
  // Only the parameters member is moved from, so the unspecified evaluation order of the arguments
  // cannot disturb actionType or context.
  return serialize_dispatch_response(dispatch_action(args.actionType, action_params_from(std::move(args.parameters)),
                                                     dispatch_context_from(args.context)));
}

}  // namespace agent_dispatch
