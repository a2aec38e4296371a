// dunecast: builds terrain files from Terrain Specifier Files.

#include <cstdio>
#include <cstring>

#include "app/cli/commands.h"

namespace {

const char kUsage[] =
    "usage: dunecast COMMAND [ARGS]\n"
    "\n"
    "Commands:\n"
    "  build TERRAIN.ter     build TERRAIN.trn from a Terrain Specifier File\n"
    "  inspect TERRAIN.trn   summarise, dump (--json) or check (--check) a terrain file\n"
    "  render TERRAIN.trn -o PICTURE.png   draw a top-down preview of a terrain\n"
    "\n"
    "Run 'dunecast COMMAND --help' for a command's options.\n";

struct Command {
  const char* name;
  int (*run)(int argc, char** argv);
};

const Command kCommands[] = {
    {"build", dunecast::RunBuildCommand},
    {"inspect", dunecast::RunInspectCommand},
    {"render", dunecast::RunRenderCommand},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return dunecast::kExitUsage;
  }
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
      std::strcmp(argv[1], "help") == 0) {
    std::fputs(kUsage, stdout);
    return dunecast::kExitOk;
  }
  for (const Command& command : kCommands) {
    if (std::strcmp(argv[1], command.name) == 0) return command.run(argc - 2, argv + 2);
  }
  std::fprintf(stderr, "dunecast: unknown command '%s'\n\n%s", argv[1], kUsage);
  return dunecast::kExitUsage;
}
