/*
 * Imports a heightmap, and optionally a texture picture, as a terrain project of grid files,
 * texture maps and a specifier. ImportHeightmap runs an Importer, whose Run checks the options and
 * then takes fixed steps. ReadInputs fills raster_, range_ and picture_. Plan derives the target
 * size, grid resolution and height scale, builds project_, and then PlanTextures picks the texture
 * source. WriteGrids, WriteTextures and WriteSpecifier write through output_, which is begun only
 * after planning and committed after a last cancel check. Each step reads members set by earlier
 * ones, so their order matters, and a failed step skips every later one, Commit included.
 */
#include "import/heightmap_import.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "base/allocation.h"
#include "base/ascii.h"
#include "base/format.h"
#include "base/numbers.h"
#include "base/paths.h"
#include "base/profile.h"
#include "base/thread_pool.h"
#include "import/asc_grid_writer.h"
#include "import/height_scale.h"
#include "import/heightmap_sampler.h"
#include "import/nodata_fill.h"
#include "import/project_output.h"
#include "import/project_specifier.h"
#include "import/raster_budget.h"
#include "import/raster_reader.h"
#include "import/texture_plan.h"
#include "import/texture_sources.h"
#include "specifier/terrain_spec.h"

namespace dunecast {

namespace {

constexpr double kFootInMetres = 0.3048;
// The default target's longer side: the size of real terrains. Larger targets are asked for.
constexpr int kDefaultLongestSide = 4096;
// The largest side of one grid file in cells. PlanGrids uses a smaller square only when the whole
// target is smaller than this.
constexpr int kGridTileCells = 256;
// The side of the square overview that PaintOverview makes for the 8-bit palette sample.
constexpr int kPaletteSampleSide = 512;
constexpr int kDefaultPixelsPerGrid = 2;
// The bound on an asked pixels-per-grid value. A chosen value is held to 1..8 instead.
constexpr int kMaxPixelsPerGrid = 16;

struct NamedCode {
  std::string_view name;
  int32_t code;
};

// BAJA and BAHA both give the tiled code. CheckChoices stores the spelling of the entry that
// matched, so the specifier names the type in this table's upper case.
constexpr NamedCode kTerrainTypes[] = {
    {"PAGED", kTerrainPaged}, {"TRACK", kTerrainTrack}, {"QUARRY", kTerrainQuarry},
    {"BAJA", kTerrainTiled},  {"BAHA", kTerrainTiled},
};
constexpr std::string_view kTextureFormats[] = {"888", "555", "565", "8", "FIF"};

// The checked choices, with names in the tables' canonical spelling whatever case the options
// used.
struct Choices {
  std::string terrain_type;
  int32_t terrain_code = kTerrainPaged;
  std::string texture_format;
  bool textured = true;
};

// Each option is matched case-insensitively against its table, and a field left empty after the
// loop means no entry matched. Example: "baja" yields the type BAJA with kTerrainTiled, and "fif"
// yields FIF.
Result<Choices> CheckChoices(const ImportOptions& options) {
  Choices choices;
  for (const NamedCode& type : kTerrainTypes) {
    if (EqualsIgnoreCase(type.name, options.terrain_type)) {
      choices.terrain_type = type.name;
      choices.terrain_code = type.code;
    }
  }
  if (choices.terrain_type.empty()) {
    return Failure("terrain type %s: PAGED, TRACK, QUARRY, BAJA or BAHA can be imported%s",
                   options.terrain_type.c_str(),
                   EqualsIgnoreCase(options.terrain_type, "NATIONAL")
                       ? " (a NATIONAL terrain keeps its second map whole and drops its last "
                         "one: its maps cannot be cut from one picture)"
                       : "");
  }
  for (const std::string_view format : kTextureFormats) {
    if (EqualsIgnoreCase(format, options.texture_format)) choices.texture_format = format;
  }
  if (choices.texture_format.empty()) {
    return Failure("texture format %s: 888, 555, 565, 8 or FIF", options.texture_format.c_str());
  }
  choices.textured = !options.no_texture;
  // FIF with a PAGED terrain is refused only when a texture is made. With --no-texture the format
  // passes and is only recorded.
  if (choices.textured && choices.terrain_code == kTerrainPaged &&
      choices.texture_format == "FIF") {
    return Failure(
        "a PAGED terrain keeps no FIF pixels in its leaves: choose 888, 555, 565 or 8, a TRACK "
        "or tiled terrain for FIF, or no texture");
  }
  // This is checked after the type and format, so an unknown name is reported before this
  // conflict.
  if (!options.texture.empty() && options.no_texture) {
    return Failure("a texture picture and no texture: choose one");
  }
  return choices;
}

// File names made of letters, digits, '.', '-' and '_' only.
std::string ProjectName(const ImportOptions& options) {
  // Without a given name, the heightmap's file name is used without its directory prefix and last
  // extension: "maps/dune.v2.tif" gives "dune.v2". A dot at position 0 is not taken as an
  // extension, so ".hm" stays ".hm".
  std::string name = options.name;
  if (name.empty()) {
    const std::string file = options.heightmap.substr(DirectoryPrefix(options.heightmap).size());
    const size_t dot = file.find_last_of('.');
    name = dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
  }
  for (char& c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == '_';
    if (!plain) c = '_';
  }
  // An empty name, or one starting with '.', gets "terrain" in front, so ".hm" becomes
  // "terrain.hm" and no project file name starts with a dot.
  return name.empty() || name[0] == '.' ? "terrain" + name : name;
}

// The grid cells an import writes: about 0.3 mm to 305 km. The build takes any size whose
// unit (a 256th of it) is a positive 32-bit float; a size beyond this range comes from a pixel
// size that is wrong, not from a terrain.
constexpr double kMinGridFeet = 0.001;
constexpr double kMaxGridFeet = 1e6;

// Both bounds are inclusive. An asked grid size is checked in Run, and a derived one in Plan.
bool GridFeetWithin(double feet) {
  return feet >= kMinGridFeet && feet <= kMaxGridFeet;
}

std::string GridFeetRange() {
  return Format("a grid cell is %s to %s ft", DecimalText(kMinGridFeet).c_str(),
                DecimalText(kMaxGridFeet).c_str());
}

int RoundToSixteen(double cells) {
  // Rounds to the nearest multiple of 16, within 16..kMaxTargetCells. For example, 1000 cells
  // gives lround(62.5) = 63, which is 1008. Likewise 5 cells gives 0 and is raised to 16.
  return std::clamp(static_cast<int>(std::lround(cells / 16.0)) * 16, 16, kMaxTargetCells);
}

Status CheckTargetSide(const char* which, int cells) {
  // Sizes taken from the options pass through here as well as derived ones, so an asked side that
  // is not a multiple of 16 fails.
  if (cells >= 16 && cells <= kMaxTargetCells && cells % 16 == 0) return Ok();
  return Failure("target %s %d: a target side is 16 to %d grid cells, a multiple of 16", which,
                 cells, kMaxTargetCells);
}

struct TargetSize {
  int width = 0;
  int breadth = 0;
};

// One grid cell per pixel step unless asked otherwise; an unasked side keeps the heightmap's
// shape.
Result<TargetSize> ChooseTargetSize(const ImportOptions& options, const ElevationRaster& raster,
                                    const ImportNote& note) {
  // Cells count the steps between pixel centres, so a 4097-pixel-wide raster has 4096 steps and
  // maps one step to one cell.
  const double steps_x = raster.width - 1, steps_y = raster.height - 1;
  TargetSize size{options.width, options.breadth};
  if (size.width == 0 && size.breadth == 0) {
    // Example: a 10001 x 5001 raster has 10000 x 5000 steps, so shrink is 4096/10000 = 0.4096 and
    // the target is 4096 x 2048. A raster within 4096 steps keeps shrink 1 and is not noted.
    const double shrink = std::min(1.0, kDefaultLongestSide / std::max(steps_x, steps_y));
    size = {RoundToSixteen(steps_x * shrink), RoundToSixteen(steps_y * shrink)};
    if (shrink < 1.0) {
      note(
          Format("target reduced to %d x %d grid cells (a larger one can be asked for, up to "
                 "%d a side)",
                 size.width, size.breadth, kMaxTargetCells));
    }
  } else if (size.width == 0) {
    // With only the breadth given, the width follows the ratio of the raster's steps. Breadth 1024
    // on 2000 x 1000 steps gives 2048.
    size.width = RoundToSixteen(size.breadth * steps_x / steps_y);
  } else if (size.breadth == 0) {
    size.breadth = RoundToSixteen(size.width * steps_y / steps_x);
  }
  // The width is checked first, so only the first bad side is reported.
  Status checked = CheckTargetSide("width", size.width);
  if (checked) checked = CheckTargetSide("breadth", size.breadth);
  if (!checked) return checked.error();
  return size;
}

// The range of the heights that are there (NoData left out); nothing when there are none.
std::optional<HeightRange> RangeOf(const ElevationRaster& raster) {
  std::optional<HeightRange> range;
  for (size_t i = 0; i < raster.heights.size(); ++i) {
    // An empty mask means every pixel holds a height. Otherwise a 0 marks NoData.
    if (!raster.valid.empty() && raster.valid[i] == 0) continue;
    const double height = raster.heights[i];
    // The first kept height seeds both bounds, so a raster with only NoData returns no range at
    // all.
    if (!range) range = HeightRange{height, height};
    range->lowest = std::min(range->lowest, height);
    range->highest = std::max(range->highest, height);
  }
  return range;
}

// The ground size of one target cell, 0 when the heightmap does not say.
double CellMetres(const ElevationRaster& raster, const TargetSize& size) {
  if (raster.pixel_width_m <= 0.0 || raster.pixel_height_m <= 0.0) return 0.0;
  // This is the raster's ground extent between pixel centres divided by the target's cells,
  // averaged over both axes. For example, 30 m pixels, 4001 wide onto 2000 cells, give 4000 × 30 /
  // 2000 = 60 m in x.
  const double x = raster.pixel_width_m * (raster.width - 1) / size.width;
  const double y = raster.pixel_height_m * (raster.height - 1) / size.breadth;
  return (x + y) / 2.0;
}

// The heightmap's unit as every line spells it (m, ft, ...), "values" when it has none.
std::string UnitName(const ElevationRaster& raster) {
  return raster.height_unit.empty() ? std::string("values") : raster.height_unit;
}

void DescribeRaster(const ImportOptions& options, const ElevationRaster& raster, HeightRange range,
                    const ImportNote& note) {
  // The file's own size; what was read of it (resampled or reduced) follows.
  const int width = raster.source_width > 0 ? raster.source_width : raster.width;
  const int height = raster.source_height > 0 ? raster.source_height : raster.height;
  std::string line = Format(
      "%s: %d x %d pixels (%s), heights %s to %s%s%s", options.heightmap.c_str(), width, height,
      raster.format.c_str(), DecimalText(range.lowest).c_str(), DecimalText(range.highest).c_str(),
      raster.height_unit.empty() ? " (no unit)" : (" " + raster.height_unit).c_str(),
      raster.height_unit_assumed ? " (no unit stated: taken as the ground's)" : "");
  if (raster.bands > 1) {
    line += Format(", band %d of %d", raster.band, raster.bands);
  }
  if (raster.source_pixel_width_m > 0.0) {
    line += Format(", pixels %s x %s m", DecimalText(raster.source_pixel_width_m).c_str(),
                   DecimalText(raster.source_pixel_height_m).c_str());
  }
  note(line);
  if (!raster.ground_projection.empty()) {
    note(Format("resampled onto the ground (%s, %s): %d x %d pixels of %s m",
                raster.resampling.c_str(), raster.ground_projection.c_str(), raster.width,
                raster.height, DecimalText(raster.pixel_width_m).c_str()));
  }
  if (raster.reduced) {
    note(
        Format("read reduced to %d x %d pixels, each the average of those it covers (a larger "
               "target reads more, up to %d cells a side)",
               raster.width, raster.height, kMaxTargetCells));
  }
  if (!raster.north_up) note("the heightmap is rotated: its first row is taken as the north edge");
}

// A share in percent, to a tenth from 10 % up and to two figures below, so that a few holes
// in a large raster do not read as none.
std::string ShareText(double percent) {
  // Example: 12.345 gives 12.3, while 0.0123 gives 0.012 through %.2g, where rounding to a tenth
  // would show 0.
  return percent >= 10.0 ? DecimalText(std::round(percent * 10) / 10) : Format("%.2g", percent);
}

// The unit a heightmap without one is said to have.
Status ApplyHeightUnit(const ImportOptions& options, ElevationRaster& raster) {
  // Without --z-units the raster keeps the unit it was read with, if any.
  if (options.z_units.empty()) return Ok();
  double metres = 0.0;
  std::string name;
  if (EqualsIgnoreCase(options.z_units, "m")) {
    name = "m";
    metres = 1.0;
  } else if (EqualsIgnoreCase(options.z_units, "ft")) {
    name = "ft";
    metres = kFootInMetres;
  } else {
    // The option is checked before the raster's unit, so a bad name fails even when the file
    // states its own unit.
    return Failure("height unit %s: m or ft", options.z_units.c_str());
  }
  // A unit stated by the file wins over the option. Only a missing or assumed unit is replaced,
  // and it then counts as stated.
  if (!raster.height_unit.empty() && !raster.height_unit_assumed) return Ok();
  raster.height_unit = std::move(name);
  raster.height_unit_m = metres;
  raster.height_unit_assumed = false;
  return Ok();
}

// The scale that spans the heightmap's range over |cells| grid cells, within what fits.
double ScaleForRange(HeightRange range, double cells) {
  // The result is cells × 256 units over the range: 0..500 over 100 cells asks for 51.2 units per
  // value. The value fits is the bound ChooseHeightScale applies, with 1e-9 keeping a height of 0
  // from dividing by 0. A flat range gets 1, or less if even 1 would overflow.
  const double span = range.highest - range.lowest;
  const double fits =
      kMaxElevationUnits / std::max(range.highest - std::min(0.0, range.lowest), 1e-9);
  return span > 0.0 ? std::min(cells * 256.0 / span, fits) : std::min(1.0, fits);
}

Result<HeightScale> ChooseScale(const ImportOptions& options, const ElevationRaster& raster,
                                HeightRange range, double cell_metres, int width_cells,
                                const ImportNote& note) {
  // True proportions put 256 units in a grid cell, so one value of height_unit_m metres over a
  // cell of cell_metres is 256 × height_unit_m / cell_metres units. Heights in metres over 30 m
  // cells give 8.533.
  const double true_scale = cell_metres > 0.0 && raster.height_unit_m > 0.0
                                ? 256.0 * raster.height_unit_m / cell_metres
                                : 0.0;
  // Without units the largest scale that fits makes walls of a game's heightmap: its range
  // spans a share of the terrain's width instead.
  const bool unitless = true_scale <= 0.0 && options.vertical_scale <= 0.0;
  // An asked height range comes first. The unitless default spans kDefaultReliefShare of the
  // target's width in cells.
  const double range_cells = options.height_range > 0.0 ? options.height_range
                             : unitless                 ? kDefaultReliefShare * width_cells
                                                        : 0.0;
  // An asked vertical scale beats an asked range. A range becomes a requested scale, already held
  // within what fits by ScaleForRange. A result of 0 leaves the choice of true proportions or the
  // largest fit to ChooseHeightScale.
  const double requested = options.vertical_scale > 0.0 ? options.vertical_scale
                           : range_cells > 0.0          ? ScaleForRange(range, range_cells)
                                                        : 0.0;
  Result<HeightScale> scale = ChooseHeightScale(range, true_scale, requested);
  if (!scale) return scale;
  const std::string unit = UnitName(raster);
  const std::string per = Format("%s units per %s", DecimalText(scale->units_per_value).c_str(),
                                 raster.height_unit.empty() ? "value" : unit.c_str());
  // top is the highest point's elevation in units, and spanned is the range's height in grid cells
  // of 256 units.
  const double top = (range.highest - scale->origin) * scale->units_per_value;
  const double spanned = (range.highest - range.lowest) * scale->units_per_value / 256.0;
  // The note follows the same precedence as the choice: asked scale, asked range, unitless
  // default, then whichever case ChooseHeightScale took.
  if (options.vertical_scale > 0.0) {
    note(Format("heights: %s, as asked (up to %.0f units)", per.c_str(), top));
  } else if (options.height_range > 0.0) {
    note(Format("heights: %s: the range %s to %s spans %s grid cells, as asked", per.c_str(),
                DecimalText(range.lowest).c_str(), DecimalText(range.highest).c_str(),
                DecimalText(spanned).c_str()));
  } else if (unitless) {
    note(
        Format("heights: %s: the range %s to %s spans %s grid cells, %s %% of the terrain's "
               "width (the heightmap has no unit; --height-range CELLS, --z-units or "
               "--vertical-scale changes it)",
               per.c_str(), DecimalText(range.lowest).c_str(), DecimalText(range.highest).c_str(),
               DecimalText(spanned).c_str(),
               DecimalText(100.0 * spanned / std::max(width_cells, 1)).c_str()));
  } else if (scale->true_proportions) {
    note(Format("heights: %s, true proportions (up to %.0f units, %s grid cells)", per.c_str(), top,
                DecimalText(top / 256.0).c_str()));
  } else if (scale->reduced) {
    note(
        Format("heights: %s, the largest scale that fits: true proportions (%s units per %s) "
               "would lift the highest point beyond 65535 units",
               per.c_str(), DecimalText(true_scale).c_str(), unit.c_str()));
  } else {
    note(
        Format("heights: %s, the largest scale that fits (the heightmap's units or pixel size "
               "are not known; a vertical scale can be given)",
               per.c_str()));
  }
  // One elevation unit is the finest step a terrain holds: say so when the heightmap's own
  // is finer.
  const double step = 1.0 / scale->units_per_value;
  // The factor 1.000001 keeps a step equal to the heightmap's, up to rounding, from being
  // reported. A value_step of 0 or less stands for floating-point heights, which are always
  // reported.
  if (raster.value_step <= 0.0 || step > raster.value_step * 1.000001) {
    note(Format("elevation step: %s %s (one unit), coarser than the heightmap's %s",
                DecimalText(step).c_str(), raster.height_unit.empty() ? "values" : unit.c_str(),
                raster.value_step > 0.0
                    ? Format("step of %s", DecimalText(raster.value_step).c_str()).c_str()
                    : "floating-point heights"));
  }
  // A negative origin means the heightmap reaches below 0 and every height was lifted by -origin.
  if (scale->origin < 0.0) {
    note(
        Format("the lowest point (%s) becomes elevation 0; sea level lies at elevation %d, the "
               "Base of every grid",
               DecimalText(range.lowest).c_str(), SeaLevelElevation(*scale)));
  }
  return scale;
}

// Square grids of up to 256 cells, from the south-west corner; the last row and column may
// reach beyond the target, their samples held to its edge.
std::vector<GridTile> PlanGrids(const TargetSize& size) {
  // A target smaller than 256 on both sides gets one grid as large as its longer side. Otherwise
  // the tiles are 256. Example: 600 x 300 gives tiles at x 0, 256, 512 and y 0, 256, which is six
  // grids named by tile index.
  const int side = std::min(kGridTileCells, std::max(size.width, size.breadth));
  std::vector<GridTile> grids;
  for (int y = 0; y < size.breadth; y += side) {
    for (int x = 0; x < size.width; x += side) {
      grids.push_back({Format("grid_%d_%d.asc", x / side, y / side), x, y, side});
    }
  }
  return grids;
}

int ChoosePixelsPerGrid(const ImportOptions& options, int32_t terrain_code,
                        const PictureRaster* picture, const TargetSize& size) {
  int pixels = options.pixels_per_grid;
  if (pixels == 0) {
    // Without an asked value, this is the picture's pixels per target cell, rounded and held to
    // 1..8, or 2 with no picture. An asked value from 1 to 16 is used as it is.
    pixels = picture != nullptr
                 ? static_cast<int>(std::lround(static_cast<double>(picture->width) / size.width))
                 : kDefaultPixelsPerGrid;
    pixels = std::clamp(pixels, 1, 8);
    if (terrain_code == kTerrainQuarry || terrain_code == kTerrainTiled) {
      // Quarry and tiled terrains take an even count of at least 2: 3 becomes 4, and 1 becomes 2.
      pixels = std::max(2, pixels + pixels % 2);
    }
  }
  return pixels;
}

class Importer {
 public:
  // Only references are kept, so options and note must outlive the Importer.
  Importer(const ImportOptions& options, const ImportNote& note) : options_(options), note_(note) {}

  Result<std::string> Run() {
    Result<Choices> choices = CheckChoices(options_);
    if (!choices) return choices.error();
    choices_ = *choices;
    // The options are checked before anything is read, so a bad value fails without touching the
    // heightmap. A value of 0 means the count is chosen.
    if (options_.pixels_per_grid < 0 || options_.pixels_per_grid > kMaxPixelsPerGrid) {
      return Failure("%d pixels per grid cell: 1 to %d", options_.pixels_per_grid,
                     kMaxPixelsPerGrid);
    }
    if (options_.grid_feet != 0.0 && !GridFeetWithin(options_.grid_feet)) {
      return Failure("grid resolution %s ft: %s", DecimalText(options_.grid_feet).c_str(),
                     GridFeetRange().c_str());
    }
    Status step = ReadInputs();
    if (step) step = Plan();
    // The output is begun only after reading and planning have succeeded, with the input paths it
    // is given.
    if (step) step = output_.Begin(options_.directory, name_, InputPaths());
    if (step) step = WriteGrids();
    if (step) step = WriteTextures();
    if (step) step = WriteSpecifier();
    // A last cancel check after every file is written and before the decision point.
    if (step) step = Go();
    // The decision point between an interrupted import and a finished one.
    if (step && options_.commit_point != nullptr && !options_.commit_point()) step = Interrupted();
    // Commit is reached only when every step above succeeded.
    if (step) step = output_.Commit();
    if (!step) return step.error();
    Progress(1.0, "done");
    return output_.TerPath();
  }

 private:
  static Error Interrupted() { return Failure("interrupted"); }

  // The progress callback may be empty. Fractions run from 0 to 0.4 while reading, 0.4 while
  // filling NoData, 0.5 to 0.8 for grids, 0.8 to 1 for textures, and 1 when done.
  void Progress(double fraction, const char* step) const {
    if (options_.progress) options_.progress(fraction, step);
  }

  // Between two steps: a stop asked for by another thread ends the import here.
  Status Go() const {
    // Only the flag itself is read, so a relaxed load is enough.
    if (options_.cancel != nullptr && options_.cancel->load(std::memory_order_relaxed)) {
      return Interrupted();
    }
    return Ok();
  }

  RasterLimits Limits() const { return {options_.max_memory, options_.max_expansion}; }

  std::vector<std::string> InputPaths() const {
    // The heightmap comes first, then the texture picture when one is given.
    std::vector<std::string> inputs{options_.heightmap};
    if (!options_.texture.empty()) inputs.push_back(options_.texture);
    return inputs;
  }

  Status ReadInputs() {
    RasterRead read;
    read.cancel = options_.cancel;
    read.access = options_.access;
    read.band = options_.band;
    read.window = options_.window;
    // A longitude/latitude box, when given, replaces the plain box and is flagged as such.
    read.bbox = options_.bbox_lonlat.empty() ? options_.bbox : options_.bbox_lonlat;
    read.bbox_lonlat = !options_.bbox_lonlat.empty();
    // No more pixels than the largest target they may become: a huge raster is read reduced.
    read.max_side = std::max({kDefaultLongestSide, options_.width, options_.breadth}) + 1;
    read.progress = [this](double done) { Progress(0.4 * done, "reading the heightmap"); };
    Progress(0.0, "reading the heightmap");
    read.resampling = options_.resampling;
    // Set by the heightmap's accept callback and added to the picture's check, so the two rasters
    // together stay within the limits.
    uint64_t held_bytes = 0;
    read.accept = [&](const RasterHeader& header) {
      held_bytes = HeldHeightBytes(header);
      // The heightmap is checked as one band.
      return CheckRasterRead(options_.heightmap, header, 1, HeightmapBytes(header), Limits());
    };
    Result<ElevationRaster> raster = ReadElevationRaster(options_.heightmap, read);
    if (!raster) return raster.error();
    raster_ = std::move(*raster);
    if (Status unit = ApplyHeightUnit(options_, raster_); !unit) return unit;
    const std::optional<HeightRange> range = RangeOf(raster_);
    if (!range) {
      return Failure("%s holds no heights: all %lld pixels are NoData", options_.heightmap.c_str(),
                     static_cast<long long>(raster_.nodata_count));
    }
    range_ = *range;
    DescribeRaster(options_, raster_, range_, note_);
    if (raster_.nodata_count > 0) {
      // This is the share of the pixels read, which may be resampled or reduced from the file.
      const double percent = 100.0 * static_cast<double>(raster_.nodata_count) /
                             static_cast<double>(raster_.heights.size());
      if (percent > options_.max_nodata_percent) {
        return Failure(
            "%s: %s %% of its pixels are NoData, more than %s %% (is its NoData value right? "
            "--max-nodata PERCENT accepts more)",
            options_.heightmap.c_str(), ShareText(percent).c_str(),
            DecimalText(options_.max_nodata_percent).c_str());
      }
      // Kept for the fill note below.
      nodata_percent_ = percent;
      if (Status go = Go(); !go) return go;
      Progress(0.4, "filling NoData");
      // Filled holes stay within the range of the heights around them.
      const Result<int64_t> filled =
          FillNoData(raster_.heights, raster_.valid, raster_.width, raster_.height);
      if (!filled) return Failure("%s: %s", options_.heightmap.c_str(), filled.message().c_str());
      note_(
          Format("filled %lld NoData pixels (%s %% of the heightmap%s) from the heights around "
                 "them",
                 static_cast<long long>(*filled), ShareText(nodata_percent_).c_str(),
                 raster_.ground_projection.empty() ? "" : ", with the corners outside the source"));
      // After filling, every height is valid. An empty mask says so to RangeOf's rule, and
      // swapping with an empty vector frees the memory, which clear() would not.
      std::vector<uint8_t>().swap(raster_.valid);
    }
    if (!options_.texture.empty()) {
      if (Status go = Go(); !go) return go;
      // read keeps the heightmap's window, box, size bound and resampling. Only the check changes,
      // adding the picture's bytes to those already held.
      read.accept = [&](const RasterHeader& header) {
        // Grey and palette pictures are read as one band, the rest as three.
        return CheckRasterRead(options_.texture, header, header.bands >= 3 ? 3 : 1,
                               held_bytes + PictureBytes(header), Limits());
      };
      Result<PictureRaster> picture = ReadPictureRaster(options_.texture, read);
      if (!picture) return picture.error();
      picture_ = std::move(*picture);
    }
    return Ok();
  }

  Status Plan() {
    name_ = ProjectName(options_);
    Result<TargetSize> size = ChooseTargetSize(options_, raster_, note_);
    if (!size) return size.error();
    size_ = *size;
    const double cell_metres = CellMetres(raster_, size_);
    // The grid size is the asked feet, else the cell's ground size in feet, else 1 ft. Example: 60
    // m cells give 60 / 0.3048 ≈ 196.85 ft.
    project_.grid_feet = options_.grid_feet > 0.0 ? options_.grid_feet
                         : cell_metres > 0.0      ? cell_metres / kFootInMetres
                                                  : 1.0;
    // Only a derived size can fail here, because a non-zero asked size already passed the same
    // check in Run.
    if (!GridFeetWithin(project_.grid_feet)) {
      return Failure(
          "%s: its pixels of %s x %s m make grid cells of %s ft: %s (the pixel size is likely "
          "wrong; a grid resolution can be given)",
          options_.heightmap.c_str(), DecimalText(raster_.pixel_width_m).c_str(),
          DecimalText(raster_.pixel_height_m).c_str(), DecimalText(project_.grid_feet).c_str(),
          GridFeetRange().c_str());
    }
    note_(Format("target: %d x %d grid cells of %s ft%s", size_.width, size_.breadth,
                 DecimalText(project_.grid_feet).c_str(),
                 options_.grid_feet <= 0.0 && cell_metres <= 0.0
                     ? " (the pixel size is not known; a grid resolution can be given)"
                     : ""));
    // Without a pixel size, the grid resolution asked for is the ground a unit is true to.
    const double scale_cell_metres =
        cell_metres > 0.0 ? cell_metres : options_.grid_feet * kFootInMetres;
    Result<HeightScale> scale =
        ChooseScale(options_, raster_, range_, scale_cell_metres, size_.width, note_);
    if (!scale) return scale.error();
    scale_ = *scale;
    // These are the elevations of the range's ends under the chosen scale, passed to ReliefSource.
    lowest_units_ = ElevationOf(scale_, range_.lowest);
    highest_units_ = ElevationOf(scale_, range_.highest);

    project_.terrain_type = choices_.terrain_type;
    project_.texture_format = choices_.texture_format;
    project_.width = size_.width;
    project_.breadth = size_.breadth;
    // Base stays 0 unless the heightmap was lifted. Then it is the elevation of sea level: origin
    // -10 at 100 units per value gives 1000.
    project_.base = scale_.origin < 0.0 ? SeaLevelElevation(scale_) : 0;
    project_.elevation_path = name_ + "/grids/";
    project_.texture_path = name_ + "/maps/";
    project_.grids = PlanGrids(size_);
    project_.comments = {
        Format("of %s (%d x %d pixels).", options_.heightmap.c_str(),
               raster_.source_width > 0 ? raster_.source_width : raster_.width,
               raster_.source_height > 0 ? raster_.source_height : raster_.height),
        "North is the far (large y) edge; positions count from the south-west corner.",
        Format("Grids hold elevation units (256 to a grid cell): %s units per heightmap %s.",
               DecimalText(scale_.units_per_value).c_str(),
               raster_.height_unit.empty() ? "value" : raster_.height_unit.c_str())};
    if (!raster_.ground_projection.empty()) {
      project_.comments.push_back(Format("Resampled (%s) onto square cells of ground in a %s.",
                                         raster_.resampling.c_str(),
                                         raster_.ground_projection.c_str()));
    }
    if (project_.base != 0) {
      project_.comments.push_back(
          Format("Base is sea level: the heightmap reaches below it, so everything was lifted "
                 "by %d units.",
                 project_.base));
    }
    // Texture planning reads size_, scale_, name_ and raster_ as set above.
    return PlanTextures();
  }

  // The sea level asked for, or 0 for a heightmap of real elevations that reaches below it.
  Result<std::optional<double>> SeaLevel() const {
    const std::string& asked = options_.sea_level;
    // "none" turns the sea off. An empty option means sea level 0 only for a heightmap with a
    // known unit that reaches below 0, and no sea otherwise.
    if (EqualsIgnoreCase(asked, "none")) return std::optional<double>();
    if (asked.empty()) {
      if (raster_.height_unit_m > 0.0 && range_.lowest < 0.0) return std::optional<double>(0.0);
      return std::optional<double>();
    }
    char* end = nullptr;
    // The whole string must parse to a finite number, so "12m" or "inf" fail.
    const double level = std::strtod(asked.c_str(), &end);
    if (end == asked.c_str() || *end != '\0' || !std::isfinite(level)) {
      return Failure("sea level %s: a height in the heightmap's units, or none", asked.c_str());
    }
    return std::optional<double>(level);
  }

  Status PlanTextures() {
    // The 8-bit format needs a source even with no texture, because the palette sample is painted
    // from it.
    const bool eight_bit = choices_.texture_format == "8";
    pixels_per_grid_ = ChoosePixelsPerGrid(options_, choices_.terrain_code,
                                           picture_ ? &*picture_ : nullptr, size_);
    // A given picture is the source. Otherwise the relief is painted from the heightmap, and its
    // sampler is kept so that WriteGrids reuses it.
    if (picture_) {
      source_ = std::make_unique<PictureSource>(*picture_, size_.width, size_.breadth);
    } else if (choices_.textured || eight_bit) {
      sampler_ = std::make_unique<HeightmapSampler>(raster_.heights, raster_.width, raster_.height,
                                                    size_.width, size_.breadth);
      auto relief = std::make_unique<ReliefSource>(*sampler_, scale_, size_.width, size_.breadth,
                                                   lowest_units_, highest_units_);
      // The sea-level option is parsed only when the relief is used, so a bad one goes unreported
      // with a picture.
      Result<std::optional<double>> sea = SeaLevel();
      if (!sea) return sea.error();
      if (*sea && choices_.textured) {
        // The same origin and scale as ElevationOf, but unrounded: sea level 0 with origin -10 at
        // 100 units per value gives 1000.
        const double units = (**sea - scale_.origin) * scale_.units_per_value;
        relief->SetSeaLevel(units);
        note_(
            Format("sea level: %s %s (elevation %.0f); the relief is water below it "
                   "(--sea-level changes it)",
                   DecimalText(**sea).c_str(), UnitName(raster_).c_str(), units));
      }
      source_ = std::move(relief);
    }
    if (eight_bit) project_.palette_sample = name_ + "/samples/palette.tga";
    // With no texture no maps are planned, yet a palette sample set above is still painted in
    // WriteTextures.
    if (!choices_.textured) {
      note_("no texture");
      return Ok();
    }
    Result<TexturePlan> plan =
        dunecast::PlanTextures(choices_.terrain_code, size_.width, size_.breadth, pixels_per_grid_);
    if (!plan) return plan.error();
    project_.textures = std::move(*plan);
    note_(Format("texture: %s, %s %s, %d pixels per grid cell, %zu map%s%s",
                 picture_ ? ("the picture " + options_.texture).c_str() : "the relief",
                 choices_.terrain_type.c_str(), choices_.texture_format.c_str(), pixels_per_grid_,
                 project_.textures.maps.size(), project_.textures.maps.size() == 1 ? "" : "s",
                 project_.textures.companions ? " with companions" : ""));
    return Ok();
  }

  // One file of the project as made in memory: where it goes and its bytes.
  struct MadeFile {
    // The path below the project directory that output_ writes to.
    std::string relative;
    MemoryOutput bytes;
    // Stays false when making failed, and then the file's write fails.
    bool made = false;
  };
  // Makes |count| files on the pool, each with make(i, worker, file), and writes them in
  // order on this thread, a few made ahead: the syncs of one file's write overlap the making
  // of the next, and the files and their order are those of one thread.
  // before(i) is called on this thread before file i is written.
  using MakeFile = std::function<void(size_t index, int worker, MadeFile& file)>;
  Status WriteMadeFiles(size_t count, const std::function<void(size_t index)>& before,
                        const MakeFile& make) {
    // File i uses slot i % window, so at most twice the threads' files are held in memory. The
    // same window bounds how far making runs ahead of writing.
    const size_t window = 2 * static_cast<size_t>(pool_.Threads());
    std::vector<MadeFile> files(window);
    Status status = Ok();
    pool_.Ordered(
        count, window,
        [&](size_t i, int worker) {
          MadeFile& file = files[i % window];
          // The slot is reset before making, so nothing of the file that used it before remains.
          file = MadeFile{};
          make(i, worker, file);
        },
        [&](size_t i) {
          // A cancel between files stops the writes. The callback returns false, with status
          // holding the reason.
          status = Go();
          if (!status) return false;
          before(i);
          MadeFile& file = files[i % window];
          const std::vector<uint8_t>& bytes = file.bytes.Bytes();
          status = output_.Write(file.relative, [&](OutputStream& out) {
            // A file that was not made, or whose memory output failed, writes nothing and fails
            // its write.
            return file.made && !file.bytes.Failed() && out.Write(bytes.data(), bytes.size());
          });
          file = MadeFile{};  // its memory goes now, not when the slot is made again
          return static_cast<bool>(status);
        });
    return status;
  }

  Status WriteGrids() {
    // The sampler already exists when PlanTextures made a relief. Otherwise it is made here from
    // the filled heights.
    if (!sampler_) {
      sampler_ = std::make_unique<HeightmapSampler>(raster_.heights, raster_.width, raster_.height,
                                                    size_.width, size_.breadth);
    }
    const size_t grids = project_.grids.size();
    return WriteMadeFiles(
        grids,
        [&](size_t i) { Progress(0.5 + 0.3 * static_cast<double>(i) / grids, "writing grids"); },
        [this](size_t i, int, MadeFile& file) {
          const GridTile& grid = project_.grids[i];
          const auto sample = [&](int column, int row) {
            // Positions count from the target's south-west corner, offset by the grid's first
            // cell.
            return ElevationOf(scale_, sampler_->VertexHeight(grid.x + column, grid.y + row));
          };
          file.relative = project_.elevation_path + grid.name;
          // A grid writes side + 1 samples a row: 256 cells have 257 vertices, and the last ones
          // repeat the first vertices of the grid beyond.
          file.made = WriteAscGrid(file.bytes, grid.side + 1, sample);
        });
  }

  Status WritePicture(const std::string& relative, const TgaPicture& picture) {
    return output_.Write(relative, [&](OutputStream& out) { return WriteTga(out, picture); });
  }

  Status WriteTextures() {
    if (!project_.textures.maps.empty()) {
      // Each thread paints with a source of its own: a source keeps the area it prepared.
      std::vector<std::unique_ptr<TextureSource>> sources;
      for (int w = 0; w < pool_.Threads(); ++w) sources.push_back(source_->Copy());
      // Each map, then its companion when there are companions.
      const size_t maps = project_.textures.maps.size();
      // File i is map i / per_map, and with companions every odd i is a companion. For example, 3
      // maps with companions make 6 files: map 0, its companion, map 1, and so on.
      const size_t per_map = project_.textures.companions ? 2 : 1;
      const Status written = WriteMadeFiles(
          maps * per_map,
          [&](size_t i) {
            // Progress moves once per map, not once per companion.
            if (i % per_map != 0) return;
            Progress(0.8 + 0.2 * static_cast<double>(i / per_map) / maps, "painting texture maps");
          },
          [&](size_t i, int worker, MadeFile& file) {
            const MapPlan& map = project_.textures.maps[i / per_map];
            const bool companion = i % per_map == 1;
            file.relative =
                project_.texture_path + (companion ? CompanionName(map.name) : map.name);
            // The worker index chooses that thread's own copy of the source.
            TextureSource& source = *sources[static_cast<size_t>(worker)];
            file.made = WriteTga(file.bytes, PaintMap(map, companion, source));
          });
      if (!written) return written;
    }
    if (project_.palette_sample.empty()) return Ok();
    // The palette sample is painted on this thread from source_ itself, after the maps are
    // written.
    return WritePicture(project_.palette_sample,
                        PaintOverview(size_.width, size_.breadth, kPaletteSampleSide, *source_));
  }

  static std::string CompanionName(const std::string& name) {
    return ReplaceFileExtension(name, "a.tga");
  }

  Status WriteSpecifier() {
    const std::string text = SpecifierText(project_);
    // The specifier is written last among the files, after every grid and map, from project_ as
    // planned.
    return output_.Write(name_ + ".ter",
                         [&](OutputStream& out) { return out.Write(text.data(), text.size()); });
  }

  const ImportOptions& options_;
  const ImportNote& note_;
  Choices choices_;
  std::string name_;
  ElevationRaster raster_;
  HeightRange range_;
  // The NoData share of the pixels read, 0 when there were no holes.
  double nodata_percent_ = 0.0;
  std::optional<PictureRaster> picture_;
  TargetSize size_;
  HeightScale scale_;
  // Elevation units of range_.lowest and range_.highest, passed to ReliefSource.
  double lowest_units_ = 0.0;
  double highest_units_ = 0.0;
  int pixels_per_grid_ = 0;
  // Made in PlanTextures for a relief, or in WriteGrids otherwise. It reads raster_.heights.
  std::unique_ptr<HeightmapSampler> sampler_;
  // A picture or a relief, copied once per thread in WriteTextures.
  std::unique_ptr<TextureSource> source_;
  ProjectSpecifier project_;
  ProjectOutput output_;
  ThreadPool pool_{0};  // one thread per processor
};

}  // namespace

Result<std::string> ImportHeightmap(const ImportOptions& options, const ImportNote& note) {
  // The rasters' memory is checked before they are read and their large buffers are made
  // through the checked allocation; anything else that runs out still ends here, with
  // nothing written.
  std::optional<Result<std::string>> written;
  // Each call builds a fresh Importer, so no state carries between imports. written is read only
  // when TryGrow succeeds.
  if (!TryGrow([&] { written.emplace(Importer(options, note).Run()); })) {
    return Failure("not enough memory to import %s: nothing written", options.heightmap.c_str());
  }
  return std::move(*written);
}

}  // namespace dunecast
