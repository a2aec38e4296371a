#pragma once
// Loading one texture map (or companion image) for a texture stage: read as a TGA image,
// tested against its record's coverage, converted to the build's texture format, turned so
// that row 0 is the bottom row of the picture and, in builds with bordered maps, every tile
// given a one-pixel border that wraps around.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/reporter.h"
#include "base/result.h"
#include "format/texture_block_layout.h"
#include "image/tga_image.h"
#include "specifier/terrain_spec.h"
#include "texture/texture_context.h"
#include "texture/texture_placement.h"

namespace dunecast {

// Tile interiors and bordered widths: format/texture_block_layout.h.

// A loaded map: pixels in the build's texture format, row 0 the bottom row of the picture.
// One object serves a whole stage, so its buffers are reused from map to map.
struct TextureMapImage {
  TgaImage tga;                // the decoded file; Pixels holds the map
  std::vector<uint8_t> spare;  // the other buffer of the tile borders, kept for the next map
  int width = 0;               // pixels, after the tile borders
  int height = 0;

  TexturePixelsView View() const { return {tga.Pixels.data(), width, height}; }
};

enum class SizeCheck {
  kNone,       // NATIONAL's whole map and its companion
  kWidth,      // TRACK and tiled: "too small" only without borders, "too large" always
  kBothSides,  // PAGED: both tests on width and height, bordered or not
};

enum class Bordering {
  kNone,
  kTiles,        // the stage decided that the build uses bordered maps
  kIfWidthFits,  // PAGED: the map's own width decides
};

// The pixels per grid a map is loaded with: its own for the size checks and its tiles, half of
// them for its companion's tiles.
struct MapScale {
  int32_t pixels_per_grid = 0;
  int32_t companion_pixels_per_grid = 0;
};

inline MapScale ScaleOf(const TextureMapRecord& record) {
  return {record.PixelsPerGrid, record.CompanionPixelsPerGrid};
}

struct MapLoad {
  std::string path;       // shown in messages
  std::string open_path;  // opened
  int map_number = 0;     // 1-based, for the status line; 0 reads without one
  SizeCheck size_check = SizeCheck::kWidth;
  Bordering bordering = Bordering::kNone;
  int32_t coverage_in_grids = 0;  // the size checks compare with coverage x pixels_per_grid
  int32_t pixels_per_grid = 0;
  int32_t border_pixels_per_grid = 0;  // of the tile interior when the map is bordered
  int cells_per_tile = 1;
};

// The load of a map, and of its companion image (bordered at the companion's scale).
MapLoad MapOf(const TextureMapRecord& record, MapScale scale, int map_number, SizeCheck check,
              Bordering bordering, int cells_per_tile);
MapLoad CompanionOf(const TextureMapRecord& record, MapScale scale, int map_number, SizeCheck check,
                    Bordering bordering, int cells_per_tile);

// Loads a map into |image|. False after an error has been reported, or when the context's job
// was asked to stop (nothing reported then).
bool LoadTextureMap(TextureContext& context, const TerrainSpec& spec, const MapLoad& load,
                    TextureMapImage& image);

// What loading one map has to say: its status line (when it has a map number) and, when the
// load failed, its error. Kept so that maps loaded at once on several threads are reported in
// map order, as one thread loading them in turn would report them.
struct MapLoadReport {
  std::string status;
  std::optional<Error> error;  // a refusal is reported whole, any other error as its text

  void ReportTo(Reporter& reporter) const;
};

// LoadTextureMap that keeps its reports in |report| and dithers through |dither|; the
// context's reporter and scratch are not touched. Loads of different images with different
// scratches may run on several threads at once.
bool LoadTextureMapQuietly(const TextureContext& context, DitherScratch& dither,
                           const TerrainSpec& spec, const MapLoad& load, TextureMapImage& image,
                           MapLoadReport& report);

// Gives every tile of a square map of k x k whole tiles (interior T from |pixels_per_grid| and
// |cells_per_tile|) a one-pixel border taken from its neighbours, wrapping around at the
// edges: the map becomes k x (T + 2) pixels on each side. False, with the map unchanged, when
// it is not such a map, memory for the new pixels cannot be had or the job is asked to stop.
bool AddTileBorders(TextureMapImage& image, int32_t pixels_per_grid, int cells_per_tile,
                    int bytes_per_pixel, const JobControl& job = {});

}  // namespace dunecast
