#include "base/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// A text result and a record result are one type: the failure is told apart from a value of the
// same type only by how it was built.
TEST(Result, ValueAndErrorOfTheSameTypeStayApart) {
  base::Result<std::string> value = std::string("frame");
  base::Result<std::string> failed = base::Error{"frame"};
  base::Result<std::string, std::string> record = base::Err{std::string("frame")};
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(*value, "frame");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "frame");
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error(), "frame");
}

TEST(Result, AnErrorRecordMovesOut) {
  struct Failure {
    std::unique_ptr<int> code;
  };
  base::Result<int, Failure> r = base::Err{Failure{std::make_unique<int>(7)}};
  Failure f = std::move(r).error();
  ASSERT_TRUE(f.code);
  EXPECT_EQ(*f.code, 7);
}

}  // namespace
