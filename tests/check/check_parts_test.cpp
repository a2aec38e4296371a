/*
 * Tests two parts of `check` on numbers and text alone, with no files: where a texture placement
 * lands in a target's block tree, with the count of target cells that lie in no elevation region,
 * and the scan of specifier text for comments written after a value. Each result is compared field
 * by field, so a change to what one field counts shows up here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/placement_reach.h"
#include "check/trailing_comments.h"

namespace dunecast {
namespace {

TEST(PlacementReach, PlacementsStopAtTheirBlockAndComeRoundBeyondTheTree) {
  struct Case {
    const char* name;
    int32_t width, breadth;
    PlacementWalk walk;
    int64_t x, y, wide, high;
    int64_t intended, missed, strays;
  };
  // Each case gives the target size, how the placement is walked, its position and size, then the
  // cells it was meant to cover, those it misses and those that land elsewhere.
  const Case cases[] = {
      {"within its block", 512, 512, PlacementWalk::kOnce, 256, 0, 16, 16, 256, 0, 0},
      {"across two blocks", 512, 512, PlacementWalk::kOnce, 128, 0, 16, 16, 256, 128, 0},
      {"tiles walk each leaf", 512, 512, PlacementWalk::kEachLeaf, 128, 0, 16, 16, 256, 0, 0},
      {"partly beyond the target", 512, 256, PlacementWalk::kOnce, 256, 128, 16, 16, 128, 0, 0},
      {"outside the target", 512, 512, PlacementWalk::kOnce, 600, 600, 1, 1, 0, 0, 0},
      // Beyond the 4096-cell square of the tree the position comes round to block 0.
      {"beyond the tree", 512, 512, PlacementWalk::kOnce, 4096, 0, 1, 1, 0, 0, 1},
      {"a root that is a leaf", 16, 16, PlacementWalk::kOnce, 900, 900, 1, 1, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PlacementReach reach = ReachOf(c.width, c.breadth, c.walk, c.x, c.y, c.wide, c.high);
    EXPECT_EQ(reach.intended, c.intended);
    EXPECT_EQ(reach.missed, c.missed);
    EXPECT_EQ(reach.strays, c.strays);
  }
  // Regions may overlap one another and reach past the target; only cells inside 512 x 512 are
  // counted, and each cell only once.
  const Region regions[] = {{0, 0, 256, 256}, {200, 0, 100, 512}, {-50, 400, 100, 200}};
  const Uncovered uncovered = UncoveredCells(512, 512, regions, 3);
  // 256 x 256 from the first region; the second adds 44 columns beside it (x 256 to 300) over rows
  // 0 to 256, plus 100 x 256 for rows 256 to 512; the third, cut to x 0 to 50 and y 400 to 512,
  // adds 50 x 112.
  EXPECT_EQ(uncovered.cells, 512 * 512 - (256 * 256 + 44 * 256 + 100 * 256 + 50 * 112));
  // Rows are scanned from y 0 and each row from x 0: in row 0 the first two regions cover x 0 to
  // 300, so the first gap is at x 300.
  EXPECT_EQ(uncovered.first_x, 300);
  EXPECT_EQ(uncovered.first_y, 0);
}

TEST(TrailingComments, OnlyCommentsAfterAValueAreFound) {
  const std::string text =
      "\xEF\xBB\xBF; a comment line\r\n[ElevationData]\r\nTerrainType=PAGED ; here\r\n"
      "Name=\"a ; quoted value\"\r\nPath=maps#1/\r\nEdges=NS\t# tab\r\n  # indented comment\r\n"
      "[ElevationFile_1]\r\nWidth=16;none\r\n";
  const std::vector<TrailingComment> found = FindTrailingComments(text);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].line, 3);
  EXPECT_EQ(found[0].section, "ElevationData");
  EXPECT_EQ(found[0].key, "TerrainType");
  EXPECT_EQ(found[0].value, "PAGED ; here");
  // The comment and the blank space before it are dropped: "PAGED ; here" means "PAGED".
  EXPECT_EQ(found[0].meant, "PAGED");
  EXPECT_EQ(found[1].line, 6);
  EXPECT_EQ(found[1].meant, "NS");
}

}  // namespace
}  // namespace dunecast
