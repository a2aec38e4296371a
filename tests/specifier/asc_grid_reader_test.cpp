/*
 * Builds listings in memory, reads them with ReadAscGrid through a record that carries a path, a
 * base and forced edges, and checks either the square grid that comes back or the exact refusal
 * message. GridSamples gives each sample a z that names its row and column, so a check can tell
 * where every sample ended up. The results must come out row by row with y rising, with positions
 * snapped to tenths before sorting. Forced edges must take the base, and an edge elevation must
 * shift every elevation. The piecewise sort must match std::stable_sort and must stop on a set
 * cancel flag.
 */
#include "specifier/asc_grid_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <vector>

#include "base/format.h"
#include "support/grid_samples.h"
#include "support/test_support.h"

namespace dunecast {
namespace {

struct Sample {
  double x, y, z;
};

// A listing in the usual layout, entries in the given order.
std::string Listing(const std::vector<Sample>& samples) {
  std::string text = Format("Mesh: test\nVertices: %zu\nFaces: 0\nVertex list:\n", samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    // Each entry is eight words: three that the reader passes over, then x, one word, y, one word
    // and z. This is why the refusal cases can write an entry as a b c 0 d 0 e 0.
    text += Format("Vertex %zu: X: %g Y: %g Z: %g\n", i, samples[i].x, samples[i].y, samples[i].z);
  }
  return text;
}

// side x side samples spaced |spacing| apart, z = 100 * row + column.
std::vector<Sample> GridSamples(int side, double spacing) {
  std::vector<Sample> samples;
  for (int row = 0; row < side; ++row) {
    for (int column = 0; column < side; ++column) {
      // With side 4, row 2 and column 3 give z 203, at x 3 * spacing and y 2 * spacing.
      samples.push_back({column * spacing, row * spacing, 100.0 * row + column});
    }
  }
  return samples;
}

struct AscRead {
  bool ok = false;
  std::string message;
  ElevationGrid grid;
};

// The defaults give no base, no forced edges and an edge elevation of -1, which leaves elevations
// as read. The path maps\\g.asc is the name that every refusal message carries.
AscRead ReadGrid(const std::string& text, float base = 0.0f, uint32_t edges = 0,
                 float elevation_at_edge = -1.0f) {
  ElevationFileRecord record;
  record.Path = "maps\\g.asc";
  record.Base = base;
  record.ForceEdges = edges;
  Result<ElevationGrid> grid = ReadAscGrid(text, elevation_at_edge, record);
  AscRead read;
  read.ok = grid.ok();
  if (grid) {
    read.grid = std::move(*grid);
  } else {
    read.message = grid.message();
  }
  return read;
}

using testing::GridZ;

TEST(AscGridReader, EntriesInAnyOrderGiveTheSameRows) {
  std::vector<Sample> samples = GridSamples(4, 10.0);
  std::vector<Sample> north_first;
  for (int row = 3; row >= 0; --row) {
    for (int column = 0; column < 4; ++column) north_first.push_back(samples[row * 4 + column]);
  }
  std::vector<Sample> shuffled = samples;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  // The north-first order runs y downward, and the shuffle uses a fixed seed so that it repeats.
  // All three orders must give Vertices[row * 4 + column] with y rising by row.
  for (const auto& order : {samples, north_first, shuffled}) {
    const AscRead read = ReadGrid(Listing(order));
    ASSERT_TRUE(read.ok) << read.message;
    EXPECT_EQ(read.grid.GridSide, 4);
    EXPECT_EQ(read.grid.GridSpacing, 10.0f);
    for (int row = 0; row < 4; ++row) {
      for (int column = 0; column < 4; ++column) {
        const VertexRecord& v = read.grid.Vertices[static_cast<size_t>(row * 4 + column)];
        EXPECT_EQ(v.x, column * 10.0f);
        EXPECT_EQ(v.y, row * 10.0f);
        EXPECT_EQ(v.z, 100.0f * row + column);
      }
    }
  }
}

TEST(AscGridReader, PositionsSnapToTenthsHalfAwayFromZero) {
  EXPECT_EQ(SnapToTenths(12.34f), 12.3f);
  EXPECT_EQ(SnapToTenths(12.35f), 12.4f);
  EXPECT_EQ(SnapToTenths(-12.35f), -12.4f);
  EXPECT_EQ(SnapToTenths(-12.34f), -12.3f);
  EXPECT_EQ(SnapToTenths(0.04f), 0.0f);

  // Snapping happens before sorting: 0.04 and 0.0 land on the same column, z stays as read.
  const AscRead read = ReadGrid(
      Listing({{10.04, 0.04, 131.57}, {0.04, -0.04, 1}, {-0.04, 9.96, 2}, {9.951, 10.049, 3}}));
  ASSERT_TRUE(read.ok) << read.message;
  // After snapping, (10.04, 0.04) lands on (10, 0), (0.04, -0.04) on (0, 0), (-0.04, 9.96) on (0,
  // 10) and (9.951, 10.049) on (10, 10). The result is a 2 x 2 grid of spacing 10 whose first two
  // cells hold z 1 and 131.57, not rounded.
  EXPECT_EQ(read.grid.Vertices[0].z, 1.0f);
  EXPECT_EQ(read.grid.Vertices[1].z, 131.57f);
  EXPECT_EQ(read.grid.Vertices[1].x, 10.0f);
  EXPECT_EQ(read.grid.GridSpacing, 10.0f);
}

TEST(AscGridReader, OnlyTheOrderOfWordsCounts) {
  // Line breaks mean nothing, words have any length, and a number may run into the word
  // that follows it.
  const std::string text =
      "header_words_of_some_considerable_length_beyond_a_hundred_characters_"
      "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx Vertices:\n4 list:\n"
      "a b c 0X 0Y 5 V 1 X: 1e1\nY: +0 Z: -2.5\r\n"
      "V 2 X 0 Y 10 Z 7\tV 3 X 10.0 Y 10.0 Z 8";
  // When each number is split from the word it runs into, 0X 0Y 5 reads as x 0, y 0, z 5. The next
  // entry gives x 1e1 = 10, y +0 and z -2.5. The four samples therefore form a 2 x 2 grid of
  // spacing 10.
  const AscRead read = ReadGrid(text);
  ASSERT_TRUE(read.ok) << read.message;
  EXPECT_EQ(read.grid.Vertices[0].z, 5.0f);
  EXPECT_EQ(read.grid.Vertices[1].z, -2.5f);
  EXPECT_EQ(read.grid.Vertices[3].z, 8.0f);
  EXPECT_EQ(read.grid.GridSpacing, 10.0f);
}

TEST(AscGridReader, ForcedEdgesTakeTheBaseAndTheEdgeElevationShiftsAll) {
  const std::string text = Listing(GridSamples(3, 1.0));
  {
    // With north and south forced and a base of 10, rows 0 and 2 become 10, while the middle row
    // keeps 100 + column.
    const AscRead read = ReadGrid(text, 10.0f, kForceNorth | kForceSouth);
    ASSERT_TRUE(read.ok);
    for (int column = 0; column < 3; ++column) {
      EXPECT_EQ(GridZ(read.grid, 0, column), 10.0f);
      EXPECT_EQ(GridZ(read.grid, 2, column), 10.0f);
      EXPECT_EQ(GridZ(read.grid, 1, column), 100.0f + column);
    }
  }
  {
    // An edge elevation of 25 over a base of 10 puts the forced cells at 25 and shifts every other
    // cell by 25 - 10 = 15, so the centre's 101 becomes 116.
    const AscRead read = ReadGrid(text, 10.0f, kForceNorth | kForceSouth, 25.0f);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(GridZ(read.grid, 0, 1), 25.0f);
    EXPECT_EQ(GridZ(read.grid, 2, 2), 25.0f);
    EXPECT_EQ(GridZ(read.grid, 1, 1), 116.0f);
  }
  {
    const AscRead read = ReadGrid(text, 10.0f, kForceWest | kForceEast);
    ASSERT_TRUE(read.ok);
    for (int row = 0; row < 3; ++row) {
      EXPECT_EQ(GridZ(read.grid, row, 0), 10.0f);
      EXPECT_EQ(GridZ(read.grid, row, 2), 10.0f);
      EXPECT_EQ(GridZ(read.grid, row, 1), 100.0f * row + 1);
    }
  }
  {
    // An edge elevation equal to the base shifts nothing.
    const AscRead read = ReadGrid(text, 10.0f, 0, 10.0f);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(GridZ(read.grid, 1, 1), 101.0f);
  }
}

TEST(AscGridReader, RefusesWhatItCannotRead) {
  const std::string four = Listing(GridSamples(2, 1.0));
  // Cutting four characters removes the last entry's z of 101 and its newline, so the read fails
  // at Vertex 3.
  const std::string truncated = four.substr(0, four.size() - 4);  // "... Y: 1 Z"
  // Lowercase vertices: is not the marker. Counts that are not numbers, that are 0, 1 or negative,
  // or that equal 99999999999 fail as numVertices. A count of 8 is not a square. The square counts
  // 46340 * 46340 and one million, with no entries behind them, get the allocation message rather
  // than a vertex error. A y written as x fails at Vertex 2. Two samples at (0, 0) and none at (1,
  // 0) give no regular spacing.
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"", "error attempting to find Vertices: in maps\\g.asc"},
      {"vertices: 4 list:", "error attempting to find Vertices: in maps\\g.asc"},
      {"Vertices: four", "error attempting to read numVertices in maps\\g.asc"},
      {"Vertices: 1 list: a b c 0 d 0 e 0", "error attempting to read numVertices in maps\\g.asc"},
      {"Vertices: 0 list:", "error attempting to read numVertices in maps\\g.asc"},
      {"Vertices: -4 list:", "error attempting to read numVertices in maps\\g.asc"},
      {"Vertices: 99999999999 list:", "error attempting to read numVertices in maps\\g.asc"},
      {"Vertices: 8 list:", "ASC grid is not square in maps\\g.asc"},
      {"Vertices: 2147395600 list:", "unable to allocate memory for 2147395600 vertices"},
      {"Vertices: 1000000 list:", "unable to allocate memory for 1000000 vertices"},
      {"Vertices: 4 Faces: 0 Vertex 0: X: 1.0 Y: 1.0 Z: 1.0 Vertex 1: X: 2.0 Y: 1.0 Z: 1.0",
       "error attempting to find list: in maps\\g.asc"},
      {"Vertices: 4 list: a b c 0 d 0 e 0 a b c 1 d 0 e 0 a b c 0 d x e 0 a b c 1 d 1 e 0",
       "error attempting to read Vertex 2 in maps\\g.asc"},
      {truncated, "error attempting to read Vertex 3 in maps\\g.asc"},
      {"Vertices: 4 list: a b c 0 d 0 e 0 a b c 0 d 0 e 0 a b c 0 d 1 e 0 a b c 1 d 1 e 0",
       "invalid grid spacing in maps\\g.asc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const AscRead read = ReadGrid(c.text);
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.message, c.message);
  }
}

// The sort that a cancel can stop between its pieces gives std::stable_sort's order: samples
// at one position keep the order of the file, across the pieces and their merges.
TEST(AscGridReader, SortInPiecesKeepsTheStableOrder) {
  std::mt19937 random(7);
  for (const size_t count : {size_t{0}, size_t{1}, size_t{5}, size_t{40000}, size_t{100001}}) {
    SCOPED_TRACE(count);
    std::vector<VertexRecord> samples(count);
    for (size_t i = 0; i < count; ++i) {
      // x takes one of 40 tenths from 0 to 3.9 and y one of 40 whole numbers, so 1600 positions
      // share the samples, about 62 each at 100001. z keeps each sample's index in the file, so a
      // tie put out of order shows up as a wrong z.
      samples[i] = {static_cast<float>(random() % 40) * 0.1f, static_cast<float>(random() % 40),
                    static_cast<float>(i)};
    }
    std::vector<VertexRecord> expected = samples;
    std::stable_sort(expected.begin(), expected.end(), SampleBefore);
    ASSERT_TRUE(SortSamples(samples, {}));
    ASSERT_EQ(samples.size(), expected.size());
    for (size_t i = 0; i < count; ++i) ASSERT_EQ(samples[i].z, expected[i].z) << i;
  }
  // A stop flag that is already set makes SortSamples return false even for ten samples, and it
  // makes the whole read report cancelled instead of returning a grid.
  const std::atomic<bool> stop{true};
  std::vector<VertexRecord> samples(10);
  EXPECT_FALSE(SortSamples(samples, JobControl(&stop, nullptr)));
  ElevationFileRecord record;
  record.Path = "stopped.asc";
  const Result<ElevationGrid> grid =
      ReadAscGrid(Listing(GridSamples(3, 1.0)), -1.0f, record, JobControl(&stop, nullptr));
  ASSERT_FALSE(grid);
  EXPECT_EQ(grid.message(), "cancelled");
}

// The marker must stand as its own word and start with a capital: neither vertices: nor Vertices:4
// counts, and empty text has no marker.
TEST(AscGridReader, TestFindsTheMarkerWordOnly) {
  EXPECT_TRUE(TestAscFile("Mesh\nVertices: 4"));
  EXPECT_FALSE(TestAscFile("Mesh\nvertices: 4 Vertices:4"));
  EXPECT_FALSE(TestAscFile(""));
}

}  // namespace
}  // namespace dunecast
