// CompressBlock on the sections of real geometry records and on random blocks.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "coder/block_coder.h"
#include "coder/block_decoder.h"
#include "synthetic_terrain.h"
#include "terrain/deltas.h"
#include "terrain/geometry_allocation.h"
#include "terrain/normals.h"
#include "terrain/terrain_tree.h"

namespace dunecast {
namespace {

using Section = std::vector<uint8_t>;

void PutU16(Section& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutF32(Section& out, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(bits >> (8 * k)));
}

// The three sections of every geometry of a 256 x 256 target built by the tree stages.
std::vector<std::vector<Section>> GeometrySections() {
  auto root = CreateTerrainTree(256, 256, 3);
  GeometryList list;
  AllocateGeometry(*root, list, {0, 0, 256, 256}, {0, 1.0f});
  std::vector<float> samples(257 * 257);
  for (int r = 0; r < 257; ++r) {
    for (int q = 0; q < 257; ++q) {
      samples[r * 257 + q] = static_cast<float>(bench::SyntheticHeight(q, r));
    }
  }
  InterpolateElevationGrid({&samples, 257, 1.0f, 0, 0, 256, 256}, *root);
  FillInteriorElevations(*root);
  CalculateNormals(*root, 256, 256);
  TriangulateDeltas(*root);

  std::vector<std::vector<Section>> sections(3);
  for (size_t k = 0; k < list.Count(); ++k) {
    const Geometry& geometry = list.At(k);
    Section index, order, grid;
    for (uint16_t entry : geometry.DeltaIndex) PutU16(index, entry);
    for (uint16_t entry : geometry.DeltaOrder) PutU16(order, entry);
    for (const Vertex& vertex : geometry.VertexGrid) {
      grid.push_back(vertex.Reserved);
      grid.push_back(vertex.DeltaCode);
      PutU16(grid, vertex.Elevation);
      PutF32(grid, vertex.NormalX);
      PutF32(grid, vertex.NormalY);
      PutF32(grid, vertex.NormalZ);
    }
    sections[0].push_back(std::move(index));
    sections[1].push_back(std::move(order));
    sections[2].push_back(std::move(grid));
  }
  return sections;
}

const std::vector<std::vector<Section>>& Sections() {
  static const auto sections = GeometrySections();
  return sections;
}

void BM_CompressGeometrySections(benchmark::State& state) {
  const auto& blocks = Sections()[state.range(0)];
  BlockCoder coder;
  std::vector<uint8_t> out(4624);
  size_t bytes = 0;
  size_t stored = 0;
  for (auto _ : state) {
    for (const Section& block : blocks) {
      const size_t packed = coder.CompressBlock(block.data(), out.data(), block.size());
      benchmark::DoNotOptimize(out.data());
      bytes += block.size();
      stored += packed;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["stored_ratio"] = static_cast<double>(stored) / static_cast<double>(bytes);
}
BENCHMARK(BM_CompressGeometrySections)->Arg(0)->Arg(1)->Arg(2)->ArgNames({"section"});

// Unpacking what the coder packed: the reader's and the checker's share of the work. The
// DeltaOrder sections of this terrain never shrink, so they are left out.
void BM_DecodeGeometrySections(benchmark::State& state) {
  const auto& blocks = Sections()[state.range(0)];
  BlockCoder coder;
  std::vector<Section> packed;
  for (const Section& block : blocks) {
    Section out(block.size() + 8);
    out.resize(coder.CompressBlock(block.data(), out.data(), block.size()));
    // Sections that do not shrink are stored raw and never reach the decoder.
    if (out.size() < block.size()) packed.push_back(std::move(out));
  }
  BlockDecoder decoder;
  std::vector<uint8_t> output(blocks.front().size());
  size_t bytes = 0;
  for (auto _ : state) {
    for (const Section& stream : packed) {
      const auto decoded = decoder.Decode(stream, output);
      if (!decoded) state.SkipWithError(decoded.message().c_str());
      benchmark::DoNotOptimize(output.data());
      bytes += output.size();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_DecodeGeometrySections)->Arg(0)->Arg(2)->ArgNames({"section"});

void BM_CompressRandom(benchmark::State& state) {
  std::mt19937 random(5);
  const int symbols = static_cast<int>(state.range(1));
  std::vector<uint8_t> block(state.range(0));
  for (auto& b : block) b = static_cast<uint8_t>(random() % symbols);
  std::vector<uint8_t> out(block.size());
  BlockCoder coder;
  for (auto _ : state) {
    benchmark::DoNotOptimize(coder.CompressBlock(block.data(), out.data(), block.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * block.size()));
}
// 256 symbols never shrink (raw after a short attempt); 4 symbols pack and fill the table.
BENCHMARK(BM_CompressRandom)
    ->Args({4624, 256})
    ->Args({65536, 256})
    ->Args({65536, 4})
    ->Args({1 << 20, 4})
    ->ArgNames({"size", "symbols"});

// Unpacking blocks of |symbols| random symbols: 4 fill the dictionary through resets with
// short strings, 1 (a run) takes the longest strings, each one the entry being made.
void BM_DecodeRandom(benchmark::State& state) {
  std::mt19937 random(5);
  const int symbols = static_cast<int>(state.range(1));
  std::vector<uint8_t> block(state.range(0));
  for (auto& b : block) b = static_cast<uint8_t>(random() % symbols);
  std::vector<uint8_t> stream(block.size());
  BlockCoder coder;
  stream.resize(coder.CompressBlock(block.data(), stream.data(), block.size()));
  BlockDecoder decoder;
  std::vector<uint8_t> output(block.size());
  for (auto _ : state) {
    const auto decoded = decoder.Decode(stream, output);
    if (!decoded) state.SkipWithError(decoded.message().c_str());
    benchmark::DoNotOptimize(output.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * block.size()));
}
BENCHMARK(BM_DecodeRandom)
    ->Args({4624, 4})
    ->Args({1 << 20, 4})
    ->Args({1 << 20, 1})
    ->ArgNames({"size", "symbols"});

}  // namespace
}  // namespace dunecast
