#include "terrain/geometry_list.h"

#include <sys/mman.h>

#include <type_traits>

#include "base/allocation.h"

namespace dunecast {

namespace {

// A Geometry is an aggregate of numbers whose zero value is all zero bytes, so zeroed pages
// hold zero-filled blocks.
static_assert(std::is_trivially_destructible_v<Geometry> && std::is_aggregate_v<Geometry>);

constexpr size_t kBlocksPerSlab = 2048;  // 11.2 MiB: mostly whole huge pages

}  // namespace

Geometry* GeometryList::Append() {
  if (free_in_slab_ == 0) {
    const size_t bytes = kBlocksPerSlab * sizeof(Geometry);
    void* pages =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
    // Filled block after block, the slabs are written whole: in huge pages the system gives
    // and maps them far faster, on virtual machines above all. Only a hint.
    ::madvise(pages, bytes, MADV_HUGEPAGE);
#endif
    if (!TryGrow([&] { slabs_.push_back({pages, bytes}); })) {
      ::munmap(pages, bytes);
      return nullptr;
    }
    free_in_slab_ = kBlocksPerSlab;
  }
  Geometry* const block =
      static_cast<Geometry*>(slabs_.back().pages) + (kBlocksPerSlab - free_in_slab_);
  if (!TryGrow([&] { blocks_.push_back(block); })) return nullptr;
  --free_in_slab_;
  return block;
}

void GeometryList::ExpectSparseUse() {
#ifdef MADV_NOHUGEPAGE
  for (const Slab& slab : slabs_) ::madvise(slab.pages, slab.bytes, MADV_NOHUGEPAGE);
#endif
}

void GeometryList::Clear() {
  for (const Slab& slab : slabs_) ::munmap(slab.pages, slab.bytes);
  slabs_.clear();
  blocks_.clear();
  free_in_slab_ = 0;
}

}  // namespace dunecast
