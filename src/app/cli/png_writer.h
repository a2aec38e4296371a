#pragma once
// Writes 8-bit RGB pictures as PNG files where the user asked.

#include <string>

#include "base/result.h"
#include "inspect/terrain_preview.h"

namespace dunecast {

// Writes the picture to the file |path| as an OutputFile: an existing picture is replaced only
// when the new one is complete, and nothing is removed that this call did not make. The
// failure names the path and the system's reason.
Status WritePngFile(const std::string& path, const PreviewImage& image);

}  // namespace dunecast
