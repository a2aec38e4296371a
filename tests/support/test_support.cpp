#include "support/test_support.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace dunecast::testing {

namespace fs = std::filesystem;

TempDir::TempDir() : TempDir(std::string()) {}

TempDir::TempDir(const std::string& parent) {
  const bool usable = !parent.empty() && ::access(parent.c_str(), W_OK | X_OK) == 0;
  const fs::path base = usable ? fs::path(parent) : fs::temp_directory_path();
  std::string pattern = (base / "dunecast-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string TempDir::File(const std::string& name) const {
  return path_ + "/" + name;
}

std::string TempDir::Write(const std::string& name, const std::string& text) const {
  return WriteBytes(name, std::vector<uint8_t>(text.begin(), text.end()));
}

std::string TempDir::WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) const {
  const std::string path = File(name);
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  const std::string text = ReadText(path);
  return std::vector<uint8_t>(text.begin(), text.end());
}

bool Exists(const std::string& path) {
  return fs::exists(path);
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) lines.push_back(line);
  return lines;
}

std::vector<std::string> ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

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
  if (pid_ != 0) return;
  const int out_fd = ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int err_fd = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (options.stderr_reader_gone) {
    int ends[2];
    if (::pipe(ends) != 0) ::_exit(127);
    ::close(ends[0]);
    err_fd = ends[1];
  }
  ::dup2(out_fd, 1);
  ::dup2(err_fd, 2);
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
  exited_ = ::waitpid(pid_, &status_, WNOHANG) == pid_;
  return !exited_;
}

std::string DunecastProcess::ErrSoFar() const {
  return ReadText(err_path_);
}

CommandResult DunecastProcess::Wait() {
  CommandResult result;
  if (pid_ <= 0) return result;
  if (!exited_) ::waitpid(pid_, &status_, 0);
  const int status = status_;
  pid_ = 0;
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
  return DunecastProcess(args, options).Wait();
}

CommandResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
  RunOptions options;
  options.program = program;
  return DunecastProcess(args, options).Wait();
}

uint64_t PeakMemoryGrowth(const std::function<void()>& work) {
  int ends[2];
  if (::pipe(ends) != 0) std::abort();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ends[0]);
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const int64_t before = usage.ru_maxrss;
    work();
    ::getrusage(RUSAGE_SELF, &usage);
    const int64_t growth_kib = usage.ru_maxrss - before;
    (void)!::write(ends[1], &growth_kib, sizeof growth_kib);
    ::_exit(0);
  }
  ::close(ends[1]);
  int64_t growth_kib = -1;
  const bool got = ::read(ends[0], &growth_kib, sizeof growth_kib) == sizeof growth_kib;
  ::close(ends[0]);
  ::waitpid(pid, nullptr, 0);
  return got && growth_kib >= 0 ? static_cast<uint64_t>(growth_kib) * 1024 : UINT64_MAX;
}

std::string WriteSparseFile(const std::string& path, const std::vector<uint8_t>& start,
                            uint64_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const bool ok = fd >= 0 &&
                  ::write(fd, start.data(), start.size()) == static_cast<ssize_t>(start.size()) &&
                  ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  if (fd >= 0) ::close(fd);
  if (!ok) std::abort();
  return path;
}

bool WaitFor(const std::function<bool()>& condition) {
  for (int i = 0; i < 6000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

}  // namespace dunecast::testing
