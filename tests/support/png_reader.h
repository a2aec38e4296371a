#pragma once
// Decodes PNG pictures (any colour type, 8-bit channels after expansion) into RGB rows, so
// that tests can look at the pictures the tools write.

#include <cstdint>
#include <optional>
#include <span>

#include "image/rgb_image.h"

namespace dunecast::testing {

std::optional<RgbImage> DecodePng(std::span<const uint8_t> bytes);

}  // namespace dunecast::testing
