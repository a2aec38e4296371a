#pragma once
// Helpers shared by the tests: scratch directories, small files, running the command line.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "specifier/elevation_grid.h"

namespace dunecast::testing {

// The elevation of a grid's vertex.
inline float GridZ(const ElevationGrid& grid, int row, int column) {
  return grid.Vertices[static_cast<size_t>(row * grid.GridSide + column)].z;
}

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

struct CommandResult {
  int exit_status = -1;  // -1 when a signal ended the process
  int signal = 0;        // the signal that ended it
  std::string out;
  std::string err;
};

struct RunOptions {
  // Files may not grow beyond this many bytes (0: no limit), as on a disk that fills up. The
  // program itself makes a write beyond it fail instead of ending the process (SIGXFSZ).
  uint64_t file_size_limit = 0;
  // The process's address space may not grow beyond this many bytes (0: no limit), as under
  // `ulimit -v`. AddressSanitizer cannot start under such a limit.
  uint64_t memory_limit = 0;
  // Standard error is a pipe whose reader has already gone.
  bool stderr_reader_gone = false;
  // Another program than dunecast, found on the PATH unless it names a path.
  std::string program;
};

// The dunecast command line running in a child process (no shell involved).
class DunecastProcess {
 public:
  explicit DunecastProcess(const std::vector<std::string>& args, const RunOptions& options = {});
  ~DunecastProcess();  // waits for the process
  DunecastProcess(const DunecastProcess&) = delete;
  DunecastProcess& operator=(const DunecastProcess&) = delete;
  void Signal(int signal);
  // False once the process has ended.
  bool Running();
  // What the process has written to standard error so far.
  std::string ErrSoFar() const;
  CommandResult Wait();

 private:
  TempDir capture_;
  std::string out_path_;
  std::string err_path_;
  int pid_ = 0;
  bool exited_ = false;
  int status_ = 0;
};

CommandResult RunDunecast(const std::vector<std::string>& args, const RunOptions& options = {});
// Runs |program| (node, for the tools of web/) the same way.
CommandResult RunProgram(const std::string& program, const std::vector<std::string>& args);

// Runs |work| in a child process and gives how far that process's peak memory (resident
// set) grew meanwhile, in bytes: what an input made a reader take, whatever it freed later.
uint64_t PeakMemoryGrowth(const std::function<void()>& work);

// A file of |size| bytes: |start|, then zeros that take no room on the disk.
std::string WriteSparseFile(const std::string& path, const std::vector<uint8_t>& start,
                            uint64_t size);

// Polls |condition| until it holds or a minute has passed; its last answer.
bool WaitFor(const std::function<bool()>& condition);

}  // namespace dunecast::testing
