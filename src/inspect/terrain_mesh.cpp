#include "inspect/terrain_mesh.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "base/allocation.h"
#include "base/floor_divide.h"
#include "base/thread_pool.h"
#include "format/delta_codes.h"
#include "format/scaled_elevation.h"
#include "image/png_encoder.h"
#include "inspect/lod_mesh.h"
#include "inspect/texture_images.h"
#include "inspect/texture_source.h"
#include "trn/trn_reader.h"

namespace dunecast {

// Named rather than anonymous: MeshStreamRuns (declared in the header) holds these.
namespace terrain_mesh_parts {

constexpr size_t kMaxPrimitiveVertices = 65535;
// Grids per run of a stream: about 18,000 vertices, a few hundred kilobytes of arrays.
constexpr size_t kRunGrids = 64;
constexpr uint64_t kReleaseBytes = 8 << 20;

// One exported grid: its node and where its cells lie.
struct PlacedGrid {
  int32_t node;
  int64_t x, z;  // cells of the south-west corner
};

// The grids of a level and their places, as both ways of making its mesh take them.
struct LevelGrids {
  TerrainMesh mesh;  // the numbers known before any geometry is read
  int64_t step = 1;  // cells per vertex step
  std::vector<PlacedGrid> grids;
  std::vector<LodPlace> places;
  std::vector<TextureImages::Grid> texture_grids;
};

// A run of grids of one primitive, in the order of MeshStreamRuns::order.
struct Run {
  size_t primitive = 0;
  size_t begin = 0, end = 0;
  size_t first_vertex = 0;  // of the run within its primitive
};

class MeshBuilder {
 public:
  MeshBuilder(const TrnFile& file, double metres_per_unit, int64_t cells_per_step)
      : file_(file),
        metres_per_cell_(256.0 * metres_per_unit),
        metres_per_unit_(metres_per_unit),
        step_(cells_per_step) {
    low_ = file.nodes[0].min_elevation;
    high_ = std::max<double>(file.nodes[0].max_elevation, low_ + 1);
  }

  // Appends |arrays| of the vertices the triangles use, and the triangles, to |out|; the
  // vertices are numbered from *count on, which moves past them. |geometry| may be null when
  // the arrays need no elevation or normal.
  void Append(const PlacedGrid& grid, const GeometryRecord* geometry, const LodGridMesh& lod,
              const GridTexture& texture, unsigned arrays, size_t* count,
              MeshPrimitive* out) const {
    std::array<uint16_t, kGridVertices> index_of{};
    const TrnNode& node = file_.nodes[static_cast<size_t>(grid.node)];
    for (int v = 0; v < kGridVertices; ++v) {
      if (!lod.used[v]) continue;
      index_of[v] = static_cast<uint16_t>((*count)++);
      AddVertex(grid, geometry, node, v, texture, arrays, out);
    }
    if ((arrays & kMeshIndices) == 0) return;
    for (const auto& triangle : lod.triangles) {
      for (const uint16_t v : triangle) out->indices.push_back(index_of[v]);
    }
  }

 private:
  void AddVertex(const PlacedGrid& grid, const GeometryRecord* geometry, const TrnNode& node, int v,
                 const GridTexture& texture, unsigned arrays, MeshPrimitive* primitive) const {
    const int column = v % kGridSide, row = v / kGridSide;
    const TrnVertex* vertex =
        geometry != nullptr ? &geometry->vertices[static_cast<size_t>(v)] : nullptr;
    const double scaled =
        vertex != nullptr ? ScaledElevation(vertex->elevation, node.base, node.vertical_multiplier)
                          : 0.0;
    if ((arrays & kMeshPositions) != 0) {
      // Cells are whole numbers until the one multiplication, so that grids meeting at a
      // vertex give it the same position.
      const float position[3] = {
          static_cast<float>(static_cast<double>(grid.x + column * step_) * metres_per_cell_),
          static_cast<float>(scaled * metres_per_unit_),
          static_cast<float>((0.0 - static_cast<double>(grid.z + row * step_)) * metres_per_cell_)};
      const bool first = primitive->positions.empty();
      for (int axis = 0; axis < 3; ++axis) {
        primitive->positions.push_back(position[axis]);
        if (first || position[axis] < primitive->min[axis]) primitive->min[axis] = position[axis];
        if (first || position[axis] > primitive->max[axis]) primitive->max[axis] = position[axis];
      }
    }
    if ((arrays & kMeshNormals) != 0) AddNormal(*vertex, primitive);
    if (texture.image >= 0) {
      if ((arrays & kMeshTexcoords) == 0) return;
      primitive->texcoords.push_back(
          static_cast<float>(texture.u0 + column / 16.0 * texture.size_u));
      primitive->texcoords.push_back(
          static_cast<float>(1.0 - (texture.v0 + row / 16.0 * texture.size_v)));
    } else if ((arrays & kMeshColors) != 0) {
      const RgbColor color = ElevationColor((scaled - low_) / (high_ - low_));
      for (const double channel : {color.r, color.g, color.b}) {
        primitive->colors.push_back(ColorByte(channel));
      }
      primitive->colors.push_back(255);
    }
  }

  // The file's normal in the mesh's axes, made unit length; straight up when it has none.
  static void AddNormal(const TrnVertex& vertex, MeshPrimitive* primitive) {
    double normal[3] = {vertex.normal_x, vertex.normal_y, -static_cast<double>(vertex.normal_z)};
    const double length =
        std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    if (!(length > 0) || !std::isfinite(length)) {
      normal[0] = normal[2] = 0;
      normal[1] = 1;
    } else {
      for (double& component : normal) component /= length;
    }
    for (const double component : normal) {
      primitive->normals.push_back(static_cast<float>(component));
    }
  }

  const TrnFile& file_;
  const double metres_per_cell_;
  const double metres_per_unit_;
  const int64_t step_;
  double low_ = 0, high_ = 1;
};

Result<LevelGrids> FindLevel(const TrnFile& file, const MeshOptions& options) {
  const float unit_size = file.terrain.unit_size;
  if (!(unit_size > 0) || !std::isfinite(unit_size)) {
    return Failure("the unit size of %g feet is not a positive number", unit_size);
  }
  if (file.nodes.empty()) return Failure("the terrain has no nodes");
  int32_t deepest = file.nodes[0].level, coarsest = file.nodes[0].level;
  bool found = false;
  LevelGrids level;
  TerrainMesh& mesh = level.mesh;
  for (const TrnNode& node : file.nodes) {
    deepest = std::min(deepest, node.level);
    coarsest = std::max(coarsest, node.level);
    found = found || node.level == options.level;
    if (node.level == 0) {
      mesh.width_cells = std::max<int64_t>(mesh.width_cells, int64_t{node.origin_x} + 16);
      mesh.breadth_cells = std::max<int64_t>(mesh.breadth_cells, int64_t{node.origin_y} + 16);
    }
  }
  if (!found) {
    return Failure("no level %d: the tree's levels run from %d to %d", options.level, deepest,
                   coarsest);
  }
  // 16^7 cells per vertex step is far beyond the largest target; placing a coarser grid would
  // leave the range of the positions.
  if (options.level > 7) return Failure("level %d is too coarse to place", options.level);
  mesh.level = options.level;
  mesh.max_error = options.max_error;
  mesh.metres_per_unit = unit_size * kMetresPerFoot;
  for (int i = 0; i < options.level; ++i) level.step *= 16;
  const int64_t step = level.step;

  // Located records count as many as decoded ones would.
  const size_t geometries = file.geometry_positions.size();
  for (size_t i = 0; i < file.nodes.size(); ++i) {
    const TrnNode& node = file.nodes[i];
    if (node.level != options.level || node.geometry_number < 0 ||
        static_cast<size_t>(node.geometry_number) >= geometries) {
      continue;
    }
    const PlacedGrid grid{static_cast<int32_t>(i), int64_t{node.origin_x} * step,
                          int64_t{node.origin_y} * step};
    const double base_metres = static_cast<double>(node.base) * mesh.metres_per_unit;
    mesh.base_metres = level.places.empty() || mesh.base_metres == base_metres ? base_metres : NAN;
    LodPlace& place = level.places.emplace_back();
    place.column = FloorDivide(node.origin_x, 16);
    place.row = FloorDivide(node.origin_y, 16);
    place.child_index = node.child_index;
    // Coarse grids may reach beyond the target; the leaves say where it ends.
    if (mesh.width_cells > 0 && mesh.breadth_cells > 0) {
      place.columns_inside = static_cast<int>(
          std::clamp<int64_t>(FloorDivide(mesh.width_cells - grid.x, step) + 1, 0, kGridSide));
      place.rows_inside = static_cast<int>(
          std::clamp<int64_t>(FloorDivide(mesh.breadth_cells - grid.z, step) + 1, 0, kGridSide));
    }
    level.grids.push_back(grid);
    level.texture_grids.push_back({grid.node, place.column, place.row});
  }
  mesh.grids = level.grids.size();
  if (level.grids.empty()) return Failure("level %d has no grids", options.level);
  return level;
}

// What leaving each vertex of |geometry| out would cost, in metres.
void FillErrors(const TrnNode& node, const GeometryRecord& geometry, double metres_per_unit,
                LodGrid* lod) {
  const std::array<uint16_t, 256>& decode = DeltaDecodeTable();
  const double metres = std::fabs(static_cast<double>(node.vertical_multiplier)) * metres_per_unit;
  for (int v = 0; v < kGridVertices; ++v) {
    lod->error[v] = static_cast<float>(decode[geometry.vertices[v].delta_code] * metres);
  }
}

// The totals and bounds of the shaped primitives, and the pictures of those that draw,
// numbered in their order (each shape's image renumbered).
Status FinishMesh(const TextureImages& textures, std::vector<PrimitiveShape>* shapes,
                  TerrainMesh* mesh) {
  for (const PrimitiveShape& primitive : *shapes) {
    mesh->vertices += primitive.vertices;
    mesh->triangles += primitive.indices / 3;
    for (int axis = 0; axis < 3; ++axis) {
      if (!std::isfinite(primitive.min[axis]) || !std::isfinite(primitive.max[axis])) {
        return Failure("positions beyond the range of 32-bit numbers");
      }
      const bool first = &primitive == &shapes->front();
      mesh->min[axis] =
          first ? primitive.min[axis] : std::min(mesh->min[axis], primitive.min[axis]);
      mesh->max[axis] =
          first ? primitive.max[axis] : std::max(mesh->max[axis], primitive.max[axis]);
    }
  }
  if (mesh->triangles == 0) {
    return Failure("level %d has nothing inside the terrain", mesh->level);
  }
  std::vector<int> renumbered(static_cast<size_t>(textures.image_count()), -1);
  for (PrimitiveShape& primitive : *shapes) {
    if (primitive.image < 0) continue;
    int& number = renumbered[static_cast<size_t>(primitive.image)];
    if (number < 0) {
      const RgbImage rgb = textures.MakeImage(primitive.image);
      // zlib's level 3 takes a quarter of the default's time for 7% more bytes (a 2048 x 2048
      // page: 0.8 s against 3.4 s).
      Result<std::vector<uint8_t>> png = EncodePng(rgb, PngOptions{3});
      if (!png) return png.error();
      number = static_cast<int>(mesh->images.size());
      mesh->images.push_back({rgb.width, rgb.height, std::move(*png)});
    }
    primitive.image = number;
  }
  return Ok();
}

Result<TerrainMesh> BuildMesh(const TrnFile& file, const MeshOptions& options) {
  Result<LevelGrids> found = FindLevel(file, options);
  if (!found) return found.error();
  LevelGrids& level = *found;
  TerrainMesh mesh = std::move(level.mesh);

  std::vector<LodGrid> lod_grids(level.grids.size());
  for (size_t g = 0; g < level.grids.size(); ++g) {
    const TrnNode& node = file.nodes[static_cast<size_t>(level.grids[g].node)];
    static_cast<LodPlace&>(lod_grids[g]) = level.places[g];
    FillErrors(node, file.geometries[static_cast<size_t>(node.geometry_number)],
               mesh.metres_per_unit, &lod_grids[g]);
  }
  const std::vector<LodGridMesh> lod = SimplifyGrids(lod_grids, options.max_error);
  const TextureImages textures(file, level.texture_grids);
  MeshBuilder builder(file, mesh.metres_per_unit, level.step);
  // Primitives by picture, elevation colours first, each with the grids in file order.
  for (int image = -1; image < textures.image_count(); ++image) {
    for (size_t g = 0; g < level.grids.size(); ++g) {
      const GridTexture& texture = textures.grid_textures()[g];
      if (texture.image != image || lod[g].triangles.empty()) continue;
      std::vector<MeshPrimitive>& primitives = mesh.primitives;
      if (primitives.empty() || primitives.back().image != texture.image ||
          primitives.back().vertex_count() + lod[g].used.count() > kMaxPrimitiveVertices) {
        primitives.emplace_back().image = texture.image;
      }
      const TrnNode& node = file.nodes[static_cast<size_t>(level.grids[g].node)];
      size_t count = primitives.back().vertex_count();
      builder.Append(level.grids[g], &file.geometries[static_cast<size_t>(node.geometry_number)],
                     lod[g], texture, ~0u, &count, &primitives.back());
    }
  }
  std::vector<PrimitiveShape> shapes = ShapesOf(mesh);
  if (Status finished = FinishMesh(textures, &shapes, &mesh); !finished) return finished.error();
  for (size_t p = 0; p < shapes.size(); ++p) mesh.primitives[p].image = shapes[p].image;
  return mesh;
}

}  // namespace terrain_mesh_parts

using namespace terrain_mesh_parts;

// What a stream keeps between its passes: per grid its place, joined vertices and picture,
// and the runs the grids are made in; no vertex.
class MeshStreamRuns {
 public:
  LevelGrids level;
  std::vector<LodVertexSet> kept;
  std::unique_ptr<TextureImages> textures;
  std::vector<uint32_t> order;  // grid numbers in the order of the primitives
  std::vector<Run> runs;
};

std::vector<PrimitiveShape> ShapesOf(const TerrainMesh& mesh) {
  std::vector<PrimitiveShape> shapes;
  for (const MeshPrimitive& primitive : mesh.primitives) {
    shapes.push_back({primitive.image, primitive.vertex_count(), primitive.indices.size(),
                      primitive.min, primitive.max});
  }
  return shapes;
}

MeshStream::MeshStream(const TrnFile& file, ThreadPool* pool)
    : file_(file), pool_(pool), runs_(std::make_unique<MeshStreamRuns>()) {}

MeshStream::~MeshStream() = default;

Result<std::unique_ptr<MeshStream>> MeshStream::Open(const TrnFile& file,
                                                     const MeshOptions& options, ThreadPool* pool) {
  std::optional<Result<std::unique_ptr<MeshStream>>> stream;
  if (!TryGrow([&] { stream.emplace(Plan(file, options, pool)); })) {
    return Failure("not enough memory for the mesh of level %d", options.level);
  }
  return std::move(*stream);
}

Result<std::unique_ptr<MeshStream>> MeshStream::Plan(const TrnFile& file,
                                                     const MeshOptions& options, ThreadPool* pool) {
  Result<LevelGrids> found = FindLevel(file, options);
  if (!found) return found.error();
  std::unique_ptr<MeshStream> stream(new MeshStream(file, pool));
  MeshStreamRuns& runs = *stream->runs_;
  runs.level = std::move(*found);
  stream->summary_ = runs.level.mesh;
  TerrainMesh& mesh = stream->summary_;
  const LevelGrids& level = runs.level;
  const size_t count = level.grids.size();

  // The vertices each grid keeps on its own: every one without an error allowed; else as its
  // delta codes say, decoded here once.
  runs.kept.resize(count);
  PoolOrOneThread threads(pool);
  struct Worker {
    std::unique_ptr<GeometryReader> reader;
    GeometryRecord record;
    size_t failed = SIZE_MAX;
    std::string failure;
  };
  std::vector<Worker> workers(static_cast<size_t>(threads->Threads()));
  threads->ForEach(count, kRunGrids, [&](size_t begin, size_t end, int worker) {
    Worker& mine = workers[static_cast<size_t>(worker)];
    uint64_t low = UINT64_MAX, high = 0;
    for (size_t g = begin; g < end; ++g) {
      LodGrid lod;
      static_cast<LodPlace&>(lod) = level.places[g];
      if (options.max_error > 0) {
        const TrnNode& node = file.nodes[static_cast<size_t>(level.grids[g].node)];
        if (!mine.reader) mine.reader = std::make_unique<GeometryReader>(file);
        const Status read =
            mine.reader->Read(static_cast<uint32_t>(node.geometry_number), &mine.record);
        if (!read) {
          if (g < mine.failed) {
            mine.failed = g;
            mine.failure = read.message();
          }
          return;
        }
        low = std::min(low, mine.record.position);
        high = std::max(high, mine.record.end);
        FillErrors(node, mine.record, mesh.metres_per_unit, &lod);
      }
      runs.kept[g] = RequiredVertices(lod, options.max_error);
    }
    if (high > low) file.ReleasePages(low, high);
  });
  const Worker* failed = nullptr;
  for (const Worker& worker : workers) {
    if (worker.failed != SIZE_MAX && (failed == nullptr || worker.failed < failed->failed)) {
      failed = &worker;
    }
  }
  if (failed != nullptr) return FailureText(failed->failure);
  JoinGrids(level.places, runs.kept);

  // Primitives by picture, elevation colours first, each with the grids in file order, split
  // where BuildTerrainMesh splits them.
  runs.textures = std::make_unique<TextureImages>(file, level.texture_grids);
  std::vector<PrimitiveShape>& shapes = stream->shapes_;
  for (int image = -1; image < runs.textures->image_count(); ++image) {
    for (size_t g = 0; g < count; ++g) {
      if (runs.textures->grid_textures()[g].image != image) continue;
      const LodGridMesh lod = TriangulateGrid(level.places[g], runs.kept[g]);
      if (lod.triangles.empty()) continue;
      const size_t used = lod.used.count();
      if (shapes.empty() || shapes.back().image != image ||
          shapes.back().vertices + used > kMaxPrimitiveVertices) {
        shapes.emplace_back().image = image;
      }
      PrimitiveShape& shape = shapes.back();
      const size_t primitive = shapes.size() - 1;
      if (runs.runs.empty() || runs.runs.back().primitive != primitive ||
          runs.runs.back().end - runs.runs.back().begin >= kRunGrids) {
        runs.runs.push_back({primitive, runs.order.size(), runs.order.size(), shape.vertices});
      }
      runs.order.push_back(static_cast<uint32_t>(g));
      runs.runs.back().end = runs.order.size();
      shape.vertices += used;
      shape.indices += 3 * lod.triangles.size();
    }
  }
  // The bounds: the positions made once.
  std::vector<char> seen(shapes.size(), 0);
  const Status bounded = stream->Stream(kMeshPositions, [&](size_t primitive,
                                                            const MeshPrimitive& run) {
    PrimitiveShape& shape = shapes[primitive];
    for (int axis = 0; axis < 3; ++axis) {
      shape.min[axis] = seen[primitive] ? std::min(shape.min[axis], run.min[axis]) : run.min[axis];
      shape.max[axis] = seen[primitive] ? std::max(shape.max[axis], run.max[axis]) : run.max[axis];
    }
    seen[primitive] = 1;
    return Ok();
  });
  if (!bounded) return bounded.error();
  if (Status finished = FinishMesh(*runs.textures, &shapes, &mesh); !finished) {
    return finished.error();
  }
  return stream;
}

Status MeshStream::Stream(unsigned arrays, const Take& take) const {
  const MeshStreamRuns& runs = *runs_;
  const bool decode = (arrays & (kMeshPositions | kMeshNormals | kMeshColors)) != 0;
  PoolOrOneThread threads(pool_);
  // Enough runs under way to keep every thread busy while the caller writes.
  const size_t window = 4 * static_cast<size_t>(threads->Threads());
  struct Slot {
    MeshPrimitive run;
    Status status = Ok();
    uint64_t low = 0, high = 0;  // the bytes of the run's geometry records
  };
  std::vector<Slot> slots(window);
  struct Worker {
    std::unique_ptr<GeometryReader> reader;
    GeometryRecord record;
  };
  std::vector<Worker> workers(static_cast<size_t>(threads->Threads()));
  const MeshBuilder builder(file_, summary_.metres_per_unit, runs.level.step);
  Status failed = Ok();
  uint64_t released_low = UINT64_MAX, released_high = 0;
  threads->Ordered(
      runs.runs.size(), window,
      [&](size_t i, int worker) {
        Slot& slot = slots[i % window];
        const Run& run = runs.runs[i];
        for (auto* array : {&slot.run.positions, &slot.run.normals, &slot.run.texcoords}) {
          array->clear();
        }
        slot.run.colors.clear();
        slot.run.indices.clear();
        slot.run.min = slot.run.max = {};
        slot.status = Ok();
        slot.low = UINT64_MAX;
        slot.high = 0;
        Worker& mine = workers[static_cast<size_t>(worker)];
        size_t vertex = run.first_vertex;
        for (size_t k = run.begin; k < run.end; ++k) {
          const size_t g = runs.order[k];
          const PlacedGrid& grid = runs.level.grids[g];
          const GeometryRecord* geometry = nullptr;
          if (decode) {
            const TrnNode& node = file_.nodes[static_cast<size_t>(grid.node)];
            if (!mine.reader) mine.reader = std::make_unique<GeometryReader>(file_);
            slot.status =
                mine.reader->Read(static_cast<uint32_t>(node.geometry_number), &mine.record);
            if (!slot.status) return;
            geometry = &mine.record;
            slot.low = std::min(slot.low, mine.record.position);
            slot.high = std::max(slot.high, mine.record.end);
          }
          builder.Append(grid, geometry, TriangulateGrid(runs.level.places[g], runs.kept[g]),
                         runs.textures->grid_textures()[g], arrays, &vertex, &slot.run);
        }
      },
      [&](size_t i) {
        Slot& slot = slots[i % window];
        if (!slot.status) {
          failed = slot.status;
          return false;
        }
        // Each record is read once a pass: its bytes need not stay in memory. Let go of them
        // a few megabytes at a time, as the reader does.
        released_low = std::min(released_low, slot.low);
        released_high = std::max(released_high, slot.high);
        if (released_high > released_low + kReleaseBytes || i + 1 == runs.runs.size()) {
          file_.ReleasePages(released_low, released_high);
          released_low = UINT64_MAX;
          released_high = 0;
        }
        if (Status taken = take(runs.runs[i].primitive, slot.run); !taken) {
          failed = std::move(taken);
          return false;
        }
        return true;
      });
  return failed;
}

Result<TerrainMesh> BuildTerrainMesh(const TrnFile& file, const MeshOptions& options) {
  // The mesh grows with the file: a large terrain's leaves may not fit in memory.
  std::optional<Result<TerrainMesh>> mesh;
  if (!TryGrow([&] { mesh.emplace(BuildMesh(file, options)); })) {
    return Failure("not enough memory for the mesh of level %d", options.level);
  }
  return std::move(*mesh);
}

int FinestLevelWithin(const TrnFile& file, size_t max_grids) {
  std::map<int32_t, size_t> grids;  // by level
  for (const TrnNode& node : file.nodes) {
    if (node.geometry_number >= 0) ++grids[node.level];
  }
  for (const auto& [level, count] : grids) {
    if (count <= max_grids) return level;
  }
  return grids.empty() ? 0 : grids.rbegin()->first;
}

}  // namespace dunecast
