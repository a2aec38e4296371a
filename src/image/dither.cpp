#include "image/dither.h"

#include "base/allocation.h"

namespace dunecast {

int32_t* DitherScratch::Rows(int width) {
  const size_t wanted = width > 0 ? static_cast<size_t>(width) : 0;
  if (wanted > pixel_count_) {
    values_.reset();
    pixel_count_ = 0;
    values_ = TryMakeArray<int32_t>(wanted * 6);
    if (!values_) return nullptr;
    pixel_count_ = wanted;
  }
  return values_.get();
}

void DitherScratch::Release() {
  values_.reset();
  pixel_count_ = 0;
}

void ReleaseDitherScratch(DitherScratch& scratch) {
  scratch.Release();
}

namespace {

constexpr int32_t kStep = 0x80000;  // one of 32 levels, 8 << 16
constexpr int32_t kHalfStep = 0x40000;
constexpr int32_t kTop = 0xFFFFFF;

void LoadRow(int32_t* row, const uint8_t* source, PixelLayout layout, int width) {
  switch (layout) {
    case PixelLayout::k888:
      for (int x = 0; x < width; ++x, source += 3, row += 3) {
        row[0] = source[0] << 16;
        row[1] = source[1] << 16;
        row[2] = source[2] << 16;
      }
      break;
    case PixelLayout::k565:
      for (int x = 0; x < width; ++x, source += 2, row += 3) {
        const int32_t word = LoadPixel16(source);
        row[0] = (word & 0xF800) << 8;
        row[1] = (word & 0x07E0) << 13;
        row[2] = (word & 0x1F) << 19;
      }
      break;
    default:  // 555; bit 15 is not colour
      for (int x = 0; x < width; ++x, source += 2, row += 3) {
        const int32_t word = LoadPixel16(source);
        row[0] = (word & 0x7C00) << 9;
        row[1] = (word & 0x03E0) << 14;
        row[2] = (word & 0x1F) << 19;
      }
      break;
  }
}

// The nearest of the 32 levels, a remainder of exactly half a step rounding down. May be
// 0x1000000, which is stored as 0xFFFFFF while the error is taken from the level itself.
inline int32_t QuantiseChannel(int32_t v) {
  int32_t q = v & ~(kStep - 1);
  q += v - q > kHalfStep ? kStep : 0;
  q = v < 0 ? 0 : q;
  return v >= 0x1000000 ? kTop : q;
}

struct RowOutputs {
  uint8_t* rgb888;
  uint8_t* word565;
  uint8_t* word555;
  uint8_t* index;
};

// Dithers one row. The error shares are carried in registers and each accumulator of the
// next row is written once: integer sums do not depend on their order, so this gives the
// same values as adding every share where it falls. |next| is null for the last row, whose
// shares downwards are never read.
void DitherRow(const int32_t* current, int32_t* next, int width, const RowOutputs& out,
               const ColorMap* map) {
  int32_t right[3] = {0, 0, 0};       // 7/16 shares for pixel x of this row
  int32_t below_left[3] = {0, 0, 0};  // shares for pixel x - 1 of the next row, but for 3/16
  int32_t below[3] = {0, 0, 0};       // the 1/16 share for pixel x of the next row
  for (int x = 0; x < width; ++x) {
    int32_t v[3], q[3], k[3];
    for (int c = 0; c < 3; ++c) {
      v[c] = current[3 * x + c] + right[c];
      q[c] = QuantiseChannel(v[c]);
      k[c] = q[c] < kTop ? q[c] : kTop;
    }
    uint8_t index = 0;
    if (map != nullptr) {
      index = map->Lookup555[(k[0] >> 19) << 10 | (k[1] >> 19) << 5 | k[2] >> 19];
      const uint8_t* entry = map->Colors[index];
      // A pixel that is exactly a palette colour keeps it, without error.
      if (entry[0] << 16 == v[0] && entry[1] << 16 == v[1] && entry[2] << 16 == v[2]) {
        for (int c = 0; c < 3; ++c) q[c] = k[c] = v[c];
      }
    }
    const size_t at = static_cast<size_t>(x);
    if (out.rgb888 != nullptr) {
      out.rgb888[3 * at] = static_cast<uint8_t>(k[0] >> 16);
      out.rgb888[3 * at + 1] = static_cast<uint8_t>(k[1] >> 16);
      out.rgb888[3 * at + 2] = static_cast<uint8_t>(k[2] >> 16);
    }
    if (out.word565 != nullptr) {
      StorePixel16(out.word565 + 2 * at,
                   static_cast<uint16_t>(((k[0] >> 8) & 0xF800) | (k[1] >> 18) << 5 | k[2] >> 19));
    }
    if (out.word555 != nullptr) {
      StorePixel16(out.word555 + 2 * at,
                   static_cast<uint16_t>(((k[0] >> 9) & 0x7C00) | (k[1] >> 19) << 5 | k[2] >> 19));
    }
    if (out.index != nullptr) out.index[at] = index;

    for (int c = 0; c < 3; ++c) {
      const int32_t e = v[c] - q[c];
      // Integer division truncates towards zero.
      const int32_t e7 = 7 * e / 16, e5 = 5 * e / 16, e3 = 3 * e / 16;
      right[c] = e7;
      if (next != nullptr) {
        if (x > 0) next[3 * (x - 1) + c] += below_left[c] + e3;
        below_left[c] = below[c] + e5;
        below[c] = e - e3 - e5 - e7;
      }
    }
  }
  // The last pixel sends nothing to the right, and its 1/16 share has no pixel to go to.
  if (next != nullptr) {
    for (int c = 0; c < 3; ++c) next[3 * (width - 1) + c] += below_left[c];
  }
}

}  // namespace

bool DitherPixels(DitherScratch& scratch, const DitherSource& pixels, const DitherOutputs& outputs,
                  const ColorMap* map, const JobControl& job) {
  const uint8_t* const source = pixels.pixels;
  const PixelLayout source_layout = pixels.layout;
  const int width = pixels.width, height = pixels.height;
  const int source_pitch = pixels.pitch, destination_pitch = outputs.pitch;
  if (source_layout != PixelLayout::k888 && source_layout != PixelLayout::k565 &&
      source_layout != PixelLayout::k555) {
    return false;
  }
  if (outputs.index != nullptr && map == nullptr) return false;
  int32_t* const rows = scratch.Rows(width);
  if (rows == nullptr) return false;
  if (height < 1 || width < 1) return true;

  const size_t source_row_bytes =
      static_cast<size_t>(source_pitch) * static_cast<size_t>(LayoutBytes(source_layout));
  const size_t pitch = static_cast<size_t>(destination_pitch);
  int32_t* const row_pair[2] = {rows, rows + 3 * scratch.PixelCount()};

  LoadRow(row_pair[0], source, source_layout, width);
  for (int y = 0; y < height; ++y) {
    if (job.StopRequested()) return false;
    int32_t* const current = row_pair[y & 1];
    int32_t* next = row_pair[(y & 1) ^ 1];
    // The next row is read before this one is written, so the outputs may share the source.
    if (y + 1 < height) {
      LoadRow(next, source + static_cast<size_t>(y + 1) * source_row_bytes, source_layout, width);
    } else {
      next = nullptr;
    }
    const size_t row_start = static_cast<size_t>(y) * pitch;
    const RowOutputs row_outputs{
        outputs.rgb888 ? outputs.rgb888 + row_start * 3 : nullptr,
        outputs.word565 ? outputs.word565 + row_start * 2 : nullptr,
        outputs.word555 ? outputs.word555 + row_start * 2 : nullptr,
        outputs.index ? outputs.index + row_start : nullptr,
    };
    DitherRow(current, next, width, row_outputs, map);
  }
  return true;
}

}  // namespace dunecast
