// The texture work of a PAGED 4096 x 4096 build in process: propagating 64 x 64 leaf textures
// up the whole tree in 565 and in 8 bits, one level-4 reduction of a leaf per layout, and
// bordering a map of 32 x 32 tiles. The whole-build figures come from make_texture_terrain
// and `dunecast build` under /usr/bin/time -v.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "image/color_map.h"
#include "image/pixel_layouts.h"
#include "specifier/terrain_spec.h"
#include "terrain/terrain_tree.h"
#include "texture/pixel_reduction.h"
#include "texture/texture_map_loading.h"
#include "texture/texture_propagation.h"

namespace dunecast {
namespace {

constexpr int kLeafSide = 64;

double PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A palette of 235 colours on multiples of 8 plus the key colour, with its nearest-colour
// table filled by the lowest bits, as the filters only look entries up.
ColorMapPtr BenchPalette() {
  ColorMapPtr map(new ColorMap);
  std::mt19937 random(3);
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) map->Colors[i][c] = static_cast<uint8_t>(random() % 32 * 8);
  }
  map->Colors[235][0] = 255;
  map->Colors[235][1] = 0;
  map->Colors[235][2] = 255;
  for (int i = 0; i < 32768; ++i) map->Lookup555[i] = static_cast<uint8_t>(i % 235);
  return map;
}

// Leaf texture bytes: smooth gradients with a few key-coloured holes.
std::vector<uint8_t> LeafPixels(int format, int seed) {
  const int bytes = TextureFormatBytes(format);
  std::vector<uint8_t> pixels(static_cast<size_t>(kLeafSide * kLeafSide * bytes));
  for (int y = 0; y < kLeafSide; ++y) {
    for (int x = 0; x < kLeafSide; ++x) {
      uint8_t* p = pixels.data() + (y * kLeafSide + x) * bytes;
      const bool hole = (x * 7 + y * 13 + seed) % 97 == 0;
      if (format == kTexture8) {
        p[0] = hole ? 235 : static_cast<uint8_t>((x + y + seed) % 235);
      } else {
        const uint16_t word = hole ? kKeyColor565
                                   : static_cast<uint16_t>(((x + seed) & 31) << 11 |
                                                           ((y * 2) & 63) << 5 | (seed & 31));
        StorePixel16(p, word);
      }
    }
  }
  return pixels;
}

// A 4096 x 4096 tree whose every leaf has a 64 x 64 texture.
std::unique_ptr<TerrainNode> LeafTree(int format) {
  auto root = CreateTerrainTree(4096, 4096, format);
  const std::vector<uint8_t> patterns[2] = {LeafPixels(format, 1), LeafPixels(format, 5)};
  int count = 0;
  const auto fill = [&](auto& self, TerrainNode& node) -> void {
    if (node.IsLeaf()) {
      const std::vector<uint8_t>& source = patterns[count++ % 2];
      node.TexturePixels.reset(new uint8_t[source.size()]);
      std::memcpy(node.TexturePixels.get(), source.data(), source.size());
      node.TextureParam = static_cast<uint32_t>(source.size());
      return;
    }
    for (int slot = 0; slot < 256; ++slot) {
      if (TerrainNode* child = node.Child(slot)) self(self, *child);
    }
  };
  fill(fill, *root);
  return root;
}

void BM_PropagateTextures(benchmark::State& state) {
  const int format = static_cast<int>(state.range(0));
  auto root = LeafTree(format);
  const ColorMapPtr palette = BenchPalette();
  for (auto _ : state) {
    PropagateTextures(*root, kLeafSide, format == kTexture8 ? palette.get() : nullptr);
    benchmark::DoNotOptimize(root->TexturePixels.get());
  }
  state.counters["leaves"] = 65536;
  state.counters["ns_per_leaf"] = benchmark::Counter(
      65536, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["peak_MB"] = PeakMegabytes();
}
BENCHMARK(BM_PropagateTextures)
    ->Arg(kTexture565)
    ->Arg(kTexture8)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_ReduceLeaf(benchmark::State& state) {
  const int format = static_cast<int>(state.range(0));
  const ColorMapPtr palette = BenchPalette();
  PixelReducer reducer(TextureFormatLayout(format), palette.get());
  std::vector<uint8_t> source(kLeafSide * kLeafSide * 3);
  std::mt19937 random(9);
  for (uint8_t& b : source) b = static_cast<uint8_t>(random());
  std::vector<uint8_t> square(4 * 4 * 3);
  for (auto _ : state) {
    reducer.Reduce(square.data(), source.data(), 4, 4, 4, kLeafSide, 4);
    benchmark::DoNotOptimize(square.data());
  }
}
BENCHMARK(BM_ReduceLeaf)->Arg(kTexture888)->Arg(kTexture565)->Arg(kTexture555)->Arg(kTexture8);

void BM_AddTileBorders(benchmark::State& state) {
  TextureMapImage image;
  for (auto _ : state) {
    state.PauseTiming();
    image.tga.Pixels.assign(1984 * 1984 * 2, 0x5A);
    image.width = image.height = 1984;
    state.ResumeTiming();
    AddTileBorders(image, 4, 1, 2);
    benchmark::DoNotOptimize(image.tga.Pixels.data());
  }
}
BENCHMARK(BM_AddTileBorders)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dunecast
