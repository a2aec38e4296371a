#include "format/delta_codes.h"

#include <gtest/gtest.h>

#include <set>

namespace dunecast {
namespace {

TEST(DeltaCodesTest, DecodeTableHasItsTellingEntries) {
  const auto& decode = DeltaDecodeTable();
  const std::pair<int, int> telling[] = {{0, 0},       {16, 16},     {26, 26},     {27, 28},
                                         {32, 33},     {33, 35},     {64, 83},     {100, 204},
                                         {128, 437},   {150, 855},   {192, 3812},  {200, 5247},
                                         {224, 14695}, {250, 50834}, {254, 62263}, {255, 65535}};
  for (const auto& [code, value] : telling) EXPECT_EQ(decode[code], value) << code;
  for (int k = 1; k < 256; ++k) EXPECT_LT(decode[k - 1], decode[k]) << k;
}

TEST(DeltaCodesTest, EncodeRoundsUpToTheNextCode) {
  const auto& encode = DeltaEncodeTable();
  EXPECT_EQ(encode[0], 0);
  EXPECT_EQ(encode[26], 26);
  EXPECT_EQ(encode[31], 30);
  EXPECT_EQ(encode[34], 33);
  EXPECT_EQ(encode[65535], 255);
  // Every delta rounds up to the least code whose value reaches it.
  const auto& decode = DeltaDecodeTable();
  for (int d = 1; d < 65536; ++d) {
    ASSERT_GE(decode[encode[d]], d) << d;
    ASSERT_LT(decode[encode[d] - 1], d) << d;
  }
}

TEST(DeltaCodesTest, EveryVertexButTheCornersGetsADeltaWithinTheGrid) {
  for (int child_index : {0, 1}) {
    std::set<int> midpoints;
    for (const DeltaStep& step : TriangulationSteps(child_index)) {
      ASSERT_LT(step.end_a, 289);
      ASSERT_LT(step.end_b, 289);
      midpoints.insert(step.midpoint);
    }
    EXPECT_EQ(midpoints.size(), 285u);
    for (int corner : {0, 16, 272, 288}) EXPECT_EQ(midpoints.count(corner), 0u);
  }
}

TEST(DeltaCodesTest, ChildIndexParityChoosesTheDiagonal) {
  // Corners (0, 0) and (16, 16) at 1000, the others and every other vertex at 0: across the
  // main diagonal the centre lies 1000 below the line, across the other one on it.
  std::array<uint16_t, 289> elevations{};
  elevations[0] = 1000;
  elevations[288] = 1000;
  const auto& encode = DeltaEncodeTable();
  const int centre = 8 * 17 + 8;
  for (int child_index : {0, 17, 34, 255}) {
    const auto codes = TriangulateDeltaCodes(elevations, child_index);
    EXPECT_EQ(codes[centre], encode[1000]) << child_index;
  }
  for (int child_index : {1, 16, 18, 254}) {
    const auto codes = TriangulateDeltaCodes(elevations, child_index);
    EXPECT_EQ(codes[centre], 0) << child_index;
  }
  // Edge midpoints depend on their edge alone: (0, 8) lies 500 below (0, 0)-(0, 16).
  for (int child_index : {0, 1}) {
    const auto codes = TriangulateDeltaCodes(elevations, child_index);
    EXPECT_EQ(codes[8 * 17], encode[500]);
    EXPECT_EQ(codes[0], 0);
  }
}

TEST(DeltaCodesTest, FlatGridGivesZeroAndABumpItsHeight) {
  std::array<uint16_t, 289> elevations;
  elevations.fill(4321);
  for (uint8_t code : TriangulateDeltaCodes(elevations, 0)) EXPECT_EQ(code, 0);
  // A bump at (4, 4), the midpoint of (0, 0)-(8, 8), and half of it on its neighbours below.
  elevations[4 * 17 + 4] = 4321 + 200;
  const auto codes = TriangulateDeltaCodes(elevations, 0);
  EXPECT_EQ(codes[4 * 17 + 4], DeltaEncodeTable()[200]);
  EXPECT_EQ(codes[3 * 17 + 3], DeltaEncodeTable()[100]);  // midpoint of (2, 2)-(4, 4)
}

}  // namespace
}  // namespace dunecast
