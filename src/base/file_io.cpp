#include "base/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <random>

#include "base/allocation.h"
#include "base/exit_cleanup.h"
#include "base/paths.h"

namespace dunecast {

// Large writes go through in few system calls.
constexpr size_t kStreamBufferBytes = size_t{1} << 20;
// How much of a file is written before the disk is asked to start on it.
constexpr uint64_t kWriteBackStep = uint64_t{32} << 20;

namespace {

// Opens a regular file for reading, or says why it cannot.
Result<std::FILE*> OpenForReading(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return Failure("cannot read %s: %s", path.c_str(), std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return Failure("cannot read %s: not a regular file", path.c_str());
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return Failure("cannot read %s: %s", path.c_str(), std::strerror(errno));
  return file;
}

Error ReadError(const std::string& path) {
  return Failure("cannot read %s: %s", path.c_str(), std::strerror(errno != 0 ? errno : EIO));
}

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The size of an open file, or 0 when it cannot be told.
size_t SizeOf(std::FILE* file) {
  struct stat info {};
  if (::fstat(::fileno(file), &info) != 0 || info.st_size <= 0) return 0;
  return static_cast<size_t>(info.st_size);
}

// A file system path's directory ("." for a bare name) and its file name. Only '/' separates
// here: these are the names the system sees.
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}
std::string FileNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Temporary names: BASE.tmp-PID-RRRRCCCC, where BASE is the target's file name (or
// kShortBase when that would make the name too long), RRRR random and CCCC a check of all
// before it, in the 32 digits below. The check keeps a user's "x.png.tmp-4000000-backup" from
// ever being taken for one of ours.
constexpr char kNameDigits[] = "0123456789abcdefghijklmnopqrstuv";
constexpr const char* kShortBase = ".dunecast";
constexpr size_t kRandomLength = 4;
constexpr size_t kCheckLength = 4;

std::string CheckCode(const std::string& text) {
  uint32_t hash = 2166136261u;  // FNV-1a
  for (const char c : text) {
    hash ^= static_cast<uint8_t>(c);
    hash *= 16777619u;
  }
  std::string code;
  for (size_t i = 0; i < kCheckLength; ++i) code += kNameDigits[(hash >> (5 * i)) & 31];
  return code;
}

std::string TemporaryPrefix(const std::string& base) {
  return base + ".tmp-";
}

// The process id in a name TemporaryNameFor(prefix, PID, ...) gives, or 0 when the name is not
// one it gives.
pid_t WriterOf(const std::string& name, const std::string& prefix) {
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return 0;
  const size_t dash = name.find('-', prefix.size());
  const size_t digits = dash - prefix.size();
  if (dash == std::string::npos || digits == 0 || digits > 9 || name[prefix.size()] == '0' ||
      name.size() - dash - 1 != kRandomLength + kCheckLength) {
    return 0;
  }
  pid_t pid = 0;
  for (size_t i = prefix.size(); i < dash; ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    pid = pid * 10 + (name[i] - '0');
  }
  const size_t check_at = name.size() - kCheckLength;
  for (size_t i = dash + 1; i < check_at; ++i) {
    if (std::strchr(kNameDigits, name[i]) == nullptr || name[i] == '\0') return 0;
  }
  return name.compare(check_at, kCheckLength, CheckCode(name.substr(0, check_at))) == 0 ? pid : 0;
}

bool ProcessExists(pid_t pid) {
  return ::kill(pid, 0) == 0 || errno != ESRCH;
}

// Removes |path| when it is a regular file (or a folder, with what it holds) of ours that
// nobody holds locked, and it is still the entry that was checked when it is removed.
void RemoveIfUnlocked(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat opened {};
  struct stat named {};
  if (::fstat(fd, &opened) == 0 && (S_ISREG(opened.st_mode) || S_ISDIR(opened.st_mode)) &&
      opened.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      ::lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
      named.st_ino == opened.st_ino) {
    if (S_ISDIR(opened.st_mode)) {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    } else {
      ::unlink(path.c_str());
    }
  }
  ::close(fd);
}

// The longest file name the directory takes.
size_t LongestName(const std::string& directory) {
  const long longest = ::pathconf(directory.c_str(), _PC_NAME_MAX);
  return longest > 0 ? static_cast<size_t>(longest) : 255;
}

std::string RandomDigits() {
  static std::mutex mutex;
  static std::mt19937_64 generator(std::random_device{}() ^
                                   (static_cast<uint64_t>(::getpid()) << 32));
  std::lock_guard<std::mutex> lock(mutex);
  std::string digits;
  for (size_t i = 0; i < kRandomLength; ++i) digits += kNameDigits[generator() & 31];
  return digits;
}

// A fresh name for a temporary of |target_path|, beside it: the short form when the long one
// is more than the directory takes.
std::string TemporaryPathFor(const std::string& target_path) {
  const std::string random = RandomDigits();
  std::string name = TemporaryFileName(FileNameOf(target_path), ::getpid(), random);
  if (name.size() > LongestName(DirectoryOf(target_path))) {
    name = TemporaryFileName(kShortBase, ::getpid(), random);
  }
  const size_t slash = target_path.rfind('/');
  return slash == std::string::npos ? name : target_path.substr(0, slash + 1) + name;
}

// Opens a new temporary file for |target_path| with |mode| (the umask applies), or -1 with
// errno set; |path| is its name.
int CreateTemporary(const std::string& target_path, mode_t mode, std::string& path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    path = TemporaryPathFor(target_path);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Gives the new file |fd| the permissions, owner and group of the file |info| describes,
// as far as it may: a group it cannot keep gets no access.
void TakePermissions(int fd, const struct stat& info) {
  mode_t mode = info.st_mode & 0777;
  struct stat made {};
  if (::fstat(fd, &made) == 0 && (made.st_uid != info.st_uid || made.st_gid != info.st_gid) &&
      ::fchown(fd, info.st_uid, info.st_gid) != 0 &&
      (::fchown(fd, static_cast<uid_t>(-1), info.st_gid) != 0)) {
    mode &= ~static_cast<mode_t>(070);
  }
  ::fchmod(fd, mode);
}

// Syncs a directory, so that the renames in it last.
void SyncDirectory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool AllDigits(const std::string& text) {
  return !text.empty() && text.size() <= 9 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// True for /proc/PID/fd and /proc/PID/task/TID/fd of this process.
bool IsOwnDescriptorDirectory(const std::string& real_directory) {
  const std::string own = "/proc/" + std::to_string(::getpid());
  if (real_directory == own + "/fd") return true;
  const std::string task = own + "/task/";
  if (real_directory.compare(0, task.size(), task) != 0 || real_directory.size() < 4 ||
      real_directory.compare(real_directory.size() - 3, 3, "/fd") != 0) {
    return false;
  }
  return AllDigits(real_directory.substr(task.size(), real_directory.size() - 3 - task.size()));
}

// The target of the symbolic link |path|, joined to its directory when relative; empty
// when |path| is no link.
std::string LinkTarget(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return {};
  std::string target(static_cast<size_t>(std::max<off_t>(info.st_size, 255)) + 1, '\0');
  const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
  if (length <= 0 || static_cast<size_t>(length) >= target.size()) return {};
  target.resize(static_cast<size_t>(length));
  return target.front() == '/' ? target : DirectoryOf(path) + "/" + target;
}

// At most |max_bytes| from the start of the file, read piece by piece so that a large file can
// be given up between pieces. Never a buffer larger than the file, whatever the caller allows
// for.
template <typename Buffer>
Result<Buffer> ReadFront(const std::string& path, size_t max_bytes, const JobControl& job) {
  Result<std::FILE*> opened = OpenForReading(path);
  if (!opened) return opened.error();
  std::FILE* file = *opened;
  Buffer buffer;
  // Room for the whole file at once: growing piece by piece would need twice its size.
  const size_t size = std::min(max_bytes, SizeOf(file));
  if (!TryGrow([&] { buffer.reserve(size); })) {
    std::fclose(file);
    return Failure("cannot read %s: not enough memory for its %zu bytes", path.c_str(), size);
  }
  constexpr size_t kPiece = 65536;
  size_t filled = 0;
  errno = 0;
  while (filled < max_bytes) {
    if (job.StopRequested()) {
      std::fclose(file);
      return Failure("cancelled");
    }
    const size_t piece = std::min(kPiece, max_bytes - filled);
    // Beyond the reserved size only when the file has grown since it was opened.
    if (!TryGrow([&] { buffer.resize(filled + piece); })) {
      std::fclose(file);
      return Failure("cannot read %s: not enough memory for it", path.c_str());
    }
    const size_t got = std::fread(buffer.data() + filled, 1, piece, file);
    filled += got;
    if (got < piece) break;
  }
  if (std::ferror(file) != 0) {
    const Error error = ReadError(path);
    std::fclose(file);
    return error;
  }
  std::fclose(file);
  buffer.resize(filled);
  return buffer;
}

}  // namespace

Result<std::vector<uint8_t>> ReadFileBytes(const std::string& path, const JobControl& job) {
  return ReadFront<std::vector<uint8_t>>(path, SIZE_MAX, job);
}

Result<std::string> ReadFileText(const std::string& path, const JobControl& job) {
  return ReadFront<std::string>(path, SIZE_MAX, job);
}

Result<std::vector<uint8_t>> ReadFilePrefix(const std::string& path, size_t max_bytes,
                                            const JobControl& job) {
  return ReadFront<std::vector<uint8_t>>(path, max_bytes, job);
}

InputFile::~InputFile() {
  if (file_ != nullptr) std::fclose(file_);
}

bool InputFile::Open(const std::string& path) {
  if (file_ != nullptr) std::fclose(file_);
  shared_.reset();
  file_ = IsRegularFile(path) ? std::fopen(path.c_str(), "rb") : nullptr;
  size_ = file_ != nullptr ? SizeOf(file_) : 0;
  return file_ != nullptr;
}

bool InputFile::Open(std::shared_ptr<const SharedInput> file) {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  shared_ = std::move(file);
  offset_ = 0;
  size_ = shared_ ? shared_->Size() : 0;
  return shared_ != nullptr;
}

size_t InputFile::Read(void* data, size_t size) {
  if (shared_) {
    const size_t got = shared_->ReadAt(offset_, data, size);
    offset_ += got;
    return got;
  }
  return file_ == nullptr || size == 0 ? 0 : std::fread(data, 1, size, file_);
}

bool FileOpensForReading(const std::string& path) {
  if (!IsRegularFile(path)) return false;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

std::string MissingDirectoryReason(const std::string& path) {
  const std::string directory = DirectoryPrefix(path);
  if (directory.empty() || IsDirectory(directory)) return {};
  std::string shown = directory;
  if (shown.size() > 1 && (shown.back() == '/' || shown.back() == '\\')) shown.pop_back();
  return "the directory " + shown + " does not exist";
}

std::string OpenFailureReason(const std::string& path) {
  if (std::string missing = MissingDirectoryReason(path); !missing.empty()) return missing;
  if (IsDirectory(path)) return std::strerror(EISDIR);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  return {};
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool WriteFileBytes(const std::string& path, const void* data, size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = size == 0 || std::fwrite(data, 1, size, file) == size;
  ok = std::fclose(file) == 0 && ok;
  return ok;
}

bool WriteFileText(const std::string& path, const std::string& text) {
  return WriteFileBytes(path, text.data(), text.size());
}

bool MemoryOutput::Write(const void* data, size_t size) {
  if (failed_) return false;
  if (position_ + size > bytes_.size() && !TryGrow([&] { bytes_.resize(position_ + size); })) {
    failed_ = true;
    return false;
  }
  if (size != 0) std::memcpy(bytes_.data() + position_, data, size);
  position_ += size;
  return true;
}

std::string MemoryOutput::FailureReason() const {
  return failed_ ? std::strerror(ENOMEM) : std::string();
}

bool MemoryOutput::Seek(uint64_t position) {
  if (position > bytes_.size()) return false;
  position_ = static_cast<size_t>(position);
  return true;
}

AtomicOutputFile::~AtomicOutputFile() {
  Discard();
}

bool AtomicOutputFile::Create(const std::string& target_path) {
  Discard();
  target_path_ = target_path;
  failed_ = false;
  finished_ = false;
  error_number_ = 0;
  // A name longer than the directory takes fails here, not at the rename.
  if (FileNameOf(target_path).size() > LongestName(DirectoryOf(target_path))) {
    errno = ENAMETOOLONG;
    Fail();
    return false;
  }
  RemoveStaleTemporaries(target_path);
  struct stat replaced {};
  const bool replaces = ::stat(target_path.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode);
  // Private while it is written when it replaces a file; then the file's own permissions.
  std::string path;
  const int fd = CreateTemporary(target_path, replaces ? 0600 : 0666, path);
  if (fd < 0) {
    Fail();
    return false;
  }
  // Held until the file is closed: a later build sees that this temporary is in use.
  ::flock(fd, LOCK_EX | LOCK_NB);
  if (replaces) TakePermissions(fd, replaced);
  file_ = ::fdopen(fd, "wb");
  if (file_ == nullptr) {
    Fail();
    ::close(fd);
    ::unlink(path.c_str());
    return false;
  }
  temp_path_ = path;
  RegisterTemporaryFile(temp_path_);
  buffer_ = std::make_unique<char[]>(kStreamBufferBytes);
  std::setvbuf(file_, buffer_.get(), _IOFBF, kStreamBufferBytes);
  position_ = 0;
  return true;
}

void AtomicOutputFile::Fail() {
  if (!failed_) error_number_ = errno;
  failed_ = true;
}

std::string AtomicOutputFile::FailureReason() const {
  return failed_ && error_number_ != 0 ? std::strerror(error_number_) : std::string();
}

bool AtomicOutputFile::Write(const void* data, size_t size) {
  if (file_ == nullptr || failed_) return false;
  if (size != 0 && std::fwrite(data, 1, size, file_) != size) {
    Fail();
    return false;
  }
  position_ += size;
  if (durable_ && position_ >= written_back_ + kWriteBackStep) StartWriteBack();
  return true;
}

void AtomicOutputFile::StartWriteBack() {
#ifdef SYNC_FILE_RANGE_WRITE
  // The disk takes what is written while the rest is made, so that the sync before the rename
  // has little left to wait for. Only a hint: the sync reports any failure.
  if (std::fflush(file_) != 0) return;
  ::sync_file_range(::fileno(file_), static_cast<off_t>(written_back_),
                    static_cast<off_t>(position_ - written_back_), SYNC_FILE_RANGE_WRITE);
#endif
  written_back_ = position_;
}

bool AtomicOutputFile::Seek(uint64_t position) {
  if (file_ == nullptr || failed_) return false;
  if (::fseeko(file_, static_cast<off_t>(position), SEEK_SET) != 0) {
    Fail();
    return false;
  }
  position_ = position;
  return true;
}

bool AtomicOutputFile::Commit() {
  if (!Finish() || !Publish()) return false;
  if (durable_) SyncDirectory(DirectoryOf(target_path_));
  return true;
}

bool AtomicOutputFile::Finish() {
  if (file_ == nullptr || failed_) {
    Discard();
    return false;
  }
  bool ok = std::fflush(file_) == 0 && (!durable_ || ::fsync(::fileno(file_)) == 0);
  if (!ok) Fail();
  if (std::fclose(file_) != 0 && ok) {
    Fail();
    ok = false;
  }
  file_ = nullptr;
  if (!ok) {
    Discard();
    return false;
  }
  finished_ = true;
  return true;
}

bool AtomicOutputFile::Publish() {
  if (!finished_ || temp_path_.empty()) {
    Discard();
    return false;
  }
  const bool ok = std::rename(temp_path_.c_str(), target_path_.c_str()) == 0;
  if (!ok) {
    Fail();
    ::unlink(temp_path_.c_str());
  }
  UnregisterTemporaryFile(temp_path_);
  temp_path_.clear();
  finished_ = false;
  return ok;
}

void AtomicOutputFile::Discard() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temp_path_.empty()) {
    ::unlink(temp_path_.c_str());
    UnregisterTemporaryFile(temp_path_);
    temp_path_.clear();
  }
  finished_ = false;
}

std::string TemporaryNameFor(const std::string& prefix, long pid, const std::string& random) {
  const std::string named = prefix + std::to_string(pid) + "-" + random;
  return named + CheckCode(named);
}

std::string TemporaryFileName(const std::string& file_name, long pid, const std::string& random) {
  return TemporaryNameFor(TemporaryPrefix(file_name), pid, random);
}

std::string TemporaryName(const std::string& prefix) {
  return TemporaryNameFor(prefix, ::getpid(), RandomDigits());
}

void RemoveStaleTemporaries(const std::string& target_path) {
  const std::string directory = DirectoryOf(target_path);
  RemoveStaleTemporariesIn(directory, TemporaryPrefix(FileNameOf(target_path)));
  // The short names belong to no one target: any writer's that is gone goes.
  RemoveStaleTemporariesIn(directory, TemporaryPrefix(kShortBase));
}

void RemoveStaleTemporariesIn(const std::string& directory, const std::string& prefix) {
  DIR* listing = ::opendir(directory.empty() ? "." : directory.c_str());
  if (listing == nullptr) return;
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    const pid_t writer = WriterOf(name, prefix);
    if (writer > 0 && writer != ::getpid() && !ProcessExists(writer)) stale.push_back(name);
  }
  ::closedir(listing);
  const std::string path_prefix =
      directory.empty() || directory.back() == '/' ? directory : directory + "/";
  for (const std::string& name : stale) RemoveIfUnlocked(path_prefix + name);
}

std::string FollowFinalLinks(const std::string& path) {
  std::string current = path;
  for (int hop = 0; hop < 40; ++hop) {
    std::string next = LinkTarget(current);
    if (next.empty()) return current;
    current = std::move(next);
  }
  return current;
}

int DescriptorNamedBy(const std::string& path) {
  std::string current = path;
  for (int hop = 0; hop < 40 && !current.empty(); ++hop) {
    const std::string name = FileNameOf(current);
    if (AllDigits(name)) {
      char* real = ::realpath(DirectoryOf(current).c_str(), nullptr);
      const bool own = real != nullptr && IsOwnDescriptorDirectory(real);
      std::free(real);
      if (own) return std::atoi(name.c_str());
    }
    // A descriptor's own link names what it is open on, never a descriptor: stop there.
    if (current.compare(0, 6, "/proc/") == 0 && AllDigits(name)) return -1;
    current = LinkTarget(current);
  }
  return -1;
}

namespace {

// A second name for |target| (a hard link named like a temporary, which a later writer
// removes if this process dies), or empty when none can be made.
std::string KeepUnderSecondName(const std::string& target) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string kept = TemporaryPathFor(target);
    if (::link(target.c_str(), kept.c_str()) == 0) {
      RegisterTemporaryFile(kept);
      return kept;
    }
    if (errno != EEXIST) break;
  }
  return {};
}

void RemoveKept(const std::string& kept) {
  ::unlink(kept.c_str());
  UnregisterTemporaryFile(kept);
}

}  // namespace

OutputFile::~OutputFile() {
  if (file_ != nullptr) std::fclose(file_);
  if (fd_ >= 0) ::close(fd_);
}

bool OutputFile::Create(const std::string& path) {
  // The caller's own stream: a shell's `>> file` keeps what the file held.
  if (const int descriptor = DescriptorNamedBy(path); descriptor >= 0) {
    way_ = Way::kDescriptor;
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0) {
      Fail(errno);
      return false;
    }
    if ((flags & O_ACCMODE) == O_RDONLY) {
      Fail(EBADF);
      return false;
    }
    fd_ = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) {
      Fail(errno);
      return false;
    }
    return true;
  }
  struct stat info {};
  const bool exists = ::stat(path.c_str(), &info) == 0;
  if (!exists || S_ISREG(info.st_mode)) {
    const std::string target = FollowFinalLinks(path);
    // A file the user may not write stays as it is, although its directory would let a
    // rename replace it.
    if (exists && ::access(target.c_str(), W_OK) != 0) {
      Fail(errno);
      return false;
    }
    way_ = Way::kTemporary;
    if (atomic_.Create(target)) return true;
    // A directory that takes no new file: the file itself is written.
    if (exists && (errno == EACCES || errno == EPERM)) {
      atomic_.Discard();
      return OpenInPlace(target);
    }
    // A failure's reason is the temporary file's.
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    Fail(EISDIR);
    return false;
  }
  way_ = Way::kDevice;
  fd_ = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) {
    Fail(errno);
    return false;
  }
  return true;
}

bool OutputFile::OpenInPlace(const std::string& target) {
  way_ = Way::kFileInPlace;
  fd_ = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
  struct stat info {};
  if (fd_ < 0 || ::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    Fail(fd_ < 0 ? errno : EINVAL);
    return false;
  }
  file_ = ::fdopen(fd_, "wb");
  if (file_ == nullptr) {
    Fail(errno);
    return false;
  }
  fd_ = -1;  // the stream owns it now
  buffer_ = std::make_unique<char[]>(kStreamBufferBytes);
  std::setvbuf(file_, buffer_.get(), _IOFBF, kStreamBufferBytes);
  return true;
}

void OutputFile::Fail(int error_number) {
  if (!failed_) error_number_ = error_number;
  failed_ = true;
}

bool OutputFile::Write(const void* data, size_t size) {
  if (failed_) return false;
  if (way_ == Way::kTemporary) return atomic_.Write(data, size);
  if (way_ == Way::kFileInPlace) return WriteInPlace(data, size);
  if (fd_ < 0) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd_, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      Fail(written < 0 ? errno : EIO);
      return false;
    }
    bytes += written;
    size -= static_cast<size_t>(written);
    position_ += static_cast<uint64_t>(written);
  }
  return true;
}

bool OutputFile::WriteInPlace(const void* data, size_t size) {
  if (file_ == nullptr) return false;
  if (size != 0 && std::fwrite(data, 1, size, file_) != size) {
    Fail(errno);
    return false;
  }
  position_ += size;
  end_ = std::max(end_, position_);
  return true;
}

uint64_t OutputFile::Position() const {
  return way_ == Way::kTemporary ? atomic_.Position() : position_;
}

bool OutputFile::Seek(uint64_t position) {
  if (failed_) return false;
  if (way_ == Way::kTemporary) return atomic_.Seek(position);
  if (way_ == Way::kFileInPlace && file_ != nullptr) {
    if (::fseeko(file_, static_cast<off_t>(position), SEEK_SET) != 0) {
      Fail(errno);
      return false;
    }
    position_ = position;
    return true;
  }
  Fail(ESPIPE);
  return false;
}

bool OutputFile::Failed() const {
  return failed_ || (way_ == Way::kTemporary && atomic_.Failed());
}

std::string OutputFile::FailureReason() const {
  if (failed_) return error_number_ != 0 ? std::strerror(error_number_) : std::string();
  return way_ == Way::kTemporary ? atomic_.FailureReason() : std::string();
}

bool OutputFile::Commit() {
  if (way_ == Way::kTemporary) return !failed_ && atomic_.Commit();
  return Finish();
}

bool OutputFile::Finish() {
  if (way_ == Way::kTemporary) return !failed_ && atomic_.Finish();
  if (way_ == Way::kFileInPlace) {
    if (file_ == nullptr) return false;
    if (!failed_ &&
        (std::fflush(file_) != 0 || ::ftruncate(::fileno(file_), static_cast<off_t>(end_)) != 0 ||
         ::fsync(::fileno(file_)) != 0)) {
      Fail(errno);
    }
    if (std::fclose(file_) != 0) Fail(errno);
    file_ = nullptr;
    return !failed_;
  }
  if (fd_ < 0) return false;
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) Fail(errno);
  return !failed_;
}

bool OutputFile::Publish() {
  if (way_ == Way::kTemporary) return !failed_ && atomic_.Publish();
  return !failed_;
}

void OutputFile::Discard() {
  atomic_.Discard();
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  Fail(ECANCELED);
}

std::string OutputFile::ReplacedPath() const {
  return way_ == Way::kTemporary ? atomic_.TargetPath() : std::string();
}

bool CommitTogether(std::initializer_list<OutputFile*> outputs, OutputFile** failed) {
  for (OutputFile* output : outputs) {
    if (output->Finish()) continue;
    if (failed != nullptr) *failed = output;
    // The others are discarded with their objects.
    return false;
  }
  // Each earlier file keeps a second name (a temporary's) until every rename has succeeded.
  struct Replaced {
    std::string target;
    std::string kept;
    bool existed = false;
  };
  std::vector<Replaced> published;
  bool ok = true;
  for (OutputFile* output : outputs) {
    Replaced entry;
    entry.target = output->ReplacedPath();
    struct stat info {};
    entry.existed = !entry.target.empty() && ::lstat(entry.target.c_str(), &info) == 0;
    if (entry.existed) entry.kept = KeepUnderSecondName(entry.target);
    if (!output->Publish()) {
      if (!entry.kept.empty()) RemoveKept(entry.kept);
      if (failed != nullptr) *failed = output;
      ok = false;
      break;
    }
    published.push_back(entry);
  }
  for (auto entry = published.rbegin(); entry != published.rend(); ++entry) {
    if (entry->target.empty()) continue;
    if (ok) {
      if (!entry->kept.empty()) RemoveKept(entry->kept);
    } else if (!entry->kept.empty()) {
      ::rename(entry->kept.c_str(), entry->target.c_str());
      UnregisterTemporaryFile(entry->kept);
    } else if (!entry->existed) {
      ::unlink(entry->target.c_str());
    }
  }
  std::vector<std::string> directories;
  for (const Replaced& entry : published) {
    if (entry.target.empty()) continue;
    const std::string directory = DirectoryOf(entry.target);
    if (std::find(directories.begin(), directories.end(), directory) == directories.end()) {
      directories.push_back(directory);
    }
  }
  for (const std::string& directory : directories) SyncDirectory(directory);
  return ok;
}

std::string WriteFailureMessage(const OutputStream& out, const std::string& path) {
  const std::string reason = out.FailureReason();
  return reason.empty() ? "could not write " + path : "could not write " + path + ": " + reason;
}

}  // namespace dunecast
