// The assistant's planning of a message (the workflow repair and the message triage): any text
// is planned without a crash and in time that stays small whatever the text repeats, since a
// pattern that backtracks over the rest of the message from every start grows with its square.
#include <chrono>
#include <string>

#include "agent-repair/repair.h"
#include "agent-triage/triage.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string message(fuzz::bytes(data, size));
  const auto start = std::chrono::steady_clock::now();
  (void)agent_repair::repair_workflow(message, nullptr, {});
  (void)agent_triage::classify_mode(message, false);
  (void)agent_triage::classify_mode(message, true);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // 250 ms in an ordinary build; a pattern that is quadratic in the message takes seconds on a
  // tenth of the longest input even there.
  if (elapsed > std::chrono::milliseconds(250) * fuzz::kSlowdown)
    fuzz::broken("planning a message took over 250 ms (scaled for an instrumented build)", message.substr(0, 200));
  return 0;
}
