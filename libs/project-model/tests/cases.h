#pragma once
// Table-driven checks: each case is an input and its expected outcome, either the written text
// or "ERR " followed by the exact message.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace pm_test {

struct Case {
  std::string in;
  std::string out;
};

inline void run_cases(const std::vector<Case>& cases,
                      const std::function<std::string(std::string_view)>& f) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(f(c.in), c.out);
  }
}

}  // namespace pm_test
