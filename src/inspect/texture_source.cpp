/*
 * Turns stored texture pixels into colours, maps a normalised elevation onto a four-stop colour
 * ramp, and finds which image, and which square of it, a node's texture covers. FindNodeTexture
 * looks first at the node's own pixels, then at the map it names in a TRACK terrain, and otherwise
 * at its tile. Callers then read that image's pixels through TexturePixelColor, using the format
 * and pixel size it reports, and turn the channels into bytes with ColorByte.
 */
#include "inspect/texture_source.h"

#include <algorithm>
#include <cmath>

#include "format/little_endian.h"
#include "format/texture_block_layout.h"
#include "format/trn_codes.h"
#include "format/trn_layout.h"

namespace dunecast {

RgbColor TexturePixelColor(const TrnFile& file, uint32_t format, const uint8_t* p) {
  switch (format) {
    case kTexture888:
    case kTextureFif:  // the map's own red, green and blue bytes
      return {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0};
    case kTexture555: {
      const unsigned w = LoadU16(p);
      // In 555, red is bits 10 to 14, green 5 to 9 and blue 0 to 4, so 0x7C00 is pure red.
      return {((w >> 10) & 31) / 31.0, ((w >> 5) & 31) / 31.0, (w & 31) / 31.0};
    }
    case kTexture565: {
      const unsigned w = LoadU16(p);
      // In 565, green takes 6 bits, 5 to 10, and is scaled by 63.
      return {((w >> 11) & 31) / 31.0, ((w >> 5) & 63) / 63.0, (w & 31) / 31.0};
    }
    case kTexture8: {  // a palette index
      // Without a full palette every index gives black.
      if (!file.palette || file.palette->colors.bytes.size() < kColorsBytes) return {0, 0, 0};
      const uint8_t* c = file.palette->colors.bytes.data() + p[0] * 3;
      return {c[0] / 255.0, c[1] / 255.0, c[2] / 255.0};
    }
    default:
      return {0, 0, 0};
  }
}

uint8_t ColorByte(double channel) {
  if (std::isnan(channel)) return 0;
  // The channel is clamped, then rounded: 0.5 gives 127.5, which rounds to 128.
  return static_cast<uint8_t>(std::lround(std::clamp(channel, 0.0, 1.0) * 255.0));
}

namespace {

constexpr RgbColor kElevationStops[kElevationColorStops] = {
    {0.22, 0.42, 0.20}, {0.55, 0.55, 0.30}, {0.50, 0.40, 0.30}, {0.93, 0.93, 0.95}};

}  // namespace

RgbColor ElevationColorStop(int index) {
  return kElevationStops[std::clamp(index, 0, kElevationColorStops - 1)];
}

RgbColor ElevationColor(double t) {
  // t is stretched to 0 to 3. i stops at 2, so t = 1 uses the last pair with f = 1 and returns the
  // last stop. For t = 0.5: 1.5 gives i = 1 and f = 0.5, halfway between dry grass and rock.
  t = std::isnan(t) ? 0.0 : std::clamp(t, 0.0, 1.0) * 3.0;  // a NaN base or multiplier
  const int i = std::min(static_cast<int>(t), 2);
  const double f = t - i;
  const RgbColor& a = kElevationStops[i];
  const RgbColor& b = kElevationStops[i + 1];
  return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f};
}

std::optional<NodeTexture> FindNodeTexture(const TrnFile& file, const TrnNode& node) {
  NodeTexture texture;
  texture.format = static_cast<uint32_t>(node.texture_format);
  texture.bytes_per_pixel = StoredPixelBytes(texture.format);
  // Own pixels are taken as a square image. 32768 bytes of 2-byte pixels are 16384 pixels, so the
  // side is 128. The division is integral, before the square root.
  if (node.pixels.length != 0 && texture.bytes_per_pixel != 0) {
    const auto side =
        static_cast<uint32_t>(std::lround(std::sqrt(node.pixels.length / texture.bytes_per_pixel)));
    texture.image = TextureImage{node.pixels, side, side};
    return texture;
  }
  if (node.texture_map_id < 0) return std::nullopt;
  const TextureBlock& block = file.texture;
  texture.index = static_cast<size_t>(node.texture_map_id);
  if (file.terrain.terrain_type == kTerrainTrack) {
    if (texture.index >= block.maps.size()) return std::nullopt;
    texture.source = NodeTexture::Source::kMap;
    texture.image = block.maps[texture.index];
    return texture;
  }
  if (texture.index >= block.tiles.size()) return std::nullopt;
  texture.source = NodeTexture::Source::kTile;
  texture.image = block.tiles[texture.index];
  // A leaf's place in its tile of 4 x 4 leaves.
  const auto tile_start = [](int32_t origin) {
    constexpr int k = kTilesAcross;
    return ((origin / kNodeCellsAcross % k + k) % k) / static_cast<double>(k);
  };
  // The leaf's index along the axis is taken modulo k, and + k keeps a negative remainder in 0 to
  // k - 1. With k = 4, leaf index 6 gives 2, so u0 = 0.5.
  texture.u0 = tile_start(node.origin_x);
  texture.v0 = tile_start(node.origin_y);
  texture.size_u = texture.size_v = 1.0 / kTilesAcross;
  return texture;
}

}  // namespace dunecast
