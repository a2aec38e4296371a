#pragma once
// Checked file reading and writing. Output goes through OutputStream, so that writers can be
// tested against memory; the .trn file is an AtomicOutputFile that replaces its target only
// when the build commits it.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace dunecast {

// The whole file, or nothing when it cannot be opened or read.
std::optional<std::vector<uint8_t>> ReadFileBytes(const std::string& path);
std::optional<std::string> ReadFileText(const std::string& path);
// At most |max_bytes| from the start of the file (fewer when the file is shorter), or nothing
// when it cannot be opened or read. For headers of files that may be large.
std::optional<std::vector<uint8_t>> ReadFilePrefix(const std::string& path, size_t max_bytes);
// True when the path names a regular file that can be opened for reading.
bool FileOpensForReading(const std::string& path);
bool IsDirectory(const std::string& path);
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
};

class MemoryOutput final : public OutputStream {
 public:
  [[nodiscard]] bool Write(const void* data, size_t size) override;
  uint64_t Position() const override { return position_; }
  [[nodiscard]] bool Seek(uint64_t position) override;
  bool Failed() const override { return false; }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t position_ = 0;
};

// Writes to a temporary file beside the target; Commit() renames it over the target.
// Destroying an uncommitted file removes the temporary, leaving the target untouched.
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
  // Flushes, syncs, closes and renames. False when any of it fails (the temporary is removed).
  [[nodiscard]] bool Commit();
  void Discard();
  const std::string& TemporaryPath() const { return temp_path_; }

 private:
  std::FILE* file_ = nullptr;
  std::string target_path_;
  std::string temp_path_;
  uint64_t position_ = 0;
  bool failed_ = false;
};

}  // namespace dunecast
