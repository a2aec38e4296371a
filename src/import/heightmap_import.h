#pragma once
// dunecast import: a heightmap (and optionally a picture to drape over it) becomes a complete
// project that `dunecast build` builds as it stands: NAME.ter beside a folder NAME with the
// elevation grids, the texture maps and their companions, and an 8-bit build's palette sample.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "import/raster_reader.h"

namespace dunecast {

// Told how far the import is (0 to 1, growing) and the step it is in, e.g. "writing grids".
using ImportProgress = std::function<void(double fraction, const char* step)>;

// A heightmap without units spans this share of the terrain's width from its lowest to its
// highest value, unless a scale is asked for.
constexpr double kDefaultReliefShare = 0.1;

struct ImportOptions {
  std::string heightmap;
  std::string directory;
  std::string name;             // empty: the heightmap's file name without its extension
  int width = 0;                // target grid cells along x; 0: from the heightmap
  int breadth = 0;              // along y; 0: from the heightmap
  double grid_feet = 0.0;       // GridResolutionInFeet; 0: from the heightmap, else 1
  double vertical_scale = 0.0;  // elevation units per heightmap unit; 0: chosen
  // The heightmap's full range (lowest to highest) in grid cells; 0: true proportions, or for
  // a heightmap without units a share of the terrain's width (kDefaultReliefShare).
  double height_range = 0.0;
  std::string z_units;     // the heights' unit when the file states none: "m" or "ft"
  int band = 0;            // the band read as heights, from 1; 0: the first (see RasterRead)
  std::string resampling;  // the kernel onto square metres of ground; empty: chosen
  double max_nodata_percent = 90.0;  // a heightmap with more NoData is refused
  // The part of the heightmap imported (see RasterRead): pixels, or the raster's coordinates,
  // or longitude and latitude; empty: all of it.
  std::vector<double> window;
  std::vector<double> bbox;
  std::vector<double> bbox_lonlat;
  // Sea level in the heightmap's units, below which the relief is water: a number, "none", or
  // empty for 0 when the heights have a unit and reach below it.
  std::string sea_level;
  std::string terrain_type = "PAGED";
  std::string texture_format = "565";
  std::string texture;  // a picture to drape over the terrain; empty: the relief
  bool no_texture = false;
  int pixels_per_grid = 0;  // texture pixels per grid cell; 0: chosen
  RasterAccess access;      // what the rasters may open beyond the single-file formats
  // The memory the rasters may take as the import holds them (0: the default limit), and the
  // most bytes a byte of a raster file may decode to (0: the default); see raster_budget.h.
  uint64_t max_memory = 0;
  uint64_t max_expansion = 0;
  // Set by another thread, stops the import between two steps with "interrupted"; nothing is
  // left under the project's names and the staging folder is removed.
  const std::atomic<bool>* cancel = nullptr;
  // Asked once, just before the written files are moved into place: false when a stop came
  // first (the import then ends "interrupted"). Past it the import finishes. Null: the cancel
  // flag alone.
  bool (*commit_point)() = nullptr;
  ImportProgress progress;  // null: none
};

// Reports a line about what the import found or decided, as it goes.
using ImportNote = std::function<void(const std::string& line)>;

// The path of the written .ter file, or why nothing was written.
Result<std::string> ImportHeightmap(const ImportOptions& options, const ImportNote& note);

}  // namespace dunecast
