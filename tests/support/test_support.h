#pragma once
// Helpers shared by the tests: scratch directories, small files, running the command line.

#include <cstdint>
#include <string>
#include <vector>

namespace dunecast::testing {

// A fresh directory under the system's temporary directory, removed with its contents.
class TempDir {
 public:
  TempDir();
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
  int exit_status = -1;
  std::string out;
  std::string err;
};
// Runs the dunecast command line with the given arguments (no shell involved).
CommandResult RunDunecast(const std::vector<std::string>& args);
// Runs a program, found on the PATH unless |program| names a path.
CommandResult RunProgram(const std::string& program, const std::vector<std::string>& args);

}  // namespace dunecast::testing
