#include "base/exit_cleanup.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <vector>

namespace dunecast {

namespace {

struct Registry {
  std::mutex mutex;
  std::vector<std::string> temporary_files;
  std::vector<std::string> temporary_directories;
  std::vector<int> logs;
  bool closing = false;
};

// Never destroyed: a thread may still clean up while the process runs its exit handlers.
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

template <typename T>
void Erase(std::vector<T>& items, const T& item) {
  const auto found = std::find(items.begin(), items.end(), item);
  if (found != items.end()) items.erase(found);
}

}  // namespace

void RegisterTemporaryFile(const std::string& path) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  if (!registry.closing) registry.temporary_files.push_back(path);
}

void UnregisterTemporaryFile(const std::string& path) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  Erase(registry.temporary_files, path);
}

void RegisterTemporaryDirectory(const std::string& path) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  if (!registry.closing) registry.temporary_directories.push_back(path);
}

void UnregisterTemporaryDirectory(const std::string& path) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  Erase(registry.temporary_directories, path);
}

void RegisterOpenLog(int fd) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  if (!registry.closing) registry.logs.push_back(fd);
}

void UnregisterOpenLog(int fd) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  Erase(registry.logs, fd);
}

void CleanUpBeforeExit(std::string_view last_line) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  registry.closing = true;
  for (const std::string& path : registry.temporary_files) ::unlink(path.c_str());
  registry.temporary_files.clear();
  for (const std::string& path : registry.temporary_directories) {
    // The work that fills the folder may still be writing into it: what it adds meanwhile
    // is removed on a later try (and what is left after the last is a stale folder that
    // the next run removes).
    std::error_code error;
    for (int attempt = 0; attempt < 3 && std::filesystem::exists(path, error); ++attempt) {
      std::filesystem::remove_all(path, error);
    }
  }
  registry.temporary_directories.clear();
  std::string line(last_line);
  line += '\n';
  // Each log line goes out in one write, so this one follows whole lines of the build.
  for (const int fd : registry.logs) (void)!::write(fd, line.data(), line.size());
  registry.logs.clear();
}

}  // namespace dunecast
