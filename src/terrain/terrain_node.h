#pragma once
// The terrain tree: every node divides its square into 16 x 16 cells; interior nodes hold one
// child per cell, leaves cover 16 x 16 grid cells. Nodes that carry geometry point at a
// 17 x 17 vertex block owned by the build's geometry list.

#include <array>
#include <cstdint>
#include <memory>

#include "format/trn_layout.h"

namespace dunecast {

struct Vertex {
  uint8_t Reserved = 0;
  uint8_t DeltaCode = 0;
  uint16_t Elevation = 0;  // raw sample, 1/256 of a grid cell
  float NormalX = 0.0f;
  float NormalY = 0.0f;  // up
  float NormalZ = 0.0f;
};

struct Geometry {
  std::array<Vertex, kGridVertices> VertexGrid{};         // row-major, row = z, column = x
  std::array<uint16_t, kDeltaIndexEntries> DeltaIndex{};  // entry k: vertices of DeltaCode < k
  std::array<uint16_t, kDeltaOrderEntries> DeltaOrder{};  // vertex indices by code, then 0
};

struct TerrainNode {
  float Base = 0.0f;
  float VerticalMultiplier = 1.0f;
  int32_t MinElevation = 2147483647;
  int32_t MaxElevation = -2147483647 - 1;
  int32_t DeltaMax = 0;
  int32_t Level = 0;
  int32_t CellShift = 8;
  int32_t OriginX = 0;
  int32_t OriginY = 0;
  int32_t ChildIndex = 0;
  uint32_t ChildTableOffset = 0;
  // 0: none; n > 0: own geometry, entry n of the list; -n: entry n, shared with another node.
  int32_t GeometryIndex = 0;
  std::unique_ptr<uint8_t[]> TexturePixels;
  int32_t TextureMapId = -1;
  uint32_t TextureParam = 0;
  int32_t TextureFormat = 0;
  Geometry* Geom = nullptr;  // not owned: the geometry list owns every block
  std::unique_ptr<std::array<std::unique_ptr<TerrainNode>, kChildSlots>> Children;  // null: leaf
  TerrainNode* Parent = nullptr;

  bool IsLeaf() const { return Children == nullptr; }
  TerrainNode* Child(int slot) const { return Children ? (*Children)[slot].get() : nullptr; }
};

}  // namespace dunecast
