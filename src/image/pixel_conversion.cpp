/*
 * Converts a rectangle of pixels from one layout to another, pixel by pixel or row by row.
 * ConvertPixels picks a routine by source layout and then by destination layout. 888 sources, and
 * the 888 plane of 8888, go through From888; 565 or 555 to palette indices go through From16To8.
 * Both hand their dithered cases to DitherPixels with the caller's scratch. Undithered conversions
 * run a per-pixel lambda under ForEachPixel, or a whole-row memmove under CopyRows when the
 * layouts are the same. Each of these loops looks at the job once per row, so a stop leaves the
 * rows done so far converted and the rest untouched.
 */
#include "image/pixel_conversion.h"

#include <cstring>

namespace dunecast {

namespace {

// Shared description of one conversion: both buffers, the clamped size, and the pitches as pixel
// counts, which each helper multiplies by its own bytes per pixel.
struct Rect {
  uint8_t* destination;
  const uint8_t* source;
  int width;
  int height;
  size_t destination_pitch;  // pixels
  size_t source_pitch;       // pixels
  // Held by reference, so the JobControl given to ConvertPixels must outlive the Rect; it does,
  // since a Rect lives only inside that call.
  const JobControl& job;     // looked at once per row
};

// Calls convert(destination pixel, source pixel, source pixel number) for every pixel, in
// row order; the source pixel number addresses an alpha plane with the source's pitch.
template <int kDestinationBytes, int kSourceBytes, typename Convert>
void ForEachPixel(const Rect& rect, Convert convert) {
  // The stop check sits in the loop condition, so a row already begun always finishes before a
  // stop takes effect; a height of 0 converts nothing.
  for (int y = 0; y < rect.height && !rect.job.StopRequested(); ++y) {
    const size_t source_row = static_cast<size_t>(y) * rect.source_pitch;
    // Destination row start is row times pitch times bytes per pixel: y 2, pitch 100 and a 2-byte
    // destination give byte 400.
    uint8_t* d =
        rect.destination + static_cast<size_t>(y) * rect.destination_pitch * kDestinationBytes;
    const uint8_t* s = rect.source + source_row * kSourceBytes;
    for (int x = 0; x < rect.width; ++x, d += kDestinationBytes, s += kSourceBytes) {
      // For an 8888 source the third argument indexes its alpha plane, which shares the 888
      // plane's pitch; the other lambdas ignore it.
      convert(d, s, source_row + static_cast<size_t>(x));
    }
  }
}

// Rows may overlap when converting in place.
void CopyRows(const Rect& rect, int bytes) {
  // The row length is computed in size_t, so wide rows do not overflow int.
  const size_t row_bytes = static_cast<size_t>(rect.width) * static_cast<size_t>(bytes);
  for (int y = 0; y < rect.height && !rect.job.StopRequested(); ++y) {
    // memmove rather than memcpy: when converting in place with different pitches, a row's source
    // and destination bytes may overlap.
    std::memmove(rect.destination + static_cast<size_t>(y) * rect.destination_pitch * bytes,
                 rect.source + static_cast<size_t>(y) * rect.source_pitch * bytes, row_bytes);
  }
}

// Keeps the top 5 bits of each 8-bit channel: red 200 (binary 11001000) becomes 25, placed at bits
// 10-14.
inline uint16_t Rgb555(const uint8_t* s) {
  return static_cast<uint16_t>((s[0] >> 3) << 10 | (s[1] >> 3) << 5 | s[2] >> 3);
}
// As Rgb555, but green keeps 6 bits at bits 5-10, so green 200 becomes 50.
inline uint16_t Rgb565(const uint8_t* s) {
  return static_cast<uint16_t>((s[0] >> 3) << 11 | (s[1] >> 2) << 5 | s[2] >> 3);
}

// Conversions from an 888 source (or the 888 plane of an 8888 source).
bool From888(DitherScratch& scratch, const Rect& rect, PixelLayout destination_layout, bool dither,
             const ColorMap* map) {
  // Wraps DitherPixels for each destination. The source is always passed as 888, since for an 8888
  // source the rect's source is its 888 plane. Only the output field the caller sets is filled;
  // the others stay null.
  const auto dithered = [&](DitherOutputs outputs, const ColorMap* palette) {
    outputs.pitch = static_cast<int>(rect.destination_pitch);
    return DitherPixels(scratch,
                        {rect.source, PixelLayout::k888, rect.width, rect.height,
                         static_cast<int>(rect.source_pitch)},
                        outputs, palette, rect.job);
  };
  switch (destination_layout) {
    case PixelLayout::k888:
      if (dither) return dithered({.rgb888 = rect.destination}, nullptr);
      // Same layout without dither: a straight row copy.
      CopyRows(rect, 3);
      return true;
    case PixelLayout::k565:
      if (dither) return dithered({.word565 = rect.destination}, nullptr);
      ForEachPixel<2, 3>(rect,
                         [](uint8_t* d, const uint8_t* s, size_t) { StorePixel16(d, Rgb565(s)); });
      return true;
    case PixelLayout::k555:
      if (dither) return dithered({.word555 = rect.destination}, nullptr);
      ForEachPixel<2, 3>(rect,
                         [](uint8_t* d, const uint8_t* s, size_t) { StorePixel16(d, Rgb555(s)); });
      return true;
    case PixelLayout::k8:
      // A palette output needs the colour map on both the dithered and the plain path, so its
      // absence fails before anything is written.
      if (map == nullptr) return false;
      if (dither) return dithered({.index = rect.destination}, map);
      // Without dither each pixel is truncated to 555, and the map's 555 table gives its index.
      ForEachPixel<1, 3>(
          rect, [map](uint8_t* d, const uint8_t* s, size_t) { *d = map->Lookup555[Rgb555(s)]; });
      return true;
    default:
      return false;
  }
}

// Conversions from 565 or 555 to palette indices.
bool From16To8(DitherScratch& scratch, const Rect& rect, PixelLayout source_layout, bool dither,
               const ColorMap* map) {
  // Both paths index the colour map, so a missing map is refused here.
  if (map == nullptr) return false;
  if (dither) {
    // The source keeps its own 16-bit layout, which DitherPixels reads itself; only the index
    // output is set.
    return DitherPixels(
        scratch,
        {rect.source, source_layout, rect.width, rect.height, static_cast<int>(rect.source_pitch)},
        {.index = rect.destination, .pitch = static_cast<int>(rect.destination_pitch)}, map,
        rect.job);
  }
  if (source_layout == PixelLayout::k565) {
    ForEachPixel<1, 2>(
        rect, [map](uint8_t* d, const uint8_t* s, size_t) { *d = map->Lookup565[LoadPixel16(s)]; });
  } else {
    ForEachPixel<1, 2>(rect, [map](uint8_t* d, const uint8_t* s, size_t) {
      *d = map->Lookup555[LoadPixel16(s) & 0x7FFF];
    });
  }
  return true;
}

}  // namespace

bool ConvertPixels(DitherScratch& scratch, const PixelConversion& conversion,
                   const JobControl& job) {
  // A negative width or height is clamped to 0. Every loop then runs no rows, and the conversion
  // reports success with nothing written.
  const Rect rect{conversion.destination,
                  conversion.source,
                  conversion.width > 0 ? conversion.width : 0,
                  conversion.height > 0 ? conversion.height : 0,
                  static_cast<size_t>(conversion.destination_pitch),
                  static_cast<size_t>(conversion.source_pitch),
                  job};
  const PixelLayout destination_layout = conversion.destination_layout;
  const PixelLayout source_layout = conversion.source_layout;
  const bool dither = conversion.dither;
  const ColorMap* const map = conversion.map;
  const uint8_t* const alpha_plane = conversion.alpha_plane;
  const int alpha_threshold = conversion.alpha_threshold;
  const uint32_t color_key = conversion.color_key;
  // Both key words are computed up front, even when unused: key 0xFF00FF gives 0x7C1F in 555 and
  // 0xF81F in 565.
  const uint16_t key555 = KeyColorAs555(color_key);
  const uint16_t key565 = KeyColorAs565(color_key);
  // 4444 alpha has only 4 bits, so the 8-bit threshold is cut to its top nibble: threshold 128
  // gives 8, and a pixel whose alpha nibble is 7 counts as transparent.
  const int alpha_nibble_threshold = alpha_threshold >> 4;

  switch (source_layout) {
    case PixelLayout::k888:
      return From888(scratch, rect, destination_layout, dither, map);

    case PixelLayout::k565:
      switch (destination_layout) {
        case PixelLayout::k565:
          CopyRows(rect, 2);
          return true;
        case PixelLayout::k555:
          ForEachPixel<2, 2>(rect, [](uint8_t* d, const uint8_t* s, size_t) {
            const uint16_t w = LoadPixel16(s);
            // 565 to 555 drops green's lowest bit: green sits at bits 5-10, so shifting by 6 keeps
            // its top 5 bits for bits 5-9.
            StorePixel16(
                d, static_cast<uint16_t>((w >> 11) << 10 | ((w >> 6) & 0x1F) << 5 | (w & 0x1F)));
          });
          return true;
        case PixelLayout::k8:
          return From16To8(scratch, rect, source_layout, dither, map);
        default:
          return false;
      }

    case PixelLayout::k555:
      switch (destination_layout) {
        case PixelLayout::k555:
          CopyRows(rect, 2);
          return true;
        case PixelLayout::k565:
          ForEachPixel<2, 2>(rect, [](uint8_t* d, const uint8_t* s, size_t) {
            const uint16_t w = LoadPixel16(s);
            // 555 to 565 moves red up one place and widens green to 6 bits by shifting it one
            // place further, so green's new low bit is 0.
            StorePixel16(d, static_cast<uint16_t>(((w >> 10) & 0x1F) << 11 |
                                                  ((w >> 5) & 0x1F) << 6 | (w & 0x1F)));
          });
          return true;
        case PixelLayout::k8:
          return From16To8(scratch, rect, source_layout, dither, map);
        default:
          return false;
      }

    case PixelLayout::k8:
      switch (destination_layout) {
        case PixelLayout::k888:
          if (map == nullptr) return false;
          ForEachPixel<3, 1>(rect, [map](uint8_t* d, const uint8_t* s, size_t) {
            // Each index byte becomes the map's three colour bytes. The destination is wider than
            // the source, which is why this pair needs separate buffers.
            std::memcpy(d, map->Colors[*s], 3);
          });
          return true;
        case PixelLayout::k8:
          CopyRows(rect, 1);
          return true;
        default:
          return false;
      }

    case PixelLayout::k8888:
      switch (destination_layout) {
        case PixelLayout::k4444:
          if (alpha_plane == nullptr) return false;
          // The source rows are the 888 plane, three bytes per pixel, and i picks the same pixel's
          // byte in the alpha plane.
          ForEachPixel<2, 3>(rect, [alpha_plane](uint8_t* d, const uint8_t* s, size_t i) {
            // Each 8-bit value keeps its top nibble: alpha goes to bits 12-15, red to 8-11, green
            // to 4-7 and blue to 0-3.
            StorePixel16(d, static_cast<uint16_t>((alpha_plane[i] & 0xF0) << 8 | (s[0] >> 4) << 8 |
                                                  (s[1] & 0xF0) | s[2] >> 4));
          });
          return true;
        case PixelLayout::k1555:
          if (alpha_plane == nullptr) return false;
          ForEachPixel<2, 3>(rect, [=](uint8_t* d, const uint8_t* s, size_t i) {
            // Alpha at or above the threshold sets bit 15; with a threshold of 0, every pixel is
            // opaque.
            const uint16_t opaque = alpha_plane[i] >= alpha_threshold ? 0x8000 : 0;
            StorePixel16(d, static_cast<uint16_t>(opaque | Rgb555(s)));
          });
          return true;
        case PixelLayout::k888:
        case PixelLayout::k565:
        case PixelLayout::k555:
        case PixelLayout::k8:
          // These four destinations ignore the alpha plane and convert the 888 plane as an 888
          // source would.
          return From888(scratch, rect, destination_layout, dither, map);
        default:
          return false;
      }

    case PixelLayout::k4444:
      switch (destination_layout) {
        case PixelLayout::k4444:
          CopyRows(rect, 2);
          return true;
        case PixelLayout::k1555:
          ForEachPixel<2, 2>(rect, [=](uint8_t* d, const uint8_t* s, size_t) {
            const uint16_t w = LoadPixel16(s);
            if ((w >> 12) < alpha_nibble_threshold) {
              // A transparent pixel becomes the all-zero word, with bit 15 clear.
              StorePixel16(d, 0);
              return;
            }
            // Each 4-bit channel is doubled into 5 bits, so nibble 15 becomes 30 and full white
            // ends at 30 rather than 31.
            StorePixel16(d, static_cast<uint16_t>(0x8000 | (((w >> 8) & 0xF) << 1) << 10 |
                                                  (((w >> 4) & 0xF) << 1) << 5 | (w & 0xF) << 1));
          });
          return true;
        case PixelLayout::k565:
          ForEachPixel<2, 2>(rect, [=](uint8_t* d, const uint8_t* s, size_t) {
            const uint16_t w = LoadPixel16(s);
            if ((w >> 12) < alpha_nibble_threshold) {
              // A transparent pixel in a layout without alpha takes the 565 key colour.
              StorePixel16(d, key565);
              return;
            }
            // Green gets 6 bits, so its nibble is shifted by 2: nibble 15 becomes 60 of 63.
            StorePixel16(d, static_cast<uint16_t>((((w >> 8) & 0xF) << 1) << 11 |
                                                  (((w >> 4) & 0xF) << 2) << 5 | (w & 0xF) << 1));
          });
          return true;
        case PixelLayout::k555:
          ForEachPixel<2, 2>(rect, [=](uint8_t* d, const uint8_t* s, size_t) {
            const uint16_t w = LoadPixel16(s);
            if ((w >> 12) < alpha_nibble_threshold) {
              StorePixel16(d, key555);
              return;
            }
            StorePixel16(d, static_cast<uint16_t>((((w >> 8) & 0xF) << 1) << 10 |
                                                  (((w >> 4) & 0xF) << 1) << 5 | (w & 0xF) << 1));
          });
          return true;
        default:
          return false;
      }

    case PixelLayout::k1555:
      switch (destination_layout) {
        case PixelLayout::k555:
          ForEachPixel<2, 2>(rect, [=](uint8_t* d, const uint8_t* s, size_t) {
            const uint16_t w = LoadPixel16(s);
            // Opaque words keep their 15 colour bits with bit 15 cleared; transparent ones become
            // the 555 key.
            StorePixel16(d, (w & 0x8000) ? static_cast<uint16_t>(w & 0x7FFF) : key555);
          });
          return true;
        case PixelLayout::k565:
          ForEachPixel<2, 2>(rect, [=](uint8_t* d, const uint8_t* s, size_t) {
            const uint16_t w = LoadPixel16(s);
            if (!(w & 0x8000)) {
              StorePixel16(d, key565);
              return;
            }
            // The same widening as 555 to 565: red moves up one place and green gains a low 0 bit.
            StorePixel16(d, static_cast<uint16_t>(((w >> 10) & 0x1F) << 11 |
                                                  ((w >> 5) & 0x1F) << 6 | (w & 0x1F)));
          });
          return true;
        default:
          return false;
      }

    default:
      return false;
  }
}

}  // namespace dunecast
