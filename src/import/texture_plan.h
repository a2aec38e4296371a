#pragma once
// How a texture over the whole terrain is cut into maps and placements, by the terrain type's
// rules:
//   PAGED        one map per 256-cell block, placed at the block's south-west corner; every
//                leaf takes its square of pixels from it.
//   TRACK        one map per leaf, the leaf's 16 cells; a placement marks the one leaf. Its
//                companion (the name with "a" before the extension) has the map's size, as
//                the build requires of unbordered maps, and half its detail.
//   QUARRY, BAJA, BAHA
//                one map per 256-cell block, cut by the build into 4 x 4 tiles of 64 cells.
//                The maps are bordered: a tile's interior is PixelsPerGrid x 64 - 2 pixels
//                and the build adds a one-pixel border from its neighbours, so that the
//                tiles of a block meet without seams; the companions are the same maps at
//                half the pixels per grid cell.
// TRACK maps are not bordered: a map of one tile would take its border from its own far
// edge, not from the neighbouring leaf.

#include <string>
#include <vector>

#include "base/result.h"
#include "image/tga_writer.h"
#include "import/texture_sources.h"

namespace dunecast {

struct MapPlan {
  std::string name;  // file name; the companion's is CompanionPath(name)
  int x = 0;         // grid cell of the map's south-west corner: its placement
  int y = 0;
  int coverage = 0;  // CoverageInGrids
  int pixels_per_grid = 0;
  int tiles = 1;       // tiles along each side
  int tile_cells = 0;  // grid cells along a tile's side
  int interior = 0;    // pixels along a tile's side as written (bordered: without the border)
  bool bordered = false;

  int Side() const { return tiles * interior; }
  // The companion's tile interior: bordered tiles of half the pixels per grid cell, or the
  // map's own size.
  int CompanionInterior() const {
    return bordered ? tile_cells * (pixels_per_grid / 2) - 2 : interior;
  }
  int CompanionSide() const { return tiles * CompanionInterior(); }
};

struct TexturePlan {
  std::vector<MapPlan> maps;  // one placement per map, in this order
  bool companions = false;
  bool up_propagate = false;  // PAGED: interior nodes get textures made from their leaves
};

// The most maps a TRACK terrain is imported with (a 1024 x 1024 target): one map and one
// companion per leaf.
constexpr int kMaxTrackMaps = 4096;

// |terrain_type| is a TerrainTypeCode; the tiled types need an even |pixels_per_grid| (their
// companions have half as many).
Result<TexturePlan> PlanTextures(int terrain_type, int width, int breadth, int pixels_per_grid);

// The pixels of a map (or of its companion), painted from |source|, top row north.
TgaPicture PaintMap(const MapPlan& map, bool companion, TextureSource& source);

// A picture of the whole target, at most |longest| pixels along its longer side: the sample
// an 8-bit build makes its palette from.
TgaPicture PaintOverview(int width, int breadth, int longest, TextureSource& source);

}  // namespace dunecast
