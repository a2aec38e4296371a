// mkexample: writes complete example projects (elevation grids, texture maps with their
// companion images, palette samples and .ter files) into a directory, deterministically from
// a seed. Everything is generated; nothing is copied.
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
#include "image/tga_writer.h"
#include "texture_pictures.h"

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
    std::filesystem::create_directories(options_.directory + "/maps");
    std::filesystem::create_directories(options_.directory + "/samples");
    return WriteTiny() && WriteStrip() && WriteValley() && WriteHills() && WriteTwins() &&
           WriteMesa16() && WritePaged565() && WritePaged8() && WriteTrack888() &&
           WriteTrackFif() && WriteTrack8() && WriteQuarry555() && WriteBajaBordered() &&
           WriteNational888() && WriteDem();
  }

 private:
  std::string Path(const std::string& name) const { return options_.directory + "/" + name; }

  // A heightmap for `dunecast import`, as a surveyor's DEM comes: an ESRI ASCII grid of 513 x
  // 513 heights in metres, 30 m apart, on UTM zone 33 North (its .prj beside it), with a
  // corner of NoData.
  bool WriteDem() {
    constexpr int kSide = 513;
    const Heightmap relief = MakeFractalHeightmap(kSide, options_.seed + 7, 0.55, 3);
    std::string text = Format(
        "ncols %d\nnrows %d\nxllcorner 410000\nyllcorner 5240000\ncellsize 30\n"
        "NODATA_value -9999\n",
        kSide, kSide);
    for (int row = 0; row < kSide; ++row) {
      for (int column = 0; column < kSide; ++column) {
        const bool no_data = row + column < 12;
        text += no_data ? std::string("-9999")
                        : Format("%.1f", 180.0 + 1150.0 * relief.at(row, column));
        text += column + 1 < kSide ? ' ' : '\n';
      }
    }
    return WriteText("dem.asc", text) &&
           WriteText("dem.prj",
                     "PROJCS[\"WGS_1984_UTM_Zone_33N\",GEOGCS[\"GCS_WGS_1984\",DATUM["
                     "\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,298.257223563]],PRIMEM["
                     "\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],PROJECTION["
                     "\"Transverse_Mercator\"],PARAMETER[\"False_Easting\",500000.0],"
                     "PARAMETER[\"False_Northing\",0.0],PARAMETER[\"Central_Meridian\",15.0],"
                     "PARAMETER[\"Scale_Factor\",0.9996],PARAMETER[\"Latitude_Of_Origin\",0.0],"
                     "UNIT[\"Meter\",1.0]]\n");
  }

  bool WriteText(const std::string& name, const std::string& text) {
    if (WriteFileText(Path(name), text)) return true;
    std::fprintf(stderr, "mkexample: could not write %s\n", Path(name).c_str());
    return false;
  }

  bool WritePicture(const std::string& name, const TgaPicture& picture, bool run_length,
                    bool top_down) {
    const Status written = WriteTgaFile(Path(name), picture, {run_length, top_down});
    if (written) return true;
    std::fprintf(stderr, "mkexample: %s\n", written.message().c_str());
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
           WriteText("tiny.ter",
                     MainSection("A single leaf from an ASC mesh.", "PAGED", 16, 16, 1, "ASC") +
                         FileSection(1, "knoll.asc", 16, 16, 0, 0, "Base=5\n"));
  }

  // Two leaves side by side from one ASC mesh: the second shares the first one's geometry.
  bool WriteStrip() {
    return WriteText("strip.ter",
                     MainSection("Two placements of one mesh; the second shares geometry.", "PAGED",
                                 32, 16, 2, "ASC") +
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
    const Heightmap map = MakeFractalHeightmap(options_.size + 1, options_.seed + 3, 0.5,
                                               options_.size <= 1024 ? 12 : 4);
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
    return WriteText("hills.ter",
                     MainSection("Rolling hills from TGA grids.", "PAGED", options_.size,
                                 options_.size, number, "TGA", "ShareGeometries=1\n") +
                         sections);
  }

  // One grid placed twice with different multipliers and edge treatment.
  bool WriteTwins() {
    const Heightmap map = MakeFractalHeightmap(kGridSide, options_.seed + 4, 0.62, 8);
    return WritePicture("grids/peak.tga", GridPicture(map, 0, 0, 24, 200.0), true, false) &&
           WriteText("twins.ter", MainSection("One grid placed twice; the twin shares its leaves.",
                                              "PAGED", 512, 256, 2, "TGA", "ElevationAtEdge=20\n") +
                                      FileSection(1, "peak.tga", 256, 256, 0, 0, "Base=20\n") +
                                      FileSection(2, "peak.tga", 256, 256, 256, 0,
                                                  "Base=20\nVerticalMultiplier=0.4\n"));
  }

  // A 16-bit grid, stored top-down, covering 128 x 128 cells.
  bool WriteMesa16() {
    const Heightmap map = MakeFractalHeightmap(kGridSide, options_.seed + 5, 0.45, 20);
    return WritePicture("grids/mesa16.tga", GridPicture(map, 0, 0, 16, 180.0), false, true) &&
           WriteText("mesa16.ter",
                     MainSection("A 16-bit TGA grid.", "PAGED", 128, 128, 1, "TGA") +
                         FileSection(1, "mesa16.tga", 128, 128, 0, 0, "VerticalMultiplier=0.5\n"));
  }

  // Texture examples: 512 x 512 targets over four placements of the peak grid.

  // The main section of a texture example with TGA grids from grids\ and maps from maps\.
  static std::string TextureMain(const char* comment, const char* terrain_type,
                                 const char* texture_format, int maps, int placements,
                                 const std::string& extra = "") {
    return Format(
        "; %s\n[ElevationData]\nTerrainType=%s\nTextureFormat=%s\nElevationFormat=TGA\n"
        "ElevationPath=grids\\\nTextureMapPath=maps\\\nTotalElevationFiles=4\n"
        "TotalTextureMapFiles=%d\nTotalTexturePlacements=%d\nTotalTargetWidth=512\n"
        "TotalTargetBreadth=512\nGridResolutionInFeet=30\n%s\n",
        comment, terrain_type, texture_format, maps, placements, extra.c_str());
  }

  static std::string PeakGrids() {
    std::string sections;
    for (int i = 0; i < 4; ++i) {
      sections += FileSection(i + 1, "peak.tga", 256, 256, i % 2 * 256, i / 2 * 256,
                              "VerticalMultiplier=0.5\n");
    }
    return sections;
  }

  static std::string MapSection(int number, const std::string& name, int coverage,
                                int pixels_per_grid) {
    return Format("[TextureMapFile_%d]\nName=%s\nCoverageInGrids=%d\nPixelsPerGrid=%d\n\n", number,
                  name.c_str(), coverage, pixels_per_grid);
  }

  static std::string PlacementSection(int number, int map_id, int x, int y,
                                      const char* transform = "NONE") {
    return Format("[TexturePlacement_%d]\nMapId=%d\nXIndex=%d\nYIndex=%d\nTransform=%s\n\n", number,
                  map_id, x, y, transform);
  }

  // One placement per quarter of the target, maps taken in turn, with the given transforms.
  static std::string QuarterPlacements(int maps, const char* const (&transforms)[4]) {
    std::string sections;
    for (int i = 0; i < 4; ++i) {
      sections += PlacementSection(i + 1, i % maps + 1, i % 2 * 256, i / 2 * 256, transforms[i]);
    }
    return sections;
  }

  // A map and, unless |companion_side| is 0, its companion "<name>a.tga".
  bool WriteMapFiles(const std::string& name, int side, Theme theme, int depth, uint64_t seed,
                     int companion_side) {
    if (!WritePicture("maps/" + name + ".tga",
                      ColorMapPicture(side, options_.seed + seed, theme, depth), seed % 2 == 0,
                      false)) {
      return false;
    }
    return companion_side == 0 ||
           WritePicture("maps/" + name + "a.tga",
                        CompanionPicture(companion_side, options_.seed + seed), false, false);
  }

  // PAGED in 565: every leaf gets its own 64 x 64 pixels; interior nodes are made from them.
  bool WritePaged565() {
    static const char* const kNone[4] = {"NONE", "NONE", "NONE", "NONE"};
    return WriteMapFiles("meadow", 1024, Theme::kMeadow, 24, 10, 0) &&
           WriteMapFiles("desert", 1024, Theme::kDesert, 24, 11, 0) &&
           WriteText("paged565.ter",
                     TextureMain("PAGED in 565: 64 x 64 pixels per leaf, propagated upwards.",
                                 "PAGED", "565", 2, 4, "UpPropagateTextures=1\n") +
                         PeakGrids() + MapSection(1, "meadow.tga", 256, 4) +
                         MapSection(2, "desert.tga", 256, 4) + QuarterPlacements(2, kNone));
  }

  // PAGED in 8 bits: the palette comes from sample sets that hold the key colour (magenta),
  // which marks the lagoon's water as holes that the propagation keeps out of its averages.
  bool WritePaged8() {
    static const char* const kNone[4] = {"NONE", "NONE", "NONE", "NONE"};
    for (int i = 0; i < 3; ++i) {
      if (!WritePicture(Format("samples/lagoon_%d.tga", i + 1),
                        ColorMapPicture(128, options_.seed + 20 + i, Theme::kLagoon, 24), i == 1,
                        i == 2)) {
        return false;
      }
    }
    return WritePicture("samples/meadow_1.tga",
                        ColorMapPicture(128, options_.seed + 24, Theme::kMeadow, 24), false,
                        false) &&
           WriteMapFiles("lagoon", 1024, Theme::kLagoon, 24, 12, 0) &&
           WriteText("paged8.ter",
                     TextureMain("PAGED in 8 bits with a palette from two sample sets.", "PAGED",
                                 "8", 1, 4, "UpPropagateTextures=1\n") +
                         PeakGrids() + MapSection(1, "lagoon.tga", 256, 4) +
                         QuarterPlacements(1, kNone) +
                         "[TerrainPalette]\nNumberOfColors=236\nTotalFileSets=2\n"
                         "FileSet_1=samples\\*.tga\nFileSet_2=maps\\lagoon.tga\n");
  }

  // TRACK maps are stored whole, each with its companion; a placement marks the one leaf
  // that holds its position. The leaves along a ring make the track: the two maps take turns
  // every eight leaves, and the transform turns with the ring.
  std::string TrackText(const char* comment, const char* format) {
    static const char* const kTransforms[8] = {"NONE", "V", "H", "HV", "HD", "D", "HDH", "VD"};
    std::string placements;
    int count = 0, last_cell = -1;
    for (int step = 0; step < 720; ++step) {
      const double angle = step * 3.14159265358979 / 360.0;
      const int column = static_cast<int>(std::lround(15.5 + 11.0 * std::cos(angle)));
      const int row = static_cast<int>(std::lround(15.5 + 11.0 * std::sin(angle)));
      if (row * 32 + column == last_cell) continue;
      last_cell = row * 32 + column;
      placements += PlacementSection(count + 1, count / 8 % 2 + 1, column * 16 + 8, row * 16 + 8,
                                     kTransforms[step * 8 / 720]);
      ++count;
    }
    return TextureMain(comment, "TRACK", format, 2, count) + PeakGrids() +
           MapSection(1, "rock.tga", 32, 8) + MapSection(2, "clay32.tga", 32, 8) + placements;
  }

  // One 24-bit and one 32-bit map of 256 pixels, 8 per grid unit.
  bool WriteTrack888() {
    return WriteMapFiles("rock", 256, Theme::kRock, 24, 13, 256) &&
           WriteMapFiles("clay32", 256, Theme::kDesert, 32, 14, 256) &&
           WriteText("track888.ter",
                     TrackText("TRACK in 888 with a 24-bit and a 32-bit map.", "888"));
  }

  // The same maps stored in the FIF format.
  bool WriteTrackFif() { return WriteText("trackfif.ter", TrackText("TRACK in FIF.", "FIF")); }

  // 8 bits with the default 256 colours from samples without the key colour.
  bool WriteTrack8() {
    return WriteText("track8.ter",
                     TrackText("TRACK in 8 bits; no key colour in the samples.", "8") +
                         "[TerrainPalette]\nTotalFileSets=1\n"
                         "FileSet_1=maps\\ROCK*.TGA\n");
  }

  // QUARRY in 555: every map is cut into 16 tiles of 128 pixels; one map is 16-bit.
  bool WriteQuarry555() {
    static const char* const kTransforms[4] = {"NONE", "H", "V", "HV"};
    return WriteMapFiles("dunes16", 512, Theme::kDesert, 16, 15, 512) &&
           WriteMapFiles("scree", 512, Theme::kRock, 24, 16, 512) &&
           WriteText("quarry555.ter",
                     TextureMain("QUARRY in 555 with a 16-bit map.", "QUARRY", "555", 2, 4) +
                         PeakGrids() + MapSection(1, "dunes16.tga", 256, 2) +
                         MapSection(2, "scree.tga", 256, 2) + QuarterPlacements(2, kTransforms));
  }

  // BAJA with bordered maps: 504 pixels at 2 per grid unit are 4 x 4 tiles of 126, which
  // become 128 with their borders; companions of 248 pixels are 4 x 4 tiles of 62.
  bool WriteBajaBordered() {
    static const char* const kTransforms[4] = {"NONE", "D", "HD", "NONE"};
    return WriteMapFiles("mesa_b", 504, Theme::kRock, 24, 17, 248) &&
           WriteMapFiles("dust_b", 504, Theme::kDesert, 24, 18, 248) &&
           WriteText("baja565.ter",
                     TextureMain("BAJA in 565 with bordered maps.", "BAJA", "565", 2, 4) +
                         PeakGrids() + MapSection(1, "mesa_b.tga", 256, 2) +
                         MapSection(2, "dust_b.tga", 256, 2) + QuarterPlacements(2, kTransforms));
  }

  // NATIONAL with three maps: the second map is also stored whole in front of the tiles;
  // the first two are tiled and placed, the third is neither stored nor placed.
  bool WriteNational888() {
    return WriteMapFiles("valley_n", 512, Theme::kMeadow, 24, 19, 512) &&
           WriteText("national888.ter",
                     TextureMain("NATIONAL in 888 with three maps.", "NATIONAL", "888", 3, 5) +
                         PeakGrids() + MapSection(1, "scree.tga", 256, 2) +
                         MapSection(2, "valley_n.tga", 256, 2) + MapSection(3, "rock.tga", 32, 8) +
                         PlacementSection(1, 1, 0, 0) + PlacementSection(2, 2, 256, 0, "H") +
                         PlacementSection(3, 2, 0, 256) + PlacementSection(4, 1, 256, 256, "V") +
                         PlacementSection(5, 3, 0, 0));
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
    std::fputs(
        "usage: mkexample [--seed N] [--size N] OUTDIR\n"
        "  --size: side of the largest target in grid cells, a multiple of 256 (512)\n",
        stderr);
    return 2;
  }
  dunecast::examples::ExampleWriter writer(options);
  return writer.WriteAll() ? 0 : 1;
}
