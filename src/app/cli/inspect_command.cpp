#include <cstdio>
#include <cstring>
#include <string>

#include "app/cli/commands.h"
#include "trn/trn_check.h"
#include "trn/trn_reader.h"
#include "trn/trn_report.h"

namespace dunecast {

namespace {

const char kInspectUsage[] =
    "usage: dunecast inspect [--json [--full]] [--check] [--ter TERRAIN.ter] TERRAIN.trn\n"
    "\n"
    "Reads a terrain file and prints a summary: terrain type, unit size, target size, levels,\n"
    "node and geometry counts, elevation range, delta maximum, texture block, palette, file\n"
    "size and what packing saved.\n"
    "\n"
    "  --json         print every field as JSON instead; pixel arrays, lookup tables and the\n"
    "                 geometry arrays appear as their lengths and SHA-256 digests\n"
    "  --full         with --json: the geometry arrays in full\n"
    "  --check        check every invariant the file allows and print each violation (with\n"
    "                 --json: as the \"violations\" member)\n"
    "  --ter FILE     the specifier the terrain was built from; its texture maps tell the\n"
    "                 lengths of bordered maps of different sizes (never needed otherwise)\n"
    "\n"
    "Exit status: 0 read (and no violation), 1 unreadable file or a violation, 2 usage error.\n";

int UsageError(const char* message) {
  std::fprintf(stderr, "dunecast inspect: %s\n%s", message, kInspectUsage);
  return kExitUsage;
}

}  // namespace

int RunInspectCommand(int argc, char** argv) {
  bool json = false;
  bool full = false;
  bool check = false;
  bool options_done = false;
  std::string ter_path;
  const char* trn_path = nullptr;
  for (int i = 0; i < argc; ++i) {
    const char* arg = argv[i];
    if (!options_done && arg[0] == '-' && arg[1] != '\0') {
      if (std::strcmp(arg, "--") == 0) {
        options_done = true;
      } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
        std::fputs(kInspectUsage, stdout);
        return kExitOk;
      } else if (std::strcmp(arg, "--json") == 0) {
        json = true;
      } else if (std::strcmp(arg, "--full") == 0) {
        full = true;
      } else if (std::strcmp(arg, "--check") == 0) {
        check = true;
      } else if (std::strcmp(arg, "--ter") == 0) {
        if (i + 1 >= argc) return UsageError("--ter needs a file");
        ter_path = argv[++i];
      } else {
        const std::string message = std::string("unknown option ") + arg;
        return UsageError(message.c_str());
      }
    } else if (trn_path == nullptr) {
      trn_path = arg;
    } else {
      return UsageError("one .trn file at a time");
    }
  }
  if (trn_path == nullptr || trn_path[0] == '\0') return UsageError("no .trn file given");
  if (full && !json) return UsageError("--full goes with --json");

  TrnReadOptions options;
  options.ter_path = ter_path;
  const TrnReadResult read = ReadTrnFile(trn_path, options);
  if (!read.ok()) {
    std::fprintf(stderr, "dunecast inspect: %s\n", read.error.c_str());
    return kExitFailure;
  }
  std::vector<TrnViolation> violations;
  if (check) violations = CheckTrnFile(*read.file);

  if (json) {
    TrnJsonOptions json_options;
    json_options.full_geometry = full;
    json_options.violations = check ? &violations : nullptr;
    const std::string text = FormatTrnJson(*read.file, trn_path, json_options);
    std::fwrite(text.data(), 1, text.size(), stdout);
  } else if (check) {
    for (const TrnViolation& violation : violations) {
      std::printf("%s: %s\n", trn_path, FormatViolation(violation).c_str());
    }
    if (violations.empty()) {
      std::printf("%s: no violations\n", trn_path);
    } else {
      std::printf("%s: %zu violation%s\n", trn_path, violations.size(),
                  violations.size() == 1 ? "" : "s");
    }
  } else {
    std::fputs(FormatTrnSummary(*read.file, trn_path).c_str(), stdout);
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "dunecast inspect: could not write the report\n");
    return kExitFailure;
  }
  return violations.empty() ? kExitOk : kExitFailure;
}

}  // namespace dunecast
