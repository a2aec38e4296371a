#pragma once
// Helpers shared by the tests: scratch directories, small files, child processes. They use no
// part of the program: every test program may link them (support/dunecast_process.h runs the
// command line).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace dunecast::testing {

// The little-endian 32-bit word at |offset| (bounds-checked).
inline uint32_t U32At(const std::vector<uint8_t>& bytes, size_t offset) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | bytes.at(offset + i);
  return value;
}

// A fresh directory under the system's temporary directory, removed with its contents.
class TempDir {
 public:
  TempDir();
  // Under |parent| instead of the system's temporary directory (when it is a writable
  // directory): tests that write thousands of small outputs use a memory file system, where a
  // flush to disk costs nothing.
  explicit TempDir(const std::string& parent);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string File(const std::string& name) const;
  // Writes a file below the directory (creating parent folders) and returns its path.
  std::string Write(const std::string& name, const std::string& text) const;
  std::string WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) const;

 private:
  std::string path_;
};

std::string ReadText(const std::string& path);
std::vector<uint8_t> ReadBytes(const std::string& path);
bool Exists(const std::string& path);
std::vector<std::string> SplitLines(const std::string& text);
std::vector<std::string> ListDirectory(const std::string& path);

// Runs |work| in a child process and gives how far that process's peak memory (resident
// set) grew meanwhile, in bytes: what an input made a reader take, whatever it freed later.
uint64_t PeakMemoryGrowth(const std::function<void()>& work);

// A file of |size| bytes: |start|, then zeros that take no room on the disk.
std::string WriteSparseFile(const std::string& path, const std::vector<uint8_t>& start,
                            uint64_t size);

// Polls |condition| until it holds or a minute has passed; its last answer.
bool WaitFor(const std::function<bool()>& condition);

}  // namespace dunecast::testing
