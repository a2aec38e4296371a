#pragma once
// Writes 8-bit RGB pictures as PNG files.

#include <string>

#include "inspect/terrain_preview.h"

namespace dunecast {

// False when the file cannot be written.
bool WritePng(const std::string& path, const PreviewImage& image);

}  // namespace dunecast
