#pragma once
// Floyd-Steinberg error diffusion to 32 levels per channel in 16.16 fixed point on an 8-bit
// scale, optionally snapping to the colour map's palette indices. Only two rows of
// accumulators are kept, in a scratch that one build owns and reuses across calls.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/job_control.h"
#include "image/color_map.h"
#include "image/pixel_layouts.h"

namespace dunecast {

// Two rows of three signed 32-bit accumulators per pixel. Grows (released and allocated
// anew) when a wider image comes; belongs to one build.
class DitherScratch {
 public:
  // Rows for |width| pixels: the first row, the second row follows it at 3 * PixelCount().
  // Null when the allocation fails; the scratch then holds nothing.
  int32_t* Rows(int width);
  size_t PixelCount() const { return pixel_count_; }
  void Release();

 private:
  std::unique_ptr<int32_t[]> values_;
  size_t pixel_count_ = 0;
};

// Frees the scratch at the end of a build, so that the next build starts without it.
void ReleaseDitherScratch(DitherScratch& scratch);

// The pixels to dither: |height| rows of |width| pixels, rows |pitch| pixels apart.
struct DitherSource {
  const uint8_t* pixels = nullptr;
  PixelLayout layout = PixelLayout::k888;
  int width = 0;
  int height = 0;
  int pitch = 0;
};

// Each output is written when given, its rows |pitch| pixels apart; 16-bit outputs are
// little-endian words.
struct DitherOutputs {
  uint8_t* rgb888 = nullptr;
  uint8_t* word565 = nullptr;
  uint8_t* word555 = nullptr;
  uint8_t* index = nullptr;  // needs a colour map
  int pitch = 0;
};

// Dithers an 888, 565 or 555 source. The outputs may share the source's buffer when no output
// pixel is wider than a source pixel: the next row is read before the current one is
// written. False, with nothing written, when the scratch cannot be allocated, the source
// layout is not one of the three, or an index output comes without a colour map. False too,
// with the rows so far written, when the job is asked to stop; it is looked at once per row.
bool DitherPixels(DitherScratch& scratch, const DitherSource& source, const DitherOutputs& outputs,
                  const ColorMap* map, const JobControl& job = {});

}  // namespace dunecast
