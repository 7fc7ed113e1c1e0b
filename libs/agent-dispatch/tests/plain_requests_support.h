#pragma once
// Requests as people type them, carried out as the panel does: the planning context of what the
// person sees, the plan, then each step through dispatch, the planned edits and the editor, on a
// small project of two clips with sound, a title, a logo picture and a music track.

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "agent-dispatch/dispatch.h"
#include "agent-dispatch/planned_edits.h"
#include "agent-planner/scene_plan.h"
#include "editor-commands/commands.h"

namespace plain_requests_test {

using json::Value;
constexpr std::int64_t S = 1'000'000;

inline Value visual(const char* type, const char* id, const char* name, std::int64_t start, std::int64_t dur,
                    std::int64_t trim_end = 0) {
  return Value{{"type", type}, {"id", id}, {"name", name}, {"startTime", start}, {"duration", dur},
               {"trimStart", 0}, {"trimEnd", trim_end}, {"mediaId", std::string("m-") + id}, {"params", Value::object()}};
}

// Main track: "beach.mp4" at 0-4 s with 2 s of media to spare, "clip2.mp4" at 4-8 s. Overlays:
// the title "Summer trip" at 0-3 s, the logo picture at 0-8 s. Sound: "music.mp3" at 0-8 s.
inline Value project_fixture() {
  Value main{{"type", "video"}, {"id", "main"}, {"name", "Main"},
             {"elements", {visual("video", "v1", "beach.mp4", 0, 4 * S, 2 * S), visual("video", "v2", "clip2.mp4", 4 * S, 4 * S)}}};
  Value text{{"type", "text"}, {"id", "tt"}, {"name", "Titles"},
             {"elements", {{{"type", "text"}, {"id", "t1"}, {"name", "Summer trip"}, {"startTime", 0}, {"duration", 3 * S},
                            {"params", {{"content", "Summer trip"}}}}}}};
  Value pictures{{"type", "video"}, {"id", "ov"}, {"name", "Pictures"}, {"elements", {visual("image", "logo", "logo.png", 0, 8 * S)}}};
  Value audio{{"type", "audio"}, {"id", "ta"}, {"name", "Music"},
              {"elements", {{{"type", "audio"}, {"id", "a1"}, {"name", "music.mp3"}, {"startTime", 0}, {"duration", 8 * S},
                             {"sourceType", "upload"}, {"mediaId", "m-a1"}, {"params", Value::object()}}}}};
  Value scene{{"id", "s1"}, {"name", "S"}, {"isMain", true}, {"bookmarks", Value::array()},
              {"createdAt", "c"}, {"updatedAt", "u"},
              {"tracks", {{"overlay", {text, pictures}}, {"main", main}, {"audio", {audio}}}}};
  return Value{{"metadata", {{"id", "p1"}, {"name", "P"}, {"duration", 0}, {"createdAt", "c"}, {"updatedAt", "u"}}},
               {"scenes", {scene}}, {"currentSceneId", "s1"}, {"version", 1},
               {"settings", {{"fps", {{"numerator", 30}, {"denominator", 1}}},
                             {"canvasSize", {{"width", 64}, {"height", 36}}},
                             {"background", {{"type", "color"}, {"color", "#000000"}}}}}};
}

// Every track of the open scene with the kind the planning context gives it.
inline void each_track(const Value& project, const std::function<void(const Value&, const char*)>& f) {
  const Value& tracks = project["scenes"][0]["tracks"];
  for (const auto& t : tracks["overlay"]) f(t, "overlay");
  f(tracks["main"], "main");
  for (const auto& t : tracks["audio"]) f(t, "audio");
}

inline std::string shown_label(const Value& e) {
  if (e["type"] == "text" && e["params"].contains("content")) return e["params"]["content"].get<std::string>();
  // The timeline shows a name without the state tags the editor keeps in it.
  return std::regex_replace(e.value("name", std::string()), std::regex(R"(\s*\[[^\]]*\])"), "");
}

// The planning context the panel sends: what the person sees.
inline Value scene_context(const Value& project, const std::vector<std::string>& selection, std::int64_t playhead) {
  Value elements = Value::array();
  each_track(project, [&](const Value& track, const char* kind) {
    for (const auto& e : track["elements"]) {
      Value x{{"id", e["id"]}, {"kind", e["type"]}, {"trackId", track["id"]}, {"trackKind", kind},
              {"start", e["startTime"]}, {"end", e["startTime"].get<std::int64_t>() + e["duration"].get<std::int64_t>()},
              {"label", shown_label(e)}};
      if (e["type"] == "text") x["text"] = e["params"].value("content", "");
      if (e["params"].contains("volume")) x["volume"] = e["params"]["volume"];
      elements.push_back(std::move(x));
    }
  });
  Value c{{"mode", "execute"}, {"intent", "edit"},
          {"scene", {{"elements", elements}, {"selection", selection}, {"playhead", playhead}}}};
  // As the panel sends it beside the scene: the selected element for the general rules.
  for (const auto& e : elements) {
    if (!selection.empty() && e["id"] == selection.front())
      c["selectedElement"] = Value{{"id", e["id"]}, {"trackId", e["trackId"]}, {"type", e["kind"]}, {"name", e["label"]}};
  }
  return c;
}

// What a request did: the project after it, the page actions and jobs it asked for, the reply.
struct Outcome {
  Value project;
  std::vector<Value> steps;
  std::vector<Value> pages;  // page actions with their settings
  std::vector<Value> jobs;   // {"cmd", "args"}
  std::string reply;         // the plan's sentence when it has no steps
  std::string failure;       // a step that did not carry out
  int undo_steps = 0;        // history entries the run added

  const Value* element(const std::string& id) const {
    const Value* hit = nullptr;
    each_track(project, [&](const Value& t, const char*) {
      for (const auto& e : t["elements"]) {
        if (e["id"] == id) hit = &e;
      }
    });
    return hit;
  }
  std::vector<Value> on_track(const char* id) const {
    std::vector<Value> out;
    each_track(project, [&](const Value& t, const char*) {
      if (t["id"] == id)
        for (const auto& e : t["elements"]) out.push_back(e);
    });
    return out;
  }
  std::string name(const std::string& id) const {
    const Value* e = element(id);
    return e ? (*e)["name"].get<std::string>() : "<gone>";
  }
  double param(const std::string& id, const char* key, double fallback = 0) const {
    const Value* e = element(id);
    if (!e || !(*e)["params"].contains(key) || !(*e)["params"][key].is_number()) return fallback;
    return (*e)["params"][key].get<double>();
  }
  std::int64_t ticks(const std::string& id, const char* key) const {
    const Value* e = element(id);
    return e ? (*e)[key].get<std::int64_t>() : -1;
  }
  std::vector<std::string> effects(const std::string& id) const {
    std::vector<std::string> out;
    const Value* e = element(id);
    if (!e || !e->contains("effects")) return out;
    for (const auto& fx : (*e)["effects"]) out.push_back(fx.value("type", fx.value("effectType", fx.dump())));
    return out;
  }
};

inline Value parse_json(const std::string& text) {
  auto v = json::parse_value(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : Value();
}

// Carries out a request as the panel does and answers what it did.
class Runner {
 public:
  editor_commands::EditorState state;
  Value project = project_fixture();
  std::vector<std::string> selection{"v1"};
  std::int64_t playhead = 0;

  Outcome run(const std::string& message) {
    Outcome out;
    const Value context = scene_context(project, selection, playhead);
    auto plan = agent_planner::plan_request(message, &context);
    if (plan.reply) out.reply = *plan.reply;
    const std::size_t history_before = history_size();
    for (const auto& s : agent_planner::serialize_workflow_steps(plan.steps)) {
      out.steps.push_back(s);
      if (!out.failure.empty()) continue;
      out.failure = carry_out(s, out);
    }
    // The page joins a request's edits into one undo step.
    if (const std::size_t made = history_size() - history_before; made > 1) {
      auto joined = editor_commands::invoke_text(
          state, "editor_join_history", R"({"args":{"projectId":"p1","count":)" + std::to_string(made) + "}}");
      if (joined && *joined == "true") undo_count = history_before + 1;
    }
    out.project = project;
    out.undo_steps = static_cast<int>(history_size() - history_before);
    return out;
  }

 private:
  std::size_t undo_count = 0;
  std::size_t history_size() const { return undo_count; }

  agent_dispatch::AgentDispatchContext dispatch_context() const {
    agent_dispatch::AgentDispatchContext c;
    c.playheadTimeTicks = playhead;
    if (!selection.empty()) {
      c.selectedElementId = selection.front();
      each_track(project, [&](const Value& t, const char*) {
        for (const auto& e : t["elements"]) {
          if (e["id"] == selection.front()) c.selectedTrackId = t["id"].get<std::string>();
        }
      });
    }
    return c;
  }

  std::string apply(const Value& command) {
    auto answer = editor_commands::invoke_text(state, "editor_apply_command",
                                               Value{{"args", {{"project", project}, {"command", command}}}}.dump());
    if (!answer) return answer.error();
    project = parse_json(*answer)["project"];
    ++undo_count;
    return "";
  }
  std::string history(const char* cmd) {
    auto answer = editor_commands::invoke_text(state, cmd, R"({"args":{"projectId":"p1"}})");
    if (!answer) return answer.error();
    Value v = parse_json(*answer);
    if (v["project"].is_null()) return std::string(cmd) + ": nothing to take back";
    project = v["project"];
    undo_count += std::string(cmd) == "editor_undo" ? -1 : 1;
    return "";
  }

  std::string carry_out(const Value& step, Outcome& out) {
    agent_dispatch::AgentDispatchArgs args;
    args.actionType = step["type"].get<std::string>();
    args.parameters = step.value("parameters", Value());
    // A piece a split earlier in the run made: the element now on that track at that time.
    if (args.parameters.is_object() && args.parameters.contains("elementAt")) {
      const Value at = args.parameters["elementAt"];
      args.parameters.erase("elementAt");
      each_track(project, [&](const Value& t, const char*) {
        if (t["id"] != at["trackId"]) return;
        for (const auto& e : t["elements"]) {
          const std::int64_t s0 = e["startTime"], d = e["duration"], when = at["timeTicks"];
          if (when >= s0 && when < s0 + d) args.parameters["elementId"] = e["id"];
        }
      });
    }
    args.context = dispatch_context();
    Value reply = parse_json(agent_dispatch::agent_dispatch_action(std::move(args)));
    if (!reply["ok"].get<bool>()) return reply.value("code", "") + ": " + reply.value("message", "");
    const Value dctx{{"selectedElementId", args.context.selectedElementId ? Value(*args.context.selectedElementId) : Value()},
                     {"selectedTrackId", args.context.selectedTrackId ? Value(*args.context.selectedTrackId) : Value()},
                     {"playheadTimeTicks", playhead}};
    auto carried = agent_dispatch::agent_planned_edits(Value{{"planned", reply["planned"]}, {"project", project}, {"context", dctx}});
    if (!carried) return carried.error();
    Value c = parse_json(*carried);
    if (!c["page"].is_null()) {
      const Value& page = c["page"];
      out.pages.push_back(page);
      const std::string action = page["action"].get<std::string>();
      if (action == "undo" || action == "redo") {
        if (auto e = history(action == "undo" ? "editor_undo" : "editor_redo"); !e.empty()) return e;
      } else if (action == "seek") {
        playhead = page["timeTicks"].get<std::int64_t>();
      }
    }
    if (!c["edits"].empty()) {
      const Value& edits = c["edits"];
      Value command = edits.size() == 1 ? edits[0] : Value{{"type", "batch"}, {"payload", {{"commands", edits}}}};
      if (auto e = apply(command); !e.empty()) return e;
    }
    for (const auto& job : c["run"]) out.jobs.push_back(job);
    return "";
  }
};

}  // namespace plain_requests_test
