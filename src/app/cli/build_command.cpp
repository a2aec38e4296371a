#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "app/cli/commands.h"
#include "app/cli/terminal_status.h"
#include "pipeline/build_driver.h"

namespace dunecast {

namespace {

struct BuildArguments {
  std::string ter_path;
  bool quiet = false;
};

int RunBuild(const BuildArguments& arguments) {
  TerminalStatus status(stderr, arguments.quiet);
  BuildOptions options;
  options.status = &status;
  return ProcessTerrainFile(arguments.ter_path, options) ? kExitOk : kExitFailure;
}

}  // namespace

void AddBuildCommand(CLI::App& app, int& exit_status) {
  auto arguments = std::make_shared<BuildArguments>();
  CLI::App* command = app.add_subcommand(
      "build", "Build a terrain file (.trn) from a Terrain Specifier File (.ter)");
  command->add_option("TERRAIN.ter", arguments->ter_path, "The Terrain Specifier File")->required();
  command->add_flag("-q,--quiet", arguments->quiet, "Show only an error, no progress");
  command->footer(
      "Writes TERRAIN.trn beside the specifier and dunecast.log in its directory.\n"
      "Progress is shown on standard error: on a terminal one live line with the share of the\n"
      "build done and the time taken (\"[ 42%  0:13] Calculating Normals\"), otherwise one line\n"
      "per step.\n"
      "Exit status: 0 built, 1 the build reported an error (the log ends with it), 2 usage "
      "error.");
  command->callback([arguments, &exit_status] { exit_status = RunBuild(*arguments); });
}

}  // namespace dunecast
