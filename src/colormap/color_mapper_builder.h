#pragma once
// Builds the palette of an 8-bit build: every sample image of the file sets named in the
// specifier's palette section is dithered to 32 levels per channel and counted, and the
// histogram is quantised into the colour map.

#include <functional>
#include <string>

#include "base/reporter.h"
#include "image/color_map.h"
#include "image/dither.h"
#include "image/tga_image.h"
#include "specifier/terrain_spec.h"

namespace dunecast {

// Loads one image into |image|, reusing its buffers; false when it cannot be read.
using TgaLoader = std::function<bool(const std::string& path, TgaImage& image)>;

class ColorMapperBuilder {
 public:
  ColorMapperBuilder();  // reads images with LoadTga
  explicit ColorMapperBuilder(TgaLoader loader);

  // Checks the specifier's palette section (NumberOfColors, TotalFileSets, FileSet_1 ...),
  // counts the matching images in file set order and, within a set, in name order, and
  // quantises. Null after an error has been reported.
  ColorMapPtr BuildColorMap(const TerrainSpec& spec, Reporter& reporter, DitherScratch& scratch);

 private:
  TgaLoader loader_;
};

}  // namespace dunecast
