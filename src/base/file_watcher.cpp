/*
 * Watches files and wildcard patterns through inotify watches on their parent directories, and
 * reports which of them changed once changes stop arriving. Watch() must come first: it drops any
 * earlier watches and state, normalizes every path, and adds one watch per distinct directory.
 * Drain() keeps only events whose name is a watched file or matches a pattern of that directory,
 * and WaitForChanges() polls until those have gone quiet, returning the sorted paths.
 */
#include "base/file_watcher.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "base/directory_search.h"

namespace dunecast {

namespace {

constexpr uint32_t kEvents =
    IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB;

// A bare name such as "a.trn" has no parent, so it maps to "." and is watched in the working
// directory.
std::string DirectoryOfPath(const std::string& path) {
  const std::string parent = std::filesystem::path(path).parent_path().string();
  return parent.empty() ? "." : parent;
}

std::string NameOfPath(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

}  // namespace

// Example: "maps//./a.trn/" becomes "maps/a.trn"; "/" stays "/", and an empty path becomes ".".
std::string NormalWatchPath(const std::string& path) {
  std::string normal = std::filesystem::path(path).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal.empty() ? "." : normal;
}

FileWatcher::~FileWatcher() {
  if (fd_ >= 0) ::close(fd_);
}

Status FileWatcher::Watch(const WatchSet& set) {
  if (fd_ >= 0) ::close(fd_);
  directories_.clear();
  files_.clear();
  patterns_.clear();
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return Failure("cannot watch files: %s", std::strerror(errno));
  std::set<std::string> directories;
  for (const std::string& file : set.files) {
    const std::string normal = NormalWatchPath(file);
    files_.insert(normal);
    directories.insert(DirectoryOfPath(normal));
  }
  for (const std::string& pattern : set.patterns) {
    const std::string normal = NormalWatchPath(pattern);
    const std::string directory = DirectoryOfPath(normal);
    patterns_[directory].push_back(NameOfPath(normal));
    directories.insert(directory);
  }
  for (const std::string& directory : directories) {
    const int wd = ::inotify_add_watch(fd_, directory.c_str(), kEvents);
    // A missing directory is skipped: nothing in it can be read by a build either.
    if (wd >= 0) directories_[wd] = directory;
  }
  return Ok();
}

// The path is normalized as Watch() normalized the watched files, so "./a.trn" and "a.trn" match.
// A pattern only matches names directly in its own directory.
bool FileWatcher::Counts(const std::string& directory, const std::string& name) const {
  const std::string path = NormalWatchPath(directory + "/" + name);
  if (files_.count(path) != 0) return true;
  const auto it = patterns_.find(directory);
  if (it == patterns_.end()) return false;
  for (const std::string& pattern : it->second) {
    if (WildcardMatch(pattern, name)) return true;
  }
  return false;
}

int FileWatcher::Drain(std::set<std::string>& changed) {
  alignas(inotify_event) char buffer[16384];
  int counted = 0;
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    // The descriptor is non-blocking, so EAGAIN means the queue is empty. Any other error, or a
    // read of 0, fails.
    if (got < 0 && errno == EAGAIN) return counted;
    if (got <= 0) return -1;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Each event header is followed by |len| bytes of name. Events with no name concern the
      // watched directory itself and are skipped.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      const auto directory = directories_.find(event->wd);
      if (directory == directories_.end() || event->len == 0) continue;
      const std::string name = event->name;
      if (Counts(directory->second, name)) {
        changed.insert(NormalWatchPath(directory->second + "/" + name));
        ++counted;
      }
    }
  }
}

std::vector<std::string> FileWatcher::WaitForChanges(int quiet_ms, const std::atomic<bool>* stop) {
  using Clock = std::chrono::steady_clock;
  std::set<std::string> changed;
  Clock::time_point last_change{};
  for (;;) {
    if (stop != nullptr && stop->load()) return {};
    if (fd_ < 0) return {};
    // With no change yet, the wait is 100 ms, so |stop| is checked that often. Example: quiet_ms
    // 300 and the last change 250 ms ago gives a 50 ms wait.
    int wait_ms = 100;
    if (!changed.empty()) {
      const auto quiet =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_change);
      if (quiet.count() >= quiet_ms) break;
      wait_ms = std::min<int>(wait_ms, quiet_ms - static_cast<int>(quiet.count()));
    }
    pollfd watched{fd_, POLLIN, 0};
    const int ready = ::poll(&watched, 1, wait_ms);
    // EINTR just repeats the loop.
    if (ready < 0 && errno != EINTR) return {};
    if (ready > 0) {
      const int counted = Drain(changed);
      if (counted < 0) return {};
      // Any event of a counted file restarts the quiet time, a repeated one too.
      if (counted > 0) last_change = Clock::now();
    }
  }
  return {changed.begin(), changed.end()};
}

}  // namespace dunecast
