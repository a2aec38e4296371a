#include "terrain/geometry_list.h"

#include "base/allocation.h"

namespace dunecast {

Geometry* GeometryList::Append() {
  std::unique_ptr<Geometry> block = TryMake<Geometry>();
  if (!block || !TryGrow([&] { blocks_.push_back(std::move(block)); })) return nullptr;
  return blocks_.back().get();
}

}  // namespace dunecast
