#pragma once
// The subcommands of the command line. Each returns the process exit status.

namespace dunecast {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int RunBuildCommand(int argc, char** argv);
int RunInspectCommand(int argc, char** argv);
int RunRenderCommand(int argc, char** argv);

}  // namespace dunecast
