#pragma once
// Shared by the tests of the assistant's back-end jobs: a private home with a project whose media
// are small generated files, the tool call as the panel makes it, its translation, and the
// step's edits applied through the editor as one undo step.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/dispatcher.h"
#include "desktop/headless.h"
#include "json/json.h"
#include "process/process.h"
#include "shell_test_support.h"
#include "test-support/tools.h"

namespace assistant_jobs_test {

namespace fs = std::filesystem;
using desktop::Answer;
using json::Value;

inline Value parse(const std::string& text) {
  auto v = json::parse_value(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : Value();
}

// The bytes ffmpeg makes from these arguments (its inputs and filters) into `name`, or none, the
// test then failed with what ffmpeg said.
inline std::string make_media(const fs::path& dir, const std::string& name, const std::vector<std::string>& args) {
  fs::create_directories(dir);
  const fs::path out = dir / name;
  std::vector<std::string> all = args;
  all.push_back(out.string());
  if (auto made = test_support::ffmpeg_fixture(std::move(all)); !made) {
    ADD_FAILURE() << made.why;
    return {};
  }
  std::ifstream in(out, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A project "p1" of one scene: the clip v1 of the asset on the main track.
inline Value project_with_clip(const std::string& asset, long duration) {
  Value clip{{"type", "video"}, {"id", "v1"}, {"name", "Clip"}, {"startTime", 0}, {"duration", duration},
             {"trimStart", 0}, {"trimEnd", 0}, {"mediaId", asset}, {"params", Value::object()}};
  return parse(R"({"metadata":{"id":"p1","name":"P","duration":0,"createdAt":"c","updatedAt":"u"},"currentSceneId":"s1",)"
               R"("version":1,"settings":{"fps":{"numerator":30,"denominator":1},"canvasSize":{"width":64,"height":36},)"
               R"("background":{"type":"color","color":"#000000"}},"scenes":[{"id":"s1","name":"One","isMain":true,)"
               R"("createdAt":"c","updatedAt":"u","bookmarks":[],"tracks":{"overlay":[],)"
               R"("main":{"type":"video","id":"main","name":"Main","elements":[)" + clip.dump() + R"(]},"audio":[]}}]})");
}

struct Fixture {
  shell_test::TempHome home;
  desktop::HeadlessApp h;
  Value project;

  explicit Fixture(Value p, std::string endpoints = "") : project(std::move(p)) {
    if (!endpoints.empty()) home.env.vars["VORNELO_TEST_ENDPOINTS"] = endpoints;
    h = shell_test::started_app(home);
  }
  fs::path media() const { return home.data_dir() / "projects" / "p1" / "media"; }

  Answer call(std::string_view name, const std::string& args) { return desktop::call_command(h.app, name, args); }
  Value ok(std::string_view name, const Value& args) {
    Answer a = call(name, args.dump());
    EXPECT_EQ(a.kind, Answer::Kind::Json) << name << ": " << a.body;
    return a.kind == Answer::Kind::Json ? parse(a.body) : Value();
  }
  // The file recorded as an asset of the project, as the media panel's import saves it.
  bool store(const std::string& asset, const std::string& file, const std::string& mime, const std::string& bytes) {
    if (bytes.empty()) return false;
    Value list = Value::array();
    for (unsigned char b : bytes) list.push_back(static_cast<int>(b));
    Value args{{"projectId", "p1"}, {"assetId", asset}, {"fileName", file}, {"mimeType", mime}, {"bytes", list}};
    return call("save_project_media_file", args.dump()).kind == Answer::Kind::Json;
  }
  // The tool call's planned action, as the panel gets it.
  Value planned(const char* tool, const Value& params, const char* selected = "v1") {
    Value reply = ok("agent_dispatch_action",
                     Value{{"args", {{"actionType", tool}, {"parameters", params},
                                     {"context", {{"selectedElementId", selected}, {"selectedTrackId", "main"}, {"playheadTimeTicks", 0}}}}}});
    EXPECT_TRUE(reply["ok"].get<bool>()) << reply.dump();
    return reply["planned"];
  }
  Value carried(const Value& planned, Value context = Value::object()) {
    return ok("agent_planned_edits", Value{{"args", {{"planned", planned}, {"project", project}, {"context", context}}}});
  }
  // The step's edits as one edit through the editor.
  void apply(const Value& edits) {
    ASSERT_FALSE(edits.empty());
    Value command = edits.size() == 1 ? edits[0] : Value{{"type", "batch"}, {"payload", {{"commands", edits}}}};
    Value answer = ok("editor_apply_command", Value{{"args", {{"project", project}, {"command", command}}}});
    project = answer["project"];
  }
  Value main_track() const { return project["scenes"][0]["tracks"]["main"]["elements"]; }
  Value clip() const { return main_track()[0]; }
};

}  // namespace assistant_jobs_test
