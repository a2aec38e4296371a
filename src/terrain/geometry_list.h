#pragma once
// All Geometry blocks of one build, in creation order. The list grows as needed.

#include <cstddef>
#include <memory>
#include <vector>

#include "terrain/terrain_node.h"

namespace dunecast {

class GeometryList {
 public:
  // A new zero-filled block, or null when it cannot be allocated.
  Geometry* Append();
  size_t Count() const { return blocks_.size(); }
  Geometry& At(size_t index) { return *blocks_[index]; }
  const Geometry& At(size_t index) const { return *blocks_[index]; }
  void Clear();
  // Most blocks will stay blank (a build that reuses most leaves): the slabs made so far go back
  // to small pages, so that writing one block does not take a whole huge page.
  void ExpectSparseUse();

  GeometryList() = default;
  ~GeometryList() { Clear(); }
  GeometryList(const GeometryList&) = delete;
  GeometryList& operator=(const GeometryList&) = delete;

 private:
  // The blocks are carved from slabs of pages mapped zeroed from the system, which are not
  // written until the interpolation fills them: the blocks of grids not yet interpolated take
  // no memory while the grids are still held.
  struct Slab {
    void* pages = nullptr;
    size_t bytes = 0;
  };
  std::vector<Geometry*> blocks_;
  std::vector<Slab> slabs_;
  size_t free_in_slab_ = 0;  // blocks of the last slab not yet handed out
};

}  // namespace dunecast
