#pragma once
// Shared by the planned-edits tests: a small project, the translation through the command body,
// its one-line summary, and an editor that applies a translation's edits as one undo step.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "agent-dispatch/dispatch.h"
#include "agent-dispatch/measured_edits.h"
#include "agent-dispatch/planned_edits.h"
#include "editor-commands/commands.h"

namespace planned_edits_test {

using namespace agent_dispatch;
using json::Value;


// Main track: v1 at 0-2 s with 1 s of media to spare at its end, v2 touching it at 2-4 s, v3 at
// 5-6 s; an audio track with a1 at 0-3 s; a text track.
inline Value video(const char* id, Ticks start, Ticks dur, Ticks trim_end = 0) {
  return Value{{"type", "video"}, {"id", id}, {"name", id}, {"startTime", start}, {"duration", dur},
               {"trimStart", 0}, {"trimEnd", trim_end}, {"mediaId", std::string("m-") + id}, {"params", Value::object()}};
}
inline Value fixture() {
  Value main{{"type", "video"}, {"id", "main"}, {"name", "Main"},
             {"elements", {video("v1", 0, 2'000'000, 1'000'000), video("v2", 2'000'000, 2'000'000),
                           video("v3", 5'000'000, 1'000'000)}}};
  Value audio{{"type", "audio"}, {"id", "ta"}, {"name", "A"},
              {"elements", {{{"type", "audio"}, {"id", "a1"}, {"name", "a1"}, {"startTime", 0}, {"duration", 3'000'000},
                             {"sourceType", "upload"}, {"mediaId", "m-a1"}, {"params", Value::object()}}}}};
  Value text{{"type", "text"}, {"id", "tt"}, {"name", "T"},
             {"elements", {{{"type", "text"}, {"id", "t1"}, {"name", "t1"}, {"startTime", 0}, {"duration", 1'000'000},
                            {"params", {{"content", "Hi"}}}}}}};
  Value scene{{"id", "s1"}, {"name", "S"}, {"isMain", true}, {"bookmarks", Value::array()},
              {"createdAt", "c"}, {"updatedAt", "u"},
              {"tracks", {{"overlay", {text}}, {"main", main}, {"audio", {audio}}}}};
  return Value{{"metadata", {{"id", "p1"}, {"name", "P"}, {"duration", 0}, {"createdAt", "c"}, {"updatedAt", "u"}}},
               {"scenes", {scene}}, {"currentSceneId", "s1"}, {"version", 1},
               {"settings", {{"fps", {{"numerator", 30}, {"denominator", 1}}},
                             {"canvasSize", {{"width", 64}, {"height", 36}}},
                             {"background", {{"type", "color"}, {"color", "#000000"}}}}}};
}

inline Value parse(const std::string& text) {
  auto v = json::parse_value(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : Value();
}

// The translation of a planned action given as JSON, through the command body.
inline json::Result<std::string> edits_of(const Value& planned, const Value& project, Value context = Value::object()) {
  return agent_planned_edits(Value{{"planned", planned}, {"project", project}, {"context", context}});
}

// A one-line summary of a translation: "edits:type,type", "page:action", "run:cmd" or the refusal.
inline std::string summary(const json::Result<std::string>& r) {
  if (!r) return r.error();
  Value v = parse(*r);
  std::string out;
  if (!v["edits"].empty()) {
    out = "edits:";
    for (const auto& e : v["edits"]) out += e["type"].get<std::string>() + (&e == &v["edits"].back() ? "" : ",");
  }
  if (!v["run"].empty()) out += "run:" + v["run"][0]["cmd"].get<std::string>();
  if (!v["page"].is_null()) out += "page:" + v["page"]["action"].get<std::string>();
  return out;
}

// Applies the translation's edits to the project as one batch (one undo step), as the page does.
struct Editor {
  editor_commands::EditorState state;
  Value project = fixture();

  std::string apply(const json::Result<std::string>& r) {
    if (!r) return r.error();
    Value edits = parse(*r)["edits"];
    Value command = edits.size() == 1 ? edits[0] : Value{{"type", "batch"}, {"payload", {{"commands", edits}}}};
    auto answer = editor_commands::invoke_text(state, "editor_apply_command",
                                               Value{{"args", {{"project", project}, {"command", command}}}}.dump());
    if (!answer) return answer.error();
    project = parse(*answer)["project"];
    return "";
  }
  std::string undo() {
    auto answer = editor_commands::invoke_text(state, "editor_undo", R"({"args":{"projectId":"p1"}})");
    if (!answer) return answer.error();
    project = parse(*answer)["project"];
    return "";
  }
  Value element(const std::string& id) const {
    for (const auto& scene : project["scenes"])
      for (const auto& track : {scene["tracks"]["main"], scene["tracks"]["overlay"][0], scene["tracks"]["audio"][0]})
        for (const auto& e : track["elements"])
          if (e["id"] == id) return e;
    return Value();
  }
  std::size_t main_count() const { return project["scenes"][0]["tracks"]["main"]["elements"].size(); }
};

// A tool call through dispatch, as the panel makes it: the reply's planned action.
inline Value dispatch(const char* tool, const char* params, const char* selected = "v1") {
  AgentDispatchArgs args;
  args.actionType = tool;
  args.parameters = parse(params);
  args.context.selectedElementId = selected;
  args.context.selectedTrackId = "main";
  Value reply = parse(agent_dispatch_action(std::move(args)));
  EXPECT_TRUE(reply["ok"].get<bool>()) << tool << ": " << reply.dump();
  return reply["planned"];
}

// The shader of each row, in the form of the effect table, applied to a colour: the tests check
// what the grade does to the picture rather than the numbers it chose.
inline double smooth(double e0, double e1, double x) {
  const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}
inline double levels_of(const GradeRow& g, double l) {
  const double sw = 1 - smooth(0, 0.4, l), hw = smooth(0.6, 1, l);
  return l + g.params[0].second * sw + g.params[1].second * (1 - sw - hw) + g.params[2].second * hw;
}
inline std::array<double, 3> balanced(const GradeRow& g, std::array<double, 3> lin) {
  const double t = g.params[0].second, tint = g.params[1].second, k = t * 0.5 + 0.5;
  return {lin[0] * (0.6 + 0.4 * k), lin[1] * 0.8 * (1 + 0.1 * tint), lin[2] * (1.0 - 0.4 * k) * (1 - 0.1 * tint)};
}

}  // namespace planned_edits_test
