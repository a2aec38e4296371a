/*
 * Times the colour histogram's counting of 24-bit pixels, first inside a full sample-set pass that
 * dithers each image before counting it, then alone on one undithered image. Throughput is counted
 * in pixels.
 */
#include <benchmark/benchmark.h>

#include <memory>

#include "colormap/color_histogram.h"
#include "image/dither.h"
#include "sample_images.h"

namespace dunecast {
namespace {

using HistogramPtr = std::unique_ptr<ColorHistogram, ReleaseObject>;

// The colour map builder's work per sample set, without file reading: 16 images of
// 512 x 512 dithered to 32 levels and counted, plus the histogram's creation.
void BM_HistogramOfSampleSet(benchmark::State& state) {
  constexpr int kImages = 16, kSide = 512;
  std::vector<std::vector<uint8_t>> images;
  for (int i = 0; i < kImages; ++i) images.push_back(SampleImage888(kSide, kSide, 10 + i));
  // One work buffer, sized for a single image, takes each dithered image in turn before it is
  // counted.
  std::vector<uint8_t> work(images[0].size());
  DitherScratch scratch;
  for (auto _ : state) {
    // A fresh histogram is made each iteration, so its creation is timed and counts never carry
    // over between iterations.
    HistogramPtr histogram(new ColorHistogram);
    for (const std::vector<uint8_t>& image : images) {
      DitherPixels(scratch, {image.data(), PixelLayout::k888, kSide, kSide, kSide},
                   {.rgb888 = work.data(), .pitch = kSide}, nullptr);
      histogram->AddPixels24(work.data(), static_cast<size_t>(kSide) * kSide);
    }
    benchmark::DoNotOptimize(histogram->Counts());
  }
  // 16 images of 262144 pixels make 4194304 items per iteration.
  state.SetItemsProcessed(state.iterations() * kImages * kSide * kSide);
}
BENCHMARK(BM_HistogramOfSampleSet)->Unit(benchmark::kMillisecond);

// Counting alone.
void BM_AddPixels24(benchmark::State& state) {
  const std::vector<uint8_t> image = SampleImage888(512, 512, 5);
  // Made once outside the loop, so its counts keep growing over all iterations and only the adding
  // is timed.
  HistogramPtr histogram(new ColorHistogram);
  for (auto _ : state) {
    // Three bytes per pixel, so size / 3 gives the image's 262144 pixels.
    histogram->AddPixels24(image.data(), image.size() / 3);
    benchmark::DoNotOptimize(histogram->Counts());
  }
  state.SetItemsProcessed(state.iterations() * 512 * 512);
}
BENCHMARK(BM_AddPixels24)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dunecast
