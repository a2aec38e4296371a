/*
 * Adds the "import" subcommand, which makes a project from a heightmap. Parsing fills the
 * ImportOptions inside a shared ImportArguments. RunImport copies them, hooks in the interrupt
 * flag, the commit point and a progress callback, and calls ImportHeightmap between
 * Interrupts::ImportStarted and BuildEnded. ImportReport shows the notes and progress the import
 * sends on standard error: one redrawn line on a terminal, or one line per step elsewhere. Only
 * the resulting .ter path goes to standard output, after the live line has been cleared, so that
 * it can be captured alone.
 */
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/cli/commands.h"
#include "app/cli/interrupts.h"
#include "import/heightmap_import.h"

namespace dunecast {

namespace {

// Bound to the options by AddImportCommand and read once by RunImport; quiet stays outside
// ImportOptions because only the report uses it.
struct ImportArguments {
  ImportOptions options;
  bool quiet = false;
};

// Accepts one of |names|, in any case.
CLI::Validator OneOf(std::vector<std::string> names) {
  // A CLI11 validator passes when its function returns an empty string and fails with the returned
  // text otherwise. Both sides are lowered only for the comparison and the text is left as typed:
  // "paged" passes as a --terrain-type, while "foo" is refused with "'foo' is none of PAGED,
  // TRACK, QUARRY, BAJA, BAHA, NATIONAL".
  return CLI::Validator(
      [names](std::string& text) -> std::string {
        for (const std::string& name : names) {
          if (CLI::detail::to_lower(name) == CLI::detail::to_lower(text)) return {};
        }
        return "'" + text + "' is none of " + CLI::detail::join(names, ", ");
      },
      "", "name");
}

// What the import says, and how far it is. On a terminal one live line, as a build's: "[ 42%
// 0:13] writing grids", which each note clears and draws again below it; off a terminal one
// line per step.
// A line drawn again in place needs a terminal that understands it.
bool LiveLineFits() {
  const char* term = std::getenv("TERM");
  // Live only when standard error is a terminal and TERM is not "dumb"; an unset TERM still counts
  // as live.
  return isatty(fileno(stderr)) != 0 && !(term != nullptr && std::string(term) == "dumb");
}

// Owns the one live line on standard error: shown_ records whether it is on screen, so erasing and
// redrawing happen only then. Copying is deleted, leaving a single object to clear the line.
class ImportReport {
 public:
  explicit ImportReport(bool quiet) : quiet_(quiet), live_(LiveLineFits()) {}
  // Clears a line still on screen when the report goes out of scope; after RunImport's own Finish
  // this writes nothing, because shown_ is then false.
  ~ImportReport() { Finish(); }
  ImportReport(const ImportReport&) = delete;
  ImportReport& operator=(const ImportReport&) = delete;

  // Clears the live line, which a message or the .ter path then follows.
  void Finish() {
    ClearLine();
    // With shown_ false, later notes print without redrawing until Progress draws a line again.
    shown_ = false;
  }

  // Off a terminal, or before any progress is drawn, this only prints the line; otherwise it
  // erases the live line, prints, and redraws the progress beneath.
  void Note(const std::string& line) {
    if (quiet_) return;
    ClearLine();
    std::fprintf(stderr, "dunecast import: %s\n", line.c_str());
    if (live_ && shown_) Draw();
  }

  void Progress(double fraction, const char* step) {
    if (quiet_) return;
    // Progress never moves backwards on screen: after 0.40, a report of 0.30 still shows 40%.
    fraction_ = std::max(fraction_, fraction);
    const bool new_step = step_ != step;
    step_ = step;
    if (!live_) {
      // Off a terminal each step is printed once when it begins, and the closing "done" step not
      // at all.
      if (new_step && step_ != "done") std::fprintf(stderr, "dunecast import: %s\n", step);
      return;
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started_);
    // Truncated, not rounded: 0.427 shows as 42%.
    const int percent = static_cast<int>(fraction_ * 100);
    // Redraws only when the step, the whole percent or the whole second changes, so frequent
    // callbacks do not flood the terminal.
    if (!new_step && percent == shown_percent_ && seconds.count() == shown_seconds_) return;
    shown_percent_ = percent;
    shown_seconds_ = seconds.count();
    // The last step clears the line instead of drawing it, leaving the screen free for the .ter
    // path or a message.
    if (step_ == "done") return Finish();
    Draw();
  }

 private:
  using Clock = std::chrono::steady_clock;

  void Draw() {
    const long long seconds = std::max(shown_seconds_, 0LL);
    // \r returns to the line's start and \033[K erases it; at 42% after 73 seconds this draws "[
    // 42%  1:13] writing grids", with no newline.
    std::fprintf(stderr, "\r\033[K[%3d%% %2lld:%02lld] %s", shown_percent_, seconds / 60,
                 seconds % 60, step_.c_str());
    // Flushed because the line ends without a newline and would otherwise stay buffered.
    std::fflush(stderr);
    shown_ = true;
  }

  void ClearLine() {
    if (live_ && shown_) std::fputs("\r\033[K", stderr);
  }

  bool quiet_;
  bool live_;
  bool shown_ = false;
  const Clock::time_point started_ = Clock::now();
  double fraction_ = 0.0;
  std::string step_;
  // -1 is a value no real percent or second takes, so the first Progress call always draws.
  int shown_percent_ = -1;
  long long shown_seconds_ = -1;
};

int RunImport(const ImportArguments& arguments) {
  ImportReport report(arguments.quiet);
  const auto note = [&report](const std::string& line) { report.Note(line); };
  ImportOptions options = arguments.options;
  // The import polls this flag, which the signal thread sets on the first SIGINT or SIGTERM while
  // the import runs; commit_point then returns false, so a signal and the end of the import cannot
  // both win.
  options.cancel = &Interrupts::Cancel();
  options.commit_point = &Interrupts::PassCommitPoint;
  options.progress = [&report](double fraction, const char* step) {
    report.Progress(fraction, step);
  };
  // From here on, a signal asks the import to stop instead of ending the process at once, and if
  // the signal thread must end the process, it prints ImportStopLine.
  Interrupts::ImportStarted();
  const Result<std::string> ter_path = ImportHeightmap(options, note);
  // Once the import has returned, a signal that is still acted on ends the process directly.
  Interrupts::BuildEnded();
  // Cleared before anything is printed below, so the message or path does not share a line with
  // the progress.
  report.Finish();
  if (!ter_path) {
    // With a signal recorded, the stop line is printed instead of the import's own message.
    const int signal = Interrupts::Signal().load();
    std::fprintf(stderr, "%s\n",
                 signal != 0 ? Interrupts::ImportStopLine(signal).c_str()
                             : ("dunecast import: " + ter_path.message()).c_str());
    // 128 + the signal when one was acted on: SIGINT (2) gives 130 and SIGTERM (15) gives 143;
    // otherwise kExitFailure.
    return Interrupts::ExitStatus(kExitFailure);
  }
  // Standard output holds only the path, so a script can capture it.
  std::printf("%s\n", ter_path->c_str());
  return kExitOk;
}

}  // namespace

void AddImportCommand(CLI::App& app, int& exit_status) {
  // Shared with the callback so the bound fields outlive this function; options refers into it, so
  // every add_option below writes into arguments.
  auto arguments = std::make_shared<ImportArguments>();
  ImportOptions& options = arguments->options;
  CLI::App* command =
      app.add_subcommand("import", "Make a project (.ter, grids, texture maps) from a heightmap");
  command
      ->add_option("HEIGHTMAP", options.heightmap,
                   "GeoTIFF, PNG (8 or 16 bits), JPEG, GIF, BMP, TGA, SRTM .hgt, ESRI ASCII grid "
                   "or USGS DEM")
      ->required();
  command->add_option("-o,--output", options.directory, "The project's directory (made if missing)")
      ->type_name("DIR")
      ->required();
  command->add_option("--name", options.name,
                      "NAME.ter and the folder NAME (default: the "
                      "heightmap's file name)");
  command
      ->add_option("--width", options.width,
                   "Target grid cells along x, a multiple of 16 (default: one per pixel "
                   "step, at most 4096 a side)")
      ->type_name("CELLS");
  command->add_option("--breadth", options.breadth, "Target grid cells along y (north)")
      ->type_name("CELLS");
  command
      ->add_option("--grid-feet", options.grid_feet,
                   "GridResolutionInFeet (default: from the pixel size, else 1)")
      ->type_name("FEET")
      ->check(CLI::PositiveNumber);
  command
      ->add_option("--vertical-scale", options.vertical_scale,
                   "Elevation units (256 to a grid cell) per unit of the heightmap's values "
                   "(default: true proportions, else the largest that fits)")
      ->type_name("UNITS")
      ->check(CLI::PositiveNumber);
  command
      ->add_option("--height-range", options.height_range,
                   "Grid cells from the heightmap's lowest to its highest value (default: true "
                   "proportions; without units, 10 % of the terrain's width)")
      ->type_name("CELLS")
      ->check(CLI::PositiveNumber);
  command
      ->add_option("--z-units", options.z_units,
                   "The heights' unit when the heightmap states none: m or ft")
      ->type_name("UNIT");
  command
      ->add_option("--band", options.band,
                   "The band read as heights (default: the first; a colour picture needs one)")
      ->type_name("N")
      ->check(CLI::PositiveNumber);
  command
      ->add_option("--resampling", options.resampling,
                   "The kernel that resamples a heightmap in degrees, or with pixels that are "
                   "not square, onto square metres of ground: near, bilinear, cubic, lanczos, "
                   "average, ... (default: cubic, or average where the pixels grow both ways)")
      ->type_name("KERNEL");
  // Kept so that --bbox and --bbox-lonlat can exclude it: at most one of the three ways of
  // cropping may be given.
  CLI::Option* window =
      command
          ->add_option("--window", options.window,
                       "Import only these pixels: first column, first row, width, height")
          ->expected(4)
          ->type_name("X Y W H");
  CLI::Option* bbox =
      command
          ->add_option("--bbox", options.bbox,
                       "Import only this box, in the heightmap's coordinates: west, south, "
                       "east, north")
          ->expected(4)
          ->type_name("W S E N")
          ->excludes(window);
  command
      ->add_option("--bbox-lonlat", options.bbox_lonlat,
                   "Import only this box, in degrees of longitude and latitude")
      ->expected(4)
      ->type_name("W S E N")
      ->excludes(window)
      ->excludes(bbox);
  command
      ->add_option("--max-nodata", options.max_nodata_percent,
                   "The largest share of NoData pixels accepted, in percent")
      ->type_name("PERCENT")
      ->check(CLI::Range(0.0, 100.0))
      ->capture_default_str();
  command
      ->add_option("--sea-level", options.sea_level,
                   "Sea level in the heightmap's units, below which the relief texture is "
                   "water, or none (default: 0 when the heights have a unit and reach below it)")
      ->type_name("HEIGHT");
  // A word that names no type or format is a usage error; a type the import cannot make
  // (NATIONAL) is refused by the import, which says why.
  command->add_option("--terrain-type", options.terrain_type, "PAGED, TRACK, QUARRY, BAJA or BAHA")
      ->type_name("TYPE")
      ->check(OneOf({"PAGED", "TRACK", "QUARRY", "BAJA", "BAHA", "NATIONAL"}))
      ->capture_default_str();
  command->add_option("--texture-format", options.texture_format, "888, 555, 565, 8 or FIF")
      ->type_name("FORMAT")
      ->check(OneOf({"888", "555", "565", "8", "FIF"}))
      ->capture_default_str();
  CLI::Option* texture = command->add_option(
      "--texture", options.texture,
      "A picture (PNG, JPEG, GeoTIFF, ...) to drape over the whole terrain, north up (default: "
      "a texture made from the relief)");
  texture->type_name("PICTURE");
  // --texture and --no-texture together are a usage error.
  command->add_flag("--no-texture", options.no_texture, "No texture maps")->excludes(texture);
  command
      ->add_option("--pixels-per-grid", options.pixels_per_grid,
                   "Texture pixels per grid cell (default: from the picture, else 2)")
      ->type_name("N")
      ->check(CLI::Range(1, 16));
  command
      ->add_option("--allow-driver", options.access.extra_drivers,
                   "Also open rasters of this GDAL driver (e.g. VRT), which may read other files "
                   "they name; repeatable")
      ->type_name("DRIVER")
      ->allow_extra_args(false);
  command->add_flag("--allow-virtual-path", options.access.virtual_paths,
                    "Accept a GDAL virtual path (/vsizip/...) as HEIGHTMAP or PICTURE");
  AddMaxMemoryOption(command, &options.max_memory,
                     "The most memory the heightmap and picture may take as they are read and "
                     "worked on (default 2 GiB, or the machine's memory when that is less); a "
                     "larger raster is refused before it is decoded");
  command
      ->add_option("--max-expansion", options.max_expansion,
                   "The most bytes a byte of a raster file may decode to (default 4096); a "
                   "sparse or extremely compressed raster beyond it is refused before it is "
                   "decoded")
      ->check(CLI::Range(uint64_t{1}, UINT64_MAX))
      ->type_name("N");
  command->add_flag("-q,--quiet", arguments->quiet, "Print only the .ter path (and an error)");
  command->footer(
      "Prints the path of DIR/NAME.ter; `dunecast build` builds it as it stands. What the import\n"
      "found and chose (size, height scale, texture) goes to standard error.\n"
      "North is the far (large y) edge of the terrain; positions count from the south-west.\n"
      "Heights: a heightmap value v becomes (v - origin) x UNITS elevation units (256 to a grid\n"
      "cell), 0 to 65535; the origin is 0, or the lowest value when it is below 0 (sea level is\n"
      "then the Base of every grid).\n"
      "A heightmap in degrees, or whose pixels are rotated or not square, is resampled onto\n"
      "square cells of ground in a transverse Mercator projection centred on it.\n"
      "Rasters are read only in formats that read the named file alone; VRT and other\n"
      "formats that read further files, and GDAL virtual paths, need --allow-driver or\n"
      "--allow-virtual-path. GDAL never uses the network.\n"
      "Exit status: 0 written, 1 nothing written (the message says why), 2 usage error,\n"
      "130 / 143 interrupted by SIGINT / SIGTERM (nothing written, no staging folder left).");
  // Runs only when "import" was named and parsing succeeded; RunImport's status, 130 or 143
  // included, goes into main's variable.
  command->callback([arguments, &exit_status] { exit_status = RunImport(*arguments); });
}

}  // namespace dunecast
