#pragma once
// Checked file reading and writing. Output goes through OutputStream, so that writers can be
// tested against memory; the .trn file is an AtomicOutputFile that replaces its target only
// when the build commits it, and every file a command writes where the user asked (a
// picture, a report) is an OutputFile, which never removes or truncates what it did not make.

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "base/input_files.h"
#include "base/job_control.h"
#include "base/result.h"

namespace dunecast {

// The whole file, or "cannot read <path>: <why>" when it is no regular file or cannot be
// opened or read. The file is read in pieces of 64 KiB; a job asked to stop ends the reading
// between two with the failure "cancelled".
Result<std::vector<uint8_t>> ReadFileBytes(const std::string& path, const JobControl& job = {});
Result<std::string> ReadFileText(const std::string& path, const JobControl& job = {});
// At most |max_bytes| from the start of the file (fewer when the file is shorter). For
// headers of files that may be large, and images that end before their file does; the buffer
// is never larger than the file.
Result<std::vector<uint8_t>> ReadFilePrefix(const std::string& path, size_t max_bytes,
                                            const JobControl& job = {});
// A regular file read front to back in pieces, for formats that must not be read whole.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // False when the path is not a regular file that opens for reading.
  [[nodiscard]] bool Open(const std::string& path);
  // Reads |file| (a build's input, opened once) from its start; false when it is null.
  [[nodiscard]] bool Open(std::shared_ptr<const SharedInput> file);
  // Up to |size| further bytes; 0 at the end of the file or when reading fails.
  size_t Read(void* data, size_t size);
  // The file's size when it was opened.
  uint64_t Size() const { return size_; }

 private:
  std::FILE* file_ = nullptr;
  std::shared_ptr<const SharedInput> shared_;
  uint64_t offset_ = 0;  // in |shared_|
  uint64_t size_ = 0;
};

// True when the path names a regular file that can be opened for reading.
bool FileOpensForReading(const std::string& path);
bool IsDirectory(const std::string& path);
// Why |path| cannot be opened, in the user's words: "the directory maps does not exist" when
// the folder it names is missing, else the operating system's reason ("No such file or
// directory", "Is a directory", "Permission denied"). Empty when it opens for reading.
std::string OpenFailureReason(const std::string& path);
// "the directory maps does not exist" when the folder that |path| names is missing, else empty.
std::string MissingDirectoryReason(const std::string& path);
// True when both paths name one existing file (the same device and inode), however they are
// spelled: an output must never be written over one of its own inputs.
bool SameFile(const std::string& a, const std::string& b);
// Writes a whole file at once (tests, tools, settings). False on any failure.
bool WriteFileBytes(const std::string& path, const void* data, size_t size);
bool WriteFileText(const std::string& path, const std::string& text);

// A sequential byte sink with positions. Every write reports failure; after the first
// failure the stream stays failed. What the bytes mean is the writer's (format/ lays out the
// .trn file's words).
class OutputStream {
 public:
  virtual ~OutputStream() = default;
  [[nodiscard]] virtual bool Write(const void* data, size_t size) = 0;
  virtual uint64_t Position() const = 0;
  [[nodiscard]] virtual bool Seek(uint64_t position) = 0;
  virtual bool Failed() const = 0;
  // The operating system's reason for the first failure ("No space left on device"); empty
  // when there was none or the sink has no such reasons.
  virtual std::string FailureReason() const { return {}; }
};

// Fails, as a full disk would, when there is no memory for what is written.
class MemoryOutput final : public OutputStream {
 public:
  [[nodiscard]] bool Write(const void* data, size_t size) override;
  uint64_t Position() const override { return position_; }
  [[nodiscard]] bool Seek(uint64_t position) override;
  bool Failed() const override { return failed_; }
  std::string FailureReason() const override;
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t position_ = 0;
  bool failed_ = false;
};

// Writes to a temporary file beside the target; Commit() renames it over the target.
// Destroying an uncommitted file removes the temporary, leaving the target untouched.
//
// The temporary is named TARGET.tmp-PID-XXXXXXXX after the writing process (the last four
// characters check the rest, so that no other file's name is taken for one), or
// .dunecast.tmp-PID-XXXXXXXX when the target's name is too long to carry the suffix. It
// stays locked while it is written. A process that was killed cannot clean up, so Create()
// first removes the temporaries of the same target whose process is gone and which nobody
// holds locked.
//
// A file that replaces another takes its permissions (and its owner and group where the
// system lets it; where the group cannot be kept, the group gets no access rather than
// another group's); a new file gets the permissions the umask leaves.
class AtomicOutputFile final : public OutputStream {
 public:
  AtomicOutputFile() = default;
  ~AtomicOutputFile() override;
  AtomicOutputFile(const AtomicOutputFile&) = delete;
  AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;

  // False when the temporary file cannot be created.
  [[nodiscard]] bool Create(const std::string& target_path);
  [[nodiscard]] bool Write(const void* data, size_t size) override;
  uint64_t Position() const override { return position_; }
  [[nodiscard]] bool Seek(uint64_t position) override;
  bool Failed() const override { return failed_; }
  std::string FailureReason() const override;
  // Finish() then Publish(), then the directory is synced.
  [[nodiscard]] bool Commit();
  // Flushes, syncs and closes the temporary. False when any of it fails (the temporary is
  // removed).
  [[nodiscard]] bool Finish();
  // Renames the finished temporary over the target. False when that fails (the temporary is
  // removed).
  [[nodiscard]] bool Publish();
  void Discard();
  const std::string& TemporaryPath() const { return temp_path_; }
  const std::string& TargetPath() const { return target_path_; }
  // For files that are only a cache, whose reader checks what it reads: neither the file nor
  // its directory is synced, and nothing is sent to the disk early. A crash may then lose the
  // file or leave it short; it still never stands half-written under its name while the
  // system runs.
  void SkipSync() { durable_ = false; }

 private:
  void StartWriteBack();
  void Fail();

  // The stream's buffer: glibc takes the size asked of setvbuf only with a buffer given.
  std::unique_ptr<char[]> buffer_;
  std::FILE* file_ = nullptr;
  std::string target_path_;
  std::string temp_path_;
  uint64_t position_ = 0;
  uint64_t written_back_ = 0;  // the file up to here is on its way to the disk
  bool failed_ = false;
  bool finished_ = false;
  bool durable_ = true;
  int error_number_ = 0;
};

// The name a writer with process id |pid| gives the temporary of a target named |file_name|
// (no directory), with |random| (four characters of 0-9 and a-v) to make it unique.
std::string TemporaryFileName(const std::string& file_name, long pid, const std::string& random);

// Removes the temporary files of |target_path| (see AtomicOutputFile) whose writer can be
// proven gone: its process no longer exists and the file is not locked. Never a file of
// another owner, another name or another kind.
void RemoveStaleTemporaries(const std::string& target_path);

// The one naming rule for what this program leaves beside its outputs while it writes them
// (an AtomicOutputFile's temporary, an import's staging folder): |prefix| + "PID-RRRRCCCC",
// RRRR random and CCCC a check of all before it, so that a later run tells from the name
// whose it was and never takes a user's file for one.
std::string TemporaryName(const std::string& prefix);
// The same name for writer |pid| with |random| (four characters of 0-9 and a-v).
std::string TemporaryNameFor(const std::string& prefix, long pid, const std::string& random);

// Removes the entries of |directory| named by TemporaryName(|prefix|) whose writer is proven
// gone: its process no longer exists and nobody holds the entry locked (a writer keeps a lock
// on it while it works). A regular file is removed, a folder with everything in it. Never an
// entry of another owner, another name or another kind.
void RemoveStaleTemporariesIn(const std::string& directory, const std::string& prefix);

// Follows a final symbolic link (and the links it names) to the name that is not a link.
std::string FollowFinalLinks(const std::string& path);

// The descriptor of this process that |path| names (/dev/stdout, /dev/fd/3,
// /proc/self/fd/3, or a link to one of them), or -1.
int DescriptorNamedBy(const std::string& path);

// A file written where the user asked, in one of four ways:
// - A regular file, or a name not yet taken, is written through an AtomicOutputFile beside it
//   (a final symbolic link is followed, so the link stays and the file it names is replaced).
// - A name for one of this process's descriptors (/dev/stdout, /dev/fd/N) is written through
//   that descriptor where it stands: after what a shell's `>>` keeps, never replaced.
// - A device, pipe or socket (/dev/null) is written in place and never replaced, truncated or
//   removed.
// - A file the user may write in a directory that takes no new file is written in place: it
//   is not replaced but overwritten, and cut to the new length when complete; a failure
//   leaves it incomplete.
// A directory, and a file the user may not write, are refused.
class OutputFile final : public OutputStream {
 public:
  OutputFile() = default;
  ~OutputFile() override;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  [[nodiscard]] bool Create(const std::string& path);
  [[nodiscard]] bool Write(const void* data, size_t size) override;
  uint64_t Position() const override;
  // Files written through a temporary, and files written in place, can seek.
  [[nodiscard]] bool Seek(uint64_t position) override;
  bool Failed() const override;
  std::string FailureReason() const override;
  [[nodiscard]] bool Commit();
  // Commit() in two steps, for outputs that replace their targets together (CommitTogether):
  // everything but the rename, then the rename.
  [[nodiscard]] bool Finish();
  [[nodiscard]] bool Publish();
  // Gives up: a temporary is removed (the target stays as it was); what is written in place
  // stays as far as it got.
  void Discard();
  // The file a rename replaces; empty when nothing is renamed.
  std::string ReplacedPath() const;

 private:
  enum class Way { kNone, kTemporary, kDescriptor, kDevice, kFileInPlace };

  void Fail(int error_number);
  bool WriteInPlace(const void* data, size_t size);
  bool OpenInPlace(const std::string& target);

  Way way_ = Way::kNone;
  AtomicOutputFile atomic_;
  int fd_ = -1;                     // the descriptor, device or file written in place
  std::unique_ptr<char[]> buffer_;  // the stream's (see AtomicOutputFile)
  std::FILE* file_ = nullptr;       // a file written in place, buffered
  uint64_t position_ = 0;
  uint64_t end_ = 0;  // of a file written in place: its new length
  bool failed_ = false;
  int error_number_ = 0;
};

// Commits outputs that belong together (a .gltf and its .bin): every one is written and
// synced before any replaces its target, the renames follow one another and their
// directories are synced after them. When a rename fails, the targets already replaced get
// their earlier files back (kept as extra links meanwhile) and the rest stay as they were.
// False after any failure; |failed| is then the output that failed.
[[nodiscard]] bool CommitTogether(std::initializer_list<OutputFile*> outputs,
                                  OutputFile** failed = nullptr);

// "could not write PATH", with the system's reason for |out|'s failure when it has one.
std::string WriteFailureMessage(const OutputStream& out, const std::string& path);

}  // namespace dunecast
