#include "texture/texture_propagation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "specifier/terrain_spec.h"
#include "texture/pixel_reduction.h"
#include "texture_fixture.h"

namespace dunecast {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::MakeTree;

// Gives a leaf a side x side 565 texture whose every word is |word|.
void Fill(TerrainNode& leaf, int side, uint16_t word) {
  const size_t length = static_cast<size_t>(side) * side * 2;
  leaf.TexturePixels.reset(new uint8_t[length]);
  for (size_t i = 0; i < length; i += 2) StorePixel16(leaf.TexturePixels.get() + i, word);
  leaf.TextureParam = static_cast<uint32_t>(length);
}

uint16_t WordAt(const TerrainNode& node, int side, int x, int y) {
  return LoadPixel16(node.TexturePixels.get() + (static_cast<size_t>(y) * side + x) * 2);
}

// A 512 x 256 terrain: a level-2 root with two level-1 nodes of 256 leaves each.
TEST(TexturePropagation, EachChildFillsItsSquareOfTheParent) {
  const int side = 32;  // each child's square is 2 x 2 pixels
  auto root = MakeTree(512, 256, kTexture565);
  ASSERT_EQ(root->Level, 2);
  TerrainNode& west = *root->Child(0);
  TerrainNode& east = *root->Child(1);
  // West: every leaf a colour of its own, except leaf (3, 5), which no placement covered.
  for (int slot = 0; slot < 256; ++slot) {
    if (slot != 3 * 16 + 5) Fill(*west.Child(slot), side, static_cast<uint16_t>(slot * 97 + 1));
  }
  // East: a leaf with a texture of another size counts as one without pixels.
  Fill(*east.Child(0), side / 2, 0x1234);
  Fill(*east.Child(1), side, 0x4321);

  PropagateTextures(*root, side, nullptr);

  ASSERT_NE(west.TexturePixels, nullptr);
  EXPECT_EQ(west.TextureParam, static_cast<uint32_t>(side * side * 2));
  for (int m = 0; m < 16; ++m) {
    for (int k = 0; k < 16; ++k) {
      // A uniform child reduces to its colour rounded by the filter: compare with the filter.
      Bytes expected(8, 0);
      if (!(m == 3 && k == 5)) {
        const TerrainNode& child = *west.Child(m * 16 + k);
        ReducePixels({expected.data(), child.TexturePixels.get(), 2, 2, 2, side, 4},
                     PixelLayout::k565, nullptr);
      }
      for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
          ASSERT_EQ(WordAt(west, side, k * 2 + x, m * 2 + y),
                    LoadPixel16(expected.data() + (y * 2 + x) * 2))
              << m << "," << k;
        }
      }
    }
  }
  EXPECT_EQ(WordAt(east, side, 0, 0), 0);
  EXPECT_NE(WordAt(east, side, 2, 0), 0);
  // The root's west half comes from the west node's texture, its east half from the east's;
  // the rows of absent level-1 nodes stay 0.
  ASSERT_NE(root->TexturePixels, nullptr);
  Bytes expected(8);
  ReducePixels({expected.data(), west.TexturePixels.get(), 2, 2, 2, side, 4}, PixelLayout::k565,
               nullptr);
  EXPECT_EQ(WordAt(*root, side, 1, 1), LoadPixel16(expected.data() + 6));
  EXPECT_EQ(WordAt(*root, side, 0, 2), 0);
}

// Interior nodes, parents first.
void CollectInterior(const TerrainNode& node, std::vector<const TerrainNode*>& nodes) {
  if (node.IsLeaf()) return;
  nodes.push_back(&node);
  for (int slot = 0; slot < 256; ++slot) {
    if (const TerrainNode* child = node.Child(slot)) CollectInterior(*child, nodes);
  }
}

TEST(TexturePropagation, ThePoolGivesTheSameTexturesAsOneThread) {
  const int side = 32;
  auto make = [&] {
    auto root = MakeTree(768, 512, kTexture565);
    int leaf = 0;
    testing::ForEachLeaf(*root, [&](TerrainNode& node) {
      if (++leaf % 7 != 0) Fill(node, side, static_cast<uint16_t>(leaf * 2654435761u >> 16));
    });
    return root;
  };
  auto alone = make();
  auto pooled = make();
  PropagateTextures(*alone, side, nullptr);
  ThreadPool pool(3);
  PropagateTextures(*pooled, side, nullptr, {}, &pool);

  std::vector<const TerrainNode*> expected, actual;
  CollectInterior(*alone, expected);
  CollectInterior(*pooled, actual);
  ASSERT_EQ(expected.size(), actual.size());
  ASSERT_GT(expected.size(), 2u);
  const size_t length = static_cast<size_t>(side) * side * 2;
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_NE(actual[i]->TexturePixels, nullptr) << i;
    EXPECT_EQ(Bytes(actual[i]->TexturePixels.get(), actual[i]->TexturePixels.get() + length),
              Bytes(expected[i]->TexturePixels.get(), expected[i]->TexturePixels.get() + length))
        << i;
  }
}

TEST(TexturePropagation, FifAndSmallSides) {
  auto fif = MakeTree(256, 256, kTextureFif);
  PropagateTextures(*fif, 64, nullptr);
  EXPECT_EQ(fif->TexturePixels, nullptr);
  EXPECT_EQ(fif->TextureParam, 0u);

  // Below 16 pixels a child's square is empty: the parent's texture is allocated and stays 0.
  auto tree = MakeTree(256, 256, kTexture888);
  testing::ForEachLeaf(*tree, [](TerrainNode& leaf) {
    leaf.TexturePixels.reset(new uint8_t[8 * 8 * 3]);
    std::memset(leaf.TexturePixels.get(), 0x77, 8 * 8 * 3);
    leaf.TextureParam = 8 * 8 * 3;
  });
  PropagateTextures(*tree, 8, nullptr);
  ASSERT_NE(tree->TexturePixels, nullptr);
  EXPECT_EQ(tree->TextureParam, 8u * 8 * 3);
  EXPECT_EQ(Bytes(tree->TexturePixels.get(), tree->TexturePixels.get() + 8 * 8 * 3),
            Bytes(8 * 8 * 3, 0));
}

}  // namespace
}  // namespace dunecast
