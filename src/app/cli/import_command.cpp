#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/cli/commands.h"
#include "app/cli/interrupts.h"
#include "import/heightmap_import.h"

namespace dunecast {

namespace {

struct ImportArguments {
  ImportOptions options;
  bool quiet = false;
};

// Accepts one of |names|, in any case.
CLI::Validator OneOf(std::vector<std::string> names) {
  return CLI::Validator(
      [names](std::string& text) -> std::string {
        for (const std::string& name : names) {
          if (CLI::detail::to_lower(name) == CLI::detail::to_lower(text)) return {};
        }
        return "'" + text + "' is none of " + CLI::detail::join(names, ", ");
      },
      "", "name");
}

int RunImport(const ImportArguments& arguments) {
  const auto note = [&arguments](const std::string& line) {
    if (!arguments.quiet) std::fprintf(stderr, "dunecast import: %s\n", line.c_str());
  };
  ImportOptions options = arguments.options;
  options.cancel = &Interrupts::Cancel();
  options.commit_point = &Interrupts::PassCommitPoint;
  Interrupts::ImportStarted();
  const Result<std::string> ter_path = ImportHeightmap(options, note);
  Interrupts::BuildEnded();
  if (!ter_path) {
    const int signal = Interrupts::Signal().load();
    std::fprintf(stderr, "%s\n",
                 signal != 0 ? Interrupts::ImportStopLine(signal).c_str()
                             : ("dunecast import: " + ter_path.message()).c_str());
    return Interrupts::ExitStatus(kExitFailure);
  }
  std::printf("%s\n", ter_path->c_str());
  return kExitOk;
}

}  // namespace

void AddImportCommand(CLI::App& app, int& exit_status) {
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
      "Rasters are read only in formats that read the named file alone; VRT and other\n"
      "formats that read further files, and GDAL virtual paths, need --allow-driver or\n"
      "--allow-virtual-path. GDAL never uses the network.\n"
      "Exit status: 0 written, 1 nothing written (the message says why), 2 usage error,\n"
      "130 / 143 interrupted by SIGINT / SIGTERM (nothing written, no staging folder left).");
  command->callback([arguments, &exit_status] { exit_status = RunImport(*arguments); });
}

}  // namespace dunecast
