#pragma once
// Running the dunecast command line (or another program) in a child process, for the tests of
// the whole program. Test programs that link this wait for the dunecast executable to be built.

#include <cstdint>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace dunecast::testing {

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
  // Likewise standard output.
  std::string OutSoFar() const;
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

}  // namespace dunecast::testing
