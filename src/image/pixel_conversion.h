#pragma once
// Converts rectangles of pixels between layouts. Only the pairs the tool uses are supported:
//
//   888  -> 888, 565, 555, 8        565 -> 565, 555, 8        555 -> 555, 565, 8
//   8    -> 888, 8                  4444 -> 4444, 1555, 565, 555
//   8888 -> 4444, 1555, 888, 565, 555, 8 (the last four as from its 888 plane)
//   1555 -> 555, 565

#include <cstdint>

#include "image/color_map.h"
#include "image/dither.h"
#include "image/pixel_layouts.h"

namespace dunecast {

// Converts |height| rows of |width| pixels; pitches are in pixels. An 8888 source is its
// 888 plane in |source| plus |alpha_plane| (one byte per pixel, same pitch). Transparent
// pixels of 4444 and 1555 sources become |color_key| (0xRRGGBB) in 555 and 565.
//
// With |dither| set, conversions from 888 (and 8888) dither through |scratch|, and
// conversions to 8 dither when a colour map is given as well.
//
// False, with the destination untouched, for an unsupported pair, for a pair that needs a
// colour map or an alpha plane that is not given, and for a dither whose scratch cannot be
// allocated.
//
// The destination may be the source's buffer when its pixels are not wider than the
// source's; 8 to 888 needs separate buffers.
bool ConvertPixels(DitherScratch& scratch, uint8_t* destination, const uint8_t* source, int width,
                   int height, int destination_pitch, int source_pitch,
                   PixelLayout destination_layout, PixelLayout source_layout, bool dither,
                   const ColorMap* map, const uint8_t* alpha_plane, int alpha_threshold,
                   uint32_t color_key);

}  // namespace dunecast
