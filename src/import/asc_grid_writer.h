#pragma once
// Writes ASC elevation grids in the terrain's own units: samples 256 apart (one grid cell) and
// z in elevation units, so that every sample keeps all 16 bits (a TGA grid keeps 8: its values
// are whole grid cells) and the .ter's Base is in elevation units too.

#include <cstdint>
#include <functional>

#include "base/file_io.h"

namespace dunecast {

// The distance between neighbouring samples of a written grid: one grid cell in units.
constexpr int kAscSampleSpacing = 256;

// The elevation of sample (column, row) of the grid, row 0 its south edge.
using GridSample = std::function<uint16_t(int column, int row)>;

// Writes a square grid of side x side samples (side >= 2) to |out|, rows from south to north.
[[nodiscard]] bool WriteAscGrid(OutputStream& out, int side, const GridSample& sample);

}  // namespace dunecast
