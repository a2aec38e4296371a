// Writes the input of the whole-build benchmark into a directory: 256 synthetic 257 x 257
// 24-bit TGA elevation grids and bench.ter, a PAGED specifier without texture maps whose
// target of 4096 x 4096 cells the grids cover in 16 x 16 tiles of 256 cells.
//
//   make_bench_terrain DIR && /usr/bin/time -v dunecast build DIR/bench.ter
#include <cstdio>
#include <string>

#include "base/file_io.h"
#include "synthetic_terrain.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_bench_terrain DIR\n");
    return 2;
  }
  const std::string directory = argv[1];
  constexpr int kTiles = 16;
  constexpr int kTile = 256;
  std::string ter =
      "; Whole-build benchmark: 4096 x 4096 cells from 256 generated TGA grids.\n"
      "[ElevationData]\n"
      "TerrainType=PAGED\n"
      "TextureFormat=565\n"
      "ElevationFormat=TGA\n"
      "ElevationPath=" +
      directory +
      "/\n"
      "TotalElevationFiles=256\n"
      "TotalTextureMapFiles=0\n"
      "TotalTexturePlacements=0\n"
      "TotalTargetWidth=4096\n"
      "TotalTargetBreadth=4096\n"
      "GridResolutionInFeet=10\n";
  for (int t = 0; t < kTiles * kTiles; ++t) {
    const int tile_x = t % kTiles;
    const int tile_z = t / kTiles;
    char name[64];
    std::snprintf(name, sizeof name, "tile_%02d_%02d.tga", tile_x, tile_z);
    const auto bytes = dunecast::bench::SyntheticTgaGrid(257, tile_x * kTile, tile_z * kTile);
    if (!dunecast::WriteFileBytes(directory + "/" + name, bytes.data(), bytes.size())) {
      std::fprintf(stderr, "make_bench_terrain: cannot write %s/%s\n", directory.c_str(), name);
      return 1;
    }
    ter += "\n[ElevationFile_" + std::to_string(t + 1) + "]\nName=" + name +
           "\nWidth=256\nBreadth=256\nBaseX=" + std::to_string(tile_x * kTile) +
           "\nBaseY=" + std::to_string(tile_z * kTile) + "\n";
  }
  if (!dunecast::WriteFileText(directory + "/bench.ter", ter)) {
    std::fprintf(stderr, "make_bench_terrain: cannot write %s/bench.ter\n", directory.c_str());
    return 1;
  }
  std::printf("%s/bench.ter\n", directory.c_str());
  return 0;
}
