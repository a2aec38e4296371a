// `dunecast watch` with the real command line in a child process: saves rebuild, a broken
// input keeps the last good .trn, Ctrl-C ends the watch.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "support/dunecast_process.h"
#include "support/http_get.h"
#include "support/test_support.h"

namespace dunecast {
namespace {

using testing::DunecastProcess;
using testing::ReadBytes;
using testing::TempDir;

// Only vertex 3's height changes with |top|. AscGrid(4) and AscGrid(9) differ in that one value,
// so returning to 4 should give back the first .trn byte for byte.
std::string AscGrid(int top) {
  return "Vertices: 4\nVertex list:\n"
         "Vertex 0: X: 0.0 Y: 0.0 Z: 1.0\nVertex 1: X: 1.0 Y: 0.0 Z: 2.0\n"
         "Vertex 2: X: 0.0 Y: 1.0 Z: 3.0\nVertex 3: X: 1.0 Y: 1.0 Z: " +
         std::to_string(top) + ".0\n";
}

// Counts occurrences of |part| in |text|. Each search resumes one byte past the last match, so
// overlapping matches count: "aa" appears in "aaa" twice.
size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// Writes g.asc and a specifier whose one elevation file is g.asc, and returns the specifier's
// path. Edits to g.asc are what the watch tests use to trigger rebuilds.
std::string WriteProject(TempDir& dir) {
  dir.Write("g.asc", AscGrid(4));
  return dir.Write(
      "t.ter",
      "[ElevationData]\nTerrainType=PAGED\nTextureFormat=565\nElevationFormat=ASC\n"
      "TotalElevationFiles=1\nTotalTextureMapFiles=0\nTotalTexturePlacements=0\n"
      "TotalTargetWidth=64\nTotalTargetBreadth=64\n[ElevationFile_1]\nName=g.asc\nWidth=64\n"
      "Breadth=64\n");
}

TEST(WatchCommandTest, SavesRebuildAndAFailureKeepsTheLastGoodTrnUntilCtrlC) {
  TempDir dir;
  const std::string ter = WriteProject(dir);
  DunecastProcess watch({"watch", "-q", "--quiet-time", "50", ter});
  // Standard error only grows, so the lambda waits for a total count of a log line rather than for
  // a new line.
  const auto lines = [&](const std::string& part, size_t count) {
    return testing::WaitFor([&] { return Count(watch.ErrSoFar(), part) >= count; });
  };
  ASSERT_TRUE(lines("[watch] built in", 1)) << watch.ErrSoFar();
  const std::vector<uint8_t> first = ReadBytes(dir.File("t.trn"));

  // A changed height must produce different bytes in the output.
  dir.Write("g.asc", AscGrid(9));
  ASSERT_TRUE(lines("[watch] rebuilt after a change to g.asc", 1)) << watch.ErrSoFar();
  const std::vector<uint8_t> second = ReadBytes(dir.File("t.trn"));
  EXPECT_NE(second, first);

  // Removing the input makes the next build fail. The .trn must still hold the second build.
  std::remove(dir.File("g.asc").c_str());
  ASSERT_TRUE(lines("failed in", 1)) << watch.ErrSoFar();
  EXPECT_EQ(ReadBytes(dir.File("t.trn")), second);

  dir.Write("g.asc", AscGrid(4));
  // The count is 2 because the first rebuild message is still in the stream.
  ASSERT_TRUE(lines("[watch] rebuilt after a change to g.asc", 2)) << watch.ErrSoFar();
  EXPECT_EQ(ReadBytes(dir.File("t.trn")), first);

  watch.Signal(SIGINT);
  const testing::CommandResult result = watch.Wait();
  // The watch is ended by SIGINT, and 130 is 128 plus SIGINT's number 2.
  EXPECT_EQ(result.exit_status, 130) << result.err;
  // After the interrupt, no name left in the directory contains ".tmp-".
  for (const std::string& name : testing::ListDirectory(dir.path())) {
    EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
  }
}

// --view serves the page once the first build is there and reloads it after each good build
// only: the page polls the generation to know.
TEST(WatchCommandTest, ViewServesThePageAndReloadsItAfterEachGoodBuild) {
  TempDir dir;
  const std::string ter = WriteProject(dir);
  DunecastProcess watch({"watch", "-q", "--quiet-time", "50", "--view", ter});
  const std::string prefix = "http://127.0.0.1:";
  ASSERT_TRUE(testing::WaitFor([&] { return watch.OutSoFar().find('\n') != std::string::npos; }))
      << watch.ErrSoFar();
  const std::string url = watch.OutSoFar();
  ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
  const int port = std::stoi(url.substr(prefix.size()));
  const auto generation = [&] { return testing::HttpGet("127.0.0.1", port, "/generation"); };
  const testing::HttpReply first = generation();
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(testing::HttpGet("127.0.0.1", port, "/").status, 200);

  dir.Write("g.asc", AscGrid(9));
  ASSERT_TRUE(testing::WaitFor([&] { return Count(watch.ErrSoFar(), "[watch] rebuilt") >= 1; }))
      << watch.ErrSoFar();
  const testing::HttpReply second = generation();
  // A good build changes the body of /generation, which is how the page knows to reload.
  EXPECT_NE(second.body, first.body);

  std::remove(dir.File("g.asc").c_str());
  ASSERT_TRUE(testing::WaitFor([&] { return Count(watch.ErrSoFar(), "failed in") >= 1; }))
      << watch.ErrSoFar();
  // A failed build leaves the generation as it was, so the page keeps showing the last good build.
  EXPECT_EQ(generation().body, second.body);

  watch.Signal(SIGINT);
  EXPECT_EQ(watch.Wait().exit_status, 130);
}

}  // namespace
}  // namespace dunecast
