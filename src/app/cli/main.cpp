// dunecast: builds terrain files from Terrain Specifier Files.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli/commands.h"
#include "app/cli/interrupts.h"
#include "app/cli/manual.h"
#include "app/cli/standard_streams.h"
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
    "Run 'dunecast help COMMAND' or 'dunecast COMMAND --help' for a command's options.\n"
    "Exit status: 0 success, 1 failure (the message says why), 2 usage error.";

// Help wrapped to the width of where it goes.
std::string Wrapped(const std::string& help, std::FILE* stream) {
  return dunecast::WrapText(help, static_cast<size_t>(dunecast::HelpColumns(stream)));
}

// The edit distance between two words (insertions, deletions, substitutions and swaps of
// neighbours), for suggesting what a mistyped name meant.
size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// The closest of |names| to |word|, when it is close enough to be what was meant.
std::string Closest(std::string_view word, const std::vector<std::string>& names) {
  std::string best;
  size_t best_distance = std::max<size_t>(2, word.size() / 3) + 1;
  for (const std::string& name : names) {
    const size_t distance = EditDistance(word, name);
    if (distance < best_distance) {
      best = name;
      best_distance = distance;
    }
  }
  return best;
}

std::vector<std::string> CommandNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
    names.push_back(command->get_name());
  }
  return names;
}

// Every long and short name of an app's options ("--jobs", "-q").
std::vector<std::string> OptionNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
  }
  return names;
}

int UsageError(const std::string& who, const std::string& what, std::string_view word,
               const std::vector<std::string>& names, const std::string& help_hint) {
  std::string message = who + ": unknown " + what + " '" + std::string(word) + "'";
  if (const std::string meant = Closest(word, names); !meant.empty()) {
    message += "; did you mean '" + meant + "'?";
  } else {
    message += "; run '" + help_hint + "' for the list";
  }
  std::cerr << message << "\n";
  return dunecast::kExitUsage;
}

// What CLI11 leaves to us: a first word that names no command ("dunecast imprt"), an unknown
// option before any command, and `dunecast help [COMMAND]`. -1 when the parser takes it.
int HandleBeforeParsing(CLI::App& app, int argc, char** argv) {
  const std::string first = argv[1];
  const std::vector<std::string> commands = CommandNames(app);
  if (first == "help") {
    // Hidden: the build makes the manual pages with it.
    if (argc >= 3 && std::string_view(argv[2]) == "--man") {
      return dunecast::PrintManual(app, argc - 3, argv + 3);
    }
    if (argc == 2) {
      std::cout << Wrapped(app.help(), stdout);
      return dunecast::kExitOk;
    }
    const std::string name = argv[2];
    if (std::find(commands.begin(), commands.end(), name) == commands.end()) {
      return UsageError("dunecast", "command", name, commands, "dunecast help");
    }
    std::cout << Wrapped(app.get_subcommand(name)->help("dunecast"), stdout);
    return dunecast::kExitOk;
  }
  if (first.starts_with("-")) {
    const std::string name = first.substr(0, first.find('='));
    const std::vector<std::string> options = OptionNames(app);
    if (std::find(options.begin(), options.end(), name) == options.end()) {
      return UsageError("dunecast", "option", name, options, "dunecast --help");
    }
    return -1;
  }
  if (std::find(commands.begin(), commands.end(), first) == commands.end()) {
    return UsageError("dunecast", "command", first, commands, "dunecast help");
  }
  return -1;
}

// An option that the command does not know: name the closest one it does.
int UnknownOptionOfCommand(const CLI::App& app, const CLI::ExtrasError& error) {
  for (const CLI::App* command : app.get_subcommands()) {
    for (const std::string& extra : command->remaining()) {
      if (!extra.starts_with("-")) continue;
      const std::string name = extra.substr(0, extra.find('='));
      return UsageError("dunecast " + command->get_name(), "option", name, OptionNames(*command),
                        "dunecast help " + command->get_name());
    }
  }
  std::cerr << "dunecast: " << error.what() << "\n";
  return dunecast::kExitUsage;
}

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
  dunecast::AddWatchCommand(app, exit_status);

  if (argc < 2) {
    std::cerr << Wrapped(app.help(), stderr);
    return dunecast::kExitUsage;
  }
  if (const int status = HandleBeforeParsing(app, argc, argv); status >= 0) {
    return dunecast::FinishStandardOutput("dunecast", status);
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // The help of the command named, if any.
    std::cout << Wrapped(app.help(), stdout);
    return dunecast::FinishStandardOutput("dunecast", dunecast::kExitOk);
  } catch (const CLI::CallForVersion& version) {
    // Without a flush of its own, so that a lost line still has its reason when it is checked.
    std::cout << version.what() << "\n";
    return dunecast::FinishStandardOutput("dunecast", dunecast::kExitOk);
  } catch (const CLI::ExtrasError& error) {
    return UnknownOptionOfCommand(app, error);
  } catch (const CLI::ParseError& error) {
    // --help and --version end here too, with status 0; every other parse error is a usage
    // error.
    const int status = app.exit(error);
    return status == 0 ? dunecast::FinishStandardOutput("dunecast", dunecast::kExitOk)
                       : dunecast::kExitUsage;
  }
  std::string who = "dunecast";
  for (const CLI::App* command : app.get_subcommands()) who += " " + command->get_name();
  return dunecast::Interrupts::ExitStatus(dunecast::FinishStandardOutput(who, exit_status));
}
