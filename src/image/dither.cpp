#include "image/dither.h"

#include <new>

namespace dunecast {

int32_t* DitherScratch::Rows(int width) {
  const size_t wanted = width > 0 ? static_cast<size_t>(width) : 0;
  if (wanted > pixel_count_) {
    values_.reset();
    pixel_count_ = 0;
    values_.reset(new (std::nothrow) int32_t[wanted * 6]);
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
  if (v < 0) return 0;
  if (v >= 0x1000000) return kTop;
  int32_t q = v & ~(kStep - 1);
  if (v - q > kHalfStep) q += kStep;
  return q;
}

inline void Diffuse(int32_t e, int32_t* current, int32_t* next, int x, int width) {
  // Integer division truncates towards zero.
  const int32_t e7 = 7 * e / 16;
  const int32_t e5 = 5 * e / 16;
  const int32_t e3 = 3 * e / 16;
  if (x < width - 1) {
    current[3] += e7;
    next[3] += e - e3 - e5 - e7;
  }
  next[0] += e5;
  if (x > 0) next[-3] += e3;
}

}  // namespace

bool DitherPixels(DitherScratch& scratch, const uint8_t* source, PixelLayout source_layout,
                  int width, int height, int source_pitch, int destination_pitch,
                  const DitherOutputs& outputs, const ColorMap* map) {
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
    int32_t* const current = row_pair[y & 1];
    int32_t* const next = row_pair[(y & 1) ^ 1];
    if (y + 1 < height) {
      LoadRow(next, source + static_cast<size_t>(y + 1) * source_row_bytes, source_layout, width);
    }
    const size_t row_start = static_cast<size_t>(y) * pitch;
    uint8_t* const out888 = outputs.rgb888 ? outputs.rgb888 + row_start * 3 : nullptr;
    uint8_t* const out565 = outputs.word565 ? outputs.word565 + row_start * 2 : nullptr;
    uint8_t* const out555 = outputs.word555 ? outputs.word555 + row_start * 2 : nullptr;
    uint8_t* const out_index = outputs.index ? outputs.index + row_start : nullptr;

    for (int x = 0; x < width; ++x) {
      int32_t* const c = current + 3 * x;
      const int32_t vr = c[0], vg = c[1], vb = c[2];
      int32_t qr = QuantiseChannel(vr), qg = QuantiseChannel(vg), qb = QuantiseChannel(vb);
      int32_t kr = qr < kTop ? qr : kTop;
      int32_t kg = qg < kTop ? qg : kTop;
      int32_t kb = qb < kTop ? qb : kTop;
      uint8_t index = 0;
      if (map != nullptr) {
        index = map->Lookup555[(kr >> 19) << 10 | (kg >> 19) << 5 | kb >> 19];
        const uint8_t* entry = map->Colors[index];
        // A pixel that is exactly a palette colour keeps it, without error.
        if (entry[0] << 16 == vr && entry[1] << 16 == vg && entry[2] << 16 == vb) {
          qr = kr = vr;
          qg = kg = vg;
          qb = kb = vb;
        }
      }
      if (out888 != nullptr) {
        uint8_t* p = out888 + 3 * static_cast<size_t>(x);
        p[0] = static_cast<uint8_t>(kr >> 16);
        p[1] = static_cast<uint8_t>(kg >> 16);
        p[2] = static_cast<uint8_t>(kb >> 16);
      }
      if (out565 != nullptr) {
        StorePixel16(out565 + 2 * static_cast<size_t>(x),
                     static_cast<uint16_t>(((kr >> 8) & 0xF800) | (kg >> 18) << 5 | kb >> 19));
      }
      if (out555 != nullptr) {
        StorePixel16(out555 + 2 * static_cast<size_t>(x),
                     static_cast<uint16_t>(((kr >> 9) & 0x7C00) | (kg >> 19) << 5 | kb >> 19));
      }
      if (out_index != nullptr) out_index[x] = index;

      int32_t* const n = next + 3 * x;
      Diffuse(vr - qr, c, n, x, width);
      Diffuse(vg - qg, c + 1, n + 1, x, width);
      Diffuse(vb - qb, c + 2, n + 2, x, width);
    }
  }
  return true;
}

}  // namespace dunecast
