// End to end: heightmaps made here with GDAL go through `dunecast import`, the real
// `dunecast build` and the reader, and come back true to the source: every leaf elevation
// within one unit of the resampled heightmap, north at the far y edge, the picture's colours
// where the picture has them.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/file_io.h"
#include "base/format.h"
#include "base/profile.h"
#include "format/trn_codes.h"
#include "import/test_rasters.h"
#include "inspect/terrain_preview.h"
#include "inspect/trn_check.h"
#include "support/dunecast_process.h"
#include "support/sanitizers.h"
#include "support/test_support.h"
#include "trn/trn_reader.h"

namespace dunecast {
namespace {

using testing::CommandResult;
using testing::Exists;
using testing::ListDirectory;
using testing::ReadText;
using testing::RunDunecast;
using testing::TempDir;
using testing::TestColour;
using testing::TestHeightmap;

// Elevation of every leaf vertex, by its grid position (x east, y north).
using LeafElevations = std::map<std::pair<int, int>, int32_t>;

LeafElevations ReadLeafElevations(const TrnFile& file) {
  LeafElevations elevations;
  for (const TrnNode& node : file.nodes) {
    if (node.level != 0 || node.geometry_number < 0) continue;
    const GeometryRecord& geometry = file.geometries[static_cast<size_t>(node.geometry_number)];
    for (int row = 0; row <= 16; ++row) {
      for (int column = 0; column <= 16; ++column) {
        const double raw = geometry.vertices[static_cast<size_t>(row * 17 + column)].elevation;
        elevations[{node.origin_x + column, node.origin_y + row}] = static_cast<int32_t>(
            std::trunc((raw - node.base) * node.vertical_multiplier + node.base));
      }
    }
  }
  return elevations;
}

// Imports, builds with the real command line and reads the result back; the build must pass
// the reader's own checks and the imported specifier must check clean.
struct Built {
  std::string ter_path;
  TrnFile file;
};

Built ImportAndBuild(const std::vector<std::string>& import_arguments) {
  std::vector<std::string> arguments = {"import", "-q"};
  arguments.insert(arguments.end(), import_arguments.begin(), import_arguments.end());
  const CommandResult imported = RunDunecast(arguments);
  EXPECT_EQ(imported.exit_status, 0) << imported.err;
  Built built;
  built.ter_path = imported.out.substr(0, imported.out.find('\n'));
  const CommandResult build = RunDunecast({"build", "-q", built.ter_path});
  EXPECT_EQ(build.exit_status, 0) << build.err;
  const CommandResult check = RunDunecast({"check", built.ter_path});
  EXPECT_EQ(check.exit_status, 0) << check.out;
  EXPECT_EQ(check.out.find("warning"), std::string::npos) << check.out;
  const std::string trn_path = built.ter_path.substr(0, built.ter_path.size() - 4) + ".trn";
  Result<TrnFile> read = ReadTrnFile(trn_path);
  EXPECT_TRUE(read.ok()) << (read.ok() ? "" : read.message());
  if (!read.ok()) return built;
  built.file = std::move(*read);
  for (const TrnViolation& violation : CheckTrnFile(built.file)) {
    ADD_FAILURE() << FormatViolation(violation);
  }
  return built;
}

// A height field with its peak in the north-west, a valley below sea level in the south-east
// and some ripple, in metres; |columns| x |rows| pixels.
double Terrain(int column, int row, int columns, int rows) {
  const double x = static_cast<double>(column) / (columns - 1);
  const double y = static_cast<double>(row) / (rows - 1);  // 0 north
  const double peak = 800.0 * std::exp(-((x - 0.1) * (x - 0.1) + (y - 0.1) * (y - 0.1)) / 0.02);
  return peak + 60.0 * std::sin(9.0 * x) * std::cos(7.0 * y) - 150.0 * x * y;
}

struct HeightmapCase {
  const char* name;
  const char* driver;
  int width, height;
  GDALDataType type;
  bool georeferenced;
  std::vector<std::string> extra;  // import options
  int target_width, target_breadth;
};

TEST(ImportEndToEnd, HeightmapsReadBackTrueToTheSource) {
  const HeightmapCase cases[] = {
      // Metres with NoData and heights below sea level: true proportions, Base at sea level.
      {"dem.tif", "GTiff", 97, 65, GDT_Float32, true, {}, 96, 64},
      // Full 16-bit range, no units.
      {"course16.png", "PNG", 65, 65, GDT_UInt16, false, {"--no-texture"}, 64, 64},
      // 8 bits on a non-square raster.
      {"course8.png", "PNG", 33, 49, GDT_Byte, false, {"--texture-format", "888"}, 32, 48},
      // Resampled: 96 x 48 pixel steps onto 64 x 32 cells.
      {"wide.tif", "GTiff", 97, 49, GDT_Float32, true, {"--width", "64"}, 64, 32},
  };
  for (const HeightmapCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    TestHeightmap map;
    map.width = c.width;
    map.height = c.height;
    map.type = c.type;
    map.georeferenced = c.georeferenced;
    const bool metres = c.type == GDT_Float32;
    if (metres) {
      map.unit = "m";
      map.nodata = -9999;
    }
    const double top = c.type == GDT_UInt16 ? 65535 : 255;
    map.value = [&](int column, int row) {
      const double h = Terrain(column, row, c.width, c.height);
      if (metres) return (row == 20 && column > 30 && column < 40) ? -9999.0 : h;
      return std::round((h + 300.0) / 1300.0 * top);  // within 0..top
    };
    const std::string path = dir.File(c.name);
    ASSERT_TRUE(testing::WriteHeightmap(path, c.driver, map));

    std::vector<std::string> arguments = {path, "-o", dir.File("project")};
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    const Built built = ImportAndBuild(arguments);
    if (::testing::Test::HasFailure()) return;

    // The scale the import must have chosen, worked out here from the source alone.
    double lowest = INFINITY, highest = -INFINITY;
    for (int row = 0; row < c.height; ++row) {
      for (int column = 0; column < c.width; ++column) {
        const double v = map.value(column, row);
        if (metres && v == -9999) continue;
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
      }
    }
    const double origin = std::min(0.0, lowest);
    const double cell_metres = 30.0 * (c.width - 1) / c.target_width;
    // Without units, the range spans a tenth of the terrain's width.
    const double scale = metres ? 256.0 / cell_metres
                                : std::min(0.1 * c.target_width * 256.0 / (highest - lowest),
                                           65535.0 / (highest - origin));
    const auto expected_at = [&](double column, double row) {
      const int c0 = static_cast<int>(column), r0 = static_cast<int>(row);
      const int c1 = std::min(c0 + 1, c.width - 1), r1 = std::min(r0 + 1, c.height - 1);
      const double fc = column - c0, fr = row - r0;
      const double v = (map.value(c0, r0) * (1 - fc) + map.value(c1, r0) * fc) * (1 - fr) +
                       (map.value(c0, r1) * (1 - fc) + map.value(c1, r1) * fc) * fr;
      return std::round((v - origin) * scale);
    };
    const auto near_nodata = [&](double column, double row) {
      return metres && std::abs(row - 20) < 1.0 && column > 29 && column < 41;
    };

    const LeafElevations leaves = ReadLeafElevations(built.file);
    ASSERT_EQ(leaves.size(), static_cast<size_t>((c.target_width + 1) * (c.target_breadth + 1)));
    int compared = 0;
    std::pair<int, int> highest_vertex;
    int32_t highest_elevation = INT32_MIN;
    for (const auto& [position, elevation] : leaves) {
      const auto [x, y] = position;
      if (elevation > highest_elevation) {
        highest_elevation = elevation;
        highest_vertex = position;
      }
      const double column = x * (c.width - 1.0) / c.target_width;
      const double row = (c.target_breadth - y) * (c.height - 1.0) / c.target_breadth;
      if (near_nodata(column, row)) continue;
      ASSERT_NEAR(elevation, expected_at(column, row), 1.0) << "vertex " << x << ", " << y;
      ++compared;
    }
    EXPECT_GT(compared, c.target_width * c.target_breadth / 2);
    // The north-west peak: small x, large y.
    EXPECT_LT(highest_vertex.first, c.target_width / 4);
    EXPECT_GT(highest_vertex.second, c.target_breadth * 3 / 4);

    const Profile ter = Profile::Load(built.ter_path);
    if (metres) {
      EXPECT_EQ(ter.GetInt("ElevationFile_1", "Base", 0),
                static_cast<int32_t>(std::lround(-origin * scale)));
      EXPECT_NEAR(ReadProfileFloat(ter, "ElevationData", "GridResolutionInFeet", 0),
                  cell_metres / 0.3048, 0.01);
    }
    EXPECT_EQ(ter.GetInt("ElevationData", "TotalTextureMapFiles", -1) == 0,
              c.extra == std::vector<std::string>{"--no-texture"});
    // Reading a heightmap leaves nothing beside it.
    std::vector<std::string> beside = ListDirectory(dir.path());
    std::vector<std::string> expected_beside = {"project", c.name};
    std::sort(beside.begin(), beside.end());
    std::sort(expected_beside.begin(), expected_beside.end());
    EXPECT_EQ(beside, expected_beside);
  }
}

// Ground distances east and north of |degrees_east| x |degrees_north| at |latitude|, on the
// WGS 84 ellipsoid: its radii of curvature there.
std::pair<double, double> EllipsoidMetres(double latitude, double degrees_east,
                                          double degrees_north) {
  constexpr double kA = 6378137.0, kF = 1 / 298.257223563;
  const double e2 = kF * (2 - kF), phi = latitude * M_PI / 180;
  const double w = 1 - e2 * std::sin(phi) * std::sin(phi);
  const double prime = kA / std::sqrt(w), meridian = kA * (1 - e2) / (w * std::sqrt(w));
  return {prime * std::cos(phi) * degrees_east * M_PI / 180, meridian * degrees_north * M_PI / 180};
}

struct GroundCase {
  const char* name;
  const char* driver;
  TestHeightmap map;
  double true_east_m, true_north_m;  // from the first to the last pixel centre
  std::vector<std::string> crop;     // import options that crop it first
};

TEST(ImportEndToEnd, TerrainsKeepTheTrueGroundExtentBothWays) {
  const auto slope = [](int column, int row) { return 400.0 + (column + 2 * row) % 300; };
  std::vector<GroundCase> cases;
  {
    // An SRTM tile: 1201 x 1201 samples 3 arc-seconds apart, from 46 N 6 E.
    TestHeightmap tile;
    tile.width = tile.height = 1201;
    tile.type = GDT_Int16;
    tile.geographic = true;
    tile.north = 46.0 + 0.5 / 1200;
    tile.west = 6.0 - 0.5 / 1200;
    tile.degrees = 1.0 / 1200;
    const auto [east, north] = EllipsoidMetres(45.5, 1.0, 1.0);
    cases.push_back({"N45E006.hgt", "SRTMHGT", tile, east, north, {}});
  }
  {
    // About 10 km x 10 km at 60 N: twice as many degrees east as north.
    TestHeightmap square;
    square.width = 401;
    square.height = 201;
    square.geographic = true;
    square.north = 60.09;
    square.west = 10.0;
    square.degrees = 0.00045;
    square.degrees_east = 0.00045;
    const auto [east, north] = EllipsoidMetres(60.045, 0.18, 0.09);
    cases.push_back({"square60n.tif", "GTiff", square, east, north, {}});
    // Its north-west quarter by pixels, and its west half by longitude and latitude.
    const auto [quarter_east, quarter_north] = EllipsoidMetres(60.0675, 0.09, 0.045);
    cases.push_back({"square60n.tif",
                     "GTiff",
                     square,
                     quarter_east,
                     quarter_north,
                     {"--window", "0", "0", "201", "101"}});
    const auto [half_east, half_north] = EllipsoidMetres(60.045, 0.0895, 0.0895);
    cases.push_back({"square60n.tif",
                     "GTiff",
                     square,
                     half_east,
                     half_north,
                     {"--bbox-lonlat", "10", "60", "10.09", "60.09"}});
  }
  {
    // Pixels of 30 m x 60 m: 3 km square.
    TestHeightmap tall;
    tall.width = 101;
    tall.height = 51;
    tall.georeferenced = true;
    tall.transform = std::array<double, 6>{500000, 30, 0, 4000000, 0, -60};
    cases.push_back({"tall.tif", "GTiff", tall, 3000, 3000, {}});
  }
  {
    // 30 m pixels turned by 30 degrees: the ground is the 3 km square's bounding box.
    TestHeightmap turned;
    turned.width = turned.height = 101;
    turned.georeferenced = true;
    const double c = 30 * std::cos(M_PI / 6), s = 30 * std::sin(M_PI / 6);
    turned.transform = std::array<double, 6>{500000, c, s, 4000000, s, -c};
    const double box = 3000 * (std::cos(M_PI / 6) + std::sin(M_PI / 6));
    cases.push_back({"turned.tif", "GTiff", turned, box, box, {}});
  }
  for (GroundCase& c : cases) {
    SCOPED_TRACE(c.name + (c.crop.empty() ? std::string() : " " + c.crop[0]));
    TempDir dir;
    if (c.map.unit.empty() && c.map.type == GDT_Float32) c.map.unit = "m";
    c.map.value = slope;
    const std::string path = dir.File(c.name);
    ASSERT_TRUE(testing::WriteHeightmap(path, c.driver, c.map));
    std::vector<std::string> arguments = {"import", path, "-o", dir.File("out"), "--no-texture"};
    arguments.insert(arguments.end(), c.crop.begin(), c.crop.end());
    const CommandResult imported = RunDunecast(arguments);
    ASSERT_EQ(imported.exit_status, 0) << imported.err;
    EXPECT_NE(imported.err.find("resampled onto the ground"), std::string::npos) << imported.err;
    const std::string ter_path = imported.out.substr(0, imported.out.find('\n'));
    EXPECT_NE(ReadText(ter_path).find("transverse Mercator centred on"), std::string::npos);
    const Profile ter = Profile::Load(ter_path);
    const double cell_m =
        ReadProfileFloat(ter, "ElevationData", "GridResolutionInFeet", 0) * 0.3048;
    const double east = ter.GetInt("ElevationData", "TotalTargetWidth", 0) * cell_m;
    const double north = ter.GetInt("ElevationData", "TotalTargetBreadth", 0) * cell_m;
    std::printf("%s%s: true %.0f x %.0f m, built %.0f x %.0f m\n", c.name,
                c.crop.empty() ? "" : (" " + c.crop[0]).c_str(), c.true_east_m, c.true_north_m,
                east, north);
    EXPECT_NEAR(east / c.true_east_m, 1.0, 0.01) << east << " m east";
    EXPECT_NEAR(north / c.true_north_m, 1.0, 0.01) << north << " m north";
    // Heights in metres at true proportions, the grid cell's own size.
    EXPECT_NE(imported.err.find("true proportions"), std::string::npos) << imported.err;
  }
}

TEST(ImportEndToEnd, TheImportSaysWhatItAssumed) {
  TempDir dir;
  // A game's heightmap: 8 bits, no georeferencing, 0 to 255.
  TestHeightmap game;
  game.width = game.height = 129;
  game.type = GDT_Byte;
  game.value = [](int column, int row) { return (column + row) % 256; };
  ASSERT_TRUE(testing::WriteHeightmap(dir.File("game.png"), "PNG", game));
  TestHeightmap dem;
  dem.width = dem.height = 65;
  dem.georeferenced = true;
  dem.unit = "metre";
  dem.nodata = -9999;
  dem.value = [](int column, int row) { return row == 5 && column < 13 ? -9999.0 : column * 2.0; };
  ASSERT_TRUE(testing::WriteHeightmap(dir.File("dem.tif"), "GTiff", dem));
  ASSERT_TRUE(testing::WritePicture(dir.File("photo.png"), 33, 33, [](int column, int row) {
    return TestColour{static_cast<uint8_t>(column), static_cast<uint8_t>(row), 90};
  }));
  struct Case {
    std::vector<std::string> arguments;  // after the input
    std::vector<std::string> lines;      // each found in what the import says
  };
  const std::pair<const char*, Case> cases[] = {
      {"game.png",
       {{},
        {"heights 0 to 255 (no unit)",
         "the range 0 to 255 spans 12.8 grid cells, 10 % of the terrain's width (the heightmap "
         "has no unit; --height-range CELLS, --z-units or --vertical-scale changes it)"}}},
      {"game.png", {{"--height-range", "40"}, {"spans 40 grid cells, as asked"}}},
      // A metre is 256 units at one-metre cells.
      {"game.png",
       {{"--z-units", "m", "--grid-feet", "3.2808399"},
        {"heights 0 to 255 m", "256 units per m, true proportions"}}},
      // One unit is 30/256 m: finer than the file's whole metres, coarser than its floats.
      {"dem.tif",
       {{},
        {"heights 0 to 128 m,", "filled 13 NoData pixels (0.31 % of the heightmap)",
         "elevation step: 0.117188 m (one unit), coarser than the heightmap's floating-point "
         "heights"}}},
      {"photo.png", {{"--band", "2"}, {"band 2 of 3"}}},
  };
  for (const auto& [input, c] : cases) {
    SCOPED_TRACE(input + (c.arguments.empty() ? std::string() : " " + c.arguments[0]));
    std::vector<std::string> arguments = {"import", dir.File(input), "-o", dir.File("out"),
                                          "--no-texture"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const CommandResult result = RunDunecast(arguments);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    for (const std::string& line : c.lines) {
      EXPECT_NE(result.err.find(line), std::string::npos) << line << "\n" << result.err;
    }
  }
}

// Red north-west, green north-east, blue south-west, yellow south-east.
TestColour Quadrant(bool north, bool west) {
  if (north) return west ? TestColour{210, 40, 40} : TestColour{40, 210, 40};
  return west ? TestColour{40, 40, 210} : TestColour{210, 210, 40};
}

// Which of red, green and blue stand out of a colour by a clear margin.
std::string Dominant(const uint8_t* rgb) {
  const int high = *std::max_element(rgb, rgb + 3);
  std::string channels;
  for (int k = 0; k < 3; ++k) {
    if (rgb[k] > high - 40 && rgb[k] > 60) channels += "rgb"[k];
  }
  return channels;
}

TEST(ImportEndToEnd, TheSeaIsWaterAndTheModelKnowsItsLevel) {
  TempDir dir;
  // A coast running north-south: sea down to -60 m in the west, land up to 80 m in the east.
  TestHeightmap coast;
  coast.width = coast.height = 65;
  coast.georeferenced = true;
  coast.unit = "m";
  coast.value = [](int column, int) { return column < 32 ? -60.0 + column : 20.0 + column; };
  const std::string path = dir.File("coast.tif");
  ASSERT_TRUE(testing::WriteHeightmap(path, "GTiff", coast));
  for (const bool sea : {true, false}) {
    SCOPED_TRACE(sea ? "sea" : "--sea-level none");
    const std::string project = dir.File(sea ? "sea" : "dry");
    std::vector<std::string> arguments = {path, "-o", project, "--texture-format", "888"};
    if (!sea) arguments.insert(arguments.end(), {"--sea-level", "none"});
    const Built built = ImportAndBuild(arguments);
    if (::testing::Test::HasFailure()) return;
    const PreviewImage preview = RenderPreview(built.file, 64);
    for (const int column : {8, 24, 40, 56}) {
      const uint8_t* seen = &preview.rgb[(static_cast<size_t>(32) * 64 + column) * 3];
      const bool water = seen[2] > seen[1] + 20 && seen[2] > seen[0] + 40;
      EXPECT_EQ(water, sea && column < 32) << "column " << column << " shows " << int{seen[0]}
                                           << "," << int{seen[1]} << "," << int{seen[2]};
    }
    // The model's positions put sea level 60 m above its lowest point.
    const std::string trn = built.ter_path.substr(0, built.ter_path.size() - 4) + ".trn";
    const std::string gltf = dir.File(sea ? "sea.gltf" : "dry.gltf");
    ASSERT_EQ(RunDunecast({"export", trn, "-o", gltf}).exit_status, 0);
    const std::string json = ReadText(gltf);
    const size_t at = json.find("\"seaLevelMetres\":");
    ASSERT_NE(at, std::string::npos) << json.substr(0, 2000);
    EXPECT_NEAR(std::stod(json.substr(at + 17)), 60.0, 0.2);
  }
}

TEST(ImportEndToEnd, EveryTerrainTypeAndTextureFormatBuildsWithThePicturesColours) {
  TempDir dir;
  TestHeightmap flat;
  flat.width = flat.height = 65;
  flat.type = GDT_Byte;
  flat.value = [](int, int) { return 100.0; };
  const std::string heightmap = dir.File("flat.png");
  ASSERT_TRUE(testing::WriteHeightmap(heightmap, "PNG", flat));
  const std::string picture = dir.File("quadrants.png");
  ASSERT_TRUE(testing::WritePicture(
      picture, 128, 128, [](int column, int row) { return Quadrant(row < 64, column < 64); }));

  const char* const types[] = {"PAGED", "TRACK", "QUARRY", "BAJA", "BAHA"};
  const char* const formats[] = {"888", "555", "565", "8", "FIF"};
  for (const char* type : types) {
    for (const char* format : formats) {
      if (std::string(type) == "PAGED" && std::string(format) == "FIF") continue;
      SCOPED_TRACE(std::string(type) + " " + format);
      const std::string project = dir.File(std::string(type) + format);
      const Built built = ImportAndBuild({heightmap, "-o", project, "--terrain-type", type,
                                          "--texture-format", format, "--texture", picture});
      if (::testing::Test::HasFailure()) return;
      EXPECT_STREQ(TerrainTypeName(built.file.terrain.terrain_type, false),
                   std::string(type).rfind("BA", 0) == 0 ? "BAJA/BAHA" : type);
      const PreviewImage preview = RenderPreview(built.file, 64);
      ASSERT_EQ(preview.width, 64);
      for (const bool north : {true, false}) {
        for (const bool west : {true, false}) {
          const int column = west ? 16 : 48, row = north ? 16 : 48;
          const uint8_t* seen = &preview.rgb[(static_cast<size_t>(row) * 64 + column) * 3];
          const TestColour wanted = Quadrant(north, west);
          EXPECT_EQ(Dominant(seen), Dominant(wanted.data()))
              << (north ? "north" : "south") << (west ? "-west" : "-east") << " shows "
              << int{seen[0]} << "," << int{seen[1]} << "," << int{seen[2]};
        }
      }
    }
  }
}

// Everything the import leaves in a directory, below it, sorted.
std::vector<std::string> Tree(const std::string& directory) {
  std::vector<std::string> entries;
  for (const std::string& name : ListDirectory(directory)) {
    entries.push_back(name);
    if (!IsDirectory(directory + "/" + name)) continue;
    for (const std::string& below : Tree(directory + "/" + name)) {
      entries.push_back(name + "/" + below);
    }
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

TEST(ImportEndToEnd, BadInputsFailWithAMessageAndWriteNothing) {
  TempDir dir;
  TestHeightmap small;
  small.width = small.height = 33;
  small.type = GDT_UInt16;
  small.value = [](int column, int row) { return 100.0 * (column + row); };
  const std::string good = dir.File("good.png");
  ASSERT_TRUE(testing::WriteHeightmap(good, "PNG", small));
  TestHeightmap dot = small;
  dot.width = dot.height = 1;
  ASSERT_TRUE(testing::WriteHeightmap(dir.File("dot.png"), "PNG", dot));
  TestHeightmap empty = small;
  empty.type = GDT_Float32;
  empty.nodata = -1;
  empty.value = [](int, int) { return -1.0; };
  ASSERT_TRUE(testing::WriteHeightmap(dir.File("empty.tif"), "GTiff", empty));
  dir.Write("notes.txt", "not a raster\n");
  dir.Write("taken", "a file where the project's directory should be\n");
  // Pixel sizes that make grid cells no build takes.
  for (const double metres : {1e300, 1e-300, 1e308}) {
    TestHeightmap odd = small;
    odd.georeferenced = true;
    odd.pixel_metres = metres;
    ASSERT_TRUE(testing::WriteHeightmap(dir.File(Format("pixels_%g.tif", metres)), "GTiff", odd));
  }
  // Rasters whose header claims far more than the file holds, refused before any decoding:
  // 69 bytes of PNG that declare 16384 x 16384 pixels (a gigabyte of heights before "Not
  // enough image data"), a TIFF of 16384 x 16384 whose tiles but one are missing (1.5 GB
  // and 783 MB written before), and a real raster beyond a memory limit.
  const std::vector<uint8_t> claiming_png = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
      0x44, 0x52, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x40, 0x00, 0x08, 0x00, 0x00, 0x00,
      0x00, 0x8c, 0xa3, 0x4f, 0x58, 0x00, 0x00, 0x00, 0x0c, 0x49, 0x44, 0x41, 0x54, 0x78,
      0xda, 0x63, 0x60, 0x60, 0x60, 0x00, 0x00, 0x00, 0x04, 0x00, 0x01, 0xc8, 0xea, 0xeb,
      0xf9, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  dir.WriteBytes("claims_16384_squared.png", claiming_png);
  ASSERT_TRUE(testing::WriteSparseHeightmap(dir.File("sparse_16384_squared.tif"), 16384, 1));
  TestHeightmap dense = small;
  dense.width = dense.height = 2048;
  dense.type = GDT_Int16;
  dense.nodata = -32768;
  ASSERT_TRUE(testing::WriteHeightmap(dir.File("dense_2048_squared.tif"), "GTiff", dense));
  ASSERT_TRUE(testing::WritePicture(dir.File("photo.png"), 33, 33, [](int column, int row) {
    return TestColour{static_cast<uint8_t>(column), static_cast<uint8_t>(row), 90};
  }));
  // NoData but for a corner of 3 x 3 pixels.
  TestHeightmap holes = empty;
  holes.value = [](int column, int row) { return column < 3 && row < 3 ? 10.0 : -1.0; };
  ASSERT_TRUE(testing::WriteHeightmap(dir.File("holes.tif"), "GTiff", holes));
  TestHeightmap degrees = small;
  degrees.geographic = true;
  degrees.north = 50;
  degrees.degrees = 0.001;
  ASSERT_TRUE(testing::WriteHeightmap(dir.File("degrees.tif"), "GTiff", degrees));

  struct BadInput {
    std::vector<std::string> arguments;  // after "import"
    int exit_status;
    const char* message;
  };
  const std::string out = dir.File("out");
  const BadInput cases[] = {
      {{dir.File("notes.txt"), "-o", out}, 1, "notes.txt as a raster"},
      {{dir.File("missing.tif"), "-o", out}, 1, "missing.tif as a raster"},
      {{dir.File("dot.png"), "-o", out}, 1, "is 1 x 1 pixels: at least 2 x 2 are needed"},
      {{dir.File("empty.tif"), "-o", out}, 1, "holds no heights: all 1089 pixels are NoData"},
      {{good, "-o", out, "--width", "500"},
       1,
       "target width 500: a target side is 16 to 16384 grid cells, a multiple of 16"},
      {{good, "-o", out, "--breadth", "32768"}, 1, "target breadth 32768: a target side is 16 to"},
      {{good, "-o", out, "--vertical-scale", "20"}, 1, "10.2398 is the largest scale that fits"},
      {{good, "-o", out, "--terrain-type", "NATIONAL"}, 1, "cannot be cut from one picture"},
      {{good, "-o", out, "--texture-format", "FIF"}, 1, "a PAGED terrain keeps no FIF pixels"},
      {{good, "-o", out, "--terrain-type", "QUARRY", "--pixels-per-grid", "3"},
       1,
       "tiled terrains need an even number"},
      {{good, "-o", out, "--texture", dir.File("notes.txt")}, 1, "notes.txt as a raster"},
      {{good, "-o", dir.File("taken")}, 1, "taken is not a directory"},
      {{good, "-o", "/proc/dunecast-import"}, 1, "cannot create /proc/dunecast-import"},
      {{good, "-o", out, "--texture", good, "--no-texture"}, 2, "excludes"},
      {{dir.File("pixels_1e+300.tif"), "-o", out},
       1,
       "pixels_1e+300.tif: its pixels of 1e+300 x 1e+300 m make grid cells of 3.28084e+300 ft: "
       "a grid cell is 0.001 to 1e+06 ft (the pixel size is likely wrong"},
      {{dir.File("pixels_1e-300.tif"), "-o", out}, 1, "make grid cells of 3.28084e-300 ft"},
      {{dir.File("pixels_1e+308.tif"), "-o", out}, 1, "make grid cells of inf ft"},
      {{good, "-o", out, "--grid-feet", "1e300"},
       1,
       "grid resolution 1e+300 ft: a grid cell is 0.001 to 1e+06 ft"},
      {{dir.File("claims_16384_squared.png"), "-o", out},
       1,
       "claims_16384_squared.png: 16384 x 16384 pixels decode to 256.0 MiB from a file of 69 "
       "bytes, more than 4096 times its size"},
      {{dir.File("sparse_16384_squared.tif"), "-o", out},
       1,
       "sparse_16384_squared.tif: 16384 x 16384 pixels decode to 1.0 GiB from a file of"},
      {{dir.File("dense_2048_squared.tif"), "-o", out, "--max-memory", "80M"},
       1,
       "dense_2048_squared.tif: reading its 2048 x 2048 pixels would take about"},
      {{good, "-o", out, "--texture", dir.File("claims_16384_squared.png")},
       1,
       "claims_16384_squared.png: 16384 x 16384 pixels decode to"},
      {{dir.File("photo.png"), "-o", out},
       1,
       "photo.png is a colour picture (3 bands, red, green, blue): its values are colours, not "
       "heights, so it is not taken as a heightmap (--band N takes band N as the heights)"},
      {{dir.File("photo.png"), "-o", out, "--band", "4"}, 1, "has 3 bands: there is no band 4"},
      {{dir.File("holes.tif"), "-o", out},
       1,
       "holes.tif: 99.2 % of its pixels are NoData, more than 90 % (is its NoData value right? "
       "--max-nodata PERCENT accepts more)"},
      {{dir.File("degrees.tif"), "-o", out, "--resampling", "smooth"},
       1,
       "resampling kernel smooth: near, bilinear, cubic"},
      {{good, "-o", out, "--z-units", "yards"}, 1, "height unit yards: m or ft"},
      {{good, "-o", out, "--window", "30", "0", "10", "10"},
       1,
       "good.png is 33 x 33 pixels: the part asked for (from column 30, row 0, 10 x 10 "
       "pixels) reaches beyond it"},
      {{dir.File("degrees.tif"), "-o", out, "--bbox-lonlat", "-0.01", "49.99", "0.02", "50"},
       1,
       "degrees.tif is 33 x 33 pixels: the part asked for"},
      {{good, "-o", out, "--window", "0", "0", "1", "10"},
       1,
       "good.png cropped as asked is 1 x 10 pixels: at least 2 x 2 are needed"},
      {{good, "-o", out, "--max-memory", "-1"}, 2, "--max-memory"},
      {{good, "-o", out, "--max-memory", "0"}, 2, "--max-memory"},
  };
  const std::vector<std::string> before = Tree(dir.path());
  for (const BadInput& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> arguments = {"import"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const CommandResult result = RunDunecast(arguments);
    EXPECT_EQ(result.exit_status, c.exit_status);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_TRUE(result.out.empty()) << result.out;
    EXPECT_EQ(Tree(dir.path()), before);
  }
}

// A 33 x 33 16-bit PNG sloping up to the north-east at |heightmap|, imported into |project|.
void ImportSlopedHill(const std::string& heightmap, const std::string& project) {
  TestHeightmap map;
  map.width = map.height = 33;
  map.type = GDT_UInt16;
  map.value = [](int column, int row) { return 100.0 * (column + 2 * row); };
  ASSERT_TRUE(testing::WriteHeightmap(heightmap, "PNG", map));
  ASSERT_EQ(RunDunecast({"import", "-q", heightmap, "-o", project}).exit_status, 0);
}

TEST(ImportEndToEnd, ReimportReplacesItsOwnFilesAndTouchesNothingElse) {
  TempDir dir;
  const std::string heightmap = dir.File("hill.png");
  const std::string project = dir.File("project");
  ASSERT_NO_FATAL_FAILURE(ImportSlopedHill(heightmap, project));
  const std::string ter_path = project + "/hill.ter";
  const std::string first = ReadText(ter_path);
  dir.Write("project/notes.txt", "mine\n");

  // A failed re-import leaves the earlier project as it was.
  CommandResult result =
      RunDunecast({"import", heightmap, "-o", project, "--vertical-scale", "100"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(ReadText(ter_path), first);

  // An output that would replace one of the inputs is refused before anything is written.
  result = RunDunecast(
      {"import", heightmap, "-o", project, "--texture", project + "/hill/maps/map_0_0.tga"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.err.find("would be written over the input"), std::string::npos) << result.err;
  EXPECT_EQ(ReadText(ter_path), first);

  // A re-import replaces the project: the earlier import's maps, which this one does not
  // write, go; the user's own files stay, in the project's folders too, even when named as the
  // import names its maps (the earlier .ter does not name them).
  const std::vector<std::string> textured = Tree(project);
  ASSERT_NE(std::find(textured.begin(), textured.end(), "hill/maps/map_0_0.tga"), textured.end());
  dir.Write("project/hill/maps/mine.tga", "mine\n");
  dir.Write("project/hill/maps/map_7_7.tga", "mine\n");
  result = RunDunecast({"import", "-q", heightmap, "-o", project, "--no-texture"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_NE(ReadText(ter_path), first);
  EXPECT_EQ(Profile::Load(ter_path).GetInt("ElevationData", "TotalTextureMapFiles", -1), 0);
  EXPECT_EQ(ReadText(project + "/notes.txt"), "mine\n");
  EXPECT_EQ(Tree(project),
            (std::vector<std::string>{"hill", "hill.ter", "hill/grids", "hill/grids/grid_0_0.asc",
                                      "hill/maps", "hill/maps/map_7_7.tga", "hill/maps/mine.tga",
                                      "notes.txt"}));
  EXPECT_EQ(RunDunecast({"build", "-q", ter_path}).exit_status, 0);
  ::unlink((project + "/hill.trn").c_str());
  ::unlink((project + "/dunecast.log").c_str());
  // Back to a texture, then without the user's files: the emptied maps folder goes too.
  ASSERT_EQ(RunDunecast({"import", "-q", heightmap, "-o", project}).exit_status, 0);
  ::unlink((project + "/hill/maps/mine.tga").c_str());
  ::unlink((project + "/hill/maps/map_7_7.tga").c_str());
  ASSERT_EQ(RunDunecast({"import", "-q", heightmap, "-o", project, "--no-texture"}).exit_status, 0);
  EXPECT_FALSE(Exists(project + "/hill/maps"));

  // A .ter or a folder of the same name that no import wrote is never replaced.
  dir.Write("project/own.ter", "[ElevationData]\n");
  result = RunDunecast({"import", heightmap, "-o", project, "--name", "own"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.err.find("own.ter exists and was not written by dunecast import"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(ReadText(project + "/own.ter"), "[ElevationData]\n");
  dir.Write("project/mine/keep.txt", "mine\n");
  result = RunDunecast({"import", heightmap, "-o", project, "--name", "mine"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_FALSE(Exists(project + "/mine.ter"));
  std::vector<std::string> left = Tree(project);
  EXPECT_EQ(std::count_if(left.begin(), left.end(),
                          [](const std::string& entry) {
                            return entry.find(".import-") != std::string::npos;
                          }),
            0);
}

// A re-import puts its files in place as every output is: a project file that is a symbolic
// link stays one (even to another file system) and keeps its permissions.
TEST(ImportEndToEnd, AReimportKeepsTheLinksAndModesOfItsFiles) {
  TempDir dir, elsewhere;
  const std::string heightmap = dir.File("hill.png");
  const std::string project = dir.File("project");
  ASSERT_NO_FATAL_FAILURE(ImportSlopedHill(heightmap, project));

  // The .ter beside, a grid on another file system when there is one at hand.
  std::vector<std::pair<std::string, std::string>> linked = {
      {project + "/hill.ter", elsewhere.File("hill.ter")}};
  char other[] = "/dev/shm/dunecast-test-XXXXXX";
  const bool other_file_system = ::mkdtemp(other) != nullptr;
  if (other_file_system) {
    linked.emplace_back(project + "/hill/grids/grid_0_0.asc", std::string(other) + "/grid.asc");
  }
  for (const auto& [name, target] : linked) {
    ASSERT_TRUE(WriteFileText(target, ReadText(name)));
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    ASSERT_EQ(::unlink(name.c_str()), 0);
    ASSERT_EQ(::symlink(target.c_str(), name.c_str()), 0);
  }
  const std::string first = ReadText(project + "/hill.ter");
  const CommandResult result =
      RunDunecast({"import", "-q", heightmap, "-o", project, "--no-texture"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  for (const auto& [name, target] : linked) {
    SCOPED_TRACE(name);
    struct stat info {};
    ASSERT_EQ(::lstat(name.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
  }
  EXPECT_NE(ReadText(elsewhere.File("hill.ter")), first);
  EXPECT_EQ(RunDunecast({"build", "-q", project + "/hill.ter"}).exit_status, 0);
  if (other_file_system) std::filesystem::remove_all(other);
}

// Heights of +-1e308 fit no float: once read as infinite they passed for NoData ("all pixels
// are NoData"). They are refused with their place, unless the file marks them missing.
TEST(ImportEndToEnd, HeightsBeyondAFloatAreRefusedUnlessMarkedMissing) {
  TempDir dir;
  TestHeightmap huge;
  huge.width = huge.height = 17;
  huge.type = GDT_Float64;
  huge.value = [](int column, int row) {
    return row == 2 && column == 3 ? 1e308 : row == 0 ? -1e308 : 100.0 + column;
  };
  ASSERT_TRUE(testing::WriteHeightmap(dir.File("huge.tif"), "GTiff", huge));
  CommandResult result = RunDunecast({"import", dir.File("huge.tif"), "-o", dir.File("out")});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.err.find(dir.File("huge.tif") + " holds the height -1e+308 at row 0, column "
                                                   "0: beyond 3.40282e+38, the largest height"),
            std::string::npos)
      << result.err;
  EXPECT_FALSE(Exists(dir.File("out")));

  // Declared NoData: filled like any other.
  TestHeightmap marked = huge;
  marked.nodata = -1e308;
  marked.value = [](int column, int row) { return row == 0 ? -1e308 : 100.0 + column; };
  ASSERT_TRUE(testing::WriteHeightmap(dir.File("marked.tif"), "GTiff", marked));
  result = RunDunecast({"import", dir.File("marked.tif"), "-o", dir.File("out")});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_NE(result.err.find("filled 17 NoData pixels"), std::string::npos) << result.err;
}

// Counts the connections made to a port on 127.0.0.1, closing each at once.
class ConnectionCounter {
 public:
  ConnectionCounter() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        ::listen(listener_, 16) == 0 &&
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      port_ = ntohs(address.sin_port);
    }
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd ready{listener_, POLLIN, 0};
        if (::poll(&ready, 1, 20) != 1) continue;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        ++count_;
        ::close(connection);
      }
    });
  }
  ~ConnectionCounter() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  ConnectionCounter(const ConnectionCounter&) = delete;
  ConnectionCounter& operator=(const ConnectionCounter&) = delete;

  int port() const { return port_; }
  int count() const { return count_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> count_{0};
  std::thread thread_;
};

// A heightmap from the internet must not read other local files or reach a host: a VRT is
// refused whatever its name, and so is a virtual path, unless the user allows them; and even
// then GDAL's network access stays off.
TEST(ImportEndToEnd, RastersThatReadOtherFilesOrTheNetworkAreRefused) {
  TempDir dir;
  ConnectionCounter listener;
  ASSERT_NE(listener.port(), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(listener.port()) + "/dem.tif";
  dir.Write("secret.txt", "the user's private notes, read as heights");
  const std::string raw =
      "<VRTDataset rasterXSize=\"8\" rasterYSize=\"4\">\n"
      "  <VRTRasterBand dataType=\"Byte\" band=\"1\" subClass=\"VRTRawRasterBand\">\n"
      "    <SourceFilename relativetoVRT=\"1\">secret.txt</SourceFilename>\n"
      "    <ImageOffset>0</ImageOffset><PixelOffset>1</PixelOffset><LineOffset>8</LineOffset>\n"
      "  </VRTRasterBand>\n</VRTDataset>\n";
  const std::string raw_vrt = dir.Write("raw.vrt", raw);
  const std::string disguised = dir.Write("disguised.png", raw);
  const std::string remote_vrt =
      dir.Write("remote.vrt",
                "<VRTDataset rasterXSize=\"8\" rasterYSize=\"8\">\n"
                "  <VRTRasterBand dataType=\"Byte\" band=\"1\"><SimpleSource>\n"
                "    <SourceFilename>/vsicurl/" +
                    url +
                    "</SourceFilename><SourceBand>1</SourceBand>\n"
                    "  </SimpleSource></VRTRasterBand>\n</VRTDataset>\n");
  TestHeightmap small;
  small.width = small.height = 17;
  small.type = GDT_Byte;
  small.value = [](int column, int row) { return column + row; };
  const std::string good = dir.File("good.png");
  ASSERT_TRUE(testing::WriteHeightmap(good, "PNG", small));

  const auto refused_vrt = [](const std::string& path) {
    return path +
           " is a VRT raster, which may read files other than itself: it is not opened "
           "(--allow-driver VRT opens it; the network stays off)";
  };
  const struct {
    std::vector<std::string> arguments;  // after "import" and "-o DIR"
    std::string message;
  } cases[] = {
      {{raw_vrt}, refused_vrt(raw_vrt)},
      {{disguised}, refused_vrt(disguised)},
      {{remote_vrt}, refused_vrt(remote_vrt)},
      {{good, "--texture", raw_vrt}, refused_vrt(raw_vrt)},
      {{"/vsicurl/" + url},
       "/vsicurl/" + url +
           " is a GDAL virtual path, which may read archives, other files or the network: it is "
           "not opened (--allow-virtual-path opens it; the network stays off)"},
      // Allowed, and still no request.
      {{remote_vrt, "--allow-driver", "VRT"}, "could not read " + remote_vrt},
      {{"/vsicurl/" + url, "--allow-virtual-path"}, "cannot open /vsicurl/" + url + " as a raster"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    std::vector<std::string> arguments = {"import", "-o", dir.File("out")};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const CommandResult result = RunDunecast(arguments);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_FALSE(Exists(dir.File("out")));
    EXPECT_EQ(listener.count(), 0);
  }
  // The user may allow a VRT that reads a raw file (the option takes one driver: the
  // heightmap after it stays the heightmap).
  const CommandResult allowed =
      RunDunecast({"import", "-q", "--allow-driver", "VRT", raw_vrt, "-o", dir.File("out")});
  EXPECT_EQ(allowed.exit_status, 0) << allowed.err;
}

// A process id that no process has: that of a child that has ended and been waited for.
pid_t GonePid() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

bool HasStagingFolder(const std::string& directory) {
  const std::vector<std::string> names = ListDirectory(directory);
  return std::any_of(names.begin(), names.end(), [](const std::string& name) {
    return name.find(".import-") != std::string::npos;
  });
}

// The staging folder goes on every way out: an interrupt, a failed write (here beyond the
// file-size limit, which is a failed write and no SIGXFSZ), and a kill, whose folder the
// next import of the name removes. Another import's folder (its process still runs) and
// other names stay.
TEST(ImportEndToEnd, NoStagingFolderOutlivesItsImport) {
  TempDir dir;
  TestHeightmap map;
  map.width = map.height = 2049;
  map.type = GDT_UInt16;
  map.value = [](int column, int row) { return 10.0 * column + 3.0 * row; };
  const std::string heightmap = dir.File("hm.png");
  ASSERT_TRUE(testing::WriteHeightmap(heightmap, "PNG", map));
  const std::string out = dir.File("out");

  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    testing::DunecastProcess import({"import", heightmap, "-o", out});
    ASSERT_TRUE(testing::WaitFor(
        [&] { return (Exists(out) && HasStagingFolder(out)) || !import.Running(); }));
    import.Signal(signal);
    const CommandResult result = import.Wait();
    EXPECT_EQ(result.exit_status, 128 + signal) << result.err;
    EXPECT_EQ(testing::SplitLines(result.err).back(),
              std::string("dunecast import: interrupted by ") +
                  (signal == SIGINT ? "SIGINT" : "SIGTERM") + "; nothing written");
    EXPECT_FALSE(Exists(out));
  }

  testing::RunOptions full_disk;
  full_disk.file_size_limit = 4096;
  const CommandResult failed = RunDunecast({"import", heightmap, "-o", out}, full_disk);
  EXPECT_EQ(failed.signal, 0);
  EXPECT_EQ(failed.exit_status, 1);
  EXPECT_NE(failed.err.find("File too large"), std::string::npos) << failed.err;
  EXPECT_FALSE(Exists(out));

  const std::string killed = out + "/" + TemporaryNameFor(".hm.import-", GonePid(), "a1b2");
  const std::string running = out + "/" + TemporaryNameFor(".hm.import-", ::getpid(), "d4e5");
  dir.Write(killed.substr(dir.path().size() + 1) + "/hm/grids/grid_0_0.asc", "half\n");
  dir.Write(running.substr(dir.path().size() + 1) + "/hm.ter", "half\n");
  dir.Write("out/.hm.import-notes", "mine\n");
  const CommandResult imported = RunDunecast({"import", "-q", heightmap, "-o", out});
  EXPECT_EQ(imported.exit_status, 0) << imported.err;
  EXPECT_FALSE(Exists(killed));
  EXPECT_TRUE(Exists(running));
  EXPECT_TRUE(Exists(out + "/.hm.import-notes"));
}

// Under `ulimit -v` an import that its own limits let through (raised here) ends with a
// message where the memory runs out, however far it got: the heights, their validity or the
// filling of the NoData holes (the case of a 16384 x 16384 TIFF with one data tile, which
// aborted under ulimit -v 1800000).
TEST(ImportEndToEnd, ARasterLargerThanTheTargetIsReadReducedWithinItsMemory) {
  TempDir dir;
  // 40000 x 20000 pixels, 3.2 GB of heights, beyond the pixels a raster may have when read
  // whole; its tiles along the north edge hold heights.
  const std::string huge = dir.File("huge.tif");
  ASSERT_TRUE(testing::WriteSparseHeightmap(huge, 40000, 156, 20000));
  const CommandResult result =
      RunDunecast({"import", huge, "-o", dir.File("out"), "--no-texture", "--max-memory", "300M",
                   "--max-expansion", "1000000000", "--max-nodata", "100", "--width", "1024"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_NE(result.err.find("read reduced to 4097 x 2049 pixels"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("target: 1024 x 512 grid cells"), std::string::npos) << result.err;
}

TEST(ImportEndToEnd, UnderAMemoryLimitAnImportEndsWithAMessage) {
  if (testing::kSanitized) GTEST_SKIP() << "AddressSanitizer does not start under ulimit -v";
  TempDir dir;
  const std::string sparse = dir.File("one_tile.tif");
  ASSERT_TRUE(testing::WriteSparseHeightmap(sparse, 16384, 1));
  for (const uint64_t limit_kib : {uint64_t{600000}, uint64_t{1800000}}) {
    SCOPED_TRACE(limit_kib);
    testing::RunOptions limited;
    limited.memory_limit = limit_kib << 10;
    const CommandResult result = RunDunecast(
        {"import", sparse, "-o", dir.File("out"), "--max-memory", "64G", "--max-expansion",
         "1000000000", "--max-nodata", "100", "--width", "16384", "--breadth", "16384"},
        limited);
    EXPECT_EQ(result.signal, 0) << result.err;
    EXPECT_EQ(result.exit_status, 1) << result.err;
    EXPECT_NE(result.err.find("not enough memory"), std::string::npos) << result.err;
    EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"one_tile.tif"});
  }
}

}  // namespace
}  // namespace dunecast
