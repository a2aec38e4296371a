/*
 * Implements the shared test helpers with POSIX calls and std::filesystem. TempDir creates a
 * unique directory when constructed and removes the whole tree when destroyed, and its writers put
 * files below it. PeakMemoryGrowth measures in a forked child and sends the result back through a
 * pipe, and WaitFor polls a condition every 10 ms.
 */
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
  // An empty, missing or unwritable |parent| falls back to the system temporary directory instead
  // of failing.
  const bool usable = !parent.empty() && ::access(parent.c_str(), W_OK | X_OK) == 0;
  const fs::path base = usable ? fs::path(parent) : fs::temp_directory_path();
  std::string pattern = (base / "dunecast-test-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, hence the mutable string; a failure aborts the test
  // program.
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
  // A nested name such as a/b.bin gets its folders first, since the ofstream does not create them.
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

uint64_t PeakMemoryGrowth(const std::function<void()>& work) {
  int ends[2];
  if (::pipe(ends) != 0) std::abort();
  const pid_t pid = ::fork();
  // In the child, ru_maxrss is the peak so far in KiB, so the difference is how far the work
  // raised the peak, not what stays resident afterwards.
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
  // A child that dies before writing leaves the read short, and |got| false.
  const bool got = ::read(ends[0], &growth_kib, sizeof growth_kib) == sizeof growth_kib;
  ::close(ends[0]);
  ::waitpid(pid, nullptr, 0);
  // UINT64_MAX marks a failed measurement, so a test that bounds the growth fails.
  return got && growth_kib >= 0 ? static_cast<uint64_t>(growth_kib) * 1024 : UINT64_MAX;
}

std::string WriteSparseFile(const std::string& path, const std::vector<uint8_t>& start,
                            uint64_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Each step runs only if the previous one succeeded; ftruncate extends the file past |start|
  // with a hole that reads as zeros.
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
  // One last check after 6000 polls of 10 ms (about a minute, plus the condition's own time), so a
  // condition met during the final sleep still counts.
  return condition();
}

}  // namespace dunecast::testing
