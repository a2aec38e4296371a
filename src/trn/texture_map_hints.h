#pragma once
// What a .ter file tells about the texture block: each map's PixelsPerGrid and the sizes of
// the map and companion images it names. The .trn reader uses it, when given, to find the
// pixel lengths of maps of different sizes; check/texture_map_hints_of_specifier.h reads it
// from a .ter.

#include <cstdint>
#include <vector>

namespace dunecast {

struct TextureMapHint {
  int32_t pixels_per_grid = 0;
  uint32_t width = 0;  // of the map image
  uint32_t height = 0;
  bool has_companion = false;
  uint32_t companion_width = 0;
  uint32_t companion_height = 0;
};

struct TextureMapHints {
  std::vector<TextureMapHint> maps;  // in the order of the TextureMapFile sections
};

}  // namespace dunecast
