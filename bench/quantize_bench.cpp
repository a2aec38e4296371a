#include <benchmark/benchmark.h>

#include <memory>

#include "colormap/color_histogram.h"
#include "colormap/nearest_color.h"
#include "sample_images.h"

namespace dunecast {
namespace {

using HistogramPtr = std::unique_ptr<ColorHistogram, ReleaseObject>;

// The whole quantisation of a well-filled histogram into 256 colours: cumulative sums, box
// cutting, colours, sort and both nearest-colour tables.
void BM_Quantize256(benchmark::State& state) {
  const std::vector<uint8_t> pixels = SampleImage888(512, 512, 3);
  for (auto _ : state) {
    state.PauseTiming();
    HistogramPtr histogram(new ColorHistogram);
    histogram->AddPixels24(pixels.data(), pixels.size() / 3);
    state.ResumeTiming();
    ColorMapPtr map = histogram->Quantize(256, 0);
    benchmark::DoNotOptimize(map->Lookup565[12345]);
    state.PauseTiming();
    map.reset();
    histogram.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Quantize256)->Unit(benchmark::kMillisecond);

// The 98,304 nearest-colour entries against a full palette.
void BM_NearestColorTables(benchmark::State& state) {
  ColorMapPtr map(new ColorMap);
  const std::vector<uint8_t> colors = SampleImage888(16, 16, 9);
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) map->Colors[i][c] = colors[i * 3 + c];
  }
  for (auto _ : state) {
    FillNearestColorTables(*map, 0, 256);
    benchmark::DoNotOptimize(map->Lookup555[777]);
  }
  state.SetItemsProcessed(state.iterations() * (32768 + 65536));
}
BENCHMARK(BM_NearestColorTables)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dunecast
