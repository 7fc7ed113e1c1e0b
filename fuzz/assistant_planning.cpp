// The assistant's planning of a message (the workflow repair and the message triage): any text
// is planned without a crash, and with work that grows in proportion to the text whatever it
// repeats, since a pattern that backtracks over the rest of the message from every start grows
// with its square: the message sixteen times over costs sixteen times what sixteen plans of it cost.
#include <algorithm>
#include <string>

#include "agent-planner/repair.h"
#include "agent-triage/triage.h"
#include "fuzz_support.h"
#include "test-support/work_cost.h"

namespace {

void plan(const std::string& message) {
  (void)agent_planner::repair_workflow(message, nullptr, {});
  (void)agent_triage::classify_mode(message, false);
  (void)agent_triage::classify_mode(message, true);
}

// A square shows on any stretch of a text that repeats, so the growth is measured on the
// message's first few kilobytes (whole characters): sixteen times over against sixteen plans of
// it once, a scan costs about the same, a square sixteen times as much. Shorter messages are too
// quick to measure against noise.
constexpr std::size_t kMeasuredFrom = 4 * 1024;
constexpr std::size_t kMeasuredUpTo = 16 * 1024;

std::string measured_stretch(const std::string& message) {
  std::size_t end = std::min(message.size(), kMeasuredUpTo);
  while (end > 0 && end < message.size() && (static_cast<unsigned char>(message[end]) & 0xC0) == 0x80) --end;
  return message.substr(0, end);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string message(fuzz::bytes(data, size));
  plan(message);
  if (message.size() < kMeasuredFrom) return 0;
  const std::string once = measured_stretch(message);
  std::string sixteen_times;
  for (int i = 0; i < 16; ++i) sixteen_times += once;
  // Each figure is the least CPU time of several runs of this thread: a loaded machine
  // lengthens the runs, never the work.
  const double growth =
      test_support::work_growth([&](std::size_t copies) { plan(copies == 1 ? once : sixteen_times); }, 1, 16);
  if (growth > 8)
    fuzz::broken("a message sixteen times over cost more than 8 times the work of planning it sixteen times",
                 once.substr(0, 200));
  return 0;
}
