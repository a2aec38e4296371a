// dunecast: builds terrain files from Terrain Specifier Files.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>

#include "app/cli/commands.h"
#include "app/cli/interrupts.h"
#include "app/version.h"

namespace {

const char kFooter[] =
    "Examples:\n"
    "  dunecast import dem.tif -o terrains            writes terrains/dem.ter with its grids and "
    "maps\n"
    "  dunecast check terrains/dem.ter                what a build would do wrong, in plain words\n"
    "  dunecast build maps/hills.ter                  writes maps/hills.trn and maps/dunecast.log\n"
    "  dunecast inspect maps/hills.trn                summary of a terrain file\n"
    "  dunecast inspect --check maps/hills.trn        every violated invariant (exit status 1)\n"
    "  dunecast render maps/hills.trn -o hills.png    top-down preview picture\n"
    "  dunecast export maps/hills.trn -o hills.glb    3D model (glTF 2.0) for other tools\n"
    "  dunecast view maps/hills.trn                   maps/hills.html: a 3D view in a browser\n"
    "\n"
    "Run 'dunecast COMMAND --help' for a command's options.\n"
    "Exit status: 0 success, 1 failure (the message says why), 2 usage error.";

}  // namespace

int main(int argc, char** argv) {
  dunecast::Interrupts::Install();
  CLI::App app{"dunecast builds terrain files (.trn) from Terrain Specifier Files (.ter).",
               "dunecast"};
  app.set_version_flag("--version", "dunecast " DUNECAST_VERSION, "Print the version and exit");
  app.require_subcommand(1);
  app.footer(kFooter);
  app.get_formatter()->column_width(28);

  int exit_status = dunecast::kExitOk;
  dunecast::AddBuildCommand(app, exit_status);
  dunecast::AddInspectCommand(app, exit_status);
  dunecast::AddRenderCommand(app, exit_status);
  dunecast::AddExportCommand(app, exit_status);
  dunecast::AddViewCommand(app, exit_status);
  dunecast::AddImportCommand(app, exit_status);
  dunecast::AddCheckCommand(app, exit_status);

  if (argc < 2) {
    std::cerr << app.help();
    return dunecast::kExitUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // --help and --version end here too, with status 0; every other parse error is a usage
    // error.
    const int status = app.exit(error);
    return status == 0 ? dunecast::kExitOk : dunecast::kExitUsage;
  }
  return dunecast::Interrupts::ExitStatus(exit_status);
}
