#include "terrain/deltas.h"

#include <cmath>
#include <cstdlib>

#include "format/delta_codes.h"
#include "terrain/terrain_tree.h"

namespace dunecast {

namespace {

void TriangulateGeometry(Geometry& geometry, int32_t child_index) {
  std::array<uint16_t, kGridVertices> elevations;
  for (int v = 0; v < kGridVertices; ++v) elevations[v] = geometry.VertexGrid[v].Elevation;
  const std::array<uint8_t, kGridVertices> codes = TriangulateDeltaCodes(elevations, child_index);
  for (int v = 0; v < kGridVertices; ++v) geometry.VertexGrid[v].DeltaCode = codes[v];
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
  const auto& decode = DeltaDecodeTable();
  int32_t own = 0;
  for (const Vertex& vertex : node.Geom->VertexGrid) {
    const int32_t scaled =
        TruncateToInt32(static_cast<double>(decode[vertex.DeltaCode]) * multiplier);
    if (scaled > own) own = scaled;
  }
  if (own > node.DeltaMax) node.DeltaMax = own;
}

}  // namespace dunecast
