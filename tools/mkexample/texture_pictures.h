#pragma once
// Texture maps for the examples: fractal colour maps shaded by their own heightmap, and grey
// companion images of the same relief.

#include <cstdint>

#include "image/tga_writer.h"

namespace dunecast::examples {

enum class Theme { kMeadow, kDesert, kRock, kLagoon };

// A side x side picture of |depth| bits (16: 1-5-5-5 words, 24, or 32 with opaque alpha).
// Lagoon pictures are magenta where the ground lies below the water line, so that 8-bit
// builds meet the key colour.
TgaPicture ColorMapPicture(int side, uint64_t seed, Theme theme, int depth);

// A grey shading picture of the same relief as ColorMapPicture with the same seed.
TgaPicture CompanionPicture(int side, uint64_t seed);

}  // namespace dunecast::examples
