#pragma once
// The colour map's nearest-colour tables: for every 15-bit and 16-bit colour, the palette
// entry with the least squared distance, the lowest index on equal distance.

#include "image/color_map.h"

namespace dunecast {

// Searches the entries |first| to |first| + |count| - 1 of map.Colors and fills Lookup555
// (targets 8r, 8g, 8b) and Lookup565 (targets 8r, 4g, 8b). With |count| 0 the tables are
// left as they are.
void FillNearestColorTables(ColorMap& map, int first, int count);

}  // namespace dunecast
