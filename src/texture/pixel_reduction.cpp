/*
 * Shrinks images by powers of two, halving each side per level with a 2 x 2 average, for paletted
 * 8-bit, 555, 565 and 888 pixels. Pixels equal to the key (the 16-bit key word, or the first
 * palette entry with channels 255, 0, 255) are left out of averages. A block with fewer than two
 * opaque pixels becomes the key. For levels of two or more, Reduce halves through a scratch buffer
 * that the reducer keeps between calls; ReducePixels builds a fresh reducer, so that scratch lasts
 * only one call.
 */
#include "texture/pixel_reduction.h"

#include <cstring>

namespace dunecast {

namespace {

// Reduce accepts levels 0 through 16.
constexpr int kMaxLevel = 16;

// value / n for the opaque counts 2 to 4 of a filter, without a division: the sums stay far
// below 32768, where the reciprocal of 3 is exact.
inline int DivideByCount(int value, int n) {
  // 21846 is 65536 / 3 rounded up, so 300 * 21846 >> 16 gives 100 and 299 gives 99.
  return n == 4 ? value >> 2 : n == 2 ? value >> 1 : (value * 21846) >> 16;
}

inline uint16_t Filter555(const uint16_t (&w)[4]) {
  int n = 0, red = 0, green = 0, blue = 0;
  for (const uint16_t word : w) {
    if (word == kKeyColor555) continue;
    ++n;
    // Each channel is widened to eight bits: red bits 10-14, green bits 5-9 and blue bits 0-4 all
    // land at bits 3-7.
    red += (word & 0x7C00) >> 7;
    green += (word & 0x03E0) >> 2;
    blue += (word & 0x1F) << 3;
  }
  if (n < 2) return kKeyColor555;
  // Adding 4 per pixel adds half a 3-bit step to the average, so dropping the low three bits below
  // rounds to the nearest five-bit value.
  const int r = DivideByCount(red + 4 * n, n), g = DivideByCount(green + 4 * n, n),
            b = DivideByCount(blue + 4 * n, n);
  // Red's top five bits go to bits 10-14 and green's to bits 5-9 (its low three bits are cleared
  // after the merge); blue's go to bits 0-4.
  return static_cast<uint16_t>((((((r & 0xFFF8) << 5) | g) & 0xFFF8) << 2) | (b >> 3));
}

inline uint16_t Filter565(const uint16_t (&w)[4]) {
  int n = 0, red = 0, green = 0, blue = 0;
  for (const uint16_t word : w) {
    if (word == kKeyColor565) continue;
    ++n;
    // The mask clears green's bits 8-10 and the low byte shifts out, leaving red's five bits at
    // 3-7; green keeps six bits, which land at 2-7.
    red += (word & 0xF8FF) >> 8;
    green += (word & 0x07E0) >> 3;
    blue += (word & 0x1F) << 3;
  }
  if (n < 2) return kKeyColor565;
  const int r = DivideByCount(red + 4 * n, n), g = DivideByCount(green + 4 * n, n),
            b = DivideByCount(blue + 4 * n, n);
  // Red goes to bits 11-15 and green to bits 5-10; the 0xFFE0 mask clears the two low green bits
  // that spill below bit 5 before blue fills bits 0-4.
  return static_cast<uint16_t>(((((r & 0xFFF8) << 8) | (g << 3)) & 0xFFE0) | (b >> 3));
}

// Calls filter(destination pixel, top-left, top-right, bottom-left, bottom-right) for every
// destination pixel. The four source pixels are read before the destination is written, so
// a pass may shrink an image within its own buffer.
template <int kBytes, typename Pixel>
void ForEach2x2(uint8_t* destination, const uint8_t* source, int width, int height,
                int destination_pitch, int source_pitch, Pixel filter) {
  // Pitches are counted in pixels, so every offset is scaled by kBytes; source rows 2y and 2y + 1
  // feed destination row y.
  const size_t source_row = static_cast<size_t>(source_pitch) * kBytes;
  for (int y = 0; y < height; ++y) {
    uint8_t* d = destination + static_cast<size_t>(y) * destination_pitch * kBytes;
    const uint8_t* top = source + static_cast<size_t>(2 * y) * source_row;
    const uint8_t* bottom = top + source_row;
    for (int x = 0; x < width; ++x, d += kBytes, top += 2 * kBytes, bottom += 2 * kBytes) {
      filter(d, top, top + kBytes, bottom, bottom + kBytes);
    }
  }
}

}  // namespace

PixelReducer::PixelReducer(PixelLayout layout, const ColorMap* map) : layout_(layout), map_(map) {
  switch (layout) {
    case PixelLayout::k8:
    case PixelLayout::k555:
    case PixelLayout::k565:
    case PixelLayout::k888:
      bytes_ = LayoutBytes(layout);
      break;
    default:
      bytes_ = 0;
  }
  // key_index_ is left unchanged when no entry matches; Filter treats a negative key as having no
  // key.
  if (layout == PixelLayout::k8 && map != nullptr) {
    for (int i = 0; i < 256; ++i) {
      const uint8_t* c = map->Colors[i];
      if (c[0] == 255 && c[1] == 0 && c[2] == 255) {
        key_index_ = i;
        break;
      }
    }
  }
}

void PixelReducer::Filter(uint8_t* destination, const uint8_t* source, int width, int height,
                          int destination_pitch, int source_pitch) const {
  switch (layout_) {
    case PixelLayout::k888:
      ForEach2x2<3>(
          destination, source, width, height, destination_pitch, source_pitch,
          [](uint8_t* d, const uint8_t* a, const uint8_t* b, const uint8_t* c, const uint8_t* e) {
            // A plain truncating average: 888 pixels have no key color.
            const uint8_t r = static_cast<uint8_t>((a[0] + b[0] + c[0] + e[0]) >> 2);
            const uint8_t g = static_cast<uint8_t>((a[1] + b[1] + c[1] + e[1]) >> 2);
            const uint8_t bl = static_cast<uint8_t>((a[2] + b[2] + c[2] + e[2]) >> 2);
            d[0] = r;
            d[1] = g;
            d[2] = bl;
          });
      break;
    case PixelLayout::k555:
      ForEach2x2<2>(
          destination, source, width, height, destination_pitch, source_pitch,
          [](uint8_t* d, const uint8_t* a, const uint8_t* b, const uint8_t* c, const uint8_t* e) {
            const uint16_t w[4] = {LoadPixel16(a), LoadPixel16(b), LoadPixel16(c), LoadPixel16(e)};
            StorePixel16(d, Filter555(w));
          });
      break;
    case PixelLayout::k565:
      ForEach2x2<2>(
          destination, source, width, height, destination_pitch, source_pitch,
          [](uint8_t* d, const uint8_t* a, const uint8_t* b, const uint8_t* c, const uint8_t* e) {
            const uint16_t w[4] = {LoadPixel16(a), LoadPixel16(b), LoadPixel16(c), LoadPixel16(e)};
            StorePixel16(d, Filter565(w));
          });
      break;
    case PixelLayout::k8: {
      // Without a palette, the destination is left as it was.
      if (map_ == nullptr) return;
      const ColorMap& map = *map_;
      const int key = key_index_;
      ForEach2x2<1>(destination, source, width, height, destination_pitch, source_pitch,
                    [&map, key](uint8_t* d, const uint8_t* a, const uint8_t* b, const uint8_t* c,
                                const uint8_t* e) {
                      const uint8_t indices[4] = {a[0], b[0], c[0], e[0]};
                      int n = 0, red = 0, green = 0, blue = 0;
                      for (const uint8_t index : indices) {
                        if (index == key) continue;
                        ++n;
                        red += map.Colors[index][0];
                        green += map.Colors[index][1];
                        blue += map.Colors[index][2];
                      }
                      int entry;
                      // With no key, the sums go straight into a 555 index: (sum + 16) & ~31 is
                      // the average rounded to five bits, times 32. Four reds of 200 sum to 800,
                      // which gives 25 at bits 10-14.
                      if (key < 0) {
                        entry = ((red + 16) & ~31) << 5 | ((green + 16) & ~31) | ((blue + 16) >> 5);
                      } else if (n < 2) {
                        d[0] = static_cast<uint8_t>(key);
                        return;
                      } else {
                        const int r = (red + 4 * n) / n, g = (green + 4 * n) / n,
                                  bl = (blue + 4 * n) / n;
                        // The same rounding and packing as Filter555, with an exact division for
                        // the 8-bit channels.
                        entry = (((((r & ~7) << 5) | g) & ~7) << 2) | (bl >> 3);
                      }
                      // Palettes hold channels of at most 248 apart from the key, which keeps the
                      // entry inside the table; the mask guards palettes that do not.
                      d[0] = map.Lookup555[entry & 0x7FFF];
                    });
      break;
    }
    default:
      break;
  }
}

bool PixelReducer::Reduce(uint8_t* destination, const uint8_t* source, int width, int height,
                          int destination_pitch, int source_pitch, int level) {
  // Layouts other than the four handled above get a bytes_ of 0 and are refused.
  if (bytes_ == 0 || level < 0 || level > kMaxLevel) return false;
  if (width <= 0 || height <= 0) return true;
  // Level 0 copies the rows; memmove lets the two regions overlap.
  if (level == 0) {
    const size_t row_bytes = static_cast<size_t>(width) * bytes_;
    for (int y = 0; y < height; ++y) {
      std::memmove(destination + static_cast<size_t>(y) * destination_pitch * bytes_,
                   source + static_cast<size_t>(y) * source_pitch * bytes_, row_bytes);
    }
    return true;
  }
  // A paletted image without a palette is accepted, but its destination is left as it was.
  if (layout_ == PixelLayout::k8 && map_ == nullptr) return true;
  if (level == 1) {
    Filter(destination, source, width, height, destination_pitch, source_pitch);
    return true;
  }
  // Filter once into the scratch, halve it there level - 2 times, then filter into place.
  const int64_t wide = static_cast<int64_t>(width) << (level - 1);
  const int64_t tall = static_cast<int64_t>(height) << (level - 1);
  if (wide > INT32_MAX || tall > INT32_MAX) return false;
  int scratch_width = static_cast<int>(wide);
  int scratch_height = static_cast<int>(tall);
  const size_t needed = static_cast<size_t>(wide) * static_cast<size_t>(tall) * bytes_;
  // The scratch only grows, so later calls reuse the largest size reached so far.
  if (scratch_.size() < needed) scratch_.resize(needed);
  uint8_t* scratch = scratch_.data();
  Filter(scratch, source, scratch_width, scratch_height, scratch_width, source_pitch);
  for (int pass = 0; pass < level - 2; ++pass) {
    scratch_width /= 2;
    scratch_height /= 2;
    // Halving in place works because each block is read before it is written, and destination row
    // y never lies after source row 2y; the source pitch is the previous width, which is twice the
    // new one.
    Filter(scratch, scratch, scratch_width, scratch_height, scratch_width, 2 * scratch_width);
  }
  // At this point scratch_width is 2 * width, the pitch of the last halved image.
  Filter(destination, scratch, width, height, destination_pitch, scratch_width);
  return true;
}

bool ReducePixels(const PixelReduction& reduction, PixelLayout layout, const ColorMap* map) {
  // Each call builds a new reducer, so the key is searched afresh and no scratch carries over
  // between calls.
  PixelReducer reducer(layout, map);
  return reducer.Reduce(reduction.destination, reduction.source, reduction.width, reduction.height,
                        reduction.destination_pitch, reduction.source_pitch, reduction.level);
}

}  // namespace dunecast
