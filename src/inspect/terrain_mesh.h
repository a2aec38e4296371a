#pragma once
// The grids of one tree level of a read .trn file as a triangle mesh in metres, simplified
// without cracks (lod_mesh) and textured where the file has textures (texture_images).
//
// Axes: x runs east along the target's width, y is up, and z runs south: a grid vertex at
// (x, z) cells of the file (z growing north) lies at (x, elevation, -z) x the cell size. This
// keeps the terrain unmirrored in a right-handed frame with y up and North towards -z; the
// south-west corner of the target is the origin. One horizontal unit of the file is UnitSize
// feet, a grid cell is 256 units, and elevations count the same units.

#include <array>
#include <cstdint>
#include <vector>

#include "base/result.h"
#include "trn/trn_file.h"

namespace dunecast {

constexpr double kMetresPerFoot = 0.3048;

struct MeshOptions {
  int level = 0;  // of the tree; 0 for the leaves
  // In metres: vertices whose decoded delta (times the grid's vertical multiplier) is no more
  // than this are left out where the triangulation allows. 0 keeps every vertex.
  double max_error = 0;
};

// A part of the mesh with one picture (or elevation colours) and at most 65535 vertices, so
// that 16-bit indices reach them all.
struct MeshPrimitive {
  int image = -1;                 // into TerrainMesh::images; -1 for elevation colours
  std::vector<float> positions;   // x, y, z
  std::vector<float> normals;     // unit length
  std::vector<float> texcoords;   // u, v (v from the top of the picture); with an image
  std::vector<uint8_t> colors;    // red, green, blue, 255; without an image
  std::vector<uint16_t> indices;  // counter-clockwise seen from above
  std::array<float, 3> min{}, max{};
  size_t vertex_count() const { return positions.size() / 3; }
};

struct TerrainMesh {
  int level = 0;
  double max_error = 0;
  double metres_per_unit = 0;
  int64_t width_cells = 0, breadth_cells = 0;  // the target covered by the leaves
  size_t grids = 0;                            // of the level, with geometry
  size_t vertices = 0;
  size_t triangles = 0;
  std::array<float, 3> min{}, max{};
  // The Base (in metres, as the positions are) shared by every grid drawn, NaN when they
  // differ: an imported heightmap of real elevations has its sea level there.
  double base_metres = 0;
  std::vector<MeshPrimitive> primitives;
  // PNG files, North up.
  struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> png;
  };
  std::vector<Image> images;
};

// Fails with a message when the level does not exist or holds nothing to draw, or when the
// file's unit size is not a positive number.
Result<TerrainMesh> BuildTerrainMesh(const TrnFile& file, const MeshOptions& options);

// The finest level with at most |max_grids| grids (the coarsest level when none has so few).
int FinestLevelWithin(const TrnFile& file, size_t max_grids);

}  // namespace dunecast
