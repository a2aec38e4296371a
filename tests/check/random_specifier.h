/*
 * Writes a fixed set of grid, map and sample files, then rolls specifier text that names them
 * through grids/, maps/ and samples/, so WriteSpecifierFixtures must fill the same directory the
 * specifiers are written to. SpecifierDice holds one std::mt19937 seeded by the caller, and every
 * choice draws from it in a fixed order, so a seed always yields the same sequence of specifiers.
 * Roll writes [ElevationData] first and then the grid, map, placement and palette sections, and
 * each Total key it writes may be one more than the sections that follow.
 */
#pragma once
// Random specifiers over a small set of grids, maps and samples, good and faulty: each key is
// drawn from values that pass, values at the edge and values the build refuses, so that a
// few hundred of them reach every step of a build. Small enough that each builds in
// milliseconds. Any rule of the build is held to whatever property a test states over them.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/format.h"
#include "support/test_support.h"
#include "support/tga_files.h"

namespace dunecast::testing {

// side x side samples |spacing| apart; z(column, row) gives each elevation.
template <typename Z>
std::string AscListing(int side, double spacing, Z z) {
  // Vertex i lies at column i % side and row i / side: with side 17, vertex 18 is at X 1 Y 1 times
  // the spacing; side x side samples span side - 1 cells a side.
  std::string text = Format("Vertices: %d\nVertex list:\n", side * side);
  for (int i = 0; i < side * side; ++i) {
    const int column = i % side, row = i / side;
    text += Format("Vertex %d: X: %g Y: %g Z: %g\n", i, column * spacing, row * spacing,
                   z(column, row));
  }
  return text;
}

inline std::vector<uint8_t> SolidTga(int width, int height, int depth, uint32_t colour) {
  return PictureTga(width, height, depth, false, [&](int row, int column) {
    // Not one colour: the low five bits are XORed with a pattern that changes from pixel to pixel,
    // so row 1, column 2 gives colour ^ 13.
    return colour ^ static_cast<uint32_t>((row * 7 + column * 3) & 0x1F);
  });
}

// The files every random specifier draws from, written into |dir|.
inline void WriteSpecifierFixtures(const TempDir& dir) {
  // 17 x 17 samples one unit apart, every one at 20: spans 16 cells.
  dir.Write("grids/flat.asc", AscListing(17, 1.0, [](int, int) { return 20.0; }));
  // Up to 300 (76,800 units) in the middle and down to -2 at a corner: clamped both ways.
  dir.Write("grids/peak.asc", AscListing(17, 1.0, [](int c, int r) {
              // The middle sample (8, 8) is 300; each step away lowers it by 35, so corner (16,
              // 16) is 300 - 35 x 16 = -260, while corner (0, 0) is set to -2.
              return c == 0 && r == 0 ? -2.0 : 300.0 - 35.0 * (std::abs(c - 8) + std::abs(r - 8));
            }));
  // 33 x 33 samples half a unit apart, rising 0.25 a step, from 0 at (0, 0) to 16 at (32, 32).
  dir.Write("grids/fine.asc", AscListing(33, 0.5, [](int c, int r) { return 0.25 * (c + r); }));
  // No "Vertices:" line and no vertex entries.
  dir.Write("grids/bad.asc", "Mesh: none\nvertices: 4\n");
  // Declares 289 = 17 x 17 vertices but lists only one.
  dir.Write("grids/short.asc", "Vertices: 289\nVertex list:\nVertex 0: X: 0 Y: 0 Z: 1\n");
  dir.WriteBytes("grids/g24.tga", PictureTga(257, 257, 24, false, [](int row, int column) {
                   // Each channel takes (row + column) & 0xFF; multiplying by 0x010101 copies that
                   // byte into all three.
                   return static_cast<uint32_t>((row + column) & 0xFF) * 0x010101u;
                 }));
  dir.WriteBytes("grids/g16.tga", SolidTga(257, 257, 16, 0x1234));
  dir.WriteBytes("grids/g64.tga", SolidTga(64, 64, 24, 0x404040));
  dir.WriteBytes("maps/m64.tga", SolidTga(64, 64, 24, 0x4080C0));
  dir.WriteBytes("maps/m64a.tga", SolidTga(64, 64, 24, 0x808080));
  dir.WriteBytes("maps/m32.tga", SolidTga(32, 32, 16, 0x7C1F));
  dir.WriteBytes("maps/m32a.tga", SolidTga(32, 32, 16, 0x03E0));
  dir.WriteBytes("maps/m128.tga", SolidTga(128, 128, 32, 0xFF20A040));
  dir.WriteBytes("maps/m128a.tga", SolidTga(128, 128, 24, 0x20A040));
  dir.WriteBytes("maps/m66.tga", SolidTga(66, 66, 24, 0x30C060));
  dir.WriteBytes("maps/rect.tga", SolidTga(64, 32, 24, 0x102030));
  dir.WriteBytes("maps/tiny.tga", SolidTga(4, 4, 24, 0x102030));
  // Only the first half of the file's bytes is kept.
  std::vector<uint8_t> truncated = SolidTga(64, 64, 24, 0x506070);
  truncated.resize(truncated.size() / 2);
  dir.WriteBytes("maps/cut.tga", truncated);
  dir.WriteBytes("maps/photo.tga", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13});
  dir.WriteBytes("samples/s1.tga", SolidTga(32, 32, 24, 0xC08040));
  dir.WriteBytes("samples/s2.tga", SolidTga(16, 16, 16, 0x03E0));
  // Three bytes: too short to hold a TGA header.
  dir.WriteBytes("samples/s3.tga", {1, 2, 3});
}

// Rolls one specifier at a time; the generator is its only state and every draw advances it, so
// adding, removing or reordering a draw changes every specifier that follows for the same seed.
class SpecifierDice {
 public:
  explicit SpecifierDice(uint32_t seed) : rng_(seed) {}

  // One specifier's text.
  std::string Roll() {
    // An empty type, format or elevation leaves its key out of the text altogether.
    std::string main = "[ElevationData]\n";
    const std::string type =
        Value({"PAGED", "PAGED", "TRACK", "QUARRY", "BAJA", "BAHA", "NATIONAL"}, {"ROUND", ""});
    if (!type.empty()) main += "TerrainType=" + type + "\n";
    const std::string format = Value({"565", "565", "555", "888", "8", "8", "FIF"}, {"24", ""});
    if (!format.empty()) main += "TextureFormat=" + format + "\n";
    // Drawn once for the whole specifier and passed to Grid, so the grid names agree with
    // ElevationFormat, which is then always TGA and never faulty.
    const bool tga = Chance(25);
    const std::string elevation = tga ? "TGA" : Value({"ASC"}, {"DEM", "XYZ", ""});
    if (!elevation.empty()) main += "ElevationFormat=" + elevation + "\n";
    main += "ElevationPath=grids/\nTextureMapPath=maps/\n";
    const int width = Value({16, 32, 32, 48, 64}, {0, 17, -16, 16400});
    // 70 times in 100 the breadth equals the width, even when the width is a faulty one.
    const int breadth = Chance(70) ? width : Value({16, 32, 64}, {0, 24});
    main += Format("TotalTargetWidth=%d\nTotalTargetBreadth=%d\n", width, breadth);
    main +=
        "GridResolutionInFeet=" + Value<std::string>({"30", "30", "1"}, {"0", "-5", "1e40"}) + "\n";
    if (Chance(20)) main += "UpPropagateTextures=1\n";
    if (Chance(10)) main += "ElevationAtEdge=" + Value<std::string>({"0", "10"}, {"-1e12"}) + "\n";

    std::string sections;
    const int grids = Value({1, 1, 1, 2, 3}, {0});
    // A bad draw adds 1, so the total names one more grid section than is written.
    main += Format("TotalElevationFiles=%d\n", grids + Value({0}, {1}));
    for (int i = 1; i <= grids; ++i) sections += Grid(i, tga, width, breadth);

    // NATIONAL mostly gets 2 or 3 maps and now and then 1; other types pick among 0 to 3 with no
    // faulty choice.
    const int maps = type == "NATIONAL" ? Value({2, 3}, {1}) : Pick({0, 0, 1, 1, 2, 3});
    main += Format("TotalTextureMapFiles=%d\n", maps + Value({0}, {1}));
    for (int i = 1; i <= maps; ++i) sections += Map(i);
    // No placements without maps; otherwise 0, 1, 2 or one per map.
    const int placements = maps == 0 ? 0 : Pick({0, 1, 2, maps});
    main += Format("TotalTexturePlacements=%d\n", placements + Value({0}, {1}));
    for (int i = 1; i <= placements; ++i) sections += Placement(i, maps, width);

    // TextureFormat 8 always gets a palette; any other format gets one 5 times in 100.
    if (format == "8" || Chance(5)) sections += Palette();
    return main + "\n" + sections;
  }

 private:
  template <typename T>
  T Pick(std::initializer_list<T> values) {
    // A uniform index from 0 to size - 1 across the whole list, so duplicates in a list weigh
    // more.
    std::uniform_int_distribution<size_t> index(0, values.size() - 1);
    return *(values.begin() + index(rng_));
  }
  // Turns the const char* chosen into a std::string.
  std::string Pick(std::initializer_list<const char*> values) { return Pick<const char*>(values); }
  // A draw from 0 to 99 below |percent|: Chance(25) holds for 25 of the 100 values.
  bool Chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(rng_) < percent; }
  // Mostly one of |good|; now and then one of |bad|, so that a specifier of some twenty keys
  // is faulty about every other time.
  template <typename T>
  T Value(std::initializer_list<T> good, std::initializer_list<T> bad) {
    // Bad 3 times in 100; over twenty such keys, 1 - 0.97^20 is about 0.46.
    return Chance(3) ? Pick<T>(bad) : Pick<T>(good);
  }
  std::string Value(std::initializer_list<const char*> good,
                    std::initializer_list<const char*> bad) {
    return Value<const char*>(good, bad);
  }

  // |width| and |breadth| are the target's, raised to at least 16, so a faulty target side such as
  // 0 or -16 still gets a 16-sample grid.
  std::string Grid(int number, bool tga, int width, int breadth) {
    std::string text = Format("[ElevationFile_%d]\n", number);
    const std::string name =
        tga ? Value({"g24.tga", "g24.tga", "g16.tga"}, {"g64.tga", "none.tga"})
            : Value({"flat.asc", "flat.asc", "peak.asc", "peak.asc", "fine.asc"},
                    {"bad.asc", "short.asc", "none.asc"});
    // Chance(1) holds 1 time in 100, and only then is Name left out.
    if (!Chance(1)) text += "Name=" + name + "\n";
    const int w = Chance(80) ? std::max(width, 16) : Value({16, 32, 64}, {0, -1, 20000});
    const int b = Chance(80) ? std::max(breadth, 16) : Value({16, 32, 64}, {0});
    text += Format("Width=%d\nBreadth=%d\n", w, b);
    // 70 times in 100 BaseX is 0 and 80 times in 100 BaseY is; otherwise a small shift, or now and
    // then 20000 or -20000.
    text += Format("BaseX=%d\nBaseY=%d\n", Chance(70) ? 0 : Value({16, -16, 48}, {20000}),
                   Chance(80) ? 0 : Value({16, -8, 64}, {-20000}));
    if (Chance(40)) {
      text += "VerticalMultiplier=" + Value<std::string>({"0.5", "1", "2", "100"}, {"1e30", "-1"}) +
              "\n";
    }
    if (Chance(25)) text += "Base=" + Value<std::string>({"0", "5", "-3", "300"}, {"1e12"}) + "\n";
    return text + "\n";
  }

  // A map whose size fits its CoverageInGrids x PixelsPerGrid, mostly.
  std::string Map(int number) {
    // Pairs a map file with the coverage and pixels per grid written for it.
    struct Sized {
      const char* name;
      int coverage;
      int pixels_per_grid;
    };
    // Among the good ones the product matches the picture's side (16 x 4 = 64 for m64, 8 x 4 = 32
    // for m32, 32 x 4 = 128 for m128) except m66, whose 66 pixels exceed 16 x 4 = 64; the bad ones
    // break the product, the file or a value.
    const Sized map = Value<Sized>({{"m64.tga", 16, 4},
                                    {"m64.tga", 8, 8},
                                    {"m32.tga", 8, 4},
                                    {"m128.tga", 32, 4},
                                    {"m128.tga", 16, 8},
                                    {"m66.tga", 16, 4}},
                                   {{"m64.tga", 32, 4},
                                    {"m32.tga", 4, 4},
                                    {"rect.tga", 16, 4},
                                    {"tiny.tga", 1, 4},
                                    {"cut.tga", 16, 4},
                                    {"photo.tga", 16, 4},
                                    {"none.tga", 16, 4},
                                    {"m64.tga", 0, 4},
                                    {"m64.tga", -2, 4},
                                    {"m64.tga", 16, 0}});
    std::string text = Format("[TextureMapFile_%d]\n", number);
    if (!Chance(1)) text += Format("Name=%s\n", map.name);
    text += Format("CoverageInGrids=%d\nPixelsPerGrid=%d\n", map.coverage, map.pixels_per_grid);
    return text + "\n";
  }

  std::string Placement(int number, int maps, int width) {
    std::string text = Format("[TexturePlacement_%d]\n", number);
    // The good MapId cycles through the maps: with 2 maps, placement 1 takes map 2 and placement 2
    // takes map 1; 7 and 0 are the faulty ones.
    text += Format("MapId=%d\n", Value({1 + number % std::max(maps, 1)}, {7, 0}));
    // |width| puts the placement right at the target's eastern edge.
    text += Format("XIndex=%d\n", Chance(80) ? 0 : Value({16, width}, {-16, 256}));
    text += Format("YIndex=%d\n", Chance(85) ? 0 : Value({16}, {-1, 300}));
    if (Chance(20)) text += "Transform=" + Value<std::string>({"NONE"}, {"ROTATE", "x"}) + "\n";
    return text + "\n";
  }

  std::string Palette() {
    std::string text = "[TerrainPalette]\n";
    // 300 is the one faulty count of colours.
    text += Format("NumberOfColors=%d\n", Value({256, 236, 16}, {300}));
    const int sets = Value({1, 1, 2}, {0});
    // A bad draw makes TotalFileSets one more than the FileSet keys written.
    text += Format("TotalFileSets=%d\n", sets + Value({0}, {1}));
    for (int i = 1; i <= sets; ++i) {
      // Patterns with '*' may match several samples, including s3, which is too short to be an
      // image.
      text += Format("FileSet_%d=", i) +
              Value({"samples/s*.tga", "samples/s1.tga"}, {"samples/s3.tga", "nothing*.tga"}) +
              "\n";
    }
    return text + "\n";
  }

  // Seeded once in the constructor; Pick, Chance and Value all draw from it.
  std::mt19937 rng_;
};

}  // namespace dunecast::testing
