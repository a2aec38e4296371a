#include "base/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/test_support.h"

namespace dunecast {
namespace {

TEST(AtomicOutputFileTest, CommitReplacesTheTargetAndDiscardKeepsIt) {
  testing::TempDir dir;
  const std::string target = dir.Write("a.trn", "old");
  {
    AtomicOutputFile out;
    ASSERT_TRUE(out.Create(target));
    ASSERT_TRUE(out.Write("\4\3\2\1", 4));
    EXPECT_EQ(testing::ReadText(target), "old");
  }  // destroyed uncommitted
  EXPECT_EQ(testing::ReadText(target), "old");
  EXPECT_EQ(testing::ListDirectory(dir.path()), std::vector<std::string>{"a.trn"});

  AtomicOutputFile out;
  ASSERT_TRUE(out.Create(target));
  ASSERT_TRUE(out.Write("\0\0\0\0", 4));
  ASSERT_TRUE(out.Write("\xDD\xCC\xBB\xAA", 4));
  ASSERT_TRUE(out.Seek(0));
  ASSERT_TRUE(out.Write("\1\2", 2));
  ASSERT_TRUE(out.Seek(8));
  EXPECT_EQ(out.Position(), 8u);
  ASSERT_TRUE(out.Commit());
  EXPECT_EQ(testing::ReadBytes(target), (std::vector<uint8_t>{1, 2, 0, 0, 0xDD, 0xCC, 0xBB, 0xAA}));
  EXPECT_EQ(testing::ListDirectory(dir.path()), std::vector<std::string>{"a.trn"});
}

TEST(AtomicOutputFileTest, CreateFailsInAMissingDirectory) {
  testing::TempDir dir;
  AtomicOutputFile out;
  EXPECT_FALSE(out.Create(dir.File("missing/a.trn")));
  EXPECT_FALSE(out.Write("x", 1));
}

// After a kill or a crash, the next writer of the same target removes the temporaries it can
// prove dead: written by a process that no longer exists, and held locked by nobody.
TEST(AtomicOutputFileTest, CreateRemovesOnlyTheTemporariesOfDeadWriters) {
  testing::TempDir dir;
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string dead = std::to_string(child);
  const struct {
    std::string name;
    bool removed;
  } cases[] = {
      {"a.trn.tmp-" + dead + "-k3Xq9z", true},
      {"a.trn.tmp-1-k3Xq9z", false},             // its writer lives
      {"a.trn.tmp-" + dead + "-Locked", false},  // someone still holds it
      {"a.trn.tmp-" + dead + "-Linked", false},  // not a regular file
      {"b.trn.tmp-" + dead + "-k3Xq9z", false},  // another target's
      {"a.trn.tmp-" + dead + "-short", false},   // not a name the writer gives
      {"a.trn.tmpk3Xq9z", false},                // no writer named
      {"a.trn", false},
  };
  for (const auto& c : cases) {
    if (c.name.find("Linked") != std::string::npos) {
      ASSERT_EQ(::symlink("a.trn", dir.File(c.name).c_str()), 0);
    } else {
      dir.Write(c.name, "left behind");
    }
  }
  const int holder = ::open(dir.File("a.trn.tmp-" + dead + "-Locked").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  AtomicOutputFile out;
  ASSERT_TRUE(out.Create(dir.File("a.trn")));
  ::close(holder);
  for (const auto& c : cases) {
    struct stat info {};
    EXPECT_EQ(::lstat(dir.File(c.name).c_str(), &info) != 0, c.removed) << c.name;
  }
  // Its own temporary carries this process's id.
  EXPECT_EQ(out.TemporaryPath().rfind(dir.File("a.trn.tmp-" + std::to_string(::getpid()) + "-"), 0),
            0u);
}

TEST(MemoryOutputTest, WritesOverAndSeeks) {
  MemoryOutput out;
  ASSERT_TRUE(out.Write("\0\0\x80\x3F", 4));
  ASSERT_TRUE(out.Write("\xFF\xFF\xFF\xFF", 4));
  ASSERT_TRUE(out.Seek(2));
  ASSERT_TRUE(out.Write("\x34\x12", 2));
  EXPECT_EQ(out.Position(), 4u);
  EXPECT_FALSE(out.Seek(100));
  EXPECT_EQ(out.Bytes(), (std::vector<uint8_t>{0, 0, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(FileReadingTest, DirectoriesAndMissingFilesDoNotRead) {
  testing::TempDir dir;
  EXPECT_FALSE(ReadFileBytes(dir.path()).ok());
  EXPECT_EQ(ReadFileBytes(dir.path()).message(),
            "cannot read " + dir.path() + ": not a regular file");
  EXPECT_EQ(ReadFileText(dir.File("missing")).message(),
            "cannot read " + dir.File("missing") + ": No such file or directory");
  EXPECT_FALSE(FileOpensForReading(dir.path()));
  EXPECT_FALSE(FileOpensForReading(dir.File("missing")));
  const std::string path = dir.Write("x", std::string("a\0b", 3));
  EXPECT_EQ(ReadFileBytes(path)->size(), 3u);
}

TEST(FileReadingTest, SameFileSeesThroughSpellingsAndLinks) {
  testing::TempDir dir;
  const std::string path = dir.Write("sub/x.trn", "x");
  dir.Write("y.trn", "x");
  ASSERT_EQ(::symlink(path.c_str(), dir.File("link.trn").c_str()), 0);
  EXPECT_TRUE(SameFile(path, dir.File("sub/../sub/./x.trn")));
  EXPECT_TRUE(SameFile(path, dir.File("link.trn")));
  EXPECT_FALSE(SameFile(path, dir.File("y.trn")));        // same bytes, another file
  EXPECT_FALSE(SameFile(path, dir.File("missing.trn")));  // an output that does not exist yet
}

}  // namespace
}  // namespace dunecast
