// End to end through the probe program: an edit, an undo and a redo in one process.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "json/json.h"
#include "probe.h"
#include "support.h"

namespace editor_commands {
namespace {

using namespace test;

// Runs a shell command and returns its standard output as lines. If the pipe cannot be opened,
// `*status` is not written, so callers preset it to -1 and a failed start cannot pass for exit
// code 0.
std::vector<std::string> run(const std::string& command, int* status) {
  std::vector<std::string> lines;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return lines;
  std::string all;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) all.append(buf, n);
  *status = pclose(pipe);
  // A line counts when its newline is found, so text after the last newline is dropped.
  std::size_t from = 0;
  for (std::size_t at; (at = all.find('\n', from)) != std::string::npos; from = at + 1) {
    // The application's own log lines (on standard error) are not answers.
    if (all.compare(from, 10, "[zephrak] ") == 0) continue;
    lines.push_back(all.substr(from, at - from));
  }
  return lines;
}

// The process id in the name keeps test processes that run at the same time off one another's
// files. The stream is a temporary: it is flushed and closed at the end of its statement, before a
// command reads the path. The caller removes the file.
std::string temp_file(const std::string& name, const std::string& text) {
  std::string path = ::testing::TempDir() + "/" + name + "-" + std::to_string(getpid());
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Reads the flag of the first element on the main track. An answer that is not JSON, such as an
// error line, also gives false, so a false result means "not muted" only together with a check of
// the answer's ending. A parsed answer has to carry a `project` member.
bool muted_in(const std::string& answer) {
  auto doc = json::Doc::parse(answer);
  if (!doc) return false;
  auto p = project_model::read_project(*doc->root().find("project"));
  return p && p->scenes[0].tracks.main.elements()[0].visual()->muted;
}

TEST(CliScript, EditUndoRedo) {
  const std::string doc =
      project_with(tracks({}, track("video", "m", {el("video", "e", "Clip", 0, 10)}), {}));
  // The outer `args` is the argument object of the call and the inner one is the parameter inside
  // it. The last two calls leave the inner one out on purpose.
  const std::string script =
      "[{\"cmd\":\"editor_apply_command\",\"args\":{\"args\":{\"project\":" + doc +
      ",\"command\":{\"type\":\"setElementMuted\",\"payload\":{\"trackId\":\"m\","
      "\"elementId\":\"e\",\"muted\":true}}}}},"
      "{\"cmd\":\"editor_undo\",\"args\":{\"args\":{\"projectId\":\"p1\"}}},"
      "{\"cmd\":\"editor_undo\",\"args\":{\"args\":{\"projectId\":\"p1\"}}},"
      "{\"cmd\":\"editor_redo\",\"args\":{\"args\":{\"projectId\":\"p1\"}}},"
      "{\"cmd\":\"editor_evict_history\",\"args\":{\"args\":{\"projectId\":\"p1\"}}},"
      "{\"cmd\":\"editor_undo\",\"args\":{}},"
      "{\"cmd\":\"render_frame\",\"args\":{}}]";
  const std::string path = temp_file("script.json", script);
  int status = -1;
  auto lines = run(probe() + " invoke --script " + path, &status);
  EXPECT_EQ(status, 0);
  // One line per scripted call, failed calls included; the assertion guards the indexing below.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_TRUE(muted_in(lines[0])) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(",\"canUndo\":true,\"canRedo\":false}"));
  EXPECT_FALSE(muted_in(lines[1])) << lines[1];
  EXPECT_TRUE(lines[1].ends_with(",\"canUndo\":false,\"canRedo\":true}"));
  // The script made one edit, so the second undo has nothing left. The failure takes up an answer
  // line, later calls still run and the exit status stays 0.
  EXPECT_EQ(lines[2], "error: nothing to undo");
  EXPECT_TRUE(muted_in(lines[3]));
  // Redo answers exactly the document the edit answered.
  EXPECT_EQ(lines[3].substr(0, lines[3].rfind(",\"canUndo\"")),
            lines[0].substr(0, lines[0].find(",\"selection\"")));
  // True because this process holds a history for p1; a new process that has made no edit answers
  // false, as the next test shows.
  EXPECT_EQ(lines[4], "true");
  EXPECT_EQ(lines[5],
            "error: invalid args `args` for command `editor_undo`: command editor_undo missing "
            "required key args");
  EXPECT_EQ(lines[6], "error: invalid args `args` for command `render_frame`: command render_frame missing required key args");
  std::remove(path.c_str());
}

TEST(CliScript, SingleCallsAndUnreadableScripts) {
  const std::string input = temp_file("args.json", "{\"args\":{\"projectId\":\"p\"}}");
  int status = -1;
  auto lines = run(probe() + " invoke editor_evict_history < " + input, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(lines, std::vector<std::string>{"false"});
  // Standard error is merged in here so that the message of a failed single call is captured
  // wherever it is written.
  lines = run(probe() + " invoke editor_undo < " + input + " 2>&1", &status);
  // pclose returns a wait status, so the exit code has to be taken out of it before comparing with
  // 1.
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(lines, std::vector<std::string>{"nothing to undo"});
  // Broken JSON: the whole script is refused before any answer is printed.
  const std::string bad = temp_file("bad.json", "[{]");
  lines = run(probe() + " invoke --script " + bad + " 2>/dev/null", &status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_TRUE(lines.empty());
  std::remove(input.c_str());
  std::remove(bad.c_str());
}

}  // namespace
}  // namespace editor_commands
