#include "terrain/geometry_list.h"

#include <new>

namespace dunecast {

Geometry* GeometryList::Append() {
  std::unique_ptr<Geometry> block(new (std::nothrow) Geometry());
  if (!block) return nullptr;
  try {
    blocks_.push_back(std::move(block));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return blocks_.back().get();
}

}  // namespace dunecast
