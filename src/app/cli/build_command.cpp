/*
 * Registers the build subcommand, whose options fill a BuildArguments that the callback hands to
 * RunBuild once parsing ends. RunBuild refuses a directory, then passes the terminal status and
 * the Interrupts cancel hooks to the build through BuildOptions. It runs either the cached build
 * or ProcessTerrainFile, between Interrupts::BuildStarted and BuildEnded. The result goes through
 * Interrupts::ExitStatus before it becomes the process status.
 */
#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "app/cli/commands.h"
#include "app/cli/interrupts.h"
#include "app/cli/terminal_status.h"
#include "base/file_io.h"
#include "pipeline/build_driver.h"
#include "pipeline/rebuild_loop.h"

namespace dunecast {

namespace {

// Filled by CLI11 while the command line is parsed and read only by RunBuild in the subcommand
// callback.
struct BuildArguments {
  std::string ter_path;
  bool quiet = false;
  // The option refuses zero, so zero here only means --max-memory was not given.
  uint64_t max_memory = 0;
  int jobs = 0;  // 0: one thread per processor
  // Not bound to an option: the callback sets it from whether --cache appeared, since --cache may
  // come without a directory.
  bool cache = false;
  std::string cache_directory;  // empty: beside the specifier
};

int RunBuild(const BuildArguments& arguments) {
  // Checked before the build opens its log beside the specifier, which for a directory would
  // land in the folder above it.
  if (IsDirectory(arguments.ter_path)) {
    std::fprintf(stderr,
                 "dunecast build: %s is a directory; name the Terrain Specifier File (.ter) in "
                 "it to build\n",
                 arguments.ter_path.c_str());
    return kExitFailure;
  }
  // A status stream that closes (build ... | head -1) must not end the build.
  std::signal(SIGPIPE, SIG_IGN);
  TerminalStatus status(stderr, arguments.quiet);
  BuildOptions options;
  options.status = &status;
  options.cancel = &Interrupts::Cancel();
  options.cancel_signal = &Interrupts::Signal();
  options.commit_point = &Interrupts::PassCommitPoint;
  options.max_memory = arguments.max_memory;
  options.jobs = arguments.jobs;
  // BuildStarted before any build work and BuildEnded after it, on both paths, so the interrupt
  // handling knows when a build is in progress.
  Interrupts::BuildStarted();
  bool ok = false;
  if (arguments.cache) {
    const RebuildReport report = BuildWithCache(
        arguments.ter_path, options, arguments.cache_directory, RecordCache::kDefaultLimitBytes);
    ok = report.ok;
    // Beside the build's own lines, never in its log.
    if (!report.problem.empty())
      std::fprintf(stderr, "dunecast build: %s\n", report.problem.c_str());
    // The cache counts are shown only for a build that succeeded and only when --quiet was not
    // given; a problem is printed either way.
    if (ok && !arguments.quiet) {
      std::fprintf(stderr, "cache: %s\n", CacheCounts(report).c_str());
    }
  } else {
    ok = ProcessTerrainFile(arguments.ter_path, options);
  }
  Interrupts::BuildEnded();
  return Interrupts::ExitStatus(ok ? kExitOk : kExitFailure);
}

}  // namespace

void AddMaxMemoryOption(CLI::App* command, uint64_t* max_memory, const char* description) {
  // Zero is refused, and so is a negative size, which the unsigned conversion would take as
  // the largest number: "no limit" is never what was meant. (With a unit, "-64M", the
  // conversion itself refuses it.)
  const CLI::Validator positive(
      [](std::string& text) -> std::string {
        // Leading blanks are skipped first, so " -1" is refused just as "-1" is.
        const size_t start = text.find_first_not_of(" \t");
        if (start != std::string::npos && text[start] == '-') return "must be above zero";
        // A size with no digit 1 to 9 is all zeros, as "0" or "000K", and is refused; "0.5G"
        // passes because it holds a 5.
        if (text.find_first_of("123456789") == std::string::npos) return "must be above zero";
        return {};
      },
      "", "positive size");
  command->add_option("--max-memory", *max_memory, description)
      ->check(positive)
      ->transform(CLI::AsSizeValue(false).description(""))
      ->type_name("SIZE");
}

void AddBuildCommand(CLI::App& app, int& exit_status) {
  // Shared because the options bind references into it and the callback runs after this function
  // has returned.
  auto arguments = std::make_shared<BuildArguments>();
  CLI::App* command = app.add_subcommand(
      "build", "Build a terrain file (.trn) from a Terrain Specifier File (.ter)");
  command->add_option("TERRAIN.ter", arguments->ter_path, "The Terrain Specifier File")->required();
  command->add_flag("-q,--quiet", arguments->quiet, "Show only an error, no progress");
  AddMaxMemoryOption(command, &arguments->max_memory,
                     "The most memory the build may take (default 2 GiB, or the machine's "
                     "memory when that is less); a build that needs more is refused before it "
                     "starts");
  // The range applies only when --jobs is given; without it the field stays at its default of 0.
  command
      ->add_option("--jobs", arguments->jobs,
                   "Threads to build with (default: one per processor; 1: everything on one "
                   "thread); the .trn is the same bytes whatever the number")
      ->check(CLI::Range(1, 1024))
      ->type_name("N");
  // The option is kept so the callback can count it: "--cache" alone leaves cache_directory empty,
  // which means beside the specifier.
  CLI::Option* cache =
      command
          ->add_option(
              "--cache", arguments->cache_directory,
              "Keep packed records in DIR (default .dunecast-cache beside the specifier) "
              "and reuse those an earlier build packed from the same data; the .trn is the "
              "same bytes as without")
          ->expected(0, 1)
          ->type_name("[DIR]");
  command->footer(
      "Writes TERRAIN.trn beside the specifier and dunecast.log in its directory.\n"
      "Progress is shown on standard error: on a terminal one live line with the share of the\n"
      "build done and the time taken (\"[ 42%  0:13] Calculating Normals\"), otherwise one line\n"
      "per step.\n"
      "Exit status: 0 built, 1 the build reported an error (the log ends with it), 2 usage "
      "error,\n130 / 143 interrupted by SIGINT / SIGTERM (no partial output is left).");
  // exit_status is captured by reference, so the caller's int must outlive parsing.
  command->callback([arguments, cache, &exit_status] {
    arguments->cache = cache->count() > 0;
    exit_status = RunBuild(*arguments);
  });
}

}  // namespace dunecast
