// Writes the inputs of the whole-build texture benchmarks into a directory:
//
//   paged565.ter, paged8.ter  PAGED, 4096 x 4096 cells from 256 synthetic TGA grids, with
//                             UpPropagateTextures. Four bordered maps of 1984 pixels (32 x 32
//                             tiles of 62 at 4 pixels per grid unit, 2048 with their borders)
//                             cover 496 grid units each, so a leaf gets 2048 x 16 / 496 = 66
//                             pixels a side; one placement per level-1 node.
//   paged565exact.ter         the same with unbordered maps of 1024 pixels over 256 grid
//                             units: exactly 64 x 64 pixels per leaf.
//   tiled.ter                 QUARRY in 565, 1024 x 1024 cells, 16 maps of 1024 x 1024 pixels
//                             with companions of the same size, one map per level-1 node.
//   blocks565.ter, blocks8.ter  PAGED, 4096 x 4096 cells, a map of its own on every 256-cell
//                             block: 256 unbordered maps of 512 pixels over 256 grid units
//                             (32 x 32 pixels per leaf), each with its companion of 256 pixels,
//                             and UpPropagateTextures; the 8-bit one takes its palette from ten
//                             of the maps. What a build spends on loading and dithering many
//                             maps, which the pool shares out map by map.
//
//   make_texture_terrain DIR && /usr/bin/time -v dunecast build DIR/paged565.ter
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "synthetic_terrain.h"

namespace {

// A side x side 24-bit uncompressed TGA, bottom row first, of smooth colour bands.
std::vector<uint8_t> ColourMap(int side, int seed) {
  std::vector<uint8_t> bytes(18 + 3 * static_cast<size_t>(side) * side);
  bytes[2] = 2;
  bytes[12] = static_cast<uint8_t>(side);
  bytes[13] = static_cast<uint8_t>(side >> 8);
  bytes[14] = static_cast<uint8_t>(side);
  bytes[15] = static_cast<uint8_t>(side >> 8);
  bytes[16] = 24;
  uint8_t* pixel = bytes.data() + 18;
  for (int r = 0; r < side; ++r) {
    for (int q = 0; q < side; ++q) {
      const int h = dunecast::bench::SyntheticHeight(q + seed * 977, r + seed * 331);
      *pixel++ = static_cast<uint8_t>(h / 3 + 40);          // blue
      *pixel++ = static_cast<uint8_t>(h);                   // green
      *pixel++ = static_cast<uint8_t>(255 - h / 2 - seed);  // red
    }
  }
  return bytes;
}

bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (dunecast::WriteFileBytes(path, bytes.data(), bytes.size())) return true;
  std::fprintf(stderr, "make_texture_terrain: cannot write %s\n", path.c_str());
  return false;
}

bool WriteText(const std::string& path, const std::string& text) {
  return Write(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Main section and elevation sections over |side| cells of 256-cell grids.
std::string Terrain(const std::string& directory, const char* type, const char* format, int side,
                    int maps, int placements, const std::string& extra) {
  const int tiles = side / 256;
  std::string ter =
      std::string("[ElevationData]\nTerrainType=") + type + "\nTextureFormat=" + format +
      "\nElevationFormat=TGA\nElevationPath=" + directory + "/\nTextureMapPath=" + directory +
      "/\nTotalElevationFiles=" + std::to_string(tiles * tiles) +
      "\nTotalTextureMapFiles=" + std::to_string(maps) +
      "\nTotalTexturePlacements=" + std::to_string(placements) +
      "\nTotalTargetWidth=" + std::to_string(side) +
      "\nTotalTargetBreadth=" + std::to_string(side) + "\nGridResolutionInFeet=10\n" + extra;
  for (int t = 0; t < tiles * tiles; ++t) {
    char name[64];
    std::snprintf(name, sizeof name, "tile_%02d_%02d.tga", t % tiles, t / tiles);
    ter += "\n[ElevationFile_" + std::to_string(t + 1) + "]\nName=" + name +
           "\nWidth=256\nBreadth=256\nBaseX=" + std::to_string(t % tiles * 256) +
           "\nBaseY=" + std::to_string(t / tiles * 256) + "\n";
  }
  return ter;
}

std::string MapSection(int number, const std::string& name, int coverage, int pixels_per_grid) {
  return "\n[TextureMapFile_" + std::to_string(number) + "]\nName=" + name +
         "\nCoverageInGrids=" + std::to_string(coverage) +
         "\nPixelsPerGrid=" + std::to_string(pixels_per_grid) + "\n";
}

// One placement at the corner of every level-1 node of a side x side target, maps in turn.
std::string Placements(int side, int maps) {
  std::string sections;
  const int nodes = side / 256;
  for (int i = 0; i < nodes * nodes; ++i) {
    sections += "\n[TexturePlacement_" + std::to_string(i + 1) +
                "]\nMapId=" + std::to_string(i % maps + 1) +
                "\nXIndex=" + std::to_string(i % nodes * 256) +
                "\nYIndex=" + std::to_string(i / nodes * 256) + "\n";
  }
  return sections;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_texture_terrain DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  for (int t = 0; t < 256; ++t) {
    char name[64];
    std::snprintf(name, sizeof name, "/tile_%02d_%02d.tga", t % 16, t / 16);
    if (!Write(dir + name, dunecast::bench::SyntheticTgaGrid(257, t % 16 * 256, t / 16 * 256))) {
      return 1;
    }
  }
  std::string bordered, exact, tiled;
  for (int m = 0; m < 4; ++m) {
    const std::string name = "bordered_" + std::to_string(m) + ".tga";
    const std::string square = "square_" + std::to_string(m) + ".tga";
    if (!Write(dir + "/" + name, ColourMap(1984, m)) ||
        !Write(dir + "/" + square, ColourMap(1024, m))) {
      return 1;
    }
    bordered += MapSection(m + 1, name, 496, 4);
    exact += MapSection(m + 1, square, 256, 4);
  }
  for (int m = 0; m < 16; ++m) {
    const std::string name = "tiled_" + std::to_string(m);
    if (!Write(dir + "/" + name + ".tga", ColourMap(1024, m + 4)) ||
        !Write(dir + "/" + name + "a.tga", ColourMap(1024, m + 20))) {
      return 1;
    }
    tiled += MapSection(m + 1, name + ".tga", 256, 4);
  }
  std::string blocks;
  for (int m = 0; m < 256; ++m) {
    char name[64];
    std::snprintf(name, sizeof name, "block_%03d", m);
    if (!Write(dir + "/" + name + ".tga", ColourMap(512, m + 40)) ||
        !Write(dir + "/" + name + "a.tga", ColourMap(256, m + 300))) {
      return 1;
    }
    blocks += MapSection(m + 1, std::string(name) + ".tga", 256, 2);
  }
  const std::string propagate = "UpPropagateTextures=1\n";
  const std::string palette =
      "\n[TerrainPalette]\nTotalFileSets=1\nFileSet_1=" + dir + "/square_*.tga\n";
  const bool ok =
      WriteText(dir + "/paged565.ter", Terrain(dir, "PAGED", "565", 4096, 4, 256, propagate) +
                                           bordered + Placements(4096, 4)) &&
      WriteText(dir + "/paged8.ter", Terrain(dir, "PAGED", "8", 4096, 4, 256, propagate) +
                                         bordered + Placements(4096, 4) + palette) &&
      WriteText(dir + "/paged565exact.ter", Terrain(dir, "PAGED", "565", 4096, 4, 256, propagate) +
                                                exact + Placements(4096, 4)) &&
      WriteText(dir + "/blocks565.ter", Terrain(dir, "PAGED", "565", 4096, 256, 256, propagate) +
                                            blocks + Placements(4096, 256)) &&
      WriteText(dir + "/blocks8.ter", Terrain(dir, "PAGED", "8", 4096, 256, 256, propagate) +
                                          blocks + Placements(4096, 256) +
                                          "\n[TerrainPalette]\nTotalFileSets=1\nFileSet_1=" + dir +
                                          "/block_00?.tga\n") &&
      WriteText(dir + "/tiled.ter",
                Terrain(dir, "QUARRY", "565", 1024, 16, 16, "") + tiled + Placements(1024, 16));
  if (!ok) return 1;
  std::printf(
      "%s/paged565.ter %s/paged8.ter %s/paged565exact.ter %s/tiled.ter %s/blocks565.ter "
      "%s/blocks8.ter\n",
      dir.c_str(), dir.c_str(), dir.c_str(), dir.c_str(), dir.c_str(), dir.c_str());
  return 0;
}
