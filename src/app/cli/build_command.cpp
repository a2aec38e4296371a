#include <cstdio>
#include <cstring>
#include <string>

#include "app/cli/commands.h"
#include "app/cli/terminal_status.h"
#include "build/build_driver.h"

namespace dunecast {

namespace {

const char kBuildUsage[] =
    "usage: dunecast build [--quiet] TERRAIN.ter\n"
    "\n"
    "Builds TERRAIN.trn beside the specifier and writes dunecast.log in its directory.\n"
    "Progress is shown on standard error; --quiet shows only an error.\n"
    "Exit status: 0 built, 1 the build reported an error, 2 usage error.\n";

}  // namespace

int RunBuildCommand(int argc, char** argv) {
  bool quiet = false;
  bool options_done = false;
  const char* ter_path = nullptr;
  for (int i = 0; i < argc; ++i) {
    const char* arg = argv[i];
    if (!options_done && arg[0] == '-' && arg[1] != '\0') {
      if (std::strcmp(arg, "--") == 0) {
        options_done = true;
      } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
        std::fputs(kBuildUsage, stdout);
        return kExitOk;
      } else if (std::strcmp(arg, "--quiet") == 0 || std::strcmp(arg, "-q") == 0) {
        quiet = true;
      } else {
        std::fprintf(stderr, "dunecast build: unknown option %s\n%s", arg, kBuildUsage);
        return kExitUsage;
      }
    } else if (ter_path == nullptr) {
      ter_path = arg;
    } else {
      std::fprintf(stderr, "dunecast build: one .ter file at a time\n%s", kBuildUsage);
      return kExitUsage;
    }
  }
  if (ter_path == nullptr || ter_path[0] == '\0') {
    std::fputs(kBuildUsage, stderr);
    return kExitUsage;
  }
  TerminalStatus status(stderr, quiet);
  BuildOptions options;
  options.status = &status;
  return ProcessTerrainFile(ter_path, options) ? kExitOk : kExitFailure;
}

}  // namespace dunecast
