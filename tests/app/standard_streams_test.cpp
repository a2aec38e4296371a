// "-" for standard output and input, write failures on standard output, usage errors and the
// help's width: what a shell user relies on from every command.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/dunecast_process.h"
#include "support/test_support.h"
#include "trn/trn_test_writer.h"

namespace dunecast {
namespace {

using testing::CommandResult;
using testing::ListDirectory;
using testing::ReadText;
using testing::TempDir;

class StandardStreamsTest : public ::testing::Test {
 protected:
  StandardStreamsTest() {
    dir_.WriteBytes("t.trn",
                    testing::WriteTestTrn(testing::MakeTestTerrain(32, 16, testing::Hills)));
    dir_.Write("small.ter", ReadText(DUNECAST_SOURCE_DIR "/tests/data/small.ter"));
    dir_.Write("small.asc", ReadText(DUNECAST_SOURCE_DIR "/tests/data/small.asc"));
  }

  // Runs a shell line in the test's directory with $dunecast set.
  CommandResult Shell(const std::string& line) {
    return testing::RunProgram(
        "/bin/sh", {"-c", "cd '" + dir_.path() + "' && dunecast='" + DUNECAST_BINARY "'; " + line});
  }

  std::vector<std::string> Files() { return ListDirectory(dir_.path()); }

  TempDir dir_;
  const std::vector<std::string> files_ = {"small.asc", "small.ter", "t.trn"};
};

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// "-o -" writes to standard output, whatever it is (a file, a pipe), and leaves no file
// named "-".
TEST_F(StandardStreamsTest, DashAsOutputIsStandardOutput) {
  const struct {
    const char* command;
    const char* magic;  // the start of the output
    const char* err;    // the start of standard error; empty: nothing on it
  } cases[] = {
      {"render t.trn -o - --size 64", "\x89PNG", ""},
      {"export t.trn -o -", "glTF", "standard output: level 0, "},
      {"export -q t.trn --output -", "glTF", ""},
      {"view -q t.trn -o -", "<!doctype html>", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    for (const char* to : {" > out", " | cat > out"}) {
      const CommandResult result = Shell(std::string("\"$dunecast\" ") + c.command + to);
      EXPECT_EQ(result.exit_status, 0) << result.err;
      EXPECT_EQ(result.err.substr(0, std::string(c.err).size()), c.err);
      if (std::string(c.err).empty()) {
        EXPECT_EQ(result.err, "");
      }
      EXPECT_EQ(ReadText(dir_.File("out")).substr(0, std::string(c.magic).size()), c.magic);
      EXPECT_FALSE(testing::Exists(dir_.File("-")));
    }
  }
}

// "-" as the file to read is standard input, a file or a pipe; what is said names it "-".
TEST_F(StandardStreamsTest, DashAsInputIsStandardInput) {
  const std::string summary = Shell("\"$dunecast\" inspect t.trn").out;
  ASSERT_NE(summary.find("t.trn"), std::string::npos);
  const std::string check = Shell("\"$dunecast\" check small.ter").out;
  ASSERT_NE(check.find("small.ter"), std::string::npos);
  const struct {
    const char* line;
    std::string out;
  } cases[] = {
      {"\"$dunecast\" inspect - < t.trn", Replaced(summary, "t.trn", "-")},
      {"cat t.trn | \"$dunecast\" inspect -", Replaced(summary, "t.trn", "-")},
      {"cat small.ter | \"$dunecast\" check -", Replaced(check, "small.ter", "-")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const CommandResult result = Shell(c.line);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, c.out);
  }
  const CommandResult json = Shell("cat t.trn | \"$dunecast\" inspect --json --check -");
  EXPECT_EQ(json.exit_status, 0) << json.err;
  EXPECT_EQ(nlohmann::json::parse(json.out)["violations"].size(), 0u);

  // A specifier on standard input finds its files from the current directory, and its
  // refusals name it "-".
  const CommandResult refused =
      Shell("sed 's/small.asc/missing.asc/' small.ter | \"$dunecast\" check --json -");
  EXPECT_EQ(refused.exit_status, 1);
  const nlohmann::json report = nlohmann::json::parse(refused.out);
  EXPECT_EQ(report["file"], "-");
  EXPECT_NE(report["findings"][0]["message"].get<std::string>().find("missing.asc"),
            std::string::npos);
  EXPECT_EQ(refused.out.find(".dunecast-stdin-"), std::string::npos) << refused.out;

  const CommandResult garbage = Shell("echo junk | \"$dunecast\" inspect -");
  EXPECT_EQ(garbage.exit_status, 1);
  EXPECT_EQ(garbage.err.rfind("dunecast inspect: standard input: ", 0), 0u) << garbage.err;
  EXPECT_EQ(Files(), files_);
}

// Whatever the command, output lost on standard output is a failure that says why.
TEST_F(StandardStreamsTest, AWriteFailureOnStandardOutputIsExitStatusOne) {
  ASSERT_EQ(Shell("\"$dunecast\" render t.trn -o h.png --size 64").exit_status, 0);
  const struct {
    const char* command;
    const char* err;  // the last line of standard error
  } cases[] = {
      {"check --json small.ter", "dunecast check: could not write to standard output"},
      {"check small.ter", "dunecast check: could not write to standard output"},
      {"inspect t.trn", "dunecast inspect: could not write the report"},
      {"render t.trn -o - --size 64", "dunecast render: could not write standard output"},
      {"export t.trn -o -", "dunecast export: could not write standard output"},
      {"view t.trn -o -", "dunecast view: could not write standard output"},
      {"import -q --band 1 h.png -o p", "dunecast import: could not write to standard output"},
      {"build --help", "dunecast: could not write to standard output"},
      {"help build", "dunecast: could not write to standard output"},
      {"--version", "dunecast: could not write to standard output"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const CommandResult result = Shell(std::string("\"$dunecast\" ") + c.command + " > /dev/full");
    EXPECT_EQ(result.exit_status, 1);
    const std::vector<std::string> lines = testing::SplitLines(result.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), std::string(c.err) + ": No space left on device");
  }
  EXPECT_EQ(Files(), (std::vector<std::string>{"h.png", "p", "small.asc", "small.ter", "t.trn"}));
}

// A value the command cannot take is a usage error (2) however it is found out; a directory
// given to build is refused before the build writes its log anywhere.
TEST_F(StandardStreamsTest, UsageErrorsAndRefusedOperands) {
  dir_.Write("maps/notes.txt", "");
  const struct {
    const char* command;
    int exit_status;
    const char* err;  // a part of standard error
  } cases[] = {
      {"import small.asc -o p --texture-format 999", 2, "--texture-format: '999' is none of"},
      {"import small.asc -o p --terrain-type hilly", 2, "--terrain-type: 'hilly' is none of"},
      {"render t.trn -o p.png --size 0", 2, "--size"},
      {"render t.trn -o p.png --size many", 2, "--size"},
      {"export t.trn --level x", 2, "--level"},
      {"build --jobs 0 small.ter", 2, "--jobs"},
      {"build --max-memory 0 small.ter", 2, "--max-memory"},
      {"inspect --full t.trn", 2, "--full requires --json"},
      {"build maps", 1, "dunecast build: maps is a directory; name the Terrain Specifier File"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const CommandResult result = Shell(std::string("\"$dunecast\" ") + c.command);
    EXPECT_EQ(result.exit_status, c.exit_status) << result.err;
    EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
  }
  EXPECT_EQ(Files(), (std::vector<std::string>{"maps", "small.asc", "small.ter", "t.trn"}));
  EXPECT_EQ(ListDirectory(dir_.File("maps")), std::vector<std::string>{"notes.txt"});
}

// Off a terminal help is at most 100 columns wide, or $COLUMNS when that is less; wrapping
// moves words to new lines and loses none.
TEST_F(StandardStreamsTest, HelpFitsItsWidth) {
  for (const char* command :
       {"", "build", "inspect", "render", "export", "view", "import", "check"}) {
    SCOPED_TRACE(command);
    const std::string help = std::string("\"$dunecast\" ") + command + " --help";
    const CommandResult wide = Shell(help);
    const CommandResult narrow = Shell("COLUMNS=50 " + help);
    EXPECT_EQ(wide.exit_status, 0);
    EXPECT_EQ(narrow.exit_status, 0);
    for (const auto& [result, width] : {std::pair{&wide, 100u}, std::pair{&narrow, 50u}}) {
      for (const std::string& line : testing::SplitLines(result->out)) {
        EXPECT_LE(line.size(), width) << line;
      }
    }
    EXPECT_EQ(Words(narrow.out), Words(wide.out));
  }
}

}  // namespace
}  // namespace dunecast
