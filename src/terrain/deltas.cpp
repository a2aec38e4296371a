#include "terrain/deltas.h"

#include <cmath>
#include <cstdlib>

#include "terrain/terrain_tree.h"

namespace dunecast {

namespace {

struct DeltaTables {
  std::array<uint16_t, 256> decode{};
  std::array<uint8_t, 65536> encode{};

  DeltaTables() {
    int previous = -1;
    for (int k = 0; k < 256; ++k) {
      const double exponent = 1.0 + static_cast<double>(k) * k / 65025.0;
      const int value = static_cast<int>(std::pow(k + 1.0, exponent)) - 1;
      decode[k] = static_cast<uint16_t>(value);
      for (int d = previous + 1; d <= value; ++d) encode[d] = static_cast<uint8_t>(k);
      previous = value;
    }
  }
};

const DeltaTables& Tables() {
  static const DeltaTables tables;
  return tables;
}

// The two mutually recursive triangle forms over one 17 x 17 grid.
class Triangulator {
 public:
  explicit Triangulator(Geometry& geometry) : grid_(geometry.VertexGrid), encode_(DeltaEncode()) {}

  // Right angle at (x, z), other corners (x + dx, z) and (x, z + dz); hypotenuse diagonal.
  void Apex(int depth, int x, int z, int dx, int dz) {
    if (depth == 0) return;
    const int hx = dx / 2;
    const int hz = dz / 2;
    const int mx = x + hx;
    const int mz = z + hz;
    Edge(depth - 1, mx, mz, -hx, 0);
    Edge(depth - 1, mx, mz, 0, -hz);
    Store(mx, mz, x + dx, z, x, z + dz);
  }

  // Right angle at (x, z); the hypotenuse is parallel to an axis, its midpoint (x+dx, z+dz).
  void Edge(int depth, int x, int z, int dx, int dz) {
    if (depth == 0) return;
    const int mx = x + dx;
    const int mz = z + dz;
    if (dx != 0) {
      Apex(depth - 1, mx, mz, -dx, -dx);
      Apex(depth - 1, mx, mz, -dx, dx);
      Store(mx, mz, x + dx, z + dx, x + dx, z - dx);
    } else {
      Apex(depth - 1, mx, mz, -dz, -dz);
      Apex(depth - 1, mx, mz, dz, -dz);
      Store(mx, mz, x + dz, z + dz, x - dz, z + dz);
    }
  }

 private:
  int H(int x, int z) const { return grid_[z * kGridSide + x].Elevation; }

  void Store(int mx, int mz, int ax, int az, int bx, int bz) {
    const int delta = std::abs(H(mx, mz) - ((H(ax, az) + H(bx, bz)) >> 1));
    grid_[mz * kGridSide + mx].DeltaCode = encode_[delta];
  }

  std::array<Vertex, kGridVertices>& grid_;
  const std::array<uint8_t, 65536>& encode_;
};

void TriangulateGeometry(Geometry& geometry, int32_t child_index) {
  Triangulator triangulator(geometry);
  const int parity = child_index & 17;
  if (parity == 0 || parity == 17) {
    // Cut from (0, 0) to (16, 16).
    triangulator.Apex(8, 0, 16, 16, -16);
    triangulator.Apex(8, 16, 0, -16, 16);
  } else {
    // Cut from (16, 0) to (0, 16).
    triangulator.Apex(8, 0, 0, 16, 16);
    triangulator.Apex(8, 16, 16, -16, -16);
  }
}

// DeltaOrder by ascending code, equal codes in vertex order, and DeltaIndex from the same
// counts: a counting sort is stable and needs no scratch beyond the counts.
void OrderByCode(Geometry& geometry) {
  std::array<uint16_t, 257> start{};
  for (const Vertex& vertex : geometry.VertexGrid) ++start[vertex.DeltaCode + 1];
  for (int k = 1; k <= 256; ++k) start[k] = static_cast<uint16_t>(start[k] + start[k - 1]);
  for (int k = 0; k < 256; ++k) geometry.DeltaIndex[k] = start[k];
  for (int v = 0; v < kGridVertices; ++v) {
    geometry.DeltaOrder[start[geometry.VertexGrid[v].DeltaCode]++] = static_cast<uint16_t>(v);
  }
  geometry.DeltaOrder[kGridVertices] = 0;
}

}  // namespace

const std::array<uint16_t, 256>& DeltaDecode() {
  return Tables().decode;
}
const std::array<uint8_t, 65536>& DeltaEncode() {
  return Tables().encode;
}

void TriangulateDeltas(TerrainNode& node) {
  if (!node.IsLeaf()) {
    for (auto& child : *node.Children) {
      if (!child) continue;
      TriangulateDeltas(*child);
      if (child->MaxElevation > node.MaxElevation) node.MaxElevation = child->MaxElevation;
      if (child->MinElevation < node.MinElevation) node.MinElevation = child->MinElevation;
    }
  }
  if (node.Geom == nullptr) return;
  Geometry& geometry = *node.Geom;
  TriangulateGeometry(geometry, node.ChildIndex);
  for (const Vertex& vertex : geometry.VertexGrid) {
    const int32_t scaled = ScaledElevation(vertex.Elevation, node.Base, node.VerticalMultiplier);
    if (scaled > node.MaxElevation) node.MaxElevation = scaled;
    if (scaled < node.MinElevation) node.MinElevation = scaled;
  }
  OrderByCode(geometry);
}

void CalculateDeltaMax(TerrainNode& node) {
  node.DeltaMax = 0;
  if (!node.IsLeaf()) {
    for (auto& child : *node.Children) {
      if (!child) continue;
      CalculateDeltaMax(*child);
      if (child->DeltaMax > node.DeltaMax) node.DeltaMax = child->DeltaMax;
    }
  }
  if (node.Geom == nullptr) return;
  const float multiplier = std::fabs(node.VerticalMultiplier);
  const auto& decode = DeltaDecode();
  int32_t own = 0;
  for (const Vertex& vertex : node.Geom->VertexGrid) {
    const int32_t scaled =
        TruncateToInt32(static_cast<double>(decode[vertex.DeltaCode]) * multiplier);
    if (scaled > own) own = scaled;
  }
  if (own > node.DeltaMax) node.DeltaMax = own;
}

}  // namespace dunecast
