/*
 * Tests Result and Status. A Result holds either a value, which may be move-only, or an error
 * message; Status is the form without a value. Failure formats its message printf-style, while
 * FailureText uses its text literally. Refusal also records its RefusalKind and the text of each
 * argument.
 */
#include "base/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace dunecast {
namespace {

// Returns the text's length in a unique_ptr, or a formatted failure for empty text.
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

constexpr RefusalKind kSample{"sample", "invalid %s %d at %g (100%%)"};

TEST(ResultTest, ARefusalCarriesItsKindAndTheValuesOfItsMessage) {
  // The %d inside the first value stays unexpanded, and 1e6f printed with %g gives 1e+06. The
  // kind's %% becomes a single percent sign.
  const Status refused = Refusal(kSample, "Width%d", -3, 1e6f);
  ASSERT_FALSE(refused);
  // As printf writes it; a value is never a format.
  EXPECT_EQ(refused.message(), "invalid Width%d -3 at 1e+06 (100%)");
  EXPECT_EQ(refused.error().kind, &kSample);
  // The fields hold each argument as it was printed, in order.
  EXPECT_EQ(refused.error().fields, (std::vector<std::string>{"Width%d", "-3", "1e+06"}));
  // A plain Failure has no kind.
  EXPECT_EQ(Failure("invalid %d", 1).kind, nullptr);
}

}  // namespace
}  // namespace dunecast
