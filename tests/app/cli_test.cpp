#include <gtest/gtest.h>

#include "support/test_support.h"

namespace dunecast {
namespace {

using testing::RunDunecast;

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
  dir.Write("small.asc", testing::ReadText(DUNECAST_SOURCE_DIR "/tests/data/small.asc"));
  const std::string ter =
      dir.Write("small.ter", testing::ReadText(DUNECAST_SOURCE_DIR "/tests/data/small.ter"));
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

}  // namespace
}  // namespace dunecast
