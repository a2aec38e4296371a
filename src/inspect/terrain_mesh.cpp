#include "inspect/terrain_mesh.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "base/allocation.h"
#include "base/floor_divide.h"
#include "format/delta_codes.h"
#include "format/scaled_elevation.h"
#include "image/png_encoder.h"
#include "inspect/lod_mesh.h"
#include "inspect/texture_images.h"
#include "inspect/texture_source.h"

namespace dunecast {

namespace {

constexpr size_t kMaxPrimitiveVertices = 65535;

// One exported grid: its node, geometry and place, and where its cells lie.
struct PlacedGrid {
  int32_t node;
  const GeometryRecord* geometry;
  int64_t x, z;  // cells of the south-west corner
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

  void Add(const PlacedGrid& grid, const LodGridMesh& lod, const GridTexture& texture,
           std::vector<MeshPrimitive>* primitives) {
    if (lod.triangles.empty()) return;
    if (primitives->empty() || primitives->back().image != texture.image ||
        primitives->back().vertex_count() + lod.used.count() > kMaxPrimitiveVertices) {
      primitives->emplace_back().image = texture.image;
    }
    MeshPrimitive& primitive = primitives->back();
    std::array<uint16_t, kGridVertices> index_of{};
    const TrnNode& node = file_.nodes[static_cast<size_t>(grid.node)];
    for (int v = 0; v < kGridVertices; ++v) {
      if (!lod.used[v]) continue;
      index_of[v] = static_cast<uint16_t>(primitive.vertex_count());
      AddVertex(grid, node, v, texture, &primitive);
    }
    for (const auto& triangle : lod.triangles) {
      for (const uint16_t v : triangle) primitive.indices.push_back(index_of[v]);
    }
  }

 private:
  void AddVertex(const PlacedGrid& grid, const TrnNode& node, int v, const GridTexture& texture,
                 MeshPrimitive* primitive) const {
    const int column = v % kGridSide, row = v / kGridSide;
    const TrnVertex& vertex = grid.geometry->vertices[static_cast<size_t>(v)];
    const double scaled = ScaledElevation(vertex.elevation, node.base, node.vertical_multiplier);
    // Cells are whole numbers until the one multiplication, so that grids meeting at a vertex
    // give it the same position.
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
    AddNormal(vertex, primitive);
    if (texture.image >= 0) {
      primitive->texcoords.push_back(
          static_cast<float>(texture.u0 + column / 16.0 * texture.size_u));
      primitive->texcoords.push_back(
          static_cast<float>(1.0 - (texture.v0 + row / 16.0 * texture.size_v)));
    } else {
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

Result<TerrainMesh> BuildMesh(const TrnFile& file, const MeshOptions& options) {
  const float unit_size = file.terrain.unit_size;
  if (!(unit_size > 0) || !std::isfinite(unit_size)) {
    return Failure("the unit size of %g feet is not a positive number", unit_size);
  }
  if (file.nodes.empty()) return Failure("the terrain has no nodes");
  int32_t deepest = file.nodes[0].level, coarsest = file.nodes[0].level;
  bool found = false;
  TerrainMesh mesh;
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
  int64_t step = 1;
  for (int i = 0; i < options.level; ++i) step *= 16;

  std::vector<PlacedGrid> grids;
  std::vector<LodGrid> lod_grids;
  std::vector<TextureImages::Grid> texture_grids;
  const std::array<uint16_t, 256>& decode = DeltaDecodeTable();
  for (size_t i = 0; i < file.nodes.size(); ++i) {
    const TrnNode& node = file.nodes[i];
    if (node.level != options.level || node.geometry_number < 0 ||
        static_cast<size_t>(node.geometry_number) >= file.geometries.size()) {
      continue;
    }
    const PlacedGrid grid{static_cast<int32_t>(i),
                          &file.geometries[static_cast<size_t>(node.geometry_number)],
                          int64_t{node.origin_x} * step, int64_t{node.origin_y} * step};
    const double base_metres = static_cast<double>(node.base) * mesh.metres_per_unit;
    mesh.base_metres = lod_grids.empty() || mesh.base_metres == base_metres ? base_metres : NAN;
    LodGrid& lod = lod_grids.emplace_back();
    lod.column = FloorDivide(node.origin_x, 16);
    lod.row = FloorDivide(node.origin_y, 16);
    lod.child_index = node.child_index;
    const double metres =
        std::fabs(static_cast<double>(node.vertical_multiplier)) * mesh.metres_per_unit;
    for (int v = 0; v < kGridVertices; ++v) {
      lod.error[v] = static_cast<float>(decode[grid.geometry->vertices[v].delta_code] * metres);
    }
    // Coarse grids may reach beyond the target; the leaves say where it ends.
    if (mesh.width_cells > 0 && mesh.breadth_cells > 0) {
      lod.columns_inside = static_cast<int>(
          std::clamp<int64_t>(FloorDivide(mesh.width_cells - grid.x, step) + 1, 0, kGridSide));
      lod.rows_inside = static_cast<int>(
          std::clamp<int64_t>(FloorDivide(mesh.breadth_cells - grid.z, step) + 1, 0, kGridSide));
    }
    grids.push_back(grid);
    texture_grids.push_back({grid.node, lod.column, lod.row});
  }
  mesh.grids = grids.size();
  if (grids.empty()) return Failure("level %d has no grids", options.level);

  const std::vector<LodGridMesh> lod = SimplifyGrids(lod_grids, options.max_error);
  const TextureImages textures(file, texture_grids);
  MeshBuilder builder(file, mesh.metres_per_unit, step);
  // Primitives by picture, elevation colours first, each with the grids in file order.
  for (int image = -1; image < textures.image_count(); ++image) {
    for (size_t g = 0; g < grids.size(); ++g) {
      if (textures.grid_textures()[g].image == image) {
        builder.Add(grids[g], lod[g], textures.grid_textures()[g], &mesh.primitives);
      }
    }
  }
  for (const MeshPrimitive& primitive : mesh.primitives) {
    mesh.vertices += primitive.vertex_count();
    mesh.triangles += primitive.indices.size() / 3;
    for (int axis = 0; axis < 3; ++axis) {
      if (!std::isfinite(primitive.min[axis]) || !std::isfinite(primitive.max[axis])) {
        return Failure("positions beyond the range of 32-bit numbers");
      }
      const bool first = &primitive == &mesh.primitives.front();
      mesh.min[axis] = first ? primitive.min[axis] : std::min(mesh.min[axis], primitive.min[axis]);
      mesh.max[axis] = first ? primitive.max[axis] : std::max(mesh.max[axis], primitive.max[axis]);
    }
  }
  if (mesh.triangles == 0) return Failure("level %d has nothing inside the terrain", options.level);

  // Only the pictures of grids that draw something, numbered in their order.
  std::vector<int> renumbered(static_cast<size_t>(textures.image_count()), -1);
  for (MeshPrimitive& primitive : mesh.primitives) {
    if (primitive.image < 0) continue;
    int& number = renumbered[static_cast<size_t>(primitive.image)];
    if (number < 0) {
      const RgbImage rgb = textures.MakeImage(primitive.image);
      // zlib's level 3 takes a quarter of the default's time for 7% more bytes (a 2048 x 2048
      // page: 0.8 s against 3.4 s).
      Result<std::vector<uint8_t>> png = EncodePng(rgb, PngOptions{3});
      if (!png) return png.error();
      number = static_cast<int>(mesh.images.size());
      mesh.images.push_back({rgb.width, rgb.height, std::move(*png)});
    }
    primitive.image = number;
  }
  return mesh;
}

}  // namespace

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
