// The render-queue commands through the real command table: the enqueue arguments in their
// forms, the merge of the audio fields, job ids and default outputs, and the store they write.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "commands/render_queue_commands.h"
#include "desktop/dispatcher.h"
#include "export-pipeline/render_job.h"
#include "json/json.h"
#include "shell_test_support.h"

using namespace desktop;
namespace fs = std::filesystem;

namespace {
const std::string kConfig =
    R"({"width":64,"height":36,"fps":{"numerator":30,"denominator":1},"format":"webm","quality":"low","exportWithAudio":true})";

class RenderQueueCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home.root / "tmp");
    ::setenv("TMPDIR", (home.root / "tmp").c_str(), 1);
    h = shell_test::started_app(home);
  }
  void TearDown() override { ::unsetenv("TMPDIR"); }
  Answer raw(std::string_view name, const std::string& args) { return call_command(h.app, name, args); }
  json::Value call(std::string_view name, const std::string& args = "{}") {
    auto a = raw(name, args);
    EXPECT_EQ(a.kind, Answer::Kind::Json) << name << ": " << a.body;
    auto v = json::parse_value(a.ok() ? a.body : "null");
    return v ? *v : json::Value();
  }
  json::Value job(const std::string& id) {
    for (auto& j : call("list_render_queue"))
      if (j["id"] == id) return j;
    ADD_FAILURE() << "no job " << id;
    return {};
  }
  fs::path store() const { return home.data_dir() / "render-queue.json"; }
  shell_test::TempHome home;
  HeadlessApp h;
};
}  // namespace

TEST_F(RenderQueueCommands, EmptyAndMalformedRequestsQueueNothing) {
  EXPECT_EQ(call("list_render_queue"), json::Value::array());
  struct Case {
    std::string args, error;
  } cases[] = {
      {R"({"args":{"jobs":[]}})", "enqueue_export requires at least one job"},
      // One malformed spec refuses the whole call, the good one before it included.
      {R"({"args":{"jobs":[{"project":{},"config":)" + kConfig + R"(},{"project":{}}]}})", "missing field `config`"},
      {R"({"args":{}})", "missing field `jobs`"},
      // A batch is checked whole: a refused job leaves none of the batch queued, and the text
      // names no job the caller was told was refused.
      {R"({"args":{"jobs":[{"project":{},"config":)" + kConfig + R"(,"outputPath":"/x/one.webm"},{"project":{},"config":)" +
           kConfig + R"(,"outputPath":"/x/one.webm"}]}})",
       "two jobs of this batch write to one.webm; choose another file for one of them"},
  };
  for (const auto& c : cases) {
    auto a = raw("enqueue_export", c.args);
    ASSERT_EQ(a.kind, Answer::Kind::Error) << c.args;
    EXPECT_NE(a.body.find(c.error), std::string::npos) << a.body;
  }
  EXPECT_EQ(call("list_render_queue"), json::Value::array());
  EXPECT_FALSE(fs::exists(store()));
  EXPECT_EQ(call("clear_completed"), 0);
  EXPECT_FALSE(fs::exists(store()));
  EXPECT_EQ(call("cancel_render_job", R"({"jobId":"render-nope-1-0"})"), false);
}

TEST_F(RenderQueueCommands, SpecsInTheirFormsGetIdsOutputsAndMergedAudio) {
  // The object form, then a one-element array of args holding a spec in its array form with the
  // trailing optional values left out.
  auto first = call("enqueue_export", R"({"args":{"jobs":[{"project":{"metadata":{"id":"p1"}},"config":)" + kConfig +
                                          R"(,"includeAudio":false,"label":"Cut A","audioWavPath":"/a.wav"}]}})");
  auto second = call("enqueue_export", R"({"args":[[[{"notes":1},)" + kConfig + R"(,"s2","/out/b.webm"]]]})");
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  const std::string a = first[0], b = second[0];
  EXPECT_EQ(a.rfind("render-p1-", 0), 0u) << a;
  EXPECT_EQ(a.substr(a.size() - 2), "-0");
  EXPECT_EQ(b.rfind("render-project-", 0), 0u) << b;

  auto ja = job(a);
  EXPECT_EQ(ja["label"], "Cut A");
  EXPECT_EQ(ja["config"]["exportWithAudio"], true);  // a false includeAudio leaves the config alone
  EXPECT_EQ(ja["config"]["audioWavPath"], "/a.wav");
  EXPECT_EQ(ja["outputPath"], (home.root / "tmp" / ("vornelo-render-" + a + ".webm")).string());
  EXPECT_TRUE(ja["sceneId"].is_null());
  auto jb = job(b);
  EXPECT_EQ(jb["sceneId"], "s2");
  EXPECT_EQ(jb["outputPath"], "/out/b.webm");
  EXPECT_TRUE(jb["label"].is_null());
  EXPECT_GE(jb["enqueuedAt"].get<std::uint64_t>(), ja["enqueuedAt"].get<std::uint64_t>());

  // The store holds the project verbatim; the snapshot does not.
  auto stored = export_pipeline::load_queue_store(store());
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->jobs.size(), 2u);
  EXPECT_EQ(stored->jobs[1].project, json::Value::parse(R"({"notes":1})"));
  EXPECT_FALSE(ja.contains("project"));
  EXPECT_FALSE(ja.contains("mediaPaths"));
}

TEST_F(RenderQueueCommands, TwoCallsForOneProjectInOneSecondGetDistinctIds) {
  const std::string args = R"({"args":{"jobs":[{"project":{"metadata":{"id":"same"}},"config":)" + kConfig + "}]}}";
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(call("enqueue_export", args)[0]);
  // Calls in one second share the base id; a later second gives a new base.
  std::set<std::string> distinct(ids.begin(), ids.end());
  EXPECT_EQ(distinct.size(), 3u);
  std::set<std::string> outputs;
  for (const auto& id : ids) {
    auto j = job(id);
    EXPECT_EQ(j["outputPath"], (home.root / "tmp" / ("vornelo-render-" + id + ".webm")).string());
    outputs.insert(j["outputPath"].get<std::string>());
  }
  EXPECT_EQ(outputs.size(), 3u);
}

// The jobs before an invalid one are not queued either: the call queues its batch whole or not
// at all.
TEST_F(RenderQueueCommands, AnInvalidConfigurationQueuesNoJobOfTheCall) {
  const std::string bad =
      R"({"width":64,"height":36,"fps":{"numerator":30,"denominator":1},"format":"mp4","quality":"low","crf":99})";
  auto a = raw("enqueue_export", R"({"args":{"jobs":[{"project":{"metadata":{"id":"m"}},"config":)" + kConfig +
                                     R"(,"label":"first"},{"project":{},"config":)" + bad +
                                     R"(,"label":"second"},{"project":{},"config":)" + kConfig +
                                     R"(,"label":"third"}]}})");
  ASSERT_EQ(a.kind, Answer::Kind::Error);
  EXPECT_EQ(a.body, "unsupported export configuration: crf 99 out of range (max 63)");
  EXPECT_EQ(call("list_render_queue"), json::Value::array());
  EXPECT_FALSE(fs::exists(store()));
}
