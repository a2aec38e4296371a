#pragma once
// Runs one build at a time on its own worker thread and owns that thread: whoever destroys
// the runner has waited for the worker, so no build outlives the window it reports to.

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "pipeline/build_driver.h"

namespace dunecast {

// What the dialog hands to a worker thread.
struct BuildRequest {
  std::string ter_path;
  StatusSink* status_window = nullptr;
  bool exit_when_done = false;
  // Build, then rebuild whenever an input changes (with the record cache beside the
  // specifier) until StopWatching() or a cancel request.
  bool rebuild_on_change = false;
};

class BuildRunner {
 public:
  // Runs on the worker thread after the build has cleared the busy flag (after the last build
  // of a watch).
  using Finished = std::function<void(bool ok)>;
  // Runs on the worker thread after each build of a watch, the worker still busy.
  using Rebuilt = std::function<void(bool ok)>;

  // |stages| null: the standard stages.
  explicit BuildRunner(BuildStages* stages = nullptr) : stages_(stages) {}
  ~BuildRunner() { CancelAndJoin(); }
  BuildRunner(const BuildRunner&) = delete;
  BuildRunner& operator=(const BuildRunner&) = delete;

  // 1 from Start() until the build's very last change.
  bool Busy() const { return busy_.load() != 0; }

  // Starts a build unless one is running. The busy flag is set here, on the caller's thread,
  // so that a second request in the moment before the worker gets going is refused too.
  // False when a build is running or no thread could be created.
  bool Start(const BuildRequest& request, Finished finished, Rebuilt rebuilt = {});

  // Waits for the worker of a build that has ended or is about to end.
  void Join();

  // Asks a running build to stop and returns at once; the build notices within milliseconds,
  // discards its unfinished output and then calls its Finished.
  void RequestCancel() {
    stop_.store(true);
    cancel_.store(true);
  }
  // Ends a watch once its current build, if any, is done.
  void StopWatching() { stop_.store(true); }

  // Asks a running build to stop, then waits for the worker.
  void CancelAndJoin();

 private:
  BuildStages* stages_;
  std::atomic<int> busy_{0};
  std::atomic<bool> cancel_{false};
  std::atomic<bool> stop_{false};
  std::thread worker_;
};

}  // namespace dunecast
