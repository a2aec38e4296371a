#pragma once
// Which leaves a texture placement reaches, the way the build's placement walks the tree,
// against the leaves its map lies on. The walk goes down to the 256-cell block that holds the
// placement's position (a position beyond the tree's square comes round again from its other
// side) and lays the map only within that block.

#include <cstddef>
#include <cstdint>

namespace dunecast {

struct PlacementReach {
  int64_t intended = 0;  // leaves of the target that the map lies on
  int64_t missed = 0;    // of those, the leaves that get nothing of it
  int64_t strays = 0;    // leaves that get it although the map does not lie on them
};

enum class PlacementWalk {
  kOnce,      // PAGED and TRACK: one walk, covering leaves x leaves_high from the position
  kEachLeaf,  // the tiled types: one walk per leaf of a 16 x 16-leaf map
};

// |width| and |breadth| are the target's (grid cells); (x, y) the placement's position;
// |leaves_wide| and |leaves_high| the leaves the map spans from the cell of (x, y).
PlacementReach ReachOf(int32_t width, int32_t breadth, PlacementWalk walk, int64_t x, int64_t y,
                       int64_t leaves_wide, int64_t leaves_high);

// Grid cells of the target that no region [x, x + w) x [y, y + h) covers, and the first such
// cell in row order (-1, -1 when there is none).
struct Region {
  int64_t x = 0, y = 0, width = 0, breadth = 0;
};
struct Uncovered {
  int64_t cells = 0;
  int64_t first_x = -1, first_y = -1;
};
Uncovered UncoveredCells(int32_t width, int32_t breadth, const Region* regions, size_t count);

}  // namespace dunecast
