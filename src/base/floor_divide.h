#pragma once
// Integer division that rounds toward negative infinity, for cells left of or below an origin.

#include <cstdint>

namespace dunecast {

constexpr int64_t FloorDivide(int64_t a, int64_t b) {
  return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0);
}

}  // namespace dunecast
