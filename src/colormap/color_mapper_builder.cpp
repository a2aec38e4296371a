#include "colormap/color_mapper_builder.h"

#include <algorithm>
#include <memory>

#include "base/directory_search.h"
#include "base/paths.h"
#include "colormap/color_histogram.h"

namespace dunecast {

namespace {

using HistogramPtr = std::unique_ptr<ColorHistogram, ReleaseObject>;

constexpr int kMaxColors = 256;

}  // namespace

ColorMapperBuilder::ColorMapperBuilder()
    : loader_([](const std::string& path, TgaImage& image) { return LoadTga(path, image); }) {}

ColorMapperBuilder::ColorMapperBuilder(TgaLoader loader) : loader_(std::move(loader)) {}

ColorMapPtr ColorMapperBuilder::BuildColorMap(const TerrainSpec& spec, Reporter& reporter,
                                              DitherScratch& scratch) {
  const PaletteSection& palette = spec.Palette;
  const char* const section = palette.Name.c_str();
  const char* const path = spec.TerPath.c_str();
  const int number_of_colors = palette.NumberOfColors;
  if (palette.TotalFileSets == 0) {
    reporter.ReportErrorF("no %s in section %s in file %s", "TotalFileSets", section, path);
    return nullptr;
  }
  if (number_of_colors > kMaxColors) {
    reporter.ReportErrorF("invalid NumberOfColors %d in section %s in file %s", number_of_colors,
                          section, path);
    return nullptr;
  }
  // Every file set is checked before any image is loaded.
  if (palette.FileSets.size() < static_cast<size_t>(std::max(palette.TotalFileSets, 0))) {
    reporter.ReportErrorF("cannot find FileSet_%d in section %s in file %s",
                          static_cast<int>(palette.FileSets.size() + 1), section, path);
    return nullptr;
  }

  HistogramPtr histogram(new ColorHistogram);
  if (!histogram) {
    reporter.ReportErrorF("Unable to allocate ColorHistogram for %s", section);
    return nullptr;
  }
  if (!histogram->HasColorMap()) {
    reporter.ReportErrorF("Unable to allocate ColorMap for %s", section);
    return nullptr;
  }

  const std::string& ter_directory = spec.TerDirectory;
  TgaImage image;
  for (const std::string& pattern : palette.FileSets) {
    const std::string directory_part = PatternDirectoryPart(pattern);
    for (const std::string& name : FindMatchingFiles(pattern, ter_directory)) {
      // Reported as the specifier names it; opened relative to the .ter file.
      const std::string image_path = directory_part + name;
      if (!loader_(ResolveAgainst(ter_directory, image_path), image)) continue;
      const size_t width = static_cast<size_t>(std::max(image.Width(), 0));
      const size_t height = static_cast<size_t>(std::max(image.Height(), 0));
      const size_t pixels = width * height;
      // An image whose buffer is shorter than its header says counts as not loaded.
      if (image.Pixels.size() < pixels * static_cast<size_t>(image.BytesPerPixel())) continue;
      reporter.ReportStatusF("Adding To ColorMap %s...", image_path.c_str());

      if (image.PixelDepth() == 16) {
        histogram->AddPixels16(image.Pixels.data(), pixels);
        continue;
      }
      // Reduced in place to the 32 levels that are counted.
      if (!DitherPixels(scratch, image.Pixels.data(), PixelLayout::k888, image.Width(),
                        image.Height(), image.Width(), image.Width(),
                        {.rgb888 = image.Pixels.data()}, nullptr)) {
        reporter.ReportErrorF("Unable to allocate dither scratch for %s", image_path.c_str());
        return nullptr;
      }
      histogram->AddPixels24(image.Pixels.data(), pixels);
    }
  }

  reporter.ReportStatusF("Finding %d colors...", number_of_colors);
  return histogram->Quantize(number_of_colors, number_of_colors == 236 ? 10 : 0);
}

}  // namespace dunecast
