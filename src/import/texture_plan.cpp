#include "import/texture_plan.h"

#include <algorithm>
#include <cmath>

#include "base/format.h"
#include "specifier/terrain_spec.h"

namespace dunecast {

namespace {

constexpr int kBlockCells = 256;
constexpr int kLeafCells = 16;

int Blocks(int cells, int block) {
  return (cells + block - 1) / block;
}

// A pixel of exactly the key colour would become a hole in 555, 565 and 8-bit textures.
void AvoidKeyColour(Rgb& rgb) {
  if (rgb[0] == 255 && rgb[1] == 0 && rgb[2] == 255) rgb[2] = 254;
}

// One map per block of |cells| x |cells| grid cells over the target, rows from the south.
std::vector<MapPlan> MapsOverBlocks(int width, int breadth, int cells, const char* prefix,
                                    const MapPlan& shape) {
  std::vector<MapPlan> maps;
  for (int row = 0; row < Blocks(breadth, cells); ++row) {
    for (int column = 0; column < Blocks(width, cells); ++column) {
      MapPlan map = shape;
      map.name = Format("%s_%d_%d.tga", prefix, column, row);
      map.x = column * cells;
      map.y = row * cells;
      maps.push_back(map);
    }
  }
  return maps;
}

}  // namespace

Result<TexturePlan> PlanTextures(int terrain_type, int width, int breadth, int pixels_per_grid) {
  TexturePlan plan;
  MapPlan shape;
  shape.pixels_per_grid = pixels_per_grid;
  if (terrain_type == kTerrainPaged) {
    // Maps of 256 cells are never mistaken for bordered ones: 256 p is no multiple of 16 p - 2.
    shape.coverage = shape.tile_cells = kBlockCells;
    shape.interior = kBlockCells * pixels_per_grid;
    plan.maps = MapsOverBlocks(width, breadth, kBlockCells, "map", shape);
    plan.up_propagate = true;
    return plan;
  }
  plan.companions = true;
  if (terrain_type == kTerrainTrack) {
    const int64_t leaves =
        static_cast<int64_t>(Blocks(width, kLeafCells)) * Blocks(breadth, kLeafCells);
    if (leaves > kMaxTrackMaps) {
      return Failure(
          "a TRACK terrain keeps one texture map per leaf: %lld leaves are more than the %d "
          "(1024 x 1024 grid cells) imported this way; PAGED or QUARRY take any size",
          static_cast<long long>(leaves), kMaxTrackMaps);
    }
    shape.coverage = shape.tile_cells = kLeafCells;
    shape.interior = kLeafCells * pixels_per_grid;
    plan.maps = MapsOverBlocks(width, breadth, kLeafCells, "leaf", shape);
    return plan;
  }
  if (pixels_per_grid < 2 || pixels_per_grid % 2 != 0) {
    return Failure(
        "%d pixels per grid cell: tiled terrains need an even number (their companion images "
        "have half as many)",
        pixels_per_grid);
  }
  shape.bordered = true;
  // Four tiles of four leaves along each side of a 256-cell block.
  shape.coverage = kBlockCells;
  shape.tiles = 4;
  shape.tile_cells = kBlockCells / 4;
  shape.interior = shape.tile_cells * pixels_per_grid - 2;
  plan.maps = MapsOverBlocks(width, breadth, kBlockCells, "map", shape);
  return plan;
}

namespace {

// An unbordered companion: the map's size with half its detail, every 2 x 2 pixels one colour.
TgaPicture HalfDetail(TgaPicture picture) {
  const int side = picture.width;
  const auto at = [&](int column, int row) {
    return picture.pixels.data() + (static_cast<size_t>(row) * side + column) * 3;
  };
  for (int row = 0; row + 1 < side; row += 2) {
    for (int column = 0; column + 1 < side; column += 2) {
      for (int k = 0; k < 3; ++k) {
        const int sum = at(column, row)[k] + at(column + 1, row)[k] + at(column, row + 1)[k] +
                        at(column + 1, row + 1)[k];
        const uint8_t mean = static_cast<uint8_t>((sum + 2) / 4);
        at(column, row)[k] = at(column + 1, row)[k] = mean;
        at(column, row + 1)[k] = at(column + 1, row + 1)[k] = mean;
      }
    }
  }
  return picture;
}

}  // namespace

TgaPicture PaintMap(const MapPlan& map, bool companion, TextureSource& source) {
  if (companion && !map.bordered) return HalfDetail(PaintMap(map, false, source));
  const int interior = companion ? map.CompanionInterior() : map.interior;
  const int side = map.tiles * interior;
  const double cells_per_pixel = static_cast<double>(map.tile_cells) / interior;
  const double extent = static_cast<double>(map.tiles) * map.tile_cells;
  source.Prepare(map.x, map.y, map.x + extent, map.y + extent);
  // Pixel i along a side: tile i / interior, and within it the centre of pixel i % interior.
  std::vector<double> offsets(static_cast<size_t>(side));
  for (int i = 0; i < side; ++i) {
    offsets[static_cast<size_t>(i)] =
        (i / interior) * map.tile_cells + ((i % interior) + 0.5) * cells_per_pixel;
  }
  TgaPicture picture;
  picture.width = picture.height = side;
  picture.depth = 24;
  picture.pixels.resize(static_cast<size_t>(side) * side * 3);
  for (int row = 0; row < side; ++row) {
    // The picture's top row is its north edge.
    const double y = map.y + offsets[static_cast<size_t>(side - 1 - row)];
    uint8_t* out = picture.pixels.data() + static_cast<size_t>(row) * side * 3;
    for (int column = 0; column < side; ++column, out += 3) {
      Rgb rgb = source.ColourAt(map.x + offsets[static_cast<size_t>(column)], y, cells_per_pixel);
      AvoidKeyColour(rgb);
      std::copy(rgb.begin(), rgb.end(), out);
    }
  }
  return picture;
}

TgaPicture PaintOverview(int width, int breadth, int longest, TextureSource& source) {
  const double cells_per_pixel =
      std::max(1.0, static_cast<double>(std::max(width, breadth)) / longest);
  TgaPicture picture;
  picture.width = std::max(1, static_cast<int>(std::lround(width / cells_per_pixel)));
  picture.height = std::max(1, static_cast<int>(std::lround(breadth / cells_per_pixel)));
  picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height * 3);
  const double step_x = static_cast<double>(width) / picture.width;
  const double step_y = static_cast<double>(breadth) / picture.height;
  // Prepared a band of rows at a time, so that a source never holds the whole target.
  const int band_rows = std::max(1, static_cast<int>(kBlockCells / step_y));
  for (int row = 0; row < picture.height; ++row) {
    if (row % band_rows == 0) {
      const int last = std::min(row + band_rows, picture.height);
      source.Prepare(0, breadth - last * step_y, width, breadth - row * step_y);
    }
    const double y = breadth - (row + 0.5) * step_y;
    uint8_t* out = picture.pixels.data() + static_cast<size_t>(row) * picture.width * 3;
    for (int column = 0; column < picture.width; ++column, out += 3) {
      Rgb rgb = source.ColourAt((column + 0.5) * step_x, y, std::max(step_x, step_y));
      AvoidKeyColour(rgb);
      std::copy(rgb.begin(), rgb.end(), out);
    }
  }
  return picture;
}

}  // namespace dunecast
