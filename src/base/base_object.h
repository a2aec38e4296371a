#pragma once
// Reference-counted base of the large heap objects (colour histogram, colour map). An object
// counts the bytes attributed to it: its own allocation plus the buffers it allocated with
// AllocTracked and has not freed. Deleting an object whose count is not zero warns on
// standard error.

#include <cstddef>
#include <cstdint>

namespace dunecast {

class BaseObject {
 public:
  // Records the size for the constructor that follows on this thread. Null when the heap
  // refuses (the new-expression then yields null and constructs nothing).
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* memory);

  BaseObject();
  virtual ~BaseObject();
  BaseObject(const BaseObject&) = delete;
  BaseObject& operator=(const BaseObject&) = delete;

  uint32_t AddRef();
  // Destroys the object when the count goes from 1 to 0; a count of 0 stays 0.
  uint32_t Release();
  uint32_t RefCount() const { return ref_count_; }
  int32_t TrackedSize() const { return tracked_size_; }

  void* AllocTracked(size_t size);
  void FreeTracked(void* buffer);

 private:
  uint32_t ref_count_;
  int32_t tracked_size_;
};

}  // namespace dunecast
