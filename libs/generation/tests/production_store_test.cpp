// The production job store in a private settings folder: the status file's exact bytes after
// start and updates, the poll's reading rules, and job ids that may never become paths.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "generation/production_store.h"
#include "test-support/temp_dir.h"

namespace fs = std::filesystem;
using namespace generation;
using json::Value;

namespace {
// Gives each test a private folder, so no test sees another's jobs. The destructor also runs when
// a failed ASSERT leaves the test early, so the folder is removed then too.
struct Store {
  fs::path root;
  fs::path config;
  Store() {
    root = test_support::make_temp_dir("vornelo-production");
    // No test creates this file: the store needs only the path, whose parent folder holds
    // "production".
    config = root / "config.json";
  }
  ~Store() { test_support::remove_temp_dir(root); }
  fs::path status(const std::string& id) const { return root / "production" / id / "status.json"; }
  // Binary mode keeps the bytes exact. A missing file reads as an empty string, so it shows up as
  // a failed comparison.
  std::string read(const std::string& id) const {
    std::ifstream in(status(id), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The folder is made first because ofstream does not create directories. The temporary stream
  // closes at the end of its statement, so the bytes are on disk before a poll.
  void write(const std::string& id, const std::string& text) const {
    fs::create_directories(status(id).parent_path());
    std::ofstream(status(id), std::ios::binary) << text;
  }
};
// Flattens a result into one line so that a single comparison covers all four fields or the error
// text. Progress is printed as an f32, which gives 0.05 where the file has 0.05000000074505806.
std::string answer(const json::Result<ProductionJobStatus>& r) {
  if (!r) return "error: " + r.error();
  std::string progress;
  json::append_f32(progress, r->progress);
  return r->job_id + "|" + r->stage + "|" + progress + "|" + r->error.value_or("<none>");
}
// The parse result is dereferenced unchecked, so pass only valid JSON.
Value J(const char* s) { return *json::parse_value(s); }
}  // namespace

TEST(ProductionStore, StartUpdatePollBytes) {
  Store s;
  auto started = start_production(s.config, "proj1", "noir", J(R"({"b":1,"a":[]})"), 1700000000);
  EXPECT_EQ(answer(started), "prod-proj1-1700000000|setup|0.05|<none>");
  const std::string id = "prod-proj1-1700000000";
  // Keys come out sorted, so the payload given as b, a is stored as a, b. The progress is 0.05f
  // widened to a double, hence the long digits.
  EXPECT_EQ(s.read(id),
            "{\n  \"job_id\": \"prod-proj1-1700000000\",\n  \"payload\": {\n    \"a\": [],\n    \"b\": 1\n  },\n"
            "  \"progress\": 0.05000000074505806,\n  \"project_id\": \"proj1\",\n  \"stage\": \"setup\",\n"
            "  \"style\": \"noir\"\n}");
  EXPECT_EQ(answer(poll_production(s.config, id)), id + "|setup|0.05|<none>");

  ASSERT_TRUE(update_production_status(s.config, id, "scenes", 0.5f, J(R"([{"z":1,"a":2}])"), "boom"));
  // The update rewrites stage and progress and adds error and scenes, while payload, project_id
  // and style must survive from the start.
  EXPECT_EQ(s.read(id),
            "{\n  \"error\": \"boom\",\n  \"job_id\": \"prod-proj1-1700000000\",\n  \"payload\": {\n    \"a\": [],\n"
            "    \"b\": 1\n  },\n  \"progress\": 0.5,\n  \"project_id\": \"proj1\",\n  \"scenes\": [\n    {\n"
            "      \"a\": 2,\n      \"z\": 1\n    }\n  ],\n  \"stage\": \"scenes\",\n  \"style\": \"noir\"\n}");
  EXPECT_EQ(answer(poll_production(s.config, id)), id + "|scenes|0.5|boom");

  // Without scenes (or with null) the earlier ones stay; without error it goes; a progress
  // past the f32 range is stored as null and polled as 0.
  ASSERT_TRUE(update_production_status(s.config, id, "render", std::numeric_limits<float>::infinity(), J("null"), std::nullopt));
  Value v = *json::parse_value(s.read(id));
  EXPECT_EQ(json::to_text(v["scenes"]), R"([{"a":2,"z":1}])");
  EXPECT_FALSE(v.contains("error"));
  // JSON has no number for infinity, so null stands in its place.
  EXPECT_TRUE(v["progress"].is_null());
  EXPECT_EQ(answer(poll_production(s.config, id)), id + "|render|0.0|<none>");
  // An empty array is a value and replaces the scenes, unlike null. Progress 2 comes back as 2.0,
  // which shows it is not clamped to 1.
  ASSERT_TRUE(update_production_status(s.config, id, "render", 2, J("[]"), std::nullopt));
  EXPECT_EQ(json::to_text((*json::parse_value(s.read(id)))["scenes"]), "[]");
  EXPECT_EQ(answer(poll_production(s.config, id)), id + "|render|2.0|<none>");
  // No temporary file is left beside the status.
  EXPECT_EQ(std::distance(fs::directory_iterator(s.status(id).parent_path()), fs::directory_iterator()), 1);
}

TEST(ProductionStore, PollReadsWhatIsThere) {
  Store s;
  // The expected answer is a prefix, because the error rows end in detail text that is not pinned
  // here. Fields of the wrong type fall back to setup, 0.0 and no error, and the id asked for wins
  // over the file's job_id.
  struct Case {
    std::string file, answer;
  } cases[] = {
      {R"({"job_id":"other","stage":7,"progress":"x","error":5})", "asked|setup|0.0|<none>"},
      {R"({"stage":"a","progress":1,"error":"e"})", "asked|a|1.0|e"},
      {R"({"progress":0.1})", "asked|setup|0.1|<none>"},
      {"[]", "asked|setup|0.0|<none>"},
      {"{oops", "error: Invalid job status JSON: "},
      {"\xff\xfe", "error: Failed to read job status: "},
  };
  for (const auto& c : cases) {
    s.write("asked", c.file);
    std::string got = answer(poll_production(s.config, "asked"));
    EXPECT_EQ(got.substr(0, c.answer.size()), c.answer) << c.file;
  }
  // An update leaves a file that holds no object as it is.
  s.write("asked", "[]");
  // The call still reports success, though nothing is written.
  ASSERT_TRUE(update_production_status(s.config, "asked", "x", 1, std::nullopt, std::nullopt));
  EXPECT_EQ(s.read("asked"), "[]");
}

TEST(ProductionStore, JobIdsNeverBecomePaths) {
  Store s;
  s.write("real", "{}");
  fs::create_directories(s.root / "production" / ".." / "outside");
  // This is the file that the id ".." would reach through production/../status.json. With it in
  // place, "not found" proves that the id was refused, not that the file was absent.
  std::ofstream(s.root / "status.json") << "{}";
  // The explicit length 6 keeps the NUL and the x; without it the string would end at "real", a
  // job that exists.
  for (const std::string& id : std::vector<std::string>{"", ".", "..", "../real", "real/..", "a/b", std::string("real\0x", 6), "never-started"}) {
    EXPECT_EQ(answer(poll_production(s.config, id)), "error: Production job not found: " + id) << id;
    auto u = update_production_status(s.config, id, "x", 1, std::nullopt, std::nullopt);
    ASSERT_FALSE(u) << id;
    EXPECT_EQ(u.error(), "Production job not found: " + id);
  }
  EXPECT_EQ(answer(start_production(s.config, "a/../../x", "s", Value::object(), 1)),
            "error: Invalid projectId: a project id may not contain \"/\"");
  EXPECT_EQ(answer(start_production(s.config, std::string("a\0b", 3), "s", Value::object(), 1)),
            "error: Invalid projectId: a project id may not contain \"/\"");
  // A bare file name has no parent folder, so there is nowhere to put the store.
  EXPECT_EQ(answer(start_production("config.json", "p", "s", Value::object(), 1)), "error: No config dir");
  EXPECT_EQ(answer(poll_production("config.json", "p")), "error: No config dir");
  // A negative time counts as 0.
  EXPECT_EQ(production_job_id("p", -5), "prod-p-0");
  // A job started twice in one second shares its folder; the later start replaces the status.
  ASSERT_TRUE(start_production(s.config, "..", "one", Value::object(), 9));
  // The project id ".." is accepted because the prefix and time turn it into the plain folder name
  // "prod-..-9".
  ASSERT_TRUE(start_production(s.config, "..", "two", Value::object(), 9));
  EXPECT_NE(s.read("prod-..-9").find("\"two\""), std::string::npos);
  // Something in the way of the store's folder.
  std::ofstream(s.root / "production" / "prod-p-3") << "file";
  // The 31 characters compared end at "job dir", leaving out whatever detail follows.
  EXPECT_EQ(answer(start_production(s.config, "p", "s", Value::object(), 3)).substr(0, 31), "error: Failed to create job dir");
}
