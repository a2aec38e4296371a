#pragma once
// Builds the palette of an 8-bit build: every sample image of the file sets named in the
// specifier's palette section is dithered to 32 levels per channel and counted, and the
// histogram is quantised into the colour map.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/job_control.h"
#include "base/reporter.h"
#include "base/result.h"
#include "base/thread_pool.h"
#include "image/color_map.h"
#include "image/dither.h"
#include "image/tga_image.h"
#include "specifier/terrain_spec.h"

namespace dunecast {

// Loads one image into |image|, reusing its buffers; false when it cannot be read or the job is
// asked to stop.
using TgaLoader =
    std::function<bool(const std::string& path, TgaImage& image, const JobControl& job)>;

// The sample images of the palette section, in the order they are counted: file set by file
// set, each set's matches in name order. Each is named as the specifier names it (the
// pattern's directory part as written, then the file name).
std::vector<std::string> ListSampleImages(const TerrainSpec& spec);

// The palette section's own refusals (TotalFileSets, NumberOfColors, FileSet_n), which come
// before any sample is loaded.
Status CheckPaletteSection(const TerrainSpec& spec);

class ColorMapperBuilder {
 public:
  ColorMapperBuilder();  // reads images with LoadTga
  explicit ColorMapperBuilder(TgaLoader loader);

  // Checks the specifier's palette section (CheckPaletteSection), counts |samples| (the
  // images ListSampleImages lists) in their order and quantises, advancing the job once per
  // listed image. Null after an error has been reported, or when the job was asked to stop
  // (the caller reports that). With a pool, as many images as it has threads are loaded,
  // dithered and counted at once (the loader is then called from those threads), at most
  // |images_at_once| (what the memory limit has room for); the reports and the palette are
  // those of one thread.
  ColorMapPtr BuildColorMap(const TerrainSpec& spec, const std::vector<std::string>& samples,
                            Reporter& reporter, DitherScratch& scratch, const JobControl& job = {},
                            ThreadPool* pool = nullptr, size_t images_at_once = SIZE_MAX);

 private:
  TgaLoader loader_;
};

}  // namespace dunecast
