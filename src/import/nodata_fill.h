#pragma once
// Fills the holes of a heightmap (NoData cells) smoothly from the heights around them, however
// large the holes are, in time proportional to the raster's size.

#include <cstdint>
#include <vector>

#include "base/result.h"

namespace dunecast {

// |valid| marks the cells that hold a height (1) and the holes (0). Every hole gets a height
// blended from the valid cells around it, nearer ones weighing more; valid cells keep theirs.
// Returns the number of cells filled, or -1 when no cell is valid (nothing to fill from). The
// coarser levels it works on take up to 8/3 bytes per cell: a failure, with the heights as
// they were, when there is not the memory for them.
Result<int64_t> FillNoData(std::vector<float>& heights, const std::vector<uint8_t>& valid,
                           int width, int height);

}  // namespace dunecast
