#pragma once
// The subcommands of the command line. Each Add*Command registers its subcommand, options and
// help on the parser; when the command line names it, its callback runs it after parsing and
// leaves the process exit status in |exit_status|.

#include <cstdint>

namespace CLI {
class App;
}

namespace dunecast {
struct MeshOptions;
}

namespace dunecast {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

void AddBuildCommand(CLI::App& app, int& exit_status);
void AddInspectCommand(CLI::App& app, int& exit_status);
void AddRenderCommand(CLI::App& app, int& exit_status);
void AddExportCommand(CLI::App& app, int& exit_status);
void AddViewCommand(CLI::App& app, int& exit_status);

// --level and --max-error, shared by export and view.
void AddMeshOptions(CLI::App* command, MeshOptions* options);
void AddImportCommand(CLI::App& app, int& exit_status);
void AddCheckCommand(CLI::App& app, int& exit_status);
void AddWatchCommand(CLI::App& app, int& exit_status);

// --max-memory SIZE ("512M", "8G", bytes), shared by build and import: zero or a negative
// size is a usage error, never "no limit".
void AddMaxMemoryOption(CLI::App* command, uint64_t* max_memory, const char* description);

}  // namespace dunecast
