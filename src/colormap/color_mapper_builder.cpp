#include "colormap/color_mapper_builder.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "base/allocation.h"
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

// What one sample image adds to the histogram, made apart from it (on any thread) and added
// in the samples' order.
struct CountedImage {
  bool loaded = false;           // read, with as many pixels as its header says
  bool dithered = false;         // false: its dither scratch could not be had
  std::vector<uint32_t> counts;  // ColorHistogram::kCells
  bool key_color_seen = false;
};

// Loads, dithers and counts one sample. False when the job is asked to stop.
bool CountImage(const TgaLoader& loader, const std::string& path, TgaImage& image,
                DitherScratch& scratch, const JobControl& job, CountedImage& counted) {
  counted = {};
  const bool loaded = loader(path, image, job);
  if (job.StopRequested()) return false;
  const size_t width = static_cast<size_t>(std::max(image.Width(), 0));
  const size_t height = static_cast<size_t>(std::max(image.Height(), 0));
  const size_t pixels = width * height;
  // An image whose buffer is shorter than its header says counts as not loaded.
  if (!loaded || image.Pixels.size() < pixels * static_cast<size_t>(image.BytesPerPixel())) {
    return true;
  }
  counted.loaded = true;
  // 24-bit images are reduced in place to the 32 levels that are counted.
  if (image.PixelDepth() != 16 &&
      !DitherPixels(
          scratch,
          {image.Pixels.data(), PixelLayout::k888, image.Width(), image.Height(), image.Width()},
          {.rgb888 = image.Pixels.data(), .pitch = image.Width()}, nullptr, job)) {
    return !job.StopRequested();
  }
  counted.dithered = true;
  if (!TryGrow([&] { counted.counts.assign(ColorHistogram::kCells, 0); })) {
    counted.dithered = false;
    return true;
  }
  const bool sixteen_bit = image.PixelDepth() == 16;
  const size_t bytes = static_cast<size_t>(image.BytesPerPixel());
  for (size_t start = 0; start < pixels; start += kPixelsPerCheck) {
    if (job.StopRequested()) return false;
    const size_t count = std::min(kPixelsPerCheck, pixels - start);
    const uint8_t* first = image.Pixels.data() + start * bytes;
    const bool key = sixteen_bit
                         ? ColorHistogram::CountPixels16(first, count, counted.counts.data())
                         : ColorHistogram::CountPixels24(first, count, counted.counts.data());
    counted.key_color_seen = counted.key_color_seen || key;
  }
  return true;
}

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
                                              const JobControl& job, ThreadPool* pool,
                                              size_t images_at_once) {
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
  // adds the counts it made again, so that the palette is the same and the time does not grow
  // with the names. Files are counted a few at once, each on one thread, and added in order:
  // the counts are sums, the same in any order.
  PoolOrOneThread threads(pool);
  const size_t window =
      std::max<size_t>(1, std::min(static_cast<size_t>(threads->Threads()), images_at_once));
  std::vector<TgaImage> slot_images(window);
  // Any of the pool's workers may take an image of a batch.
  std::vector<DitherScratch> spare_scratch(static_cast<size_t>(threads->Threads()) - 1);
  std::map<std::string, CountedImage> counted;
  std::map<std::string, int> namings;
  for (const std::string& image_path : images) ++namings[image_path];
  size_t next_unread = 0;  // the images before it are counted or being named again
  for (const std::string& image_path : images) {
    if (counted.find(image_path) == counted.end()) {
      // This file and the next files not yet read, one per thread.
      std::vector<const std::string*> batch;
      for (; next_unread < images.size() && batch.size() < window; ++next_unread) {
        const std::string& path = images[next_unread];
        if (counted.find(path) != counted.end()) continue;
        if (std::find_if(batch.begin(), batch.end(),
                         [&](const std::string* p) { return *p == path; }) != batch.end()) {
          continue;
        }
        batch.push_back(&path);
      }
      std::vector<CountedImage> results(batch.size());
      std::atomic<bool> stopped{false};
      threads->ForEach(batch.size(), 1, [&](size_t begin, size_t end, int worker) {
        DitherScratch& dither =
            worker == 0 ? scratch : spare_scratch[static_cast<size_t>(worker - 1)];
        for (size_t i = begin; i < end; ++i) {
          // Reported as the specifier names it; opened relative to the .ter file.
          if (!CountImage(loader_, ResolveAgainst(spec.TerDirectory, *batch[i]), slot_images[i],
                          dither, job, results[i])) {
            stopped.store(true, std::memory_order_relaxed);
          }
        }
      });
      if (stopped.load(std::memory_order_relaxed) || job.StopRequested()) return nullptr;
      for (size_t i = 0; i < batch.size(); ++i) counted[*batch[i]] = std::move(results[i]);
    }
    CountedImage& image = counted[image_path];
    if (image.loaded) {
      reporter.ReportStatusF("Adding To ColorMap %s...", image_path.c_str());
      // Only a file's first naming can find its dither failed: the build ends there.
      if (!image.dithered) {
        reporter.ReportErrorF("Unable to allocate dither scratch for %s", image_path.c_str());
        return nullptr;
      }
      histogram->AddCounts(image.counts.data(), image.key_color_seen);
    }
    // The counts are kept only for the namings still to come.
    if (--namings[image_path] == 0) std::vector<uint32_t>().swap(image.counts);
    job.Advance();
  }

  if (job.StopRequested()) return nullptr;
  reporter.ReportStatusF("Finding %d colors...", number_of_colors);
  return histogram->Quantize(number_of_colors, number_of_colors == 236 ? 10 : 0);
}

}  // namespace dunecast
