/*
 * Times DitherPixels on generated 888 sample images in two ways: writing 888 output with no colour
 * map, and writing one palette index per pixel through a grey colour map. Throughput is counted in
 * pixels.
 */
#include <benchmark/benchmark.h>

#include <cstring>

#include "image/dither.h"
#include "sample_images.h"

namespace dunecast {
namespace {

// 888 to 888, as the colour map builder reduces its samples.
void BM_Dither888(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const std::vector<uint8_t> source = SampleImage888(side, side, 1);
  std::vector<uint8_t> out(source.size());
  // The scratch is made once and handed to every call, so its setup stays out of the timed loop.
  DitherScratch scratch;
  for (auto _ : state) {
    DitherPixels(scratch, {source.data(), PixelLayout::k888, side, side, side},
                 {.rgb888 = out.data(), .pitch = side}, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
  // Items are pixels, so at side 512 each iteration counts 262144.
  state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_Dither888)->Arg(512)->Arg(2048)->Unit(benchmark::kMillisecond);

// 888 to palette indices, as the texture stages of an 8-bit build convert their maps.
void BM_DitherToIndices(benchmark::State& state) {
  const int side = 512;
  const std::vector<uint8_t> source = SampleImage888(side, side, 2);
  std::vector<uint8_t> out(static_cast<size_t>(side) * side);
  ColorMapPtr map(new ColorMap);
  // A grey ramp: palette entry i has all three channels equal to i.
  for (int i = 0; i < 256; ++i) map->Colors[i][0] = map->Colors[i][1] = map->Colors[i][2] = i;
  // Every 555 key maps to the entry whose value is bits 8 to 12 of the key moved to the top of a
  // byte. Only 32 of the 256 entries (0, 8, up to 248) are ever chosen.
  for (int i = 0; i < 32768; ++i) map->Lookup555[i] = static_cast<uint8_t>((i >> 5) & 0xF8);
  DitherScratch scratch;
  for (auto _ : state) {
    DitherPixels(scratch, {source.data(), PixelLayout::k888, side, side, side},
                 {.index = out.data(), .pitch = side}, map.get());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_DitherToIndices)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dunecast
