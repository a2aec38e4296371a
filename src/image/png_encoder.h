#pragma once
// Encodes RGB pictures as PNG files in memory (libpng), for the preview picture and the
// textures of the 3D export.

#include <cstdint>
#include <vector>

#include "base/result.h"
#include "image/rgb_image.h"

namespace dunecast {

struct PngOptions {
  // zlib's level, 0 to 9; -1 is libpng's default. Lower levels trade size for speed.
  int compression_level = -1;
};

Result<std::vector<uint8_t>> EncodePng(const RgbImage& image, const PngOptions& options = {});

}  // namespace dunecast
