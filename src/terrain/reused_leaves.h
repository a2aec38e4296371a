#pragma once
// Leaves whose geometry record an earlier build made from the very same inputs. The stages
// leave their geometry blank (its record is copied, not made again) and take from here what
// the rest of the tree reads of them: their corners, which the coarse grids above sample, and
// their elevation range and delta maximum, which their parents gather.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "terrain/terrain_node.h"

namespace dunecast {

struct ReusedLeaf {
  int32_t MinElevation = 0;
  int32_t MaxElevation = 0;
  int32_t DeltaMax = 0;
  // The vertices (0, 0), (16, 0), (0, 16) and (16, 16) of the leaf's grid.
  std::array<Vertex, 4> Corners{};

  // |x| and |z| are 0 or 16.
  const Vertex& Corner(int x, int z) const { return Corners[(z / 16) * 2 + x / 16]; }
  // The same four corners of a leaf's own geometry.
  static std::array<Vertex, 4> CornersOf(const Geometry& geometry);
};

class ReusedLeaves {
 public:
  void Add(size_t geometry_number, const ReusedLeaf& leaf);
  // The leaf's entry, or null when the leaf is built as usual (an interior node, a leaf that
  // shares another's geometry or one that is not reused).
  const ReusedLeaf* Find(const TerrainNode& node) const;
  size_t Count() const { return leaves_.size(); }

 private:
  std::vector<int32_t> slots_;  // by geometry number: index into leaves_, or -1
  std::vector<ReusedLeaf> leaves_;
};

// The vertex at corner (|x|, |z|) (each 0 or 16) of a leaf with a geometry, read from
// |reused| when the leaf is reused there (|reused| may be null).
const Vertex& LeafCorner(const TerrainNode& leaf, int x, int z, const ReusedLeaves* reused);

}  // namespace dunecast
