#include "colormap/color_mapper_builder.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "base/directory_search.h"
#include "base/paths.h"
#include "colormap/color_histogram.h"
#include "colormap/palette_refusals.h"

namespace dunecast {

namespace {

using HistogramPtr = std::unique_ptr<ColorHistogram, ReleaseObject>;

constexpr int kMaxColors = 256;
// Pixels counted between two looks at the job.
constexpr size_t kPixelsPerCheck = size_t{1} << 20;

// Counts the pixels of a loaded image in pieces. False when the job is asked to stop.
bool CountPixels(ColorHistogram& histogram, const TgaImage& image, size_t pixels,
                 const JobControl& job) {
  const bool sixteen_bit = image.PixelDepth() == 16;
  const size_t bytes = static_cast<size_t>(image.BytesPerPixel());
  for (size_t start = 0; start < pixels; start += kPixelsPerCheck) {
    if (job.StopRequested()) return false;
    const size_t count = std::min(kPixelsPerCheck, pixels - start);
    const uint8_t* first = image.Pixels.data() + start * bytes;
    if (sixteen_bit) {
      histogram.AddPixels16(first, count);
    } else {
      histogram.AddPixels24(first, count);
    }
  }
  return true;
}

// What one sample image added to the histogram.
struct CountedImage {
  std::vector<uint32_t> counts;
  bool key_color_seen = false;
};

}  // namespace

std::vector<std::string> ListSampleImages(const TerrainSpec& spec) {
  std::vector<std::string> images;
  for (const std::string& pattern : spec.Palette.FileSets) {
    const std::string directory_part = PatternDirectoryPart(pattern);
    for (const std::string& name : FindMatchingFiles(pattern, spec.TerDirectory)) {
      images.push_back(directory_part + name);
    }
  }
  return images;
}

ColorMapperBuilder::ColorMapperBuilder()
    : loader_([](const std::string& path, TgaImage& image, const JobControl& job) {
        return LoadTga(path, image, job);
      }) {}

ColorMapperBuilder::ColorMapperBuilder(TgaLoader loader) : loader_(std::move(loader)) {}

Status CheckPaletteSection(const TerrainSpec& spec) {
  const PaletteSection& palette = spec.Palette;
  const char* const section = palette.Name.c_str();
  const char* const path = spec.TerPath.c_str();
  if (palette.TotalFileSets == 0) {
    return Refusal(kPaletteFileSetTotalMissing, section, path);
  }
  if (palette.NumberOfColors > kMaxColors) {
    return Refusal(kPaletteColorsInvalid, palette.NumberOfColors, section, path);
  }
  // Every file set is checked before any image is loaded.
  if (palette.FileSets.size() < static_cast<size_t>(std::max(palette.TotalFileSets, 0))) {
    return Refusal(kPaletteFileSetMissing, static_cast<int>(palette.FileSets.size() + 1), section,
                   path);
  }
  return Ok();
}

ColorMapPtr ColorMapperBuilder::BuildColorMap(const TerrainSpec& spec,
                                              const std::vector<std::string>& images,
                                              Reporter& reporter, DitherScratch& scratch,
                                              const JobControl& job) {
  const PaletteSection& palette = spec.Palette;
  const char* const section = palette.Name.c_str();
  const int number_of_colors = palette.NumberOfColors;
  if (const Status checked = CheckPaletteSection(spec); !checked) {
    reporter.ReportError(checked.error());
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

  // A file that several file sets name is read, dithered and counted once; each later naming
  // adds the counts it made (what counting it again would add), so that the palette is the
  // same and the time does not grow with the names.
  std::map<std::string, int> namings;
  for (const std::string& image_path : images) ++namings[image_path];
  std::map<std::string, std::optional<CountedImage>> counted;

  TgaImage image;
  for (const std::string& image_path : images) {
    const auto earlier = counted.find(image_path);
    if (earlier != counted.end()) {
      if (earlier->second) {
        reporter.ReportStatusF("Adding To ColorMap %s...", image_path.c_str());
        histogram->AddCounts(earlier->second->counts.data(), earlier->second->key_color_seen);
      }
      job.Advance();
      continue;
    }
    // Reported as the specifier names it; opened relative to the .ter file.
    const bool loaded = loader_(ResolveAgainst(spec.TerDirectory, image_path), image, job);
    if (job.StopRequested()) return nullptr;
    const size_t width = static_cast<size_t>(std::max(image.Width(), 0));
    const size_t height = static_cast<size_t>(std::max(image.Height(), 0));
    const size_t pixels = width * height;
    const bool named_again = namings[image_path] > 1;
    if (named_again) counted[image_path];  // not loaded, unless filled in below
    // An image whose buffer is shorter than its header says counts as not loaded.
    if (loaded && image.Pixels.size() >= pixels * static_cast<size_t>(image.BytesPerPixel())) {
      reporter.ReportStatusF("Adding To ColorMap %s...", image_path.c_str());
      std::vector<uint32_t> before;
      if (named_again) {
        before.assign(histogram->Counts(), histogram->Counts() + ColorHistogram::kCells);
      }
      // 24-bit images are reduced in place to the 32 levels that are counted.
      if (image.PixelDepth() != 16 &&
          !DitherPixels(scratch,
                        {image.Pixels.data(), PixelLayout::k888, image.Width(), image.Height(),
                         image.Width()},
                        {.rgb888 = image.Pixels.data(), .pitch = image.Width()}, nullptr, job)) {
        if (job.StopRequested()) return nullptr;
        reporter.ReportErrorF("Unable to allocate dither scratch for %s", image_path.c_str());
        return nullptr;
      }
      if (!CountPixels(*histogram, image, pixels, job)) return nullptr;
      if (named_again) {
        CountedImage& added = counted[image_path].emplace();
        added.counts.resize(ColorHistogram::kCells);
        for (size_t i = 0; i < ColorHistogram::kCells; ++i) {
          added.counts[i] = histogram->Counts()[i] - before[i];
        }
        // Set already when an earlier image had the key colour, which adds nothing then.
        added.key_color_seen = histogram->KeyColorSeen();
      }
    }
    job.Advance();
  }

  if (job.StopRequested()) return nullptr;
  reporter.ReportStatusF("Finding %d colors...", number_of_colors);
  return histogram->Quantize(number_of_colors, number_of_colors == 236 ? 10 : 0);
}

}  // namespace dunecast
