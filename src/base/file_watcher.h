#pragma once
// Waiting for files to change (Linux inotify). The directories that hold the watched files
// are watched rather than the files themselves: an editor that saves by writing a new file and
// renaming it over the old one, or a file that does not exist yet, is still seen. A burst of
// saves is taken as one change once the files have been quiet for a moment.

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/result.h"

namespace dunecast {

struct WatchSet {
  // Files whose creation, change, removal or renaming counts.
  std::set<std::string> files;
  // Wildcard patterns ("maps/*.tga"): a file of the pattern's directory whose name matches
  // counts too, so that a new file that the pattern would now take is seen.
  std::set<std::string> patterns;
};

class FileWatcher {
 public:
  FileWatcher() = default;
  ~FileWatcher();
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;

  // Watches |set| from now on, in place of what was watched before. Fails when inotify cannot
  // be had; a directory that does not exist is skipped (its files are then not seen).
  Status Watch(const WatchSet& set);
  // Blocks until a watched file changes and then until no further change has come for
  // |quiet_ms|; the changed files, sorted, each once. Empty when |stop| is set first (it is
  // looked at every 100 ms) or the watch fails.
  std::vector<std::string> WaitForChanges(int quiet_ms, const std::atomic<bool>* stop = nullptr);

 private:
  // Reads the pending events into |changed|: how many were of counted files, -1 when reading
  // fails.
  int Drain(std::set<std::string>& changed);
  bool Counts(const std::string& directory, const std::string& name) const;

  int fd_ = -1;
  std::map<int, std::string> directories_;  // by watch descriptor
  std::set<std::string> files_;
  std::map<std::string, std::vector<std::string>> patterns_;  // name patterns by directory
};

// |path| with "." and ".." taken out and no trailing separator: how the watcher compares paths.
std::string NormalWatchPath(const std::string& path);

}  // namespace dunecast
