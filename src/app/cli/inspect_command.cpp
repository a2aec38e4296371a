/*
 * Adds the "inspect" subcommand, which reads a terrain file (or standard input with "-") and
 * prints a summary, a JSON dump or the violations found by --check. RunInspect first loads
 * texture-map hints from --ter, then reads standard input whole when asked. It then reads the
 * file, deferring geometry decoding when only checking, and runs the check on a thread pool. It
 * formats the report and finally flushes standard output to catch a failed write. It returns
 * kExitOk only when everything was read and written and no violation was found.
 */
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/cli/commands.h"
#include "app/cli/standard_streams.h"
#include "check/texture_map_hints_of_specifier.h"
#include "inspect/trn_check.h"
#include "inspect/trn_report.h"
#include "trn/trn_reader.h"

namespace dunecast {

namespace {

// Filled during parsing and read once by RunInspect.
struct InspectArguments {
  std::string trn_path;
  std::string ter_path;
  bool json = false;
  bool full = false;
  bool check = false;
  int jobs = 0;  // 0: one thread per processor
};

// The terrain file, or with "-" the one on standard input, read whole into memory.
Result<TrnFile> ReadTerrain(const std::string& path, const TrnReadOptions& options,
                            const std::vector<uint8_t>* standard_input) {
  // A null buffer means the path is read as a file; otherwise the bytes already taken from
  // standard input are parsed, and any failure is prefixed with "standard input: ".
  if (standard_input == nullptr) return ReadTrnFile(path, options);
  Result<TrnFile> read = ReadTrnBytes(*standard_input, options);
  if (!read) return FailureText("standard input: " + read.message());
  return read;
}

int RunInspect(const InspectArguments& arguments) {
  const char* const trn_path = arguments.trn_path.c_str();
  // Empty hints unless --ter is given; options.hints then points into this Result, which outlives
  // every read below.
  Result<TextureMapHints> hints = TextureMapHints();
  TrnReadOptions options;
  if (!arguments.ter_path.empty()) {
    hints = LoadTextureMapHints(arguments.ter_path);
    if (!hints) {
      std::fprintf(stderr, "dunecast inspect: %s\n", hints.message().c_str());
      return kExitFailure;
    }
    options.hints = &*hints;
  }
  // An empty vector, so the Result is ok when the file is not standard input; input then stays
  // null.
  Result<std::vector<uint8_t>> standard_input = std::vector<uint8_t>();
  if (IsStandardStream(arguments.trn_path)) {
    standard_input = ReadStandardInput();
    if (!standard_input) {
      std::fprintf(stderr, "dunecast inspect: %s\n", standard_input.message().c_str());
      return kExitFailure;
    }
  }
  const std::vector<uint8_t>* input =
      IsStandardStream(arguments.trn_path) ? &*standard_input : nullptr;
  // The check alone decodes each geometry when it comes to it, on every core, rather than
  // holding them all.
  options.decode_geometries = !arguments.check || arguments.json;
  Result<TrnFile> read = ReadTerrain(arguments.trn_path, options, input);
  // Retried only when the deferred read failed; a failure of a full read is reported as it stands.
  if (!read.ok() && !options.decode_geometries) {
    // A corrupt geometry comes before any later fault: the full read names the first one.
    options.decode_geometries = true;
    read = ReadTerrain(arguments.trn_path, options, input);
  }
  if (!read.ok()) {
    std::fprintf(stderr, "dunecast inspect: %s\n", read.message().c_str());
    return kExitFailure;
  }
  std::vector<TrnViolation> violations;
  if (arguments.check) {
    ThreadPool pool(arguments.jobs);
    // A failed check is a fault in checking, not a violation; it ends the command before any
    // report is printed.
    Result<std::vector<TrnViolation>> checked = CheckTrnFile(*read, &pool);
    if (!checked) {
      std::fprintf(stderr, "dunecast inspect: %s: %s\n", trn_path, checked.message().c_str());
      return kExitFailure;
    }
    violations = std::move(*checked);
  }

  errno = 0;  // what stands there after a failed write is its reason
  if (arguments.json) {
    TrnJsonOptions json_options;
    json_options.full_geometry = arguments.full;
    // Null when --check was not given.
    json_options.violations = arguments.check ? &violations : nullptr;
    const Result<std::string> text = FormatTrnJson(*read, trn_path, json_options);
    if (!text) {
      std::fprintf(stderr, "dunecast inspect: %s: %s\n", trn_path, text.message().c_str());
      return kExitFailure;
    }
    // Not checked here: a failed write leaves the stream's error flag set, and the flush below
    // catches that for all three reports.
    std::fwrite(text->data(), 1, text->size(), stdout);
  } else if (arguments.check) {
    for (const TrnViolation& violation : violations) {
      std::printf("%s: %s\n", trn_path, FormatViolation(violation).c_str());
    }
    if (violations.empty()) {
      std::printf("%s: no violations\n", trn_path);
    } else {
      // 1 gives "1 violation", and 3 gives "3 violations".
      std::printf("%s: %zu violation%s\n", trn_path, violations.size(),
                  violations.size() == 1 ? "" : "s");
    }
  } else {
    std::fputs(FormatTrnSummary(*read, trn_path).c_str(), stdout);
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    // errno was cleared before writing, so a nonzero value here is the failed write's reason; with
    // zero the message has no reason.
    const int reason = errno;
    std::fprintf(stderr, "dunecast inspect: could not write the report%s%s\n",
                 reason != 0 ? ": " : "", reason != 0 ? std::strerror(reason) : "");
    std::clearerr(stdout);  // said once
    return kExitFailure;
  }
  // violations is empty unless --check ran, so a plain summary or JSON dump returns kExitOk; any
  // violation returns kExitFailure.
  return violations.empty() ? kExitOk : kExitFailure;
}

}  // namespace

void AddInspectCommand(CLI::App& app, int& exit_status) {
  auto arguments = std::make_shared<InspectArguments>();
  CLI::App* command =
      app.add_subcommand("inspect", "Summarise, dump (--json) or check (--check) a terrain file");
  command->add_option("TERRAIN.trn", arguments->trn_path, "The terrain file ('-': standard input)")
      ->required();
  CLI::Option* json = command->add_flag(
      "--json", arguments->json,
      "Print every field as JSON instead; pixel arrays, lookup tables and the geometry arrays "
      "appear as their lengths and SHA-256 digests");
  command->add_flag("--full", arguments->full, "With --json: the geometry arrays in full")
      ->needs(json);
  CLI::Option* check =
      command->add_flag("--check", arguments->check,
                        "Check every invariant the file allows and print each violation (with "
                        "--json: as the \"violations\" member)");
  command
      ->add_option("--jobs", arguments->jobs,
                   "With --check: threads to check with (default: one per processor)")
      ->check(CLI::Range(1, 1024))
      ->type_name("N")
      ->needs(check);
  command->add_option("--ter", arguments->ter_path,
                      "The specifier the terrain was built from; its texture maps tell the "
                      "lengths of bordered maps of different sizes (never needed otherwise)");
  command->footer(
      "The summary gives the terrain type, unit size, target size, levels, node and geometry\n"
      "counts, elevation range, delta maximum, texture block, palette, file size and what\n"
      "packing saved.\n"
      "Exit status: 0 read (and no violation), 1 unreadable file or a violation, 2 usage "
      "error.");
  // Runs only when "inspect" was named and parsing succeeded.
  command->callback([arguments, &exit_status] { exit_status = RunInspect(*arguments); });
}

}  // namespace dunecast
