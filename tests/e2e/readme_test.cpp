// The README's .ter example builds exactly as printed, and none of its .ter snippets puts a
// comment after a value (the INI reader would keep it as part of the value).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/format.h"
#include "check/trailing_comments.h"
#include "support/dunecast_process.h"
#include "support/test_support.h"

namespace dunecast {
namespace {

using testing::Exists;
using testing::ReadText;
using testing::RunDunecast;
using testing::TempDir;

// The ```ini blocks of the README, in order.
std::vector<std::string> IniBlocks(const std::string& readme) {
  std::vector<std::string> blocks;
  const std::string open = "```ini\n", close = "```\n";
  for (size_t at = readme.find(open); at != std::string::npos; at = readme.find(open, at)) {
    at += open.size();
    const size_t end = readme.find(close, at);
    if (end == std::string::npos) break;
    blocks.push_back(readme.substr(at, end - at));
    at = end;
  }
  return blocks;
}

TEST(Readme, TerExampleBuildsAsPrinted) {
  const std::string readme = ReadText(std::string(DUNECAST_SOURCE_DIR) + "/README.md");
  const std::vector<std::string> blocks = IniBlocks(readme);
  ASSERT_GE(blocks.size(), 2u);
  for (const std::string& block : blocks) {
    for (const TrailingComment& comment : FindTrailingComments(block)) {
      ADD_FAILURE() << "a comment after a value: " << comment.key << "=" << comment.value;
    }
  }

  // The first block is a whole specifier over one 16 x 16-cell ASC grid, grids/hill.asc.
  TempDir dir;
  std::string grid = "Vertices: 289\nlist:\n";
  for (int row = 0; row <= 16; ++row) {
    for (int column = 0; column <= 16; ++column) {
      grid += Format("Vertex %d: X: %d.0 Y: %d.0 Z: %d.5\n", row * 17 + column, column, row,
                     (column * row) % 7);
    }
  }
  dir.Write("grids/hill.asc", grid);
  const std::string ter = dir.Write("hill.ter", blocks[0]);
  const auto built = RunDunecast({"build", "-q", ter});
  EXPECT_EQ(built.exit_status, 0) << built.err << ReadText(dir.File("dunecast.log"));
  EXPECT_TRUE(Exists(dir.File("hill.trn")));
  const auto checked = RunDunecast({"check", ter});
  EXPECT_EQ(checked.exit_status, 0);
  EXPECT_NE(checked.out.find("no problems found"), std::string::npos) << checked.out;
}

}  // namespace
}  // namespace dunecast
