#pragma once
// 257 x 257 TGA images as elevation grids: each pixel is one sample (the green byte of a 24-bit
// pixel, the whole stored value of a 16-bit one), the bottom row of the picture the South edge.

#include "base/result.h"
#include "specifier/elevation_grid.h"
#include "specifier/terrain_spec.h"

namespace dunecast {

// Reads the image at the record's OpenPath into a grid with GridSpacing 1.
Result<ElevationGrid> ReadTgaGrid(const ElevationFileRecord& record);

}  // namespace dunecast
