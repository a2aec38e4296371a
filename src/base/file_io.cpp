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
#include <new>

#include "base/allocation.h"
#include "base/exit_cleanup.h"

namespace dunecast {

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

std::string TemporaryPrefix(const std::string& target_path) {
  return target_path + ".tmp-";
}

// The process id in a name "PREFIX" + "PID-XXXXXX", or 0 when the name is not of that form.
pid_t WriterOf(const std::string& name, const std::string& prefix) {
  if (name.size() < prefix.size() + 8 || name.compare(0, prefix.size(), prefix) != 0) return 0;
  const std::string rest = name.substr(prefix.size());
  const size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string::npos || rest.size() - dash - 1 != 6 || dash > 9) return 0;
  pid_t pid = 0;
  for (size_t i = 0; i < dash; ++i) {
    if (rest[i] < '0' || rest[i] > '9') return 0;
    pid = pid * 10 + (rest[i] - '0');
  }
  return pid;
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

// Follows a final symbolic link (and links it names) to the name that is not a link.
std::string ResolveFinalLinks(const std::string& path) {
  std::string current = path;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    std::string target(static_cast<size_t>(info.st_size) + 1, '\0');
    const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<size_t>(length) >= target.size()) return current;
    target.resize(static_cast<size_t>(length));
    current = target.front() == '/' ? target : DirectoryOf(current) + "/" + target;
  }
  return current;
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
  file_ = IsRegularFile(path) ? std::fopen(path.c_str(), "rb") : nullptr;
  size_ = file_ != nullptr ? SizeOf(file_) : 0;
  return file_ != nullptr;
}

size_t InputFile::Read(void* data, size_t size) {
  return file_ == nullptr || size == 0 ? 0 : std::fread(data, 1, size, file_);
}

bool FileOpensForReading(const std::string& path) {
  if (!IsRegularFile(path)) return false;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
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
  error_number_ = 0;
  RemoveStaleTemporaries(target_path);
  std::string pattern = TemporaryNamePattern(TemporaryPrefix(target_path));
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    Fail();
    return false;
  }
  // Held until the file is closed: a later build sees that this temporary is in use.
  ::flock(fd, LOCK_EX | LOCK_NB);
  ::fchmod(fd, 0644);
  file_ = ::fdopen(fd, "wb");
  if (file_ == nullptr) {
    Fail();
    ::close(fd);
    ::unlink(pattern.c_str());
    return false;
  }
  temp_path_ = pattern;
  RegisterTemporaryFile(temp_path_);
  std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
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
  return true;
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
  if (file_ == nullptr || failed_) {
    Discard();
    return false;
  }
  bool ok = std::fflush(file_) == 0 && ::fsync(::fileno(file_)) == 0;
  if (!ok) Fail();
  if (std::fclose(file_) != 0 && ok) {
    Fail();
    ok = false;
  }
  file_ = nullptr;
  if (ok && std::rename(temp_path_.c_str(), target_path_.c_str()) != 0) {
    Fail();
    ok = false;
  }
  if (!ok) ::unlink(temp_path_.c_str());
  UnregisterTemporaryFile(temp_path_);
  temp_path_.clear();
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
}

void RemoveStaleTemporaries(const std::string& target_path) {
  const size_t slash = target_path.rfind('/');
  RemoveStaleTemporariesIn(
      slash == std::string::npos ? std::string() : target_path.substr(0, slash + 1),
      TemporaryPrefix(FileNameOf(target_path)));
}

std::string TemporaryNamePattern(const std::string& prefix) {
  return prefix + std::to_string(::getpid()) + "-XXXXXX";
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

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool OutputFile::Create(const std::string& path) {
  struct stat info {};
  const bool exists = ::stat(path.c_str(), &info) == 0;
  if (!exists || S_ISREG(info.st_mode)) {
    const std::string target = ResolveFinalLinks(path);
    // A file the user may not write stays as it is, although its directory would let a
    // rename replace it.
    if (exists && ::access(target.c_str(), W_OK) != 0) {
      Fail(errno);
      return false;
    }
    // A failure's reason is the temporary file's.
    return atomic_.Create(target);
  }
  if (S_ISDIR(info.st_mode)) {
    Fail(EISDIR);
    return false;
  }
  fd_ = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) {
    Fail(errno);
    return false;
  }
  return true;
}

void OutputFile::Fail(int error_number) {
  if (!failed_) error_number_ = error_number;
  failed_ = true;
}

bool OutputFile::Write(const void* data, size_t size) {
  if (failed_) return false;
  if (fd_ < 0) return atomic_.Write(data, size);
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

uint64_t OutputFile::Position() const {
  return fd_ < 0 ? atomic_.Position() : position_;
}

bool OutputFile::Seek(uint64_t position) {
  if (failed_) return false;
  if (fd_ < 0) return atomic_.Seek(position);
  Fail(ESPIPE);
  return false;
}

bool OutputFile::Failed() const {
  return failed_ || atomic_.Failed();
}

std::string OutputFile::FailureReason() const {
  if (failed_) return error_number_ != 0 ? std::strerror(error_number_) : std::string();
  return atomic_.FailureReason();
}

bool OutputFile::Commit() {
  if (fd_ < 0) return !failed_ && atomic_.Commit();
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) Fail(errno);
  return !failed_;
}

std::string WriteFailureMessage(const OutputStream& out, const std::string& path) {
  const std::string reason = out.FailureReason();
  return reason.empty() ? "could not write " + path : "could not write " + path + ": " + reason;
}

}  // namespace dunecast
