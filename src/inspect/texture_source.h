#pragma once
// Where the pictures of a read .trn file come from, for everything that shows them (the
// preview, the 3D export): the colour of a stored pixel in any TextureFormat, the image and the
// part of it that a node carries, and the elevation colours used where there is no texture.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "trn/trn_file.h"

namespace dunecast {

// Channels from 0 to 1.
struct RgbColor {
  double r, g, b;
};

// One stored pixel of TextureFormat |format|: 888 and FIF as red, green and blue bytes, 555 and
// 565 words, palette indices through the file's palette; black for anything else.
RgbColor TexturePixelColor(const TrnFile& file, uint32_t format, const uint8_t* pixel);

// 0 to 255, rounded; NaN gives 0.
uint8_t ColorByte(double channel);

// Lowland green, dry grass, rock and snow, for |t| from 0 (the lowest elevation) to 1.
RgbColor ElevationColor(double t);
// The ramp's colours at t = 0, 1/3, 2/3 and 1 (the viewer draws the same ramp).
constexpr int kElevationColorStops = 4;
RgbColor ElevationColorStop(int index);

struct NodeTexture {
  enum class Source { kOwnPixels, kMap, kTile };
  Source source = Source::kOwnPixels;
  size_t index = 0;  // of the map (TRACK) or the tile (tiled types)
  TextureImage image;
  uint32_t format = 0;
  uint32_t bytes_per_pixel = 0;
  // The node's square in |image|: u counts along a row (east) and v along the rows (north, the
  // first stored row at 0), both as fractions of the image.
  double u0 = 0, v0 = 0, size_u = 1, size_v = 1;
};

// A node's own pixels (PAGED), the map it names (TRACK) or the part of its tile that lies on it
// (the tiled types); nothing when it has none. A tile lies on 4 x 4 leaves, and a leaf's place
// in it follows from its position (exact for placements on multiples of 64 cells).
std::optional<NodeTexture> FindNodeTexture(const TrnFile& file, const TrnNode& node);

}  // namespace dunecast
