// The commands that read .trn files under the limits of `ulimit -v` and `ulimit -f`: a file
// that needs more memory than the process may have is refused with a message and exit status
// 1 (never an abort from an allocation), and a write beyond the file-size limit is a failed
// write with its reason, leaving no temporary file.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/sanitizers.h"
#include "support/test_support.h"
#include "trn/trn_test_writer.h"

namespace dunecast {
namespace {

using testing::CommandResult;
using testing::ListDirectory;
using testing::RunDunecast;
using testing::RunOptions;
using testing::TempDir;

// (render, build and import have their own cases beside their other output tests.)
TEST(ResourceLimitsTest, AWriteBeyondTheFileSizeLimitFailsWithItsReason) {
  TempDir dir;
  const std::string trn = dir.WriteBytes(
      "t.trn", testing::WriteTestTrn(testing::MakeTestTerrain(32, 16, testing::Hills)));
  const struct {
    std::vector<std::string> arguments;
    std::string output;
  } cases[] = {
      {{"export", trn, "-o", dir.File("m.glb")}, dir.File("m.glb")},
      {{"export", trn, "-o", dir.File("m.gltf")}, dir.File("m.bin")},
      {{"view", trn, "-o", dir.File("m.html")}, dir.File("m.html")},
  };
  RunOptions limited;
  limited.file_size_limit = 4096;  // ulimit -f 4
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const CommandResult result = RunDunecast(c.arguments, limited);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err,
              "dunecast " + c.arguments[0] + ": could not write " + c.output + ": File too large\n");
    EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"t.trn"});
  }
}

}  // namespace
}  // namespace dunecast
