#include "base/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace dunecast {
namespace {

Result<std::unique_ptr<int>> Parse(const std::string& text) {
  if (text.empty()) return Failure("nothing to read in %s", "x.ter");
  return std::make_unique<int>(static_cast<int>(text.size()));
}

Status Check(bool good) {
  if (!good) return FailureText("100% wrong");
  return Ok();
}

TEST(ResultTest, HoldsAValueOrTheMessage) {
  Result<std::unique_ptr<int>> good = Parse("abc");
  ASSERT_TRUE(good);
  EXPECT_EQ(**good, 3);
  std::unique_ptr<int> moved = std::move(good).value();  // move-only values pass through
  EXPECT_EQ(*moved, 3);

  const Result<std::unique_ptr<int>> bad = Parse("");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.message(), "nothing to read in x.ter");

  EXPECT_TRUE(Check(true).ok());
  EXPECT_EQ(Check(false).message(), "100% wrong");  // the text is never a format
}

}  // namespace
}  // namespace dunecast
