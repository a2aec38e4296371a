/*
 * Checks the two ways a texture reaches a terrain tree: PlaceTextureId writes a map id and a
 * parameter into the leaves a placement covers, and PlacePixels-style copying through
 * PlaceTexturePixels gives each covered leaf its own square of a map's bytes. Each test builds a
 * fresh tree with MakeTree and reads it back through LeafAt and ForEachLeaf; MarkedLeaves turns
 * the marked leaves into (level-1 slot, leaf slot) pairs. The pixel tests also compare a run on
 * the calling thread with a run through a ThreadPool, which must give the same squares.
 */
#include "texture/texture_placement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "specifier/terrain_spec.h"
#include "texture_fixture.h"

namespace dunecast {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::ForEachLeaf;
using testing::LeafAt;
using testing::MakeTree;

// Leaves with a texture id, as (level-1 slot, leaf slot) pairs.
std::vector<std::pair<int, int>> MarkedLeaves(TerrainNode& root) {
  // A leaf counts as marked when its TextureMapId is not -1, the value an unplaced leaf keeps; the
  // pairs keep ForEachLeaf's order and the cases compare them as ordered vectors.
  std::vector<std::pair<int, int>> marked;
  ForEachLeaf(root, [&](TerrainNode& leaf) {
    if (leaf.TextureMapId != -1) marked.emplace_back(leaf.Parent->ChildIndex, leaf.ChildIndex);
  });
  return marked;
}

TEST(PlaceTextureId, MarksTheCoveredLeavesOfOneLevel1Node) {
  struct Case {
    const char* name;
    int x, y, w, h, s;
    std::vector<std::pair<int, int>> marked;
  };
  // Leaves are 16 grid units a side and a slot is row * 16 + column: (48, 16) is column 3, row 1;
  // x 300 is 44 units into the second level-1 node, column 2; w twice s marks two columns, and a
  // block from (224, 240) is cut at the node's last row.
  const Case cases[] = {
      {"one leaf at (48, 16)", 48, 16, 256, 256, 256, {{0, 1 * 16 + 3}}},
      {"x 300 is column 2 of the second level-1 node", 300, 0, 64, 64, 64, {{1, 2}}},
      {"two by one", 0, 32, 128, 64, 64, {{0, 32}, {0, 33}}},
      {"never into the neighbouring level-1 node", 224, 240, 256, 256, 64, {{0, 254}, {0, 255}}},
      {"no side covers nothing", 0, 0, 64, 64, 0, {}},
  };
  for (const Case& c : cases) {
    // A fresh tree for each case, so no mark from one case is seen by the next.
    auto root = MakeTree(512, 512, kTexture565);
    PlaceTextureId(*root, 4, 6, c.w, c.h, c.s, c.x, c.y);
    EXPECT_EQ(MarkedLeaves(*root), c.marked) << c.name;
    // Every marked leaf carries the id 4 and parameter 6 that were passed in.
    for (const auto& [level1, slot] : c.marked) {
      const TerrainNode& leaf = *root->Child(level1)->Child(slot);
      EXPECT_EQ(leaf.TextureMapId, 4);
      EXPECT_EQ(leaf.TextureParam, 6u);
    }
  }
}

TEST(PlaceTextureId, TheLaterPlacementWinsAndARootLeafIsAlwaysCovered) {
  auto root = MakeTree(256, 256, kTexture565);
  // The first placement covers 2 x 2 leaves from the origin; the second covers leaf (1, 1) alone
  // and replaces its id and parameter.
  PlaceTextureId(*root, 1, 0, 32, 32, 16, 0, 0);
  PlaceTextureId(*root, 2, 5, 16, 16, 16, 16, 16);
  EXPECT_EQ(LeafAt(*root, 0, 0)->TextureMapId, 1);
  EXPECT_EQ(LeafAt(*root, 1, 1)->TextureMapId, 2);
  EXPECT_EQ(LeafAt(*root, 1, 1)->TextureParam, 5u);

  // A 16 x 16 tree's root is itself a leaf, and it is marked although (200, 200) lies outside it.
  auto leaf = MakeTree(16, 16, kTexture565);
  PlaceTextureId(*leaf, 3, 1, 16, 16, 16, 200, 200);
  EXPECT_EQ(leaf->TextureMapId, 3);
}

// A 256 x 256 888 map whose pixel (x, y) is (x, y, 7).
Bytes CoordinateMap(int side) {
  Bytes map;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      // Coordinates are stored as bytes, which holds them exactly for the sides used here, all at
      // most 256.
      map.insert(map.end(), {static_cast<uint8_t>(x), static_cast<uint8_t>(y), 7});
    }
  }
  return map;
}

TEST(PlaceTexturePixels, EachLeafGetsItsOwnSquare) {
  const Bytes map = CoordinateMap(256);
  auto root = MakeTree(512, 256, kTexture888);
  // 256 pixels over 64 grid units: squares of 64 pixels, 4 x 4 leaves from cell (2, 1).
  EXPECT_TRUE(PlaceTexturePixels(*root, {map.data(), 256, 256}, 64, 32, 16));
  // Counts the leaves that received a pixel buffer: the 4 x 4 block gives 16.
  int with_pixels = 0;
  ForEachLeaf(*root, [&](TerrainNode& leaf) { with_pixels += leaf.TexturePixels != nullptr; });
  EXPECT_EQ(with_pixels, 16);

  const TerrainNode& right = *LeafAt(*root, 1, 3);  // one to the right of the corner
  ASSERT_NE(right.TexturePixels, nullptr);
  // TextureParam holds the square's byte length, 64 * 64 pixels of 3 bytes; the id stays -1, since
  // only pixels are placed.
  EXPECT_EQ(right.TextureParam, 64u * 64 * 3);
  EXPECT_EQ(right.TextureMapId, -1);
  const uint8_t* pixels = right.TexturePixels.get();
  // Samples every 21st row and 9th column; this square starts at map column 64, so red reads 64 +
  // x and green reads y.
  for (int y = 0; y < 64; y += 21) {
    for (int x = 0; x < 64; x += 9) {
      const uint8_t* p = pixels + (y * 64 + x) * 3;
      ASSERT_EQ(p[0], 64 + x);
      ASSERT_EQ(p[1], y);
      ASSERT_EQ(p[2], 7);
    }
  }
  // Leaf (4, 5) is the block's last row and column, so its last pixel is map pixel (255, 255).
  const TerrainNode& below = *LeafAt(*root, 4, 5);
  ASSERT_NE(below.TexturePixels, nullptr);
  EXPECT_EQ(below.TexturePixels[(63 * 64 + 63) * 3], 255);
  EXPECT_EQ(below.TexturePixels[(63 * 64 + 63) * 3 + 1], 255);
}

TEST(PlaceTexturePixels, ThePoolGivesEveryLeafTheSameSquare) {
  const Bytes map = CoordinateMap(200);
  // Two identical trees: one filled on the calling thread, one through a pool of 3 threads.
  auto alone = MakeTree(512, 256, kTexture565);
  auto pooled = MakeTree(512, 256, kTexture565);
  ThreadPool pool(3);
  // The second placement replaces squares of the first; the third runs off its level-1 node.
  for (const auto& [x, y] : {std::pair{16, 0}, std::pair{48, 32}, std::pair{224, 32}}) {
    EXPECT_TRUE(PlaceTexturePixels(*alone, {map.data(), 100, 200}, 32, x, y));
    EXPECT_TRUE(PlaceTexturePixels(*pooled, {map.data(), 100, 200}, 32, x, y, &pool));
  }
  std::vector<Bytes> expected, actual;
  // Returns a visitor bound to the given vector; a leaf without pixels adds an empty entry, so
  // entries of both trees line up leaf for leaf.
  auto collect = [](std::vector<Bytes>& squares) {
    return [&squares](TerrainNode& leaf) {
      const uint8_t* p = leaf.TexturePixels.get();
      squares.push_back(p == nullptr ? Bytes() : Bytes(p, p + leaf.TextureParam));
    };
  };
  ForEachLeaf(*alone, collect(expected));
  ForEachLeaf(*pooled, collect(actual));
  EXPECT_EQ(actual, expected);
  // More than 20 leaves with pixels keeps the comparison from passing on two empty trees.
  EXPECT_GT(
      std::count_if(expected.begin(), expected.end(), [](const Bytes& b) { return !b.empty(); }),
      20);
}

TEST(PlaceTexturePixels, FifLeavesGetNothingAndSquaresOffTheMapReadZero) {
  const Bytes map = CoordinateMap(32);
  auto fif = MakeTree(256, 256, kTextureFif);
  // The call still succeeds in a FIF build, though no leaf gets pixels.
  EXPECT_TRUE(PlaceTexturePixels(*fif, {map.data(), 32, 32}, 16, 0, 0));
  ForEachLeaf(*fif, [](TerrainNode& leaf) { EXPECT_EQ(leaf.TexturePixels, nullptr); });

  // A root leaf is covered whatever the position; its square lies left of the map here.
  auto leaf = MakeTree(16, 16, kTexture888);
  // TextureParam is reset before the call; the check below reads the full 16 * 16 * 3 bytes.
  leaf->TextureParam = 0;
  EXPECT_TRUE(PlaceTexturePixels(*leaf, {map.data(), 32, 32}, 16, 16, 0));
  ASSERT_NE(leaf->TexturePixels, nullptr);
  EXPECT_EQ(Bytes(leaf->TexturePixels.get(), leaf->TexturePixels.get() + 16 * 16 * 3),
            Bytes(16 * 16 * 3, 0));
}

}  // namespace
}  // namespace dunecast
