#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "support/dunecast_process.h"
#include "support/test_support.h"

namespace dunecast {
namespace {

using testing::RunDunecast;

// A copy of the bundled small terrain in |dir|; returns its .ter path.
std::string CopySmallTerrain(const testing::TempDir& dir) {
  for (const char* name : {"small.asc", "small.ter"}) {
    dir.Write(name, testing::ReadText(std::string(DUNECAST_SOURCE_DIR "/tests/data/") + name));
  }
  return dir.File("small.ter");
}

// Runs dunecast with |arguments| and a terminal of |columns| and type |term| as its standard
// output and error; what the terminal received (line ends as the program wrote them) and the
// exit status.
testing::CommandResult RunOnATerminal(std::vector<std::string> arguments, int columns = 1000,
                                      const char* term = "xterm") {
  testing::CommandResult result;
  int terminal = -1;
  struct winsize size {};
  size.ws_row = 24;
  size.ws_col = static_cast<unsigned short>(columns);
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
  if (pid < 0) return result;
  if (pid == 0) {
    ::setenv("TERM", term, 1);
    std::vector<char*> argv = {const_cast<char*>(DUNECAST_BINARY)};
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execv(DUNECAST_BINARY, argv.data());
    ::_exit(127);
  }
  char buffer[4096];
  ssize_t got = 0;
  // Ends with an error (EIO) once the program has closed the terminal.
  while ((got = ::read(terminal, buffer, sizeof buffer)) > 0) {
    result.err.append(buffer, static_cast<size_t>(got));
  }
  ::close(terminal);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // The terminal turns "\n" into "\r\n".
  for (size_t at; (at = result.err.find("\r\n")) != std::string::npos;) result.err.erase(at, 1);
  return result;
}

TEST(CommandLineTest, UsageAndExitStatus) {
  EXPECT_EQ(RunDunecast({}).exit_status, 2);
  EXPECT_EQ(RunDunecast({"frobnicate"}).exit_status, 2);
  EXPECT_EQ(RunDunecast({"build"}).exit_status, 2);
  EXPECT_EQ(RunDunecast({"build", "--bogus", "a.ter"}).exit_status, 2);
  EXPECT_EQ(RunDunecast({"build", "a.ter", "b.ter"}).exit_status, 2);
  const auto help = RunDunecast({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_NE(help.out.find("build"), std::string::npos);
  const auto build_help = RunDunecast({"build", "--help"});
  EXPECT_EQ(build_help.exit_status, 0);
  EXPECT_NE(build_help.out.find("dunecast build"), std::string::npos);
}

// A mistyped command or option is a usage error that names what was probably meant; `help`
// works as in git.
TEST(CommandLineTest, MistakesNameWhatWasMeant) {
  struct Case {
    std::vector<std::string> arguments;
    int exit_status;
    std::string err;  // the whole of standard error; empty: not checked
    std::string out;  // a part of standard output
  };
  const std::vector<Case> cases = {
      {{"imprt", "dem.tif"}, 2, "dunecast: unknown command 'imprt'; did you mean 'import'?\n", ""},
      {{"biuld"}, 2, "dunecast: unknown command 'biuld'; did you mean 'build'?\n", ""},
      {{"frobnicate"},
       2,
       "dunecast: unknown command 'frobnicate'; run 'dunecast help' for the list\n",
       ""},
      {{"--versoin"}, 2, "dunecast: unknown option '--versoin'; did you mean '--version'?\n", ""},
      {{"build", "--job", "2", "a.ter"},
       2,
       "dunecast build: unknown option '--job'; did you mean '--jobs'?\n",
       ""},
      {{"check", "--jsn", "a.ter"},
       2,
       "dunecast check: unknown option '--jsn'; did you mean '--json'?\n",
       ""},
      {{"help"}, 0, "", "Subcommands:"},
      {{"help", "build"}, 0, "", "Usage: dunecast build [OPTIONS] TERRAIN.ter"},
      {{"help", "biuld"}, 2, "dunecast: unknown command 'biuld'; did you mean 'build'?\n", ""},
  };
  for (const Case& c : cases) {
    const auto result = RunDunecast(c.arguments);
    const std::string shown = c.arguments[0] + (c.arguments.size() > 1 ? " " + c.arguments[1] : "");
    EXPECT_EQ(result.exit_status, c.exit_status) << shown;
    if (!c.err.empty()) {
      EXPECT_EQ(result.err, c.err) << shown;
    }
    EXPECT_NE(result.out.find(c.out), std::string::npos) << shown << ": " << result.out;
  }
  EXPECT_EQ(RunDunecast({"help", "build"}).out, RunDunecast({"build", "--help"}).out);
}

// A specifier that is not there: the log keeps its words, the terminal also says why.
TEST(CommandLineTest, AMissingSpecifierOrFolderIsExplained) {
  testing::TempDir dir;
  const std::string ter = dir.File("hills.ter");
  const auto missing = RunDunecast({"build", ter});
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_EQ(testing::SplitLines(missing.err).back(),
            "could not open " + ter + ": No such file or directory");
  EXPECT_EQ(testing::SplitLines(testing::ReadText(dir.File("dunecast.log"))).back(),
            "could not open " + ter + "!");

  const std::string in_no_folder = dir.File("maps/hills.ter");
  const auto no_folder = RunDunecast({"build", in_no_folder});
  EXPECT_EQ(no_folder.exit_status, 1);
  EXPECT_EQ(testing::SplitLines(no_folder.err).back(),
            "Could not open " + dir.File("maps/dunecast.log") +
                ". Build terminated. The directory " + dir.File("maps") + " does not exist.");
}

TEST(CommandLineTest, AFailedBuildExitsWithOneAndShowsTheError) {
  testing::TempDir dir;
  const std::string ter = dir.Write("a.ter", "[ElevationData]\nTotalElevationFiles=1\n");
  const auto result = RunDunecast({"build", ter});
  EXPECT_EQ(result.exit_status, 1);
  const std::string message = "cannot find TextureFormat in section ElevationData in file " + ter;
  EXPECT_EQ(testing::SplitLines(result.err).back(), message);
  EXPECT_EQ(testing::SplitLines(testing::ReadText(dir.File("dunecast.log"))).back(), message);
  EXPECT_FALSE(testing::Exists(dir.File("a.trn")));
  const auto quiet = RunDunecast({"build", "--quiet", ter});
  EXPECT_EQ(quiet.err, message + "\n");
}

// The log and the status line keep their words; the terminal also gets the system's reason.
TEST(CommandLineTest, AFullDiskShowsTheSystemsReason) {
  testing::TempDir dir;
  const std::string ter = CopySmallTerrain(dir);
  testing::RunOptions full_disk;
  full_disk.file_size_limit = 1000;
  const auto result = RunDunecast({"build", ter}, full_disk);
  EXPECT_EQ(result.exit_status, 1);
  const std::string message = "could not write " + dir.File("small.trn");
  EXPECT_EQ(testing::SplitLines(result.err).back(), message + ": File too large");
  EXPECT_EQ(testing::SplitLines(testing::ReadText(dir.File("dunecast.log"))).back(), message);
  EXPECT_EQ(testing::ListDirectory(dir.path()),
            (std::vector<std::string>{"dunecast.log", "small.asc", "small.ter"}));
}

// Off a terminal the status output is the log's lines and nothing else.
TEST(CommandLineTest, OffATerminalEachReportIsOneLine) {
  testing::TempDir dir;
  const std::string ter = CopySmallTerrain(dir);
  const auto result = RunDunecast({"build", ter});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, testing::ReadText(dir.File("dunecast.log")));
}

testing::CommandResult BuildOnATerminal(const std::string& ter, int columns = 1000,
                                        const char* term = "xterm") {
  return RunOnATerminal({"build", ter}, columns, term);
}

// On a terminal each report replaces the one before behind how much of the build is done and
// how long it has taken; the share only grows and ends at 100%.
TEST(CommandLineTest, OnATerminalTheLiveLineShowsProgressAndTime) {
  testing::TempDir dir;
  const std::string ter = CopySmallTerrain(dir);
  const auto result = BuildOnATerminal(ter);
  ASSERT_EQ(result.exit_status, 0) << result.err;
  ASSERT_FALSE(result.err.empty());
  EXPECT_EQ(result.err.back(), '\n');

  const std::string erase = "\r\033[K";
  const std::regex live_line(R"(\[ *(\d+)% +\d+:\d\d\] (.*)\n?)");
  std::vector<std::string> reports;
  int last_percent = -1;
  size_t at = result.err.find(erase);
  ASSERT_EQ(at, 0u) << result.err;
  while (at != std::string::npos) {
    const size_t next = result.err.find(erase, at + erase.size());
    const std::string line = result.err.substr(at + erase.size(), next - at - erase.size());
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, live_line)) << line;
    const int percent = std::stoi(match[1].str());
    EXPECT_GE(percent, last_percent) << line;
    last_percent = percent;
    if (reports.empty() || reports.back() != match[2].str()) reports.push_back(match[2].str());
    at = next;
  }
  EXPECT_EQ(last_percent, 100);
  // Every report was shown, in the log's order (a line drawn again for progress, or a report
  // repeated, counts once).
  std::vector<std::string> logged =
      testing::SplitLines(testing::ReadText(dir.File("dunecast.log")));
  logged.erase(std::unique(logged.begin(), logged.end()), logged.end());
  EXPECT_EQ(reports, logged);
}

// A live line never reaches the terminal's last column, where it would wrap; under TERM=dumb,
// which cannot erase a line, each report is a plain line, as off a terminal.
TEST(CommandLineTest, TheLiveLineFitsTheTerminal) {
  testing::TempDir dir;
  const std::string ter = CopySmallTerrain(dir);
  const auto narrow = BuildOnATerminal(ter, 24);
  ASSERT_EQ(narrow.exit_status, 0) << narrow.err;
  const std::string erase = "\r\033[K";
  ASSERT_EQ(narrow.err.find(erase), 0u);
  size_t cut = 0;
  for (size_t at = 0; at != std::string::npos;) {
    const size_t next = narrow.err.find(erase, at + erase.size());
    std::string line = narrow.err.substr(at + erase.size(), next - at - erase.size());
    if (!line.empty() && line.back() == '\n') line.pop_back();
    EXPECT_LE(line.size(), 23u) << line;
    EXPECT_TRUE(std::regex_match(line, std::regex(R"(\[ *\d+% +\d+:\d\d\] .*)"))) << line;
    if (line.size() == 23) ++cut;
    at = next;
  }
  EXPECT_GT(cut, 0u);

  const auto dumb = BuildOnATerminal(ter, 24, "dumb");
  ASSERT_EQ(dumb.exit_status, 0) << dumb.err;
  EXPECT_EQ(dumb.err, testing::ReadText(dir.File("dunecast.log")));
}

// On a terminal help is wrapped to its width, wider or narrower than off one.
TEST(CommandLineTest, HelpFitsTheTerminal) {
  for (const int columns : {40, 150}) {
    const auto help = RunOnATerminal({"import", "--help"}, columns);
    ASSERT_EQ(help.exit_status, 0) << help.err;
    size_t widest = 0;
    for (const std::string& line : testing::SplitLines(help.err)) {
      widest = std::max(widest, line.size());
    }
    EXPECT_LE(widest, static_cast<size_t>(columns));
    EXPECT_GT(widest, static_cast<size_t>(columns) - 20);
  }
}

}  // namespace
}  // namespace dunecast
