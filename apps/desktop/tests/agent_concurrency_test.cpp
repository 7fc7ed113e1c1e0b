// The assistant's four commands from eight threads at once, on the first use in the process:
// the patterns and tables are built once while every caller waits, then only read. Run it
// under ThreadSanitizer with -DVORNELO_TSAN=ON.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "desktop/dispatcher.h"
#include "shell_test_support.h"

using namespace desktop;

// Compares 8 × 50 × 6 = 2400 answers with fixed strings. The comparison is of bytes, so the order
// of keys in the JSON counts too. In the split case "1:30" is 90 s and the expected tick is
// 90000000, a million ticks to the second.
TEST(AgentCommands, EightThreadsOnFirstUse) {
  shell_test::TempHome home;
  auto h = make_headless_app(home.env);
  struct Call {
    const char* name;
    const char* args;
    const char* answer;
  } calls[] = {
      {"agent_classify_mode", R"({"text":"good morning","fromHintChip":false})",
       R"({"mode":"local_social","contextMode":"chat","intent":"chat"})"},
      {"agent_classify_mode", R"({"text":"how do i split","fromHintChip":false})",
       R"({"mode":"local_help","contextMode":"chat","intent":"chat"})"},
      {"agent_classify_mode", R"({"text":"build a video","fromHintChip":false})",
       R"({"mode":"execute","contextMode":"execute","intent":"edit"})"},
      {"agent_dispatch_action", R"({"args":{"actionType":"razor_tool","parameters":{"time":"1:30"},"context":{"selectedElementId":"e","playheadTimeTicks":0}}})",
       R"({"ok":true,"code":"ok","planned":{"kind":"splitClip","element_id":"e","track_id":null,"split_time_ticks":90000000}})"},
      {"agent_validate_workflow", R"({"workflow":[{"id":"a","type":"fade_in"},{"id":"a","type":"x"}]})",
       R"j({"issues":[{"code":"duplicate_id","message":"Duplicate step id \"a\" (also used at index 0)","stepId":"a","stepIndex":1},)j"
       R"({"code":"unknown_type","message":"Unknown action type \"x\"","stepId":"a","stepIndex":1}],"ok":false,)"
       R"("steps":[{"id":"a","parameters":{},"type":"fade_in"},{"id":"a","parameters":{},"type":"x"}]})"},
      {"editor_preflight_before_execute",
       R"({"args":{"actionType":"fade_in","readiness":[false,0,0,0,0,null]}})",
       "{\"message\":\"Can\u2019t run \u201cfade_in\u201d \u2014 add a clip to the timeline first.\",\"ok\":false}"},
  };
  constexpr int kThreads = 8, kRounds = 50;
  // Both counters are shared by the threads without a lock, hence atomic.
  std::atomic<int> ready{0}, wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread reports in and then spins until all eight have, so that no thread finishes the
      // first use before the others have begun.
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int r = 0; r < kRounds; ++r) {
        // Each thread starts at another command, so the first uses collide.
        for (std::size_t i = 0; i < std::size(calls); ++i) {
          // With six commands the start wraps round: thread 5 begins at the last one, while
          // threads 6 and 7 begin at the same commands as 0 and 1.
          const Call& c = calls[(i + t) % std::size(calls)];
          Answer a = call_command(h.app, c.name, c.args);
          if (a.kind != Answer::Kind::Json || a.body != c.answer) {
            // Only the first wrong answer is printed; the rest are just counted, which keeps a
            // broken run readable.
            if (wrong.fetch_add(1) == 0) ADD_FAILURE() << c.name << ": " << a.body;
          }
        }
      }
    });
  }
  // Joining comes before the count is read and before calls and h, which the threads use by
  // reference, go out of scope.
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}
