/*
 * Zeroes the colours and both lookup tables, so every unset entry maps to index 0.
 */
#include "image/color_map.h"

#include <cstring>

namespace dunecast {

ColorMap::ColorMap() {
  std::memset(Colors, 0, sizeof Colors);
  std::memset(Lookup555, 0, sizeof Lookup555);
  std::memset(Lookup565, 0, sizeof Lookup565);
}

}  // namespace dunecast
