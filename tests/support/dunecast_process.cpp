/*
 * Runs dunecast, or another program, in a forked child whose standard output and error go to files
 * in a private temporary directory. Optionally, standard error is a pipe with no reader, or
 * file-size and address-space limits are set. While the child runs, the parent can poll Running,
 * send signals and read the files so far. Wait reaps the child once and collects exit status,
 * signal and output. The destructor waits too, so no child outlives its object.
 */
#include "support/dunecast_process.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace dunecast::testing {

namespace {

// Reads until end of file or an error; a descriptor of -1 fails at once and gives an empty string.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<size_t>(got));
  return text;
}

}  // namespace

DunecastProcess::DunecastProcess(const std::vector<std::string>& args, const RunOptions& options)
    : out_path_(capture_.File("out")), err_path_(capture_.File("err")) {
  pid_ = ::fork();
  // The parent, or a failed fork (pid_ -1), returns here; only the child goes on.
  if (pid_ != 0) return;
  const int out_fd = ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int err_fd = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Closing the read end at once makes every write to standard error meet a broken pipe. The err
  // file stays empty.
  if (options.stderr_reader_gone) {
    int ends[2];
    if (::pipe(ends) != 0) ::_exit(127);
    ::close(ends[0]);
    err_fd = ends[1];
  }
  ::dup2(out_fd, 1);
  ::dup2(err_fd, 2);
  // The limits are set in the child only and carry over into exec. Soft and hard are equal, so the
  // program cannot raise them.
  if (options.file_size_limit > 0) {
    const rlimit limit{options.file_size_limit, options.file_size_limit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (options.memory_limit > 0) {
    const rlimit limit{options.memory_limit, options.memory_limit};
    ::setrlimit(RLIMIT_AS, &limit);
  }
  std::vector<char*> argv;
  std::string binary = options.program.empty() ? DUNECAST_BINARY : options.program;
  argv.push_back(binary.data());
  // The copies give writable char* arguments that live until execvp.
  std::vector<std::string> copies = args;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  ::execvp(binary.c_str(), argv.data());
  ::_exit(127);
}

DunecastProcess::~DunecastProcess() {
  if (pid_ > 0) Wait();
}

void DunecastProcess::Signal(int signal) {
  if (pid_ > 0 && !exited_) ::kill(pid_, signal);
}

bool DunecastProcess::Running() {
  if (pid_ <= 0 || exited_) return false;
  // A reaped child cannot be waited for again, so its status is kept for Wait.
  exited_ = ::waitpid(pid_, &status_, WNOHANG) == pid_;
  return !exited_;
}

std::string DunecastProcess::ErrSoFar() const {
  return ReadText(err_path_);
}

std::string DunecastProcess::OutSoFar() const {
  return ReadText(out_path_);
}

CommandResult DunecastProcess::Wait() {
  CommandResult result;
  if (pid_ <= 0) return result;
  if (!exited_) ::waitpid(pid_, &status_, 0);
  const int status = status_;
  // Clearing pid_ makes a later Wait, or the destructor, return at once with exit_status -1.
  pid_ = 0;
  // For example, a child ended by SIGTERM gives exit_status -1 and signal 15.
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  const int out_fd = ::open(out_path_.c_str(), O_RDONLY);
  const int err_fd = ::open(err_path_.c_str(), O_RDONLY);
  result.out = ReadAll(out_fd);
  result.err = ReadAll(err_fd);
  ::close(out_fd);
  ::close(err_fd);
  return result;
}

CommandResult RunDunecast(const std::vector<std::string>& args, const RunOptions& options) {
  // The temporary's destructor runs after Wait has cleared pid_, so it does not wait a second
  // time.
  return DunecastProcess(args, options).Wait();
}

CommandResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
  RunOptions options;
  options.program = program;
  return DunecastProcess(args, options).Wait();
}

}  // namespace dunecast::testing
