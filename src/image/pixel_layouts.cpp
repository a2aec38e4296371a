/*
 * Answers size and layout questions about TextureFormat codes from one 16-entry table indexed by
 * the code itself. Codes 1 to 5 name the file's formats, and 6 to 15 reach the same layouts under
 * other codes. Codes outside 0 to 15 read entry 0, which is all zero and kNone. The static asserts
 * tie the table's byte counts to the sizes the file stores, so a table that disagrees fails to
 * build.
 */
#include "image/pixel_layouts.h"

#include "format/trn_codes.h"

namespace dunecast {

namespace {

struct FormatEntry {
  int bytes;
  // Significant colour bits, which can be fewer than 8 times the bytes: 555 stores 15 bits in 2
  // bytes.
  int bits;
  PixelLayout layout;
};

// Codes 6 to 15 are internal aliases of the .ter codes and of the alpha layouts.
constexpr FormatEntry kFormats[16] = {
    {0, 0, PixelLayout::kNone},   // 0
    {3, 24, PixelLayout::k888},   // 1 "888"
    {2, 15, PixelLayout::k555},   // 2 "555"
    {2, 16, PixelLayout::k565},   // 3 "565"
    {1, 8, PixelLayout::k8},      // 4 "8"
    {3, 24, PixelLayout::kFif},   // 5 "FIF"
    {1, 8, PixelLayout::k8},      // 6
    {2, 15, PixelLayout::k555},   // 7
    {2, 16, PixelLayout::k565},   // 8
    {3, 24, PixelLayout::k888},   // 9
    {2, 16, PixelLayout::k1555},  // 10
    {2, 16, PixelLayout::k4444},  // 11
    {4, 32, PixelLayout::k8888},  // 12
    {2, 16, PixelLayout::k1555},  // 13
    {2, 16, PixelLayout::k4444},  // 14
    {4, 32, PixelLayout::k8888},  // 15
};

// The codes of the file keep the sizes the file stores.
static_assert(kFormats[kTexture888].bytes == StoredPixelBytes(kTexture888));
static_assert(kFormats[kTexture555].bytes == StoredPixelBytes(kTexture555));
static_assert(kFormats[kTexture565].bytes == StoredPixelBytes(kTexture565));
static_assert(kFormats[kTexture8].bytes == StoredPixelBytes(kTexture8));
static_assert(kFormats[kTextureFif].bytes == StoredPixelBytes(kTextureFif));

const FormatEntry& Entry(int texture_format) {
  // Negative and too-large codes never index the table; they get the zero entry.
  if (texture_format < 0 || texture_format >= 16) return kFormats[0];
  return kFormats[texture_format];
}

}  // namespace

int TextureFormatBytes(int texture_format) {
  return Entry(texture_format).bytes;
}
int TextureFormatBits(int texture_format) {
  return Entry(texture_format).bits;
}
PixelLayout TextureFormatLayout(int texture_format) {
  return Entry(texture_format).layout;
}

int LayoutBytes(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::k8:
      return 1;
    case PixelLayout::k555:
    case PixelLayout::k565:
    case PixelLayout::k1555:
    case PixelLayout::k4444:
      return 2;
    case PixelLayout::k888:
      return 3;
    case PixelLayout::k8888:
      // Four counts both planes together: three bytes of 888 plus one byte of alpha.
      return 4;
    default:
      return 0;
  }
}

}  // namespace dunecast
