#pragma once
// An elevation file's samples as the grid readers deliver them: GridSide x GridSide samples in
// rows, row 0 at the least y (South), column 0 at the least x (West).

#include <cstdint>
#include <vector>

namespace dunecast {

struct VertexRecord {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;  // the elevation
};

// One elevation file as a grid reader delivers it. The grids of a build belong to the build,
// not to the specifier: they live from reading until the tree has been filled.
struct ElevationGrid {
  std::vector<VertexRecord> Vertices;  // GridSide x GridSide samples
  int32_t GridSide = 0;
  float GridSpacing = 0.0f;  // between neighbouring samples, in the grid's own units
};

// A grid's elevations alone, as a build holds them: what the TGA reader can give without the
// whole records.
struct ElevationSamples {
  std::vector<float> Elevations;  // GridSide x GridSide, in the order of ElevationGrid
  int32_t GridSide = 0;
  float GridSpacing = 0.0f;
};

// The z of every sample of |grid|, in its order: a third of the memory of the whole records.
inline std::vector<float> ElevationsOf(const ElevationGrid& grid) {
  std::vector<float> elevations;
  elevations.reserve(grid.Vertices.size());
  for (const VertexRecord& vertex : grid.Vertices) elevations.push_back(vertex.z);
  return elevations;
}

// A grid placed on the target: its samples are stretched over Width x Breadth target cells
// whose first cell is (BaseX, BaseY).
// Its elevations alone, row by row (GridSide x GridSide of them): what placing a grid needs.
struct PlacedGrid {
  const std::vector<float>* Elevations = nullptr;
  int32_t GridSide = 0;
  float GridSpacing = 0.0f;
  int32_t BaseX = 0;
  int32_t BaseY = 0;
  int32_t Width = 0;
  int32_t Breadth = 0;
  // The target's size in cells: only its vertices are worked out, so the part of a region
  // beyond the target costs nothing.
  int32_t TargetWidth = INT32_MAX;
  int32_t TargetBreadth = INT32_MAX;
};

}  // namespace dunecast
