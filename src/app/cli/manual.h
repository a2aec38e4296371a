#pragma once
// Manual pages written from the same option table as --help, so that the two cannot drift:
// the build runs `dunecast help --man [COMMAND]` to make the installed pages.

#include <CLI/CLI.hpp>
#include <ostream>
#include <string>

namespace dunecast {

// The roff lines of every command's synopsis, one command a line, for dunecast(1).
void WriteManualSynopsis(const CLI::App& app, std::ostream& out);

// The page dunecast-COMMAND(1) of one command: its synopsis, description and options.
void WriteCommandManual(const CLI::App& command, const std::string& version, std::ostream& out);

// The hidden `dunecast help --man [COMMAND]`: the synopsis of every command, or one command's
// page, on standard output. Returns the exit status.
int PrintManual(const CLI::App& app, int argc, char** argv);

}  // namespace dunecast
