#pragma once
// The one way this code asks for memory that may not be there: these helpers give null or
// false instead of throwing, and the caller reports what it could not make (or goes on
// without it, where that is sound). Objects derived from BaseObject answer the same way
// through its own operator new.

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

namespace dunecast {

template <typename T, typename... Args>
std::unique_ptr<T> TryMake(Args&&... args) {
  return std::unique_ptr<T>(new (std::nothrow) T(std::forward<Args>(args)...));
}

// |count| elements left uninitialised, or null.
template <typename T>
std::unique_ptr<T[]> TryMakeArray(size_t count) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

// |count| value-initialised (zero) elements, or null.
template <typename T>
std::unique_ptr<T[]> TryMakeZeroedArray(size_t count) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[count]());
}

// Runs |grow| (a resize, assign or push_back of a standard container); false when the
// memory for it cannot be had. The container is then as the standard library leaves it after
// a failed growth: unchanged for a single push_back or resize.
template <typename Grow>
bool TryGrow(Grow&& grow) {
  try {
    std::forward<Grow>(grow)();
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace dunecast
