/*
 * Feeds JSON call texts to the argument reader and compares what comes out: the exact error text,
 * the context and parameter map made from the arguments, or the serialized reply. The two helpers
 * form one path, from text through the reader to the dispatch action, and each table row is one
 * input to it. The tests share no state. Replies and errors are compared as whole strings, so a
 * change in key order, spacing or wording fails here.
 */
#include <gtest/gtest.h>

#include "agent-dispatch/dispatch.h"

using namespace agent_dispatch;

namespace {
// The text must be well-formed JSON, as its root is read straight after the parse. Only its shape
// may be wrong: the reader's own error goes back unchecked, so that a test can expect it.
json::Result<AgentDispatchArgs> read_args(const char* json) {
  auto doc = json::Doc::parse(json);
  EXPECT_TRUE(doc) << json;
  return json::read(doc->root(), json::Ctx{json::Profile::Args, json::Mode::Direct}, read_agent_dispatch_args);
}
// The reply of a call given as the "args" JSON text.
std::string reply(const char* json) {
  auto a = read_args(json);
  // A failed read is reported with the reader's message, and the empty string returned after it
  // cannot match an expected reply. The error is only asked for when the check fails.
  EXPECT_TRUE(a) << a.error();
  return a ? agent_dispatch_action(*a) : std::string();
}
}  // namespace

// Arguments and context each read from an object or from a positional array of three. In
// ["undo",null,[null,null,0]] the last item of the inner array is the required playhead. Unknown
// members such as "frameRate" are skipped, and parameters may be null or left out. Too short an
// array is told how many elements are expected, while one too long gets a different message.
TEST(DispatchArgs, ReaderMessages) {
  struct Case {
    const char* json;
    const char* error;  // "" when it reads
  } cases[] = {
      {R"({"actionType":"undo","context":{"playheadTimeTicks":0}})", ""},
      {R"({"actionType":"undo","parameters":null,"context":{"playheadTimeTicks":-7,"x":1},"frameRate":24})", ""},
      {R"(["undo",null,[null,null,0]])", ""},
      {R"({"context":{"playheadTimeTicks":0}})", "missing field `actionType`"},
      {R"({"actionType":"undo"})", "missing field `context`"},
      {R"({"actionType":"undo","context":null})", "invalid type: null, expected struct AgentDispatchContext"},
      {R"({"actionType":"undo","context":{}})", "missing field `playheadTimeTicks`"},
      {R"({"actionType":"undo","context":{"playheadTimeTicks":1.5}})",
       "invalid type: floating point `1.5`, expected i64"},
      {R"({"actionType":"undo","context":{"playheadTimeTicks":0,"selectedElementId":3}})",
       "invalid type: integer `3`, expected a string"},
      {R"({"actionType":5,"context":{"playheadTimeTicks":0}})", "invalid type: integer `5`, expected a string"},
      // Members are visited in byte order: "actionType" before "context".
      {R"({"context":{},"actionType":5})", "invalid type: integer `5`, expected a string"},
      {R"("undo")", "invalid type: string \"undo\", expected struct AgentDispatchArgs"},
      {R"(["undo"])", "invalid length 1, expected struct AgentDispatchArgs with 3 elements"},
      {R"(["undo",{}])", "invalid length 2, expected struct AgentDispatchArgs with 3 elements"},
      {R"(["undo",{},[null,null,0],1])", "invalid length 4, expected fewer elements in array"},
      {R"(["undo",{},[null,null]])", "invalid length 2, expected struct AgentDispatchContext with 3 elements"},
      {R"(["undo",{},[null,null,0,0]])", "invalid length 4, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    auto r = read_args(c.json);
    if (*c.error == 0) {
      EXPECT_TRUE(r) << c.json << ": " << r.error();
    } else {
      // This one has to be an ASSERT because error() is read next. It ends the test at the first
      // bad row that reads, whereas the other checks let the remaining rows run.
      ASSERT_FALSE(r) << c.json;
      EXPECT_EQ(r.error(), c.error) << c.json;
    }
  }
}

// The JSON context carries just the selection and the playhead, so the remaining fields of the
// dispatch context must come out at their defaults.
TEST(DispatchArgs, ContextFieldsAndParameterMap) {
  auto a = read_args(R"({"actionType":"x","parameters":{"b":[1,{"c":2}],"a":1.0},"context":{"selectedElementId":"","selectedTrackId":null,"playheadTimeTicks":-3}})");
  ASSERT_TRUE(a);
  DispatchContext c = dispatch_context_from(a->context);
  EXPECT_EQ(c.playhead_ticks, -3);
  // The arguments give no frame rate, so 30 is the default the conversion fills in.
  EXPECT_EQ(c.frame_rate, 30.0);
  EXPECT_EQ(c.selected_element_id, std::string());  // selected, with the empty id
  // Null means no selection, unlike the empty id above, which is kept as a value.
  EXPECT_FALSE(c.selected_track_id);
  EXPECT_TRUE(c.track_ids.empty() && c.element_tracks.empty() && c.element_starts.empty());
  EXPECT_FALSE(c.timeline_end_ticks);
  ActionParams p = action_params_from(a->parameters);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_TRUE(json::same(p.at("b"), *json::parse_value(R"([1,{"c":2}])")));
  // A number written as 1.0 stays floating and is not folded into the integer 1.
  EXPECT_TRUE(p.at("a").is_number_float());
  for (const char* other : {"null", "[1]", "\"s\"", "3", "true"})
    EXPECT_TRUE(action_params_from(*json::parse_value(other)).empty()) << other;
}

// Keys come in the order ok, code, message, planned, and one without a value is left out, not
// written as null.
TEST(DispatchReply, KeysInRecordOrderNeverNull) {
  EXPECT_EQ(reply(R"({"actionType":"redo","parameters":{"x":1},"context":{"playheadTimeTicks":0}})"),
            R"({"ok":true,"code":"ok","planned":{"kind":"historyRedo"}})");
  // An element is selected here, yet the call is still refused: this tool wants the id in its
  // parameters and does not fall back to the selection.
  EXPECT_EQ(reply(R"({"actionType":"fade_out","parameters":{},"context":{"selectedElementId":"c1","playheadTimeTicks":0}})"),
            R"({"ok":false,"code":"missing_params","message":"fade_out requires elementId"})");
  // Parameters that are not an object are an empty map for every handler.
  for (const char* params : {"null", "[\"elementId\"]", "\"c1\"", "1"}) {
    // The array row holds the text "elementId" as an item, which must not pass for a member of
    // that name.
    std::string args = std::string(R"({"actionType":"loop_clip","parameters":)") + params +
                       R"(,"context":{"playheadTimeTicks":0}})";
    EXPECT_EQ(reply(args.c_str()), R"({"ok":false,"code":"missing_selection","message":"No element selected"})");
  }
  // A message and an action together, and a queued outcome.
  AgentDispatchResponse r = into_dispatch_response(HandlerOutcome::queued(GenerativeJob{"generate_video", {}}, "Queued"));
  // An empty params map inside the job is still written, as {}, while absent keys are dropped.
  EXPECT_EQ(serialize_dispatch_response(r),
            R"({"ok":true,"code":"async_queued","message":"Queued","planned":{"kind":"generativeJob","job_type":"generate_video","params":{}}})");
  struct Refusal {
    HandlerOutcome outcome;
    const char* code;
  } refusals[] = {
      {HandlerOutcome::missing_selection("m"), "missing_selection"},
      {HandlerOutcome::unsupported("m"), "unsupported"},
      {HandlerOutcome::missing_params("m"), "missing_params"},
  };
  // Each refusal keeps its message and carries no planned action.
  for (auto& f : refusals) {
    EXPECT_EQ(serialize_dispatch_response(into_dispatch_response(f.outcome)),
              std::string(R"({"ok":false,"code":")") + f.code + R"(","message":"m"})");
  }
}
