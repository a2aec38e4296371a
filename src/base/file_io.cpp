#include "base/file_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace dunecast {

namespace {

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::optional<std::vector<uint8_t>> ReadFileBytes(const std::string& path) {
  if (!IsRegularFile(path)) return std::nullopt;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  bool ok = true;
  for (;;) {
    const size_t got = std::fread(chunk, 1, sizeof chunk, file);
    bytes.insert(bytes.end(), chunk, chunk + got);
    if (got < sizeof chunk) {
      ok = std::ferror(file) == 0;
      break;
    }
  }
  std::fclose(file);
  if (!ok) return std::nullopt;
  return bytes;
}

std::optional<std::string> ReadFileText(const std::string& path) {
  auto bytes = ReadFileBytes(path);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

std::optional<std::vector<uint8_t>> ReadFilePrefix(const std::string& path, size_t max_bytes) {
  if (!IsRegularFile(path)) return std::nullopt;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  std::vector<uint8_t> bytes(max_bytes);
  const size_t got = max_bytes == 0 ? 0 : std::fread(bytes.data(), 1, max_bytes, file);
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  if (!ok) return std::nullopt;
  bytes.resize(got);
  return bytes;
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
  if (position_ + size > bytes_.size()) bytes_.resize(position_ + size);
  if (size != 0) std::memcpy(bytes_.data() + position_, data, size);
  position_ += size;
  return true;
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
  std::string pattern = target_path + ".tmpXXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return false;
  ::fchmod(fd, 0644);
  file_ = ::fdopen(fd, "wb");
  if (file_ == nullptr) {
    ::close(fd);
    ::unlink(pattern.c_str());
    return false;
  }
  temp_path_ = pattern;
  std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
  position_ = 0;
  failed_ = false;
  return true;
}

bool AtomicOutputFile::Write(const void* data, size_t size) {
  if (file_ == nullptr || failed_) return false;
  if (size != 0 && std::fwrite(data, 1, size, file_) != size) {
    failed_ = true;
    return false;
  }
  position_ += size;
  return true;
}

bool AtomicOutputFile::Seek(uint64_t position) {
  if (file_ == nullptr || failed_) return false;
  if (::fseeko(file_, static_cast<off_t>(position), SEEK_SET) != 0) {
    failed_ = true;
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
  bool ok = std::fflush(file_) == 0;
  ok = ok && ::fsync(::fileno(file_)) == 0;
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  ok = ok && std::rename(temp_path_.c_str(), target_path_.c_str()) == 0;
  if (!ok) {
    ::unlink(temp_path_.c_str());
    failed_ = true;
  }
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
    temp_path_.clear();
  }
}

}  // namespace dunecast
