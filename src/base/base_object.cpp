#include "base/base_object.h"

#include <cstdio>
#include <cstdlib>

namespace dunecast {

namespace {

// Hands the allocation size to the constructor that follows on the same thread; per thread,
// so that builds on different threads cannot mix their sizes up.
thread_local uint32_t pending_object_size = 0;

// Tracked buffers carry their size in front, so FreeTracked knows what to subtract.
constexpr size_t kTrackedHeader = alignof(std::max_align_t);

}  // namespace

void* BaseObject::operator new(size_t size) noexcept {
  void* memory = std::malloc(size);
  if (memory == nullptr) return nullptr;
  pending_object_size = static_cast<uint32_t>(size);
  return memory;
}

void BaseObject::operator delete(void* memory) {
  std::free(memory);
}

BaseObject::BaseObject() : ref_count_(1), tracked_size_(static_cast<int32_t>(pending_object_size)) {
  pending_object_size = 0;
}

BaseObject::~BaseObject() {
  if (ref_count_ != 0) {
    // Debug output: the warning goes to standard error.
    std::fprintf(stderr,
                 "WARNING: BaseObject was deleted without Release()! (Cnt: %d) Loc: %p, "
                 "Size: %ld bytes.\n",
                 static_cast<int>(ref_count_), static_cast<const void*>(this),
                 static_cast<long>(tracked_size_));
  }
}

uint32_t BaseObject::AddRef() {
  return ++ref_count_;
}

uint32_t BaseObject::Release() {
  if (ref_count_ == 0) return 0;
  const uint32_t count = --ref_count_;
  if (count == 0) delete this;
  return count;
}

void* BaseObject::AllocTracked(size_t size) {
  auto* block = static_cast<unsigned char*>(std::malloc(size + kTrackedHeader));
  if (block == nullptr) return nullptr;
  *reinterpret_cast<size_t*>(block) = size;
  tracked_size_ += static_cast<int32_t>(size);
  return block + kTrackedHeader;
}

void BaseObject::FreeTracked(void* buffer) {
  if (buffer == nullptr) return;
  unsigned char* block = static_cast<unsigned char*>(buffer) - kTrackedHeader;
  tracked_size_ -= static_cast<int32_t>(*reinterpret_cast<size_t*>(block));
  std::free(block);
}

}  // namespace dunecast
