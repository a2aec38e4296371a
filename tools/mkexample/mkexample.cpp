// mkexample: writes complete example projects (elevation grids and .ter files) into a
// directory, deterministically from a seed. Everything is generated; nothing is copied.
//
//   mkexample [--seed N] [--size N] OUTDIR
//
// --size is the side of the largest example target in grid cells (a multiple of 256).

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/file_io.h"
#include "base/format.h"
#include "heightmap.h"
#include "tga_writer.h"

namespace dunecast::examples {
namespace {

constexpr int kGridSide = 257;

struct Options {
  uint64_t seed = 1;
  int size = 512;
  std::string directory;
};

// A 257 x 257 window of a larger heightmap, scaled to 0..peak.
TgaPicture GridPicture(const Heightmap& map, int row0, int column0, int depth, double peak) {
  TgaPicture picture;
  picture.width = picture.height = kGridSide;
  picture.depth = depth;
  picture.pixels.resize(static_cast<size_t>(kGridSide) * kGridSide * (depth / 8));
  for (int row = 0; row < kGridSide; ++row) {
    for (int column = 0; column < kGridSide; ++column) {
      const double value = map.at(row0 + row, column0 + column) * peak;
      const size_t index = static_cast<size_t>(row) * kGridSide + column;
      if (depth == 16) {
        const uint16_t word = static_cast<uint16_t>(std::lround(value));
        picture.pixels[index * 2] = static_cast<uint8_t>(word);
        picture.pixels[index * 2 + 1] = static_cast<uint8_t>(word >> 8);
      } else {
        // Elevation lives in the green byte; red and blue make the file look like terrain.
        const uint8_t level = static_cast<uint8_t>(std::lround(value));
        picture.pixels[index * 3] = static_cast<uint8_t>(level / 2 + 40);
        picture.pixels[index * 3 + 1] = level;
        picture.pixels[index * 3 + 2] = static_cast<uint8_t>(level / 3);
      }
    }
  }
  return picture;
}

// An ASC mesh listing of side x side vertices, spacing apart, rows listed North to South so
// that the reader's sort has work to do.
std::string AscListing(const Heightmap& map, double spacing, double peak) {
  std::string text = "Named object: \"terrain\"\nTri-mesh, Vertices: ";
  text += std::to_string(map.side * map.side) + "     Faces: 0\nVertex list:\n";
  int index = 0;
  for (int row = map.side - 1; row >= 0; --row) {
    for (int column = 0; column < map.side; ++column) {
      text += Format("Vertex %d:  X: %.1f     Y: %.1f     Z: %.3f\n", index++, column * spacing,
                     row * spacing, map.at(map.side - 1 - row, column) * peak);
    }
  }
  return text + "Face list:\n";
}

class ExampleWriter {
 public:
  explicit ExampleWriter(const Options& options) : options_(options) {}

  bool WriteAll() {
    std::filesystem::create_directories(options_.directory + "/grids");
    return WriteTiny() && WriteStrip() && WriteValley() && WriteHills() && WriteTwins() &&
           WriteMesa16();
  }

 private:
  std::string Path(const std::string& name) const { return options_.directory + "/" + name; }

  bool WriteText(const std::string& name, const std::string& text) {
    if (WriteFileText(Path(name), text)) return true;
    std::fprintf(stderr, "mkexample: could not write %s\n", Path(name).c_str());
    return false;
  }

  bool WritePicture(const std::string& name, const TgaPicture& picture, bool run_length,
                    bool top_down) {
    if (WriteTga(Path(name), picture, run_length, top_down)) return true;
    std::fprintf(stderr, "mkexample: could not write %s\n", Path(name).c_str());
    return false;
  }

  static std::string MainSection(const char* comment, const char* terrain_type, int width,
                                 int breadth, int files, const char* format,
                                 const std::string& extra = "") {
    return Format(
        "; %s\n[ElevationData]\nTerrainType=%s\nTextureFormat=565\nElevationFormat=%s\n"
        "ElevationPath=grids\\\nTotalElevationFiles=%d\nTotalTextureMapFiles=0\n"
        "TotalTexturePlacements=0\nTotalTargetWidth=%d\nTotalTargetBreadth=%d\n"
        "GridResolutionInFeet=30\n%s\n",
        comment, terrain_type, format, files, width, breadth, extra.c_str());
  }

  static std::string FileSection(int number, const std::string& name, int width, int breadth,
                                 int base_x, int base_y, const std::string& extra = "") {
    return Format("[ElevationFile_%d]\nName=%s\nWidth=%d\nBreadth=%d\nBaseX=%d\nBaseY=%d\n%s\n",
                  number, name.c_str(), width, breadth, base_x, base_y, extra.c_str());
  }

  // One leaf: a 17 x 17 ASC mesh on a 16 x 16 target.
  bool WriteTiny() {
    const Heightmap map = MakeFractalHeightmap(17, options_.seed + 1, 0.55, 2);
    return WriteText("grids/knoll.asc", AscListing(map, 10.0, 40.0)) &&
           WriteText("tiny.ter", MainSection("A single leaf from an ASC mesh.", "PAGED", 16, 16, 1,
                                             "ASC") +
                                     FileSection(1, "knoll.asc", 16, 16, 0, 0, "Base=5\n"));
  }

  // Two leaves side by side from one ASC mesh: the second shares the first one's geometry.
  bool WriteStrip() {
    return WriteText("strip.ter",
                     MainSection("Two placements of one mesh; the second shares geometry.",
                                 "PAGED", 32, 16, 2, "ASC") +
                         FileSection(1, "knoll.asc", 16, 16, 0, 0) +
                         FileSection(2, "knoll.asc", 16, 16, 16, 0, "VerticalMultiplier=0.5\n"));
  }

  // A 65 x 65 mesh on 64 x 64 cells, its edges forced down to the surrounding plain.
  bool WriteValley() {
    const Heightmap map = MakeFractalHeightmap(65, options_.seed + 2, 0.6, 6);
    return WriteText("grids/valley.asc", AscListing(map, 10.0, 60.0)) &&
           WriteText("valley.ter",
                     MainSection("An ASC valley with forced edges.", "PAGED", 64, 64, 1, "ASC",
                                 "ElevationAtEdge=12\n") +
                         FileSection(1, "valley.asc", 64, 64, 0, 0,
                                     "Base=10\nForceEdges=NSWE\nVerticalMultiplier=1.5\n"));
  }

  // The large example: one continuous fractal cut into 257 x 257 TGA grids of 256 cells.
  bool WriteHills() {
    const int per_side = options_.size / 256;
    const Heightmap map =
        MakeFractalHeightmap(options_.size + 1, options_.seed + 3, 0.5, options_.size <= 1024 ? 12 : 4);
    std::string sections;
    int number = 0;
    for (int tile_row = 0; tile_row < per_side; ++tile_row) {
      for (int tile_column = 0; tile_column < per_side; ++tile_column) {
        ++number;
        const std::string name = Format("hills_%02d_%02d.tga", tile_row, tile_column);
        // Picture row 0 is North: the tile at target row tile_row starts that far from the
        // South edge of the whole map.
        const int row0 = (per_side - 1 - tile_row) * 256;
        const TgaPicture picture = GridPicture(map, row0, tile_column * 256, 24, 250.0);
        const bool run_length = number % 3 == 0, top_down = number % 4 == 0;
        if (!WritePicture("grids/" + name, picture, run_length, top_down)) return false;
        sections += FileSection(number, name, 256, 256, tile_column * 256, tile_row * 256,
                                "VerticalMultiplier=0.25\n");
      }
    }
    return WriteText("hills.ter", MainSection("Rolling hills from TGA grids.", "PAGED",
                                              options_.size, options_.size, number, "TGA",
                                              "ShareGeometries=1\n") +
                                      sections);
  }

  // One grid placed twice with different multipliers and edge treatment.
  bool WriteTwins() {
    const Heightmap map = MakeFractalHeightmap(kGridSide, options_.seed + 4, 0.62, 8);
    return WritePicture("grids/peak.tga", GridPicture(map, 0, 0, 24, 200.0), true, false) &&
           WriteText("twins.ter",
                     MainSection("One grid placed twice; the twin shares its leaves.", "PAGED",
                                 512, 256, 2, "TGA", "ElevationAtEdge=20\n") +
                         FileSection(1, "peak.tga", 256, 256, 0, 0, "Base=20\n") +
                         FileSection(2, "peak.tga", 256, 256, 256, 0,
                                     "Base=20\nVerticalMultiplier=0.4\n"));
  }

  // A 16-bit grid, stored top-down, covering 128 x 128 cells.
  bool WriteMesa16() {
    const Heightmap map = MakeFractalHeightmap(kGridSide, options_.seed + 5, 0.45, 20);
    return WritePicture("grids/mesa16.tga", GridPicture(map, 0, 0, 16, 180.0), false, true) &&
           WriteText("mesa16.ter", MainSection("A 16-bit TGA grid.", "PAGED", 128, 128, 1, "TGA") +
                                       FileSection(1, "mesa16.tga", 128, 128, 0, 0,
                                                   "VerticalMultiplier=0.5\n"));
  }

  const Options& options_;
};

bool ParseArguments(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--seed" || arg == "--size") && i + 1 < argc) {
      const long value = std::strtol(argv[++i], nullptr, 10);
      if (arg == "--seed") options->seed = static_cast<uint64_t>(value);
      if (arg == "--size") options->size = static_cast<int>(value);
    } else if (!arg.empty() && arg[0] != '-' && options->directory.empty()) {
      options->directory = arg;
    } else {
      return false;
    }
  }
  return !options->directory.empty() && options->size >= 256 && options->size % 256 == 0 &&
         options->size <= 8192;
}

}  // namespace
}  // namespace dunecast::examples

int main(int argc, char** argv) {
  dunecast::examples::Options options;
  if (!dunecast::examples::ParseArguments(argc, argv, &options)) {
    std::fputs("usage: mkexample [--seed N] [--size N] OUTDIR\n"
               "  --size: side of the largest target in grid cells, a multiple of 256 (512)\n",
               stderr);
    return 2;
  }
  dunecast::examples::ExampleWriter writer(options);
  return writer.WriteAll() ? 0 : 1;
}
