#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>

#include "app/cli/commands.h"
#include "check/specifier_check.h"

namespace dunecast {

namespace {

struct CheckArguments {
  std::string ter_path;
  bool json = false;
  uint64_t max_memory = 0;
};

int RunCheck(const CheckArguments& arguments) {
  const CheckReport report = CheckSpecifier(arguments.ter_path, arguments.max_memory);
  const std::string text = arguments.json ? FormatCheckJson(report) : FormatCheckText(report);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return report.HasErrors() ? kExitFailure : kExitOk;
}

}  // namespace

void AddCheckCommand(CLI::App& app, int& exit_status) {
  auto arguments = std::make_shared<CheckArguments>();
  CLI::App* command = app.add_subcommand(
      "check", "Explain what a build of a Terrain Specifier File (.ter) would do wrong");
  command->add_option("TERRAIN.ter", arguments->ter_path, "The Terrain Specifier File")->required();
  command->add_flag("--json", arguments->json, "Print the findings as JSON, for scripts");
  AddMaxMemoryOption(command, &arguments->max_memory,
                     "The memory the build will be given, as for build --max-memory (its budget "
                     "is checked against it)");
  command->footer(
      "Reads the specifier and every file it names and builds nothing. Errors are the refusals a\n"
      "build would report, with its own message; warnings are what a build does without a\n"
      "word: samples clamped to 0..65535, file sets that match no picture, placements cut at\n"
      "their 256-cell block or outside the target, maps never placed, target cells no\n"
      "elevation file covers, comments after values. Each comes with a hint.\n"
      "Exit status: 0 no errors (warnings may be printed), 1 a build would fail, 2 usage error.");
  command->callback([arguments, &exit_status] { exit_status = RunCheck(*arguments); });
}

}  // namespace dunecast
