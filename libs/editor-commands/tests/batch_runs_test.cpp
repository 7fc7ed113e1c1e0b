// A run of one kind inside a batch is applied with lookups built once for the run. It must give
// exactly what the items give one at a time: the same tracks in the same order, the same ids
// drawn in the same order, the same selection, and the same error at the same item. Each batch
// below is compared with the same items each wrapped in a batch of its own, which takes the
// one-by-one road.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.h"

namespace editor_commands {
namespace {

using namespace test;

// Text tracks t (out of order, with overlapping elements so that ends do not follow starts) and
// u (in order), a second track also named "t" further down, a main track and an audio track.
std::string fixture() {
  const auto key = [](const char* id, int time) {
    return std::string(R"({"id":")") + id + R"(","time":)" + std::to_string(time) + R"(,"value":1.0})";
  };
  return project_with(tracks(
      {track("text", "t",
             {el("text", "a", "A", 5'000'000, 1'000'000, R"("params":{"content":"a"})"),
              el("text", "b", "B", 0, 8'000'000, R"("params":{"content":"b"})"),
              el("text", "b", "B2", 9'000'000, 500'000, R"("params":{"content":"b2"})")}),
       track("text", "u",
             {el("text", "c", "C", 0, 2'000'000,
                 R"("params":{"content":"c"},"animations":{"opacity":{"keys":[)" + key("k1", 0) + "," +
                     key("k2", 1'000'000) + "]},\"scale\":{\"keys\":[" + key("s2", 900'000) + "," +
                     key("s1", 100'000) + "]}}"),
              el("text", "d", "D", 3'000'000, 1'000'000, R"("params":{"content":"d"})")})},
      track("video", "main",
            {el("video", "v", "V", 0, 4'000'000, R"("mediaId":"m","trimStart":10,"trimEnd":20)")}),
      {track("audio", "au", {el("audio", "s", "S", 1'000'000, 3'000'000, R"("mediaId":"m2")")}),
       track("text", "t", {el("text", "b", "B3", 0, 1'000'000, R"("params":{"content":"b3"})")})}));
}

std::string batch(const std::vector<std::string>& items, bool one_by_one) {
  std::string s = R"({"type":"batch","payload":{"commands":[)";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) s += ",";
    s += one_by_one ? batch({items[i]}, false) : items[i];
  }
  return s + "]}}";
}

struct Result {
  std::string text;  // the project after the batch, or the error
  std::vector<std::string> selection;
  int ids_drawn;
};

Result run(const std::vector<std::string>& items, bool one_by_one) {
  Env env;
  auto project = read_project_text(fixture());
  auto r = apply(project, batch(items, one_by_one), env);
  // The project is compared after a failure too: the items before the failing one stay applied.
  if (!r) return {"error: " + r.error() + " after " + text_of(project), {}, env.ids.count};
  return {text_of(project), selected(*r), env.ids.count};
}

std::string text(int start, int duration, const std::string& extra = "") {
  return R"({"type":"addText","payload":{"startTime":)" + std::to_string(start) + R"(,"duration":)" +
         std::to_string(duration) + R"(,"content":"x)" + std::to_string(start) + "\"" + extra + "}}";
}
std::string split_command(const std::string& refs, int time, const char* side = "both") {
  return R"({"type":"splitElements","payload":{"elements":[)" + refs + R"(],"splitTime":)" +
         std::to_string(time) + R"(,"retainSide":")" + side + "\"}}";
}
std::string ref(const std::string& track, const std::string& element) {
  return R"({"trackId":")" + track + R"(","elementId":")" + element + "\"}";
}
std::string key(const std::string& track, const std::string& element, const char* path, int time,
                const std::string& extra = "") {
  return R"({"type":"addKeyframe","payload":{"trackId":")" + track + R"(","elementId":")" + element +
         R"(","propertyPath":")" + path + R"(","time":)" + std::to_string(time) +
         R"(,"value":0.5)" + extra + "}}";
}

struct Case {
  const char* name;
  std::vector<std::string> items;
};

TEST(BatchRuns, ARunGivesWhatItsItemsGiveOneByOne) {
  // The ids this test's id source draws, as later items name the pieces made before them.
  const std::string id3 = SequentialIds::nth(3), id5 = SequentialIds::nth(5);
  const Case cases[] = {
      {"texts on free and taken times, a new track, equal starts, a named track",
       {text(20'000'000, 1'000'000), text(0, 1'000'000), text(0, 1'000'000),
        text(2'500'000, 100'000), text(20'000'000, 1'000'000), text(7'000'000, 0),
        text(1'000'000, 1'000'000, R"(,"trackId":"u")"), text(-5, 3)}},
      {"a text refused for its content, after others",
       {text(1, 1), text(2, 1), R"({"type":"addText","payload":{"startTime":3,"duration":1,"content":"  "}})",
        text(4, 1)}},
      {"a text refused for its track",
       {text(1, 1), text(30'000'000, 1, R"(,"trackId":"main")"), text(5, 1)}},
      {"a text on the main track, which has no leading gap",
       {text(9'000'000, 1, R"(,"trackId":"au")"), text(0, 1)}},
      {"splits of one element, several, duplicates on one track, pieces split again",
       {split_command(ref("t", "b"), 4'000'000), split_command(ref("t", "b") + "," + ref("t", "a"), 5'500'000),
        split_command(ref("u", "c") + "," + ref("u", "d") + "," + ref("main", "v"), 3'500'000, "right"),
        split_command(ref("t", id3) + "," + ref("t", id5), 4'500'000, "left"),
        split_command(ref("t", "missing") + "," + ref("nowhere", "b"), 1), split_command(ref("t", "b"), 9'000'000),
        split_command(ref("main", "v"), 1'000'000), split_command(ref("main", "v"), 2'000'000, "right")}},
      {"keys added in and out of order, at taken times, moved in and out of order",
       {key("u", "c", "opacity", 500'000), key("u", "c", "opacity", 1'000'000),
        key("u", "c", "opacity", 9'000'000), key("u", "c", "opacity", -3),
        key("u", "c", "opacity", 700'000, R"(,"keyframeId":"k1")"),
        key("u", "c", "opacity", 600'000, R"(,"keyframeId":"new")"),
        key("u", "c", "opacity", 100, R"(,"keyframeId":"k2")"),
        key("u", "c", "opacity", 800'000), key("u", "c", "scale", 500'000),
        key("u", "c", "scale", 100'000), key("u", "d", "rotation", 1), key("u", "d", "rotation", 0)}},
      {"a key moved before the one ahead of it keeps its place in the list",
       {key("u", "c", "opacity", 500'000), key("u", "c", "opacity", 200'000, R"(,"keyframeId":"k2")")}},
      {"a key moved before the one ahead of it, then one added",
       {key("u", "c", "opacity", 500'000), key("u", "c", "opacity", 200'000, R"(,"keyframeId":"k2")"),
        key("u", "c", "opacity", 300'000), key("u", "c", "opacity", 200'000)}},
      {"keys on an id found on two tracks of one id, and on the first such track alone",
       {key("t", "b", "opacity", 100), key("t", "b", "opacity", 50), key("t", "b", "opacity", 100),
        key("t", "a", "opacity", 7)}},
      {"a key for a missing element, after others",
       {key("u", "d", "opacity", 1), key("u", "d", "opacity", 2), key("u", "zz", "opacity", 3),
        key("u", "d", "opacity", 4)}},
      {"a key for an element on a track that lacks it but shares its id with one that has it",
       {key("t", "s", "opacity", 1), key("au", "s", "opacity", 1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result one = run(c.items, true), all = run(c.items, false);
    EXPECT_EQ(all.text, one.text);
    EXPECT_EQ(all.selection, one.selection);
    EXPECT_EQ(all.ids_drawn, one.ids_drawn);
  }
}

// The one-by-one road itself, on the points a run most easily gets wrong.
TEST(BatchRuns, WhatTheRunsMustKeep) {
  const Result texts = run({text(0, 1'000'000), text(0, 1'000'000)}, false);
  // Both collide with b on t; the first opens a new text track on top, the second collides there
  // too and opens another.
  EXPECT_EQ(texts.selection, (std::vector<std::string>{SequentialIds::nth(4) + "/" + SequentialIds::nth(3)}));
  EXPECT_EQ(texts.ids_drawn, 4);

  const Result missing = run({key("u", "d", "opacity", 1), key("u", "zz", "opacity", 3)}, false);
  EXPECT_EQ(missing.text.substr(0, missing.text.find(" after ")),
            "error: element not found: zz on u");
}

}  // namespace
}  // namespace editor_commands
