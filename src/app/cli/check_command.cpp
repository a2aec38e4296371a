/*
 * Registers the check subcommand and runs CheckSpecifier on the named specifier, printing its
 * findings to standard output as text or JSON. When the name is the standard stream, the input is
 * first copied into a temporary .ter in the current directory so that relative file names resolve
 * there. That file is removed right after the check, and its name is replaced by "-" in the
 * report. The exit status is 1 exactly when the report has errors.
 */
#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "app/cli/commands.h"
#include "app/cli/standard_streams.h"
#include "base/exit_cleanup.h"
#include "base/file_io.h"
#include "check/specifier_check.h"

namespace dunecast {

namespace {

struct CheckArguments {
  std::string ter_path;
  bool json = false;
  uint64_t max_memory = 0;
};

// |text| with every |from| replaced by |to|.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  // Searching resumes after the inserted text, so a replacement is never scanned again; for
  // example, "a.ter and a.ter" with from "a.ter" and to "-" becomes "- and -".
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A specifier on standard input names its files relative to the current directory, as one
// there would: it is checked as a temporary file there, named "-" in what the check says.
Result<CheckReport> CheckStandardInput(uint64_t max_memory) {
  const Result<std::vector<uint8_t>> text = ReadStandardInput();
  if (!text) return text.error();
  const std::string path = TemporaryName(".dunecast-stdin-") + ".ter";
  // O_EXCL and O_NOFOLLOW make the open fail if the name already exists or is a symbolic link, so
  // no existing file is written through; 0600 keeps it private.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    return Failure(
        "cannot keep standard input in the current directory, where the file names it "
        "holds are looked up: %s",
        std::strerror(errno));
  }
  // Registered only while the file exists, and unregistered after each unlink below.
  RegisterTemporaryFile(path);
  size_t written = 0;
  while (written < text->size()) {
    const ssize_t put = ::write(fd, text->data() + written, text->size() - written);
    // An interrupted write is retried; a zero write or any other error ends the loop with the copy
    // short.
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    written += static_cast<size_t>(put);
  }
  // errno is read before close, which may change it; if a short copy left errno at zero, EIO is
  // reported instead.
  const int reason = written == text->size() ? 0 : errno;
  ::close(fd);
  if (reason != 0 || written != text->size()) {
    ::unlink(path.c_str());
    UnregisterTemporaryFile(path);
    return Failure("cannot keep standard input in the current directory: %s",
                   std::strerror(reason != 0 ? reason : EIO));
  }
  CheckReport report = CheckSpecifier(path, max_memory);
  ::unlink(path.c_str());
  UnregisterTemporaryFile(path);
  // The findings named the temporary path, which no longer exists, so every mention is replaced by
  // "-".
  report.ter_path = "-";
  for (Finding& finding : report.findings) {
    finding.message = ReplaceAll(finding.message, path, "-");
    finding.hint = ReplaceAll(finding.hint, path, "-");
  }
  return report;
}

int RunCheck(const CheckArguments& arguments) {
  // Starts as an empty report so either branch can assign to it.
  Result<CheckReport> report = CheckReport();
  if (IsStandardStream(arguments.ter_path)) {
    report = CheckStandardInput(arguments.max_memory);
    if (!report) {
      std::fprintf(stderr, "dunecast check: %s\n", report.message().c_str());
      return kExitFailure;
    }
  } else {
    report = CheckSpecifier(arguments.ter_path, arguments.max_memory);
  }
  const std::string text = arguments.json ? FormatCheckJson(*report) : FormatCheckText(*report);
  std::fwrite(text.data(), 1, text.size(), stdout);
  // Warnings never change the exit status; only errors make it 1.
  return report->HasErrors() ? kExitFailure : kExitOk;
}

}  // namespace

void AddCheckCommand(CLI::App& app, int& exit_status) {
  // Shared so the bound option fields and the callback outlive this function.
  auto arguments = std::make_shared<CheckArguments>();
  CLI::App* command = app.add_subcommand(
      "check", "Explain what a build of a Terrain Specifier File (.ter) would do wrong");
  command
      ->add_option("TERRAIN.ter", arguments->ter_path,
                   "The Terrain Specifier File ('-': standard input, its file names relative "
                   "to the current directory)")
      ->required();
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
