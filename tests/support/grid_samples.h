#pragma once
// Reading the samples of an elevation grid in the grid readers' tests.

#include <cstddef>

#include "specifier/elevation_grid.h"

namespace dunecast::testing {

// The elevation of a grid's vertex.
inline float GridZ(const ElevationGrid& grid, int row, int column) {
  return grid.Vertices[static_cast<size_t>(row * grid.GridSide + column)].z;
}

}  // namespace dunecast::testing
