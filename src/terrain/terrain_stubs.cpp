// Placeholders until the tree stages land; each returns what an empty tree would give.
#include "terrain/deltas.h"
#include "terrain/geometry_allocation.h"
#include "terrain/normals.h"
#include "terrain/terrain_tree.h"
#include "terrain/trn_writer.h"

namespace dunecast {

std::unique_ptr<TerrainNode> CreateTerrainTree(int32_t, int32_t, int32_t texture_format) {
  // Returns a lone root leaf with no geometry: width and breadth are ignored, and only
  // TextureFormat is set.
  auto root = std::make_unique<TerrainNode>();
  root->TextureFormat = texture_format;
  return root;
}
// The vertex setters change nothing and the getters return 0, so every elevation read gives 0.
void SetVertexElevation(TerrainNode&, int32_t, int32_t, uint16_t) {}
void SetVertexNormal(TerrainNode&, int32_t, int32_t, float, float, float) {}
uint32_t GetVertexElevation(const TerrainNode&, int32_t, int32_t) { return 0; }
int32_t GetScaledElevation(const TerrainNode&, int32_t, int32_t) { return 0; }
bool AllocateGeometry(TerrainNode&, GeometryList&, int32_t, int32_t, int32_t, int32_t, int32_t,
                      float) {
  // Allocating and sharing geometry both report success without touching the node or the list.
  return true;
}
bool ShareGeometry(TerrainNode&, GeometryList&, int32_t, int32_t, int32_t, int32_t, int32_t,
                   int32_t, int32_t, int32_t, int32_t, float) {
  return true;
}
int64_t InterpolateElevationGrid(const PlacedGrid&, TerrainNode&) { return 0; }
void FillInteriorElevations(TerrainNode&) {}
void CalculateNormals(TerrainNode&, int32_t, int32_t) {}
const std::array<uint16_t, 256>& DeltaDecode() {
  // Both delta tables are zero-filled function-local statics, built once on first call and shared
  // by every caller.
  static const std::array<uint16_t, 256> table{};
  return table;
}
const std::array<uint8_t, 65536>& DeltaEncode() {
  static const std::array<uint8_t, 65536> table{};
  return table;
}
void TriangulateDeltas(TerrainNode&) {}
void CalculateDeltaMax(TerrainNode&) {}
bool WriteTerrainWords(OutputStream& out, int32_t terrain_type, float unit_size_in_feet,
                       const GeometryList&, BlockCoder&) {
  // Writes only the terrain type, the unit size and a geometry count of 0, with no offsets table
  // and no records.
  return out.WriteI32(terrain_type) && out.WriteF32(unit_size_in_feet) && out.WriteU32(0);
}
bool WriteGeometryRecord(OutputStream&, const Geometry&, BlockCoder&) { return true; }
// Writing node records emits nothing and reports success.
bool WriteNodeRecords(OutputStream&, TerrainNode&) { return true; }

}  // namespace dunecast
