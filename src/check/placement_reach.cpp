/*
 * Models how the build's tree placement lays a texture map onto 16 x 16-cell leaves, and compares
 * the result with the leaves the map lies on. ReachOf shapes the tree with ShapeOf and gathers
 * every leaf each Walk reaches into a set. It then erases the intended leaves from that set:
 * intended leaves not found there are missed, and leaves left over are strays. UncoveredCells
 * stands apart and measures target cells left outside a set of regions, using compressed
 * coordinates.
 */
#include "check/placement_reach.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

namespace dunecast {

namespace {

using Leaf = std::pair<int64_t, int64_t>;

// The tree over a target: its root's level and the leaves along each side.
struct TreeShape {
  int level = 0;
  int64_t leaves_wide = 0;
  int64_t leaves_high = 0;
};

// The level counts how many times 16 is multiplied by 16 to reach the longer side: 256 gives level
// 1, and 300 gives level 2 (16, 256, 4096). Leaf counts round up, so 300 cells make 19 leaves.
TreeShape ShapeOf(int32_t width, int32_t breadth) {
  TreeShape shape;
  int64_t extent = 16;
  while (extent < width || extent < breadth) {
    extent *= 16;
    ++shape.level;
  }
  shape.leaves_wide = (width + 15) / 16;
  shape.leaves_high = (breadth + 15) / 16;
  return shape;
}

// Keeps the remainder in [0, divisor) for negative values too: Modulo(-1, 256) is 255.
int64_t Modulo(int64_t value, int64_t divisor) {
  return (value % divisor + divisor) % divisor;
}

// One walk of the build's placement from the root.
void Walk(const TreeShape& tree, int64_t x, int64_t y, int64_t wide, int64_t high,
          std::set<Leaf>& reached) {
  if (tree.level == 0) {  // a root that is a leaf is covered whatever the position
    if (wide > 0 && high > 0) reached.insert({0, 0});
    return;
  }
  // Every level above the block takes its child modulo 16: the block index wraps.
  int64_t blocks = 1;
  // A root of level L has 16^(L-1) blocks of 256 cells along a side. At level 1 there is one
  // block, so every position falls into block 0.
  for (int level = 2; level <= tree.level; ++level) blocks *= 16;
  const int64_t block_x = Modulo(x / 256, blocks), block_y = Modulo(y / 256, blocks);
  const int64_t first_column = Modulo(x, 256) / 16, first_row = Modulo(y, 256) / 16;
  // Rows and columns stop at the block's 16th leaf, so a map that starts at column 14 and is 4
  // leaves wide lays only columns 14 and 15 in one walk.
  for (int64_t row = first_row; row < std::min<int64_t>(16, first_row + high); ++row) {
    for (int64_t column = first_column; column < std::min<int64_t>(16, first_column + wide);
         ++column) {
      const int64_t leaf_x = block_x * 16 + column, leaf_y = block_y * 16 + row;
      // The tree's square can be larger than the target, and leaves past the target's leaf counts
      // are dropped.
      if (leaf_x < tree.leaves_wide && leaf_y < tree.leaves_high) reached.insert({leaf_x, leaf_y});
    }
  }
}

}  // namespace

PlacementReach ReachOf(int32_t width, int32_t breadth, PlacementWalk walk, int64_t x, int64_t y,
                       int64_t leaves_wide, int64_t leaves_high) {
  const TreeShape tree = ShapeOf(width, breadth);
  std::set<Leaf> reached;
  if (walk == PlacementWalk::kOnce) {
    Walk(tree, x, y, leaves_wide, leaves_high, reached);
  } else {
    for (int64_t row = 0; row < leaves_high; ++row) {
      for (int64_t column = 0; column < leaves_wide; ++column) {
        // Each leaf gets its own 1 x 1 walk at its own position, so the block clipping of a single
        // walk never cuts a tiled map short; only the wrap applies.
        Walk(tree, x + column * 16, y + row * 16, 1, 1, reached);
      }
    }
  }
  PlacementReach reach;
  // Intended leaves are the map's span from the position's leaf, clipped to the target. For
  // example, take a 512-cell target (level 2, 32 leaves), kOnce, x 224, 4 leaves wide and 1 high:
  // the walk reaches leaves 14 and 15 while leaves 14 to 17 are intended, so missed is 2 and
  // strays is 0.
  const int64_t first_x = x / 16, first_y = y / 16;
  for (int64_t row = std::max<int64_t>(first_y, 0);
       row < std::min(first_y + leaves_high, tree.leaves_high); ++row) {
    for (int64_t column = std::max<int64_t>(first_x, 0);
         column < std::min(first_x + leaves_wide, tree.leaves_wide); ++column) {
      ++reach.intended;
      if (reached.erase({column, row}) == 0) ++reach.missed;
    }
  }
  reach.strays = static_cast<int64_t>(reached.size());
  return reach;
}

Uncovered UncoveredCells(int32_t width, int32_t breadth, const Region* regions, size_t count) {
  // Cut the target along every region edge; each piece is covered wholly or not at all.
  std::vector<int64_t> xs = {0, width}, ys = {0, breadth};
  for (size_t i = 0; i < count; ++i) {
    const Region& r = regions[i];
    // Edges are clamped to the target, so a region that reaches outside it counts only for its
    // part inside.
    for (const int64_t v : {r.x, r.x + r.width}) xs.push_back(std::clamp<int64_t>(v, 0, width));
    for (const int64_t v : {r.y, r.y + r.breadth}) ys.push_back(std::clamp<int64_t>(v, 0, breadth));
  }
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  // Neighbouring edges bound the pieces. With a width of 0 the list collapses to one edge and
  // there are no columns.
  const size_t columns = xs.size() - 1, rows = ys.size() - 1;
  // Covering counts by a 2-D difference table over the pieces.
  std::vector<int64_t> cover((columns + 1) * (rows + 1), 0);
  const auto index = [&](int64_t v, const std::vector<int64_t>& edges) {
    return static_cast<size_t>(std::lower_bound(edges.begin(), edges.end(), v) - edges.begin());
  };
  for (size_t i = 0; i < count; ++i) {
    const Region& r = regions[i];
    const size_t x0 = index(std::clamp<int64_t>(r.x, 0, width), xs);
    const size_t x1 = index(std::clamp<int64_t>(r.x + r.width, 0, width), xs);
    const size_t y0 = index(std::clamp<int64_t>(r.y, 0, breadth), ys);
    const size_t y1 = index(std::clamp<int64_t>(r.y + r.breadth, 0, breadth), ys);
    // A region that is empty after clamping, or lies wholly outside the target, adds nothing.
    if (x0 >= x1 || y0 >= y1) continue;
    cover[y0 * (columns + 1) + x0] += 1;
    cover[y0 * (columns + 1) + x1] -= 1;
    cover[y1 * (columns + 1) + x0] -= 1;
    cover[y1 * (columns + 1) + x1] += 1;
  }
  // Summing along each row and then down each column turns the four corner marks into each piece's
  // covering count.
  for (size_t row = 0; row <= rows; ++row) {
    for (size_t column = 1; column <= columns; ++column) {
      cover[row * (columns + 1) + column] += cover[row * (columns + 1) + column - 1];
    }
  }
  for (size_t row = 1; row <= rows; ++row) {
    for (size_t column = 0; column <= columns; ++column) {
      cover[row * (columns + 1) + column] += cover[(row - 1) * (columns + 1) + column];
    }
  }
  Uncovered uncovered;
  for (size_t row = 0; row < rows; ++row) {
    for (size_t column = 0; column < columns; ++column) {
      if (cover[row * (columns + 1) + column] > 0) continue;
      // Area is added per piece. For example, width 32, breadth 16 and one region [0,16) x [0,16)
      // leave the piece [16,32) x [0,16) uncovered: 256 cells, first at (16, 0).
      uncovered.cells += (xs[column + 1] - xs[column]) * (ys[row + 1] - ys[row]);
      // Rows are the outer loop, so the first uncovered piece met has the leftmost cell of the
      // lowest uncovered row at its corner.
      if (uncovered.first_x < 0) {
        uncovered.first_x = xs[column];
        uncovered.first_y = ys[row];
      }
    }
  }
  return uncovered;
}

}  // namespace dunecast
