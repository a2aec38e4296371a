// Every command writes its outputs the same way (base's OutputFile): a symbolic link stays a
// link to the replaced file, a replaced file keeps its permissions, and a stream the shell
// opened (/dev/stdout) is written where it stands.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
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
using testing::RunDunecast;
using testing::TempDir;

class OutputPathsTest : public ::testing::Test {
 protected:
  OutputPathsTest()
      : trn_(dir_.WriteBytes(
            "t.trn", testing::WriteTestTrn(testing::MakeTestTerrain(32, 16, testing::Hills)))) {
    dir_.Write("small.ter", ReadText(DUNECAST_SOURCE_DIR "/tests/data/small.ter"));
    dir_.Write("small.asc", ReadText(DUNECAST_SOURCE_DIR "/tests/data/small.asc"));
  }

  // Runs a shell line with $dunecast and $dir set.
  CommandResult Shell(const std::string& line) {
    return testing::RunProgram(
        "/bin/sh", {"-c", "dunecast='" DUNECAST_BINARY "' dir='" + dir_.path() + "'; " + line});
  }

  TempDir dir_;
  std::string trn_;
};

struct CommandCase {
  const char* name;
  std::vector<std::string> outputs;  // the files it writes, in the test's directory
  std::function<std::vector<std::string>(const std::string& dir)> arguments;
};

std::vector<CommandCase> Commands() {
  return {
      {"render",
       {"p.png"},
       [](const std::string& d) {
         return std::vector<std::string>{"render",     d + "/t.trn", "-o",
                                         d + "/p.png", "--size",     "64"};
       }},
      {"export .glb",
       {"m.glb"},
       [](const std::string& d) {
         return std::vector<std::string>{"export", d + "/t.trn", "-o", d + "/m.glb"};
       }},
      {"export .gltf",
       {"m.gltf", "m.bin"},
       [](const std::string& d) {
         return std::vector<std::string>{"export", d + "/t.trn", "-o", d + "/m.gltf"};
       }},
      {"view",
       {"t.html"},
       [](const std::string& d) {
         return std::vector<std::string>{"view", d + "/t.trn"};
       }},
      {"build",
       {"small.trn"},
       [](const std::string& d) {
         return std::vector<std::string>{"build", "-q", d + "/small.ter"};
       }},
  };
}

// Outputs named by links to files elsewhere, each private (0600): under a umask that would
// make a new file 0644 every command replaces the files the links name, and each keeps its
// link and its mode.
TEST_F(OutputPathsTest, EveryCommandKeepsTheOutputsLinkAndMode) {
  for (const CommandCase& command : Commands()) {
    SCOPED_TRACE(command.name);
    TempDir elsewhere;
    for (const std::string& output : command.outputs) {
      const std::string target = elsewhere.Write(output, "old");
      ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
      ASSERT_EQ(::symlink(target.c_str(), dir_.File(output).c_str()), 0);
    }
    const mode_t umask_before = ::umask(022);
    const CommandResult result = RunDunecast(command.arguments(dir_.path()));
    ::umask(umask_before);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    for (const std::string& output : command.outputs) {
      SCOPED_TRACE(output);
      struct stat info {};
      ASSERT_EQ(::lstat(dir_.File(output).c_str(), &info), 0);
      EXPECT_TRUE(S_ISLNK(info.st_mode));
      ASSERT_EQ(::stat(elsewhere.File(output).c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, 0600u);
      EXPECT_NE(ReadText(elsewhere.File(output)), "old");
      ASSERT_EQ(::unlink(dir_.File(output).c_str()), 0);
    }
    EXPECT_EQ(ListDirectory(elsewhere.path()).size(), command.outputs.size());
    ::unlink(dir_.File("dunecast.log").c_str());
    EXPECT_EQ(ListDirectory(dir_.path()),
              (std::vector<std::string>{"small.asc", "small.ter", "t.trn"}));
  }
}

// `>> file` opens the file for appending: what it held stays in front of the output.
TEST_F(OutputPathsTest, StandardOutputAppendedToAFileKeepsWhatItHeld) {
  const struct {
    const char* command;
    const char* magic;  // the start of the output
  } cases[] = {
      {"render \"$dir/t.trn\" -o /dev/stdout --size 64", "\x89PNG"},
      {"export \"$dir/t.trn\" -o /dev/stdout", "glTF"},
      {"view \"$dir/t.trn\" -o /dev/fd/1", "<!doctype html>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const CommandResult result = Shell(std::string("printf 'IMPORTANT\\n' > \"$dir/a.bin\"; ") +
                                       "\"$dunecast\" " + c.command + " >> \"$dir/a.bin\"");
    EXPECT_EQ(result.exit_status, 0) << result.err;
    const std::string appended = ReadText(dir_.File("a.bin"));
    EXPECT_EQ(appended.substr(0, 10 + std::string(c.magic).size()),
              std::string("IMPORTANT\n") + c.magic);
    EXPECT_EQ(ListDirectory(dir_.path()),
              (std::vector<std::string>{"a.bin", "small.asc", "small.ter", "t.trn"}));
  }
}

// A terrain read from a stream has no name to put a page or model beside: -o is needed.
TEST_F(OutputPathsTest, ATerrainFromStandardInputNeedsAnOutputName) {
  for (const char* command : {"view", "export"}) {
    SCOPED_TRACE(command);
    const CommandResult refused =
        Shell(std::string("\"$dunecast\" ") + command + " /dev/stdin < \"$dir/t.trn\"");
    EXPECT_EQ(refused.exit_status, 1);
    const std::string what = std::string(command) == "view" ? "page" : "model";
    EXPECT_EQ(refused.err, "dunecast " + std::string(command) +
                               ": /dev/stdin is a stream, not a file to write the " + what +
                               " beside: name the " + what + " with -o\n");
    EXPECT_FALSE(testing::Exists("/dev/stdin.html"));
    EXPECT_FALSE(testing::Exists("/dev/stdin.glb"));
  }
  const CommandResult named =
      Shell("\"$dunecast\" view /dev/stdin -o \"$dir/p.html\" < \"$dir/t.trn\"");
  EXPECT_EQ(named.exit_status, 0) << named.err;
  EXPECT_TRUE(testing::Exists(dir_.File("p.html")));
}

}  // namespace
}  // namespace dunecast
