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
  void Clear() { blocks_.clear(); }

 private:
  std::vector<std::unique_ptr<Geometry>> blocks_;
};

}  // namespace dunecast
