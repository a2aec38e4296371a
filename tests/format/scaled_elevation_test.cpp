/*
 * Checks the turn of raw 16-bit samples into 32-bit elevations: truncation toward zero with
 * doubles beyond range held at the int32 limits, scaling about a pivot, and ScalingFits, which
 * accepts a base and multiplier only when every scaled sample and delta stays in 32 bits.
 */
#include "format/scaled_elevation.h"

#include <gtest/gtest.h>

#include <limits>

namespace dunecast {
namespace {

TEST(ScaledElevationTest, TruncatesTowardZeroAndHoldsTo32Bits) {
  EXPECT_EQ(TruncateToInt32(-1.9), -1);
  EXPECT_EQ(TruncateToInt32(2147483646.9), 2147483646);
  EXPECT_EQ(TruncateToInt32(3e9), INT32_MAX);
  EXPECT_EQ(TruncateToInt32(-3e9), INT32_MIN);
  // NaN lies on neither side of the range, so it maps to 0 rather than to a limit.
  EXPECT_EQ(TruncateToInt32(std::numeric_limits<double>::quiet_NaN()), 0);
  // (raw - pivot) x multiplier + pivot.
  EXPECT_EQ(ScaledElevation(1000, 200.0f, 0.5f), 600);
  // 65535 x 40000 is 2621400000, past INT32_MAX, so the result is held at the limit.
  EXPECT_EQ(ScaledElevation(65535, 0.0f, 40000.0f), INT32_MAX);
}

TEST(ScaledElevationTest, ScalingFitsWhenEveryRawSampleAndDeltaStaysIn32Bits) {
  const struct {
    float base, multiplier;
    bool fits;
  } cases[] = {
      {0.0f, 1.0f, true},
      {2147483647.0f, 1.0f, true},  // multiplier 1 leaves every sample as it is
      {0.0f, 32768.0f, true},       // 65535 x 32768 = 2^31 - 32768
      {0.0f, -32768.0f, true},
      {0.0f, 32769.0f, false},
      {0.0f, 40000.0f, false},
      {25600000.0f, 1000.0f, false},  // the pivot's share (1 - 1000) x pivot
      {-1000.0f, 2.0f, true},
      {0.0f, std::numeric_limits<float>::infinity(), false},
      {std::numeric_limits<float>::infinity(), 1.0f, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScalingFits(c.base, c.multiplier), c.fits) << c.base << " " << c.multiplier;
  }
}

}  // namespace
}  // namespace dunecast
