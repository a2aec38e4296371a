/*
 * Checks the little-endian helpers: integers go low byte first and load back, signed words keep
 * their two's-complement bits, floats keep their exact bit pattern, and the Append forms grow a
 * vector in the same byte order.
 */
#include "format/little_endian.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace dunecast {
namespace {

TEST(LittleEndianTest, WordsStoreLowByteFirstAndLoadBack) {
  uint8_t bytes[4] = {};
  // Each Store returns the pointer just past the bytes it wrote, so writes can be chained.
  EXPECT_EQ(StoreU32(bytes, 0x04030201u), bytes + 4);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[3], 4);
  EXPECT_EQ(LoadU32(bytes), 0x04030201u);
  StoreI32(bytes, -2);
  EXPECT_EQ(LoadU32(bytes), 0xFFFFFFFEu);
  EXPECT_EQ(LoadI32(bytes), -2);
  EXPECT_EQ(StoreU16(bytes, 0xBEEF), bytes + 2);
  EXPECT_EQ(bytes[0], 0xEF);
  EXPECT_EQ(LoadU16(bytes), 0xBEEF);
}

TEST(LittleEndianTest, FloatsKeepTheirBits) {
  for (const float value :
       {0.0f, -0.0f, 0.00390625f, -1.5e-30f, 3.0e38f, std::numeric_limits<float>::infinity()}) {
    uint8_t bytes[4];
    StoreF32(bytes, value);
    // Equality alone lets -0.0f pass as 0.0f, so signbit tells the two zeros apart.
    EXPECT_EQ(std::signbit(LoadF32(bytes)), std::signbit(value));
    EXPECT_EQ(LoadF32(bytes), value);
  }
  uint8_t one[4];
  StoreF32(one, 1.0f);
  EXPECT_EQ(LoadU32(one), 0x3F800000u);
  std::vector<uint8_t> appended;
  AppendU16(appended, 0x0102);
  AppendU32(appended, 0x03040506);
  AppendF32(appended, 1.0f);
  EXPECT_EQ(appended, (std::vector<uint8_t>{2, 1, 6, 5, 4, 3, 0, 0, 0x80, 0x3F}));
}

}  // namespace
}  // namespace dunecast
