/*
 * Decodes an in-memory PNG into an RgbImage through libpng's simplified API, or gives null when
 * the header or the pixels cannot be read.
 */
#include "support/png_reader.h"

#include <png.h>

namespace dunecast::testing {

std::optional<RgbImage> DecodePng(std::span<const uint8_t> bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
  // Set after the header is read, so any input is converted to 8-bit RGB.
  image.format = PNG_FORMAT_RGB;
  RgbImage rgb;
  rgb.width = static_cast<int>(image.width);
  rgb.height = static_cast<int>(image.height);
  rgb.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return rgb;
}

}  // namespace dunecast::testing
