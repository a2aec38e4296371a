#include "base/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>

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
// prove dead: written by a process that no longer exists, and held locked by nobody; and
// only names the writer gives, whose last characters check the rest.
TEST(AtomicOutputFileTest, CreateRemovesOnlyTheTemporariesOfDeadWriters) {
  testing::TempDir dir;
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const long dead = child;
  const std::string dead_text = std::to_string(dead);
  enum Kind { kFile, kLocked, kLink };
  const struct {
    std::string name;
    bool removed;
    Kind kind;
  } cases[] = {
      {TemporaryFileName("a.trn", dead, "k3q9"), true, kFile},
      {TemporaryFileName(".dunecast", dead, "k3q9"), true, kFile},  // a long name's short one
      {TemporaryFileName("a.trn", 1, "k3q9"), false, kFile},        // its writer lives
      {TemporaryFileName("a.trn", dead, "l0ck"), false, kLocked},   // someone still holds it
      {TemporaryFileName("a.trn", dead, "l1nk"), false, kLink},     // not a regular file
      {TemporaryFileName("b.trn", dead, "k3q9"), false, kFile},     // another target's
      {"a.trn.tmp-" + dead_text + "-backup", false, kFile},         // the user's own
      {"a.trn.tmp-" + dead_text + "-k3q9abcd", false, kFile},       // its check does not hold
      {"a.trn.tmp-" + dead_text + "-short", false, kFile},          // not a name the writer gives
      {"a.trn.tmpk3Xq9z", false, kFile},                            // no writer named
      {"a.trn", false, kFile},
  };
  int holder = -1;
  for (const auto& c : cases) {
    if (c.kind == kLink) {
      ASSERT_EQ(::symlink("a.trn", dir.File(c.name).c_str()), 0);
    } else {
      dir.Write(c.name, "left behind");
    }
    if (c.kind == kLocked) {
      holder = ::open(dir.File(c.name).c_str(), O_RDONLY);
      ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    }
  }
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

// A name that is valid alone but too long to carry the temporary's suffix is written through
// a short hidden temporary beside it.
TEST(OutputFileTest, ANameTooLongForTheSuffixIsWritten) {
  testing::TempDir dir;
  const std::string target = dir.File(std::string(249, 'n'));
  for (const char* content : {"first", "second"}) {
    OutputFile out;
    ASSERT_TRUE(out.Create(target)) << out.FailureReason();
    ASSERT_TRUE(out.Write(content, std::strlen(content)));
    ASSERT_TRUE(out.Commit()) << out.FailureReason();
    EXPECT_EQ(testing::ReadText(target), content);
    EXPECT_EQ(testing::ListDirectory(dir.path()), std::vector<std::string>{std::string(249, 'n')});
  }
}

// A replaced file keeps its permissions whatever the umask; a new file gets what the umask
// leaves.
TEST(OutputFileTest, AReplacedFileKeepsItsModeAndANewOneFollowsTheUmask) {
  const struct {
    int earlier_mode;  // -1: no earlier file
    mode_t umask;
    mode_t expected;
  } cases[] = {
      {0600, 077, 0600}, {0600, 022, 0600}, {0640, 077, 0640},
      {0755, 022, 0755}, {-1, 077, 0600},   {-1, 022, 0644},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::oct << c.earlier_mode << " under " << c.umask);
    testing::TempDir dir;
    const std::string target = dir.File("out.png");
    if (c.earlier_mode >= 0) {
      dir.Write("out.png", "old");
      ASSERT_EQ(::chmod(target.c_str(), static_cast<mode_t>(c.earlier_mode)), 0);
    }
    const mode_t before = ::umask(c.umask);
    OutputFile out;
    const bool written = out.Create(target) && out.Write("new", 3) && out.Commit();
    ::umask(before);
    ASSERT_TRUE(written);
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.expected);
    EXPECT_EQ(testing::ReadText(target), "new");
  }
}

// /dev/fd/N and its spellings are the process's own descriptor, written where it stands: what
// a shell's `>>` put in front stays, and nothing is made beside the file.
TEST(OutputFileTest, ADescriptorIsWrittenWhereItStands) {
  testing::TempDir dir;
  const std::string appended = dir.File("a.bin");
  const int fd = ::open(appended.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "IMPORTANT\n", 10), 10);
  const std::string number = std::to_string(fd);
  ASSERT_EQ(::symlink(("/dev/fd/" + number).c_str(), dir.File("link").c_str()), 0);
  std::string expected = "IMPORTANT\n";
  for (const std::string& name :
       {"/dev/fd/" + number, "/proc/self/fd/" + number, dir.File("link")}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(DescriptorNamedBy(name), fd);
    OutputFile out;
    ASSERT_TRUE(out.Create(name)) << out.FailureReason();
    ASSERT_TRUE(out.Write("picture;", 8));
    EXPECT_TRUE(out.Commit());
    expected += "picture;";
    EXPECT_EQ(testing::ReadText(appended), expected);
    EXPECT_EQ(testing::ListDirectory(dir.path()), (std::vector<std::string>{"a.bin", "link"}));
  }
  ::close(fd);
  EXPECT_EQ(DescriptorNamedBy(appended), -1);
  EXPECT_EQ(DescriptorNamedBy("/proc/self/fd"), -1);
  OutputFile closed;
  EXPECT_FALSE(closed.Create("/dev/fd/" + number));
  EXPECT_EQ(closed.FailureReason(), "Bad file descriptor");
}

// Runs |work| in a child process that may not create files in |directory| (as another user
// when this one is root, who may create them anywhere); true when it returned true.
bool InAChildThatCannotCreateIn(const std::string& directory, const std::string& file,
                                const std::function<bool()>& work) {
  if (::geteuid() == 0) {
    constexpr uid_t kNobody = 65534;
    if (::chown(file.c_str(), kNobody, kNobody) != 0) return false;
  } else if (::chmod(directory.c_str(), 0555) != 0) {
    return false;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    ::_exit(work() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ::chmod(directory.c_str(), 0755);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A file the user may write in a directory that takes no new file is written in place, cut to
// its new length.
TEST(OutputFileTest, AWritableFileInAReadOnlyDirectoryIsWrittenInPlace) {
  testing::TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string target = dir.Write("out.trn", "a longer earlier file");
  EXPECT_TRUE(InAChildThatCannotCreateIn(dir.path(), target, [&] {
    OutputFile out;
    return out.Create(target) && !out.Failed() && out.Write("xxxx", 4) && out.Seek(0) &&
           out.Write("new", 3) && out.Commit();
  }));
  EXPECT_EQ(testing::ReadText(target), "newx");
  EXPECT_EQ(testing::ListDirectory(dir.path()), std::vector<std::string>{"out.trn"});
  // A name not yet taken there still fails, with the directory's reason.
  EXPECT_TRUE(InAChildThatCannotCreateIn(dir.path(), target, [&] {
    OutputFile out;
    return !out.Create(dir.File("new.trn")) && out.FailureReason() == "Permission denied";
  }));
}

// A .gltf and its .bin: both written and synced before either replaces its target, so that a
// failure of either leaves the earlier pair.
TEST(OutputFileTest, FilesCommittedTogetherReplaceBothOrNeither) {
  // The second fails while it is written out (the disk is full for it).
  testing::TempDir dir;
  const std::string bin = dir.Write("m.bin", "old buffer");
  const std::string gltf = dir.Write("m.gltf", "old json");
  const pid_t child = ::fork();
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{2048, 2048};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const bool ok = [&] {
      OutputFile buffer, json;
      const std::string big(3000, 'j');  // held in the stream's buffer until it is finished
      OutputFile* failed = nullptr;
      return buffer.Create(bin) && buffer.Write("new buffer", 10) && json.Create(gltf) &&
             json.Write(big.data(), big.size()) && !CommitTogether({&buffer, &json}, &failed) &&
             failed == &json;
    }();
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(testing::ReadText(bin), "old buffer");
  EXPECT_EQ(testing::ReadText(gltf), "old json");
  EXPECT_EQ(testing::ListDirectory(dir.path()), (std::vector<std::string>{"m.bin", "m.gltf"}));

  // The second's rename fails after the first's: the first gets its earlier file back.
  {
    OutputFile buffer, json;
    ASSERT_TRUE(buffer.Create(bin) && buffer.Write("new buffer", 10));
    ASSERT_TRUE(json.Create(gltf) && json.Write("new json", 8));
    ASSERT_EQ(::unlink(gltf.c_str()), 0);
    dir.Write("m.gltf/in the way", "");
    OutputFile* failed = nullptr;
    EXPECT_FALSE(CommitTogether({&buffer, &json}, &failed));
    EXPECT_EQ(failed, &json);
  }
  EXPECT_EQ(testing::ReadText(bin), "old buffer");
  EXPECT_EQ(testing::ListDirectory(dir.path()), (std::vector<std::string>{"m.bin", "m.gltf"}));

  // And when both succeed, both are new.
  std::filesystem::remove_all(gltf);
  OutputFile buffer, json;
  ASSERT_TRUE(buffer.Create(bin) && buffer.Write("new buffer", 10));
  ASSERT_TRUE(json.Create(gltf) && json.Write("new json", 8));
  EXPECT_TRUE(CommitTogether({&buffer, &json}));
  EXPECT_EQ(testing::ReadText(bin), "new buffer");
  EXPECT_EQ(testing::ReadText(gltf), "new json");
  EXPECT_EQ(testing::ListDirectory(dir.path()), (std::vector<std::string>{"m.bin", "m.gltf"}));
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
