#include "colormap/color_mapper_builder.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "base/directory_search.h"
#include "base/file_io.h"
#include "base/format.h"
#include "base/paths.h"
#include "base/profile.h"
#include "colormap/color_histogram.h"

namespace dunecast {

namespace {

using HistogramPtr = std::unique_ptr<ColorHistogram, ReleaseObject>;

constexpr int kMaxColors = 256;

}  // namespace

ColorMapperBuilder::ColorMapperBuilder()
    : loader_([](const std::string& path, TgaImage& image) { return LoadTga(path, image); }) {}

ColorMapperBuilder::ColorMapperBuilder(TgaLoader loader) : loader_(std::move(loader)) {}

ColorMapPtr ColorMapperBuilder::BuildColorMap(const std::string& ter_path,
                                              std::string_view section_view, Reporter& reporter,
                                              DitherScratch& scratch) {
  const std::string section(section_view);
  const char* const path = ter_path.c_str();
  const std::optional<std::string> text = ReadFileText(ter_path);
  if (!text) {
    reporter.ReportErrorF("cannot open %s", path);
    return nullptr;
  }
  const Profile profile = Profile::Parse(*text);

  const int number_of_colors = profile.GetInt(section, "NumberOfColors", 256);
  const int total_file_sets = profile.GetInt(section, "TotalFileSets", 0);
  if (total_file_sets == 0) {
    reporter.ReportErrorF("no %s in section %s in file %s", "TotalFileSets", section.c_str(), path);
    return nullptr;
  }
  if (number_of_colors > kMaxColors) {
    reporter.ReportErrorF("invalid NumberOfColors %d in section %s in file %s", number_of_colors,
                          section.c_str(), path);
    return nullptr;
  }
  // Every file set is checked before any image is loaded.
  for (int i = 1; i <= total_file_sets; ++i) {
    const std::string key = Format("FileSet_%d", i);
    if (EqualsIgnoreCase(profile.GetString(section, key, "none"), "NONE")) {
      reporter.ReportErrorF("cannot find %s in section %s in file %s", key.c_str(), section.c_str(),
                            path);
      return nullptr;
    }
  }

  HistogramPtr histogram(new ColorHistogram);
  if (!histogram) {
    reporter.ReportErrorF("Unable to allocate ColorHistogram for %s", section.c_str());
    return nullptr;
  }
  if (!histogram->HasColorMap()) {
    reporter.ReportErrorF("Unable to allocate ColorMap for %s", section.c_str());
    return nullptr;
  }

  const std::string ter_directory = DirectoryPrefix(ter_path);
  TgaImage image;
  for (int i = 1; i <= total_file_sets; ++i) {
    const std::string pattern = profile.GetString(section, Format("FileSet_%d", i), "none");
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
