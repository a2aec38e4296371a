// The parts of an import that decide numbers: the height scale, hole filling, resampling, the
// cut of a texture into maps, and where placements and grids reach.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "import/height_scale.h"
#include "import/heightmap_sampler.h"
#include "import/nodata_fill.h"
#include "import/texture_plan.h"
#include "specifier/terrain_spec.h"

namespace dunecast {
namespace {

TEST(HeightScale, TrueProportionsWhenTheyFitElseTheLargestScaleThatDoes) {
  struct Case {
    const char* name;
    HeightRange range;
    double true_scale, requested;
    double scale, origin;
    bool true_proportions, reduced;
  };
  const Case cases[] = {
      {"metres that fit", {10, 3000}, 8.5, 0, 8.5, 0, true, false},
      {"below sea level: the lowest point is 0", {-200, 3000}, 8.5, 0, 8.5, -200, true, false},
      {"too high for true proportions", {0, 10000}, 8.5, 0, 6.5535, 0, false, true},
      {"units unknown: the whole range", {-100, 155}, 0, 0, 257, -100, false, false},
      {"asked for", {0, 1000}, 8.5, 20, 20, 0, false, false},
      {"flat and unknown", {0, 0}, 0, 0, 1, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<HeightScale> scale = ChooseHeightScale(c.range, c.true_scale, c.requested);
    ASSERT_TRUE(scale) << scale.message();
    EXPECT_NEAR(scale->units_per_value, c.scale, 1e-9);
    EXPECT_EQ(scale->origin, c.origin);
    EXPECT_EQ(scale->true_proportions, c.true_proportions);
    EXPECT_EQ(scale->reduced, c.reduced);
    // The range lands within the 16 bits: a lowest point below 0 at 0, the top at 65535 when
    // the scale was fitted to it.
    if (c.range.lowest < 0) {
      EXPECT_EQ(ElevationOf(*scale, c.range.lowest), 0);
    }
    EXPECT_NEAR(ElevationOf(*scale, c.range.highest),
                std::min(65535.0, (c.range.highest - c.origin) * c.scale), 0.5);
  }
  // Sea level sits where the values' 0 lands.
  const HeightScale below = *ChooseHeightScale({-200, 3000}, 8.5, 0);
  EXPECT_EQ(SeaLevelElevation(below), 1700);
  EXPECT_EQ(ElevationOf(below, 0.0), 1700);

  const Result<HeightScale> too_steep = ChooseHeightScale({0, 1000}, 0, 70);
  ASSERT_FALSE(too_steep);
  EXPECT_NE(too_steep.message().find("65.535 is the largest scale that fits"), std::string::npos)
      << too_steep.message();
}

TEST(NoDataFill, HolesTakeHeightsFromAroundThemAndKnownHeightsStay) {
  const int width = 40, height = 30;
  std::vector<float> heights(width * height);
  std::vector<uint8_t> valid(width * height, 1);
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      heights[row * width + column] = static_cast<float>(column * 10);
      // A hole across the middle and one at the edge.
      if ((column >= 10 && column < 30 && row >= 10 && row < 20) || (column < 3 && row < 3)) {
        valid[row * width + column] = 0;
        heights[row * width + column] = -9999.0f;
      }
    }
  }
  const std::vector<float> original = heights;
  const Result<int64_t> filled = FillNoData(heights, valid, width, height);
  ASSERT_TRUE(filled.ok());
  EXPECT_EQ(*filled, 20 * 10 + 9);
  for (int i = 0; i < width * height; ++i) {
    if (valid[i] != 0) {
      EXPECT_EQ(heights[i], original[i]);
    } else {
      // Between the heights around the hole, never the NoData value.
      EXPECT_GE(heights[i], 0.0f);
      EXPECT_LE(heights[i], 390.0f);
    }
  }
  // The ramp goes on through the hole, roughly.
  EXPECT_NEAR(heights[15 * width + 20], 200.0f, 40.0f);
  EXPECT_LT(heights[15 * width + 12], heights[15 * width + 27]);

  std::vector<uint8_t> none(width * height, 0);
  const Result<int64_t> nothing = FillNoData(heights, none, width, height);
  ASSERT_TRUE(nothing.ok());
  EXPECT_EQ(*nothing, -1);
}

TEST(HeightmapSampler, VerticesHitPixelsOneToOneAndAverageDenseRasters) {
  // 5 x 3 pixels, value = 10 x column + 100 x row (row 0 north).
  std::vector<float> small;
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 5; ++column) small.push_back(10.0f * column + 100.0f * row);
  }
  const HeightmapSampler exact(small, 5, 3, 4, 2);
  EXPECT_EQ(exact.VertexHeight(0, 2), 0.0);     // north-west pixel
  EXPECT_EQ(exact.VertexHeight(4, 0), 240.0);   // south-east pixel
  EXPECT_EQ(exact.VertexHeight(9, -3), 240.0);  // held to the edge
  const HeightmapSampler stretched(small, 5, 3, 8, 4);
  EXPECT_DOUBLE_EQ(stretched.VertexHeight(1, 3), 55.0);  // between four pixels

  // Four pixels per cell: a vertex takes the mean of the pixels around it, so a one-pixel
  // spike between vertices still counts.
  std::vector<float> dense(9 * 9, 0.0f);
  dense[4 * 9 + 2] = 90.0f;
  const HeightmapSampler averaged(dense, 9, 9, 2, 2);
  EXPECT_NEAR(averaged.VertexHeight(1, 1), 90.0 / 25.0, 1e-9);
  EXPECT_NEAR(averaged.VertexHeight(0, 1), 90.0 / 15.0, 1e-9);
}

TEST(TexturePlan, EachTerrainTypeCutsItsMapsByItsRules) {
  struct Case {
    int32_t type;
    int width, breadth, pixels;
    size_t maps;
    int coverage, side, companion_side;
    bool bordered;
  };
  const Case cases[] = {
      {kTerrainPaged, 600, 300, 3, 3 * 2, 256, 768, 0, false},
      {kTerrainTrack, 64, 32, 4, 4 * 2, 16, 64, 64, false},
      // 4 x 4 tiles of 126 pixels, bordered to 128; companions of 4 x 62.
      {kTerrainQuarry, 512, 512, 2, 4, 256, 504, 248, true},
      {kTerrainTiled, 16, 16, 4, 1, 256, 1016, 504, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const Result<TexturePlan> plan = PlanTextures(c.type, c.width, c.breadth, c.pixels);
    ASSERT_TRUE(plan) << plan.message();
    ASSERT_EQ(plan->maps.size(), c.maps);
    const MapPlan& last = plan->maps.back();
    EXPECT_EQ(last.coverage, c.coverage);
    EXPECT_EQ(last.Side(), c.side);
    EXPECT_EQ(plan->companions, c.companion_side > 0);
    if (plan->companions) {
      EXPECT_EQ(last.CompanionSide(), c.companion_side);
    }
    EXPECT_EQ(last.bordered, c.bordered);
    // Placed at the south-west corner of its block, the last one furthest north-east.
    EXPECT_EQ(last.x, (c.width - 1) / c.coverage * c.coverage);
    EXPECT_EQ(last.y, (c.breadth - 1) / c.coverage * c.coverage);
  }
  EXPECT_FALSE(PlanTextures(kTerrainQuarry, 256, 256, 3));
  EXPECT_FALSE(PlanTextures(kTerrainTrack, 2048, 2048, 2));  // one map per leaf: too many
}

}  // namespace
}  // namespace dunecast
