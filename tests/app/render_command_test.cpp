/*
 * Tests of `dunecast render` on a small terrain that the fixture writes. The fixture keeps the
 * terrain's bytes so each test can prove the terrain was not touched. Render always asks for a
 * 64-pixel picture at the given output path. The tests cover outputs that resolve to the terrain
 * itself, failed writes that must leave the earlier file and no temporary behind, read-only files,
 * symbolic links, and character devices, which are written in place.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/dunecast_process.h"
#include "support/test_support.h"
#include "trn/trn_test_writer.h"

namespace dunecast {
namespace {

using testing::ListDirectory;
using testing::ReadText;
using testing::RunDunecast;
using testing::TempDir;

class RenderCommandTest : public ::testing::Test {
 protected:
  // Members are initialised in declaration order, so dir_ exists before trn_ is written into it
  // and trn_ before its bytes are read.
  RenderCommandTest()
      : trn_(dir_.WriteBytes(
            "t.trn", testing::WriteTestTrn(testing::MakeTestTerrain(32, 16, testing::Hills)))),
        trn_bytes_(ReadText(trn_)) {}

  testing::CommandResult Render(const std::string& output,
                                const testing::RunOptions& options = {}) {
    return RunDunecast({"render", trn_, "-o", output, "--size", "64"}, options);
  }
  // Compares bytes 1 to 3 with "PNG", skipping the first byte of the signature.
  bool IsPng(const std::string& path) const { return ReadText(path).substr(1, 3) == "PNG"; }

  TempDir dir_;
  std::string trn_;
  std::string trn_bytes_;
};

TEST_F(RenderCommandTest, AnOutputThatIsTheTerrainIsRefused) {
  ASSERT_EQ(::symlink(trn_.c_str(), dir_.File("link.png").c_str()), 0);
  // The same file reached directly, through a "./" path and through a link must all be recognised
  // as the terrain.
  for (const std::string& output : {trn_, dir_.File("./t.trn"), dir_.File("link.png")}) {
    SCOPED_TRACE(output);
    const auto result = Render(output);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err,
              "dunecast render: " + output + " is the terrain file itself; nothing written\n");
    EXPECT_EQ(ReadText(trn_), trn_bytes_);
    // Only the two existing entries remain: no temporary file and no output were left behind.
    EXPECT_EQ(ListDirectory(dir_.path()), (std::vector<std::string>{"link.png", "t.trn"}));
  }
}

TEST_F(RenderCommandTest, AFailedWriteLeavesTheEarlierPictureAndNoTemporary) {
  const std::string old_png = dir_.Write("old.png", "the user's picture");
  testing::RunOptions full_disk;
  // A 512-byte limit makes the write fail with EFBIG, whose message is "File too large".
  full_disk.file_size_limit = 512;
  const auto result = Render(old_png, full_disk);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "dunecast render: could not write " + old_png + ": File too large\n");
  EXPECT_EQ(ReadText(old_png), "the user's picture");
  EXPECT_EQ(ListDirectory(dir_.path()), (std::vector<std::string>{"old.png", "t.trn"}));

  EXPECT_EQ(Render(dir_.path()).exit_status, 1);  // a directory is never replaced
  EXPECT_EQ(Render(dir_.File("missing/x.png")).err, "dunecast render: could not write " +
                                                        dir_.File("missing/x.png") +
                                                        ": No such file or directory\n");
}

// Its directory would let a rename replace it, but the user may not write the file itself.
TEST_F(RenderCommandTest, AReadOnlyPictureIsNotReplaced) {
  if (::geteuid() == 0) GTEST_SKIP() << "every file is writable for root";
  const std::string kept = dir_.Write("kept.png", "read only");
  ASSERT_EQ(::chmod(kept.c_str(), 0444), 0);
  const auto result = Render(kept);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "dunecast render: could not write " + kept + ": Permission denied\n");
  EXPECT_EQ(ReadText(kept), "read only");
}

TEST_F(RenderCommandTest, ALinkKeepsPointingAtTheNewPicture) {
  const std::string target = dir_.Write("pictures/p.png", "old");
  // A relative link target is resolved against the link's own directory, so the link points into
  // pictures/.
  ASSERT_EQ(::symlink("pictures/p.png", dir_.File("p.png").c_str()), 0);
  ASSERT_EQ(Render(dir_.File("p.png")).exit_status, 0);
  struct stat info {};
  ASSERT_EQ(::lstat(dir_.File("p.png").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_TRUE(IsPng(target));
  // The picture was replaced through the link, and no temporary was left beside it.
  EXPECT_EQ(ListDirectory(dir_.File("pictures")), std::vector<std::string>{"p.png"});
}

// Devices are written in place: never replaced, truncated or removed, even when the write
// fails.
TEST_F(RenderCommandTest, DevicesAreWrittenInPlace) {
  EXPECT_EQ(Render("/dev/null").exit_status, 0);
  // Writing to /dev/full fails with ENOSPC; the stat below confirms the device is still a
  // character device rather than a replaced file.
  const auto full = Render("/dev/full");
  EXPECT_EQ(full.exit_status, 1);
  EXPECT_EQ(full.err, "dunecast render: could not write /dev/full: No space left on device\n");
  struct stat info {};
  ASSERT_EQ(::stat("/dev/full", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  const auto out = RunDunecast({"render", trn_, "-o", "/dev/stdout", "--size", "64"});
  EXPECT_EQ(out.exit_status, 0);
  EXPECT_EQ(out.out.substr(1, 3), "PNG");
}

}  // namespace
}  // namespace dunecast
