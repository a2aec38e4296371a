#pragma once
// Encodes RGB pictures as PNG files (libpng), for the preview picture and the textures of the
// 3D export.

#include <cstdint>
#include <vector>

#include "base/file_io.h"
#include "base/result.h"
#include "image/rgb_image.h"

namespace dunecast {

struct PngOptions {
  // zlib's level, 0 to 9; -1 is libpng's default. Lower levels trade size for speed.
  int compression_level = -1;
};

// Writes the picture to |out|. False when it is empty or a write fails.
bool EncodePng(OutputStream& out, const RgbImage& image, const PngOptions& options = {});

// The PNG file in memory.
Result<std::vector<uint8_t>> EncodePng(const RgbImage& image, const PngOptions& options = {});

}  // namespace dunecast
