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
#include <functional>
#include <memory>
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

// What a writer needs of a primitive before its arrays.
struct PrimitiveShape {
  int image = -1;
  size_t vertices = 0;
  size_t indices = 0;
  std::array<float, 3> min{}, max{};
};
std::vector<PrimitiveShape> ShapesOf(const TerrainMesh& mesh);

// Arrays of a MeshPrimitive, as bits.
enum MeshArray : unsigned {
  kMeshPositions = 1,
  kMeshNormals = 2,
  kMeshTexcoords = 4,
  kMeshColors = 8,
  kMeshIndices = 16,
};

class ThreadPool;
class MeshStreamRuns;

// The mesh of one level made a run of grids at a time, so that memory follows a run rather than
// the whole mesh: its summary and shapes are those of BuildTerrainMesh's mesh, and the runs of
// each primitive, put together in order, are that mesh's arrays.
class MeshStream {
 public:
  // Decodes the level's geometries through GeometryReaders (so |file| may have been read
  // without them): once to place the pictures' and bounds' numbers, once more first with a
  // max_error. Fails as BuildTerrainMesh does, or with the message of a geometry that does not
  // decode. |file| and |pool| (null: the calling thread alone) must outlive the stream.
  static Result<std::unique_ptr<MeshStream>> Open(const TrnFile& file, const MeshOptions& options,
                                                  ThreadPool* pool);
  ~MeshStream();
  MeshStream(const MeshStream&) = delete;
  MeshStream& operator=(const MeshStream&) = delete;

  // The mesh without its primitives' arrays (primitives stays empty); the pictures are made.
  const TerrainMesh& summary() const { return summary_; }
  const std::vector<PrimitiveShape>& shapes() const { return shapes_; }

  // Makes |arrays| (MeshArray bits) of every primitive in order, one run of grids at a time,
  // and hands each to take(primitive, run) on the calling thread; a run's indices count from
  // its primitive's first vertex, its min and max are its own. Stops at the first failure, a
  // geometry's or take's.
  using Take = std::function<Status(size_t primitive, const MeshPrimitive& run)>;
  Status Stream(unsigned arrays, const Take& take) const;

 private:
  MeshStream(const TrnFile& file, ThreadPool* pool);
  static Result<std::unique_ptr<MeshStream>> Plan(const TrnFile& file, const MeshOptions& options,
                                                  ThreadPool* pool);

  const TrnFile& file_;
  ThreadPool* pool_;
  TerrainMesh summary_;
  std::vector<PrimitiveShape> shapes_;
  std::unique_ptr<MeshStreamRuns> runs_;
};

// Fails with a message when the level does not exist or holds nothing to draw, or when the
// file's unit size is not a positive number.
Result<TerrainMesh> BuildTerrainMesh(const TrnFile& file, const MeshOptions& options);

// The finest level with at most |max_grids| grids (the coarsest level when none has so few).
int FinestLevelWithin(const TrnFile& file, size_t max_grids);

}  // namespace dunecast
