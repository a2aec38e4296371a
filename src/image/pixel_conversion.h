#pragma once
// Converts rectangles of pixels between layouts. Only the pairs the tool uses are supported:
//
//   888  -> 888, 565, 555, 8        565 -> 565, 555, 8        555 -> 555, 565, 8
//   8    -> 888, 8                  4444 -> 4444, 1555, 565, 555
//   8888 -> 4444, 1555, 888, 565, 555, 8 (the last four as from its 888 plane)
//   1555 -> 555, 565

#include <cstdint>

#include "base/job_control.h"
#include "image/color_map.h"
#include "image/dither.h"
#include "image/pixel_layouts.h"

namespace dunecast {

// One conversion of |height| rows of |width| pixels; pitches are in pixels. An 8888 source is
// its 888 plane in |source| plus |alpha_plane| (one byte per pixel, same pitch). Transparent
// pixels of 4444 and 1555 sources become |color_key| (0xRRGGBB) in 555 and 565.
//
// With |dither| set, conversions from 888 (and 8888) dither through the scratch, and
// conversions to 8 dither when a colour map is given as well.
struct PixelConversion {
  uint8_t* destination = nullptr;
  const uint8_t* source = nullptr;
  int width = 0;
  int height = 0;
  int destination_pitch = 0;
  int source_pitch = 0;
  PixelLayout destination_layout = PixelLayout::kNone;
  PixelLayout source_layout = PixelLayout::kNone;
  bool dither = false;
  const ColorMap* map = nullptr;
  const uint8_t* alpha_plane = nullptr;
  int alpha_threshold = 0;
  uint32_t color_key = 0;
};

// False, with the destination untouched, for an unsupported pair, for a pair that needs a
// colour map or an alpha plane that is not given, and for a dither whose scratch cannot be
// allocated.
//
// The destination may be the source's buffer when its pixels are not wider than the
// source's; 8 to 888 needs separate buffers.
//
// A job asked to stop ends the conversion between two rows, with the destination part
// converted; the caller looks at the job.
bool ConvertPixels(DitherScratch& scratch, const PixelConversion& conversion,
                   const JobControl& job = {});

}  // namespace dunecast
