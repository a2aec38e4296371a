// Signals and a closed status stream during `dunecast build`, with the real command line in a
// child process.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace dunecast {
namespace {

using testing::DunecastProcess;
using testing::ListDirectory;
using testing::ReadText;
using testing::SplitLines;
using testing::TempDir;

const char kGrid[] =
    "Vertices: 4\nVertex list:\n"
    "Vertex 0: X: 0.0 Y: 0.0 Z: 1.0\nVertex 1: X: 1.0 Y: 0.0 Z: 2.0\n"
    "Vertex 2: X: 0.0 Y: 1.0 Z: 3.0\nVertex 3: X: 1.0 Y: 1.0 Z: 4.0\n";

// A specifier whose build takes seconds: one small grid on a target of |side| cells.
std::string WriteTerrain(const TempDir& dir, int side) {
  dir.Write("g.asc", kGrid);
  return dir.Write("big.ter",
                   "[ElevationData]\nTerrainType=PAGED\nTextureFormat=565\n"
                   "ElevationFormat=ASC\nTotalElevationFiles=1\n"
                   "TotalTextureMapFiles=0\nTotalTexturePlacements=0\n"
                   "TotalTargetWidth=" +
                       std::to_string(side) + "\nTotalTargetBreadth=" + std::to_string(side) +
                       "\n[ElevationFile_1]\nName=g.asc\nWidth=16\nBreadth=16\n");
}

bool HasTemporary(const TempDir& dir) {
  for (const std::string& name : ListDirectory(dir.path())) {
    if (name.rfind("big.trn.tmp-", 0) == 0) return true;
  }
  return false;
}

// Caught while its output is being written, the build leaves no temporary, no .trn, a last
// log line that says why, and exits with 128 + the signal. A second signal (or a build that
// does not notice in time) ends the process without waiting for the build, with the same
// result.
TEST(InterruptsTest, ASignalEndsTheBuildWithoutLeavingItsOutput) {
  const struct {
    std::vector<int> signals;
    int exit_status;
    const char* line;
  } cases[] = {
      {{SIGINT}, 130, "build interrupted by SIGINT"},
      {{SIGTERM}, 143, "build interrupted by SIGTERM"},
      {{SIGINT, SIGTERM}, 130, "build interrupted by SIGINT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line + std::string(", signals sent: ") + std::to_string(c.signals.size()));
    TempDir dir;
    const std::string ter = WriteTerrain(dir, 4096);
    DunecastProcess build({"build", ter});
    ASSERT_TRUE(testing::WaitFor([&] { return HasTemporary(dir) || !build.Running(); }));
    ASSERT_TRUE(build.Running()) << build.Wait().err;
    for (const int signal : c.signals) build.Signal(signal);
    const testing::CommandResult result = build.Wait();
    EXPECT_EQ(result.exit_status, c.exit_status) << result.err;
    EXPECT_EQ(ListDirectory(dir.path()),
              (std::vector<std::string>{"big.ter", "dunecast.log", "g.asc"}));
    EXPECT_EQ(SplitLines(ReadText(dir.File("dunecast.log"))).back(), c.line);
    EXPECT_EQ(SplitLines(result.err).back(), c.line);
  }
}

TEST(InterruptsTest, AClosedStatusStreamDoesNotEndTheBuild) {
  TempDir dir;
  const std::string ter = WriteTerrain(dir, 16);
  testing::RunOptions options;
  options.stderr_reader_gone = true;
  const testing::CommandResult result = testing::RunDunecast({"build", ter}, options);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(SplitLines(ReadText(dir.File("dunecast.log"))).back(), "Done processing " + ter);
  EXPECT_TRUE(testing::Exists(dir.File("big.trn")));
}

}  // namespace
}  // namespace dunecast
