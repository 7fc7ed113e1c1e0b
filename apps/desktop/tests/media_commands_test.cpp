// execute_ffmpeg through the real command table, as the window calls it.
#include <gtest/gtest.h>

#include "desktop/dispatcher.h"
#include "shell_test_support.h"

using namespace desktop;

TEST(ExecuteFfmpegCommand, RunsFfmpegAndReadsItsPayload) {
  // Declared before the app because the app is started from it; locals are destroyed in reverse
  // order, so the home outlives the app.
  shell_test::TempHome home;
  auto h = shell_test::started_app(home);
  // The blanks around the command are deliberate: it must still run as ffmpeg.
  auto a = call_command(h.app, "execute_ffmpeg", R"({"payload":{"command":"  ffmpeg -version ","working_dir":null}})");
  ASSERT_EQ(a.kind, Answer::Kind::Json) << a.body;
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(a.body.rfind(R"({"success":true,"stdout":"ffmpeg version)", 0), 0u) << a.body.substr(0, 80);
  EXPECT_NE(a.body.find(R"(,"exit_code":0})"), std::string::npos);
  // The payload may also be an array, its values in field order: command, then working_dir. Given
  // no output file, ffmpeg exits with 1, which is still a Json answer with success false.
  a = call_command(h.app, "execute_ffmpeg", R"({"payload":["ffmpeg -hide_banner","/"]})");
  ASSERT_EQ(a.kind, Answer::Kind::Json) << a.body;
  EXPECT_EQ(a.body.rfind(R"({"success":false,"stdout":"","stderr":")", 0), 0u) << a.body;
  EXPECT_NE(a.body.find(R"(,"exit_code":1})"), std::string::npos) << a.body;

  struct Case {
    const char* args;
    const char* error;
  } cases[] = {
      {"{}", "invalid args `payload` for command `execute_ffmpeg`: command execute_ffmpeg missing required key payload"},
      {R"({"payload":{}})", "invalid args `payload` for command `execute_ffmpeg`: missing field `command`"},
      {R"({"payload":{"command":5}})",
       "invalid args `payload` for command `execute_ffmpeg`: invalid type: integer `5`, expected a string"},
      {R"({"payload":{"command":"ls -l"}})", "Only ffmpeg commands are supported"},
      {R"({"payload":{"command":"   "}})", "FFmpeg command is empty"},
      {R"({"payload":{"command":"ffmpeg -i 'x"}})", "Failed to parse ffmpeg command (unbalanced quotes?)"},
  };
  // Here ffmpeg is never reached, so the answer is an Error whose whole body is the message.
  for (const auto& c : cases) {
    a = call_command(h.app, "execute_ffmpeg", c.args);
    EXPECT_EQ(a.kind, Answer::Kind::Error) << c.args;
    EXPECT_EQ(a.body, c.error) << c.args;
  }
  // The command is well formed; it is the missing working directory that stops the process from
  // starting.
  a = call_command(h.app, "execute_ffmpeg", R"({"payload":{"command":"ffmpeg -version","working_dir":"/nonexistent/dir"}})");
  EXPECT_EQ(a.body.rfind("Failed to run ffmpeg: No such file or directory", 0), 0u) << a.body;
}
