#pragma once
// The mutable state of one build: what its stages share besides the TerrainSpec, which no
// stage changes. Nothing of a build lives in globals, so two builds in one process do not
// disturb each other.

#include <atomic>
#include <cstdint>
#include <string>

#include "base/job_control.h"
#include "base/memory_limit.h"
#include "base/reporter.h"
#include "base/thread_pool.h"
#include "coder/block_coder.h"
#include "image/dither.h"
#include "pipeline/build_progress.h"
#include "pipeline/record_cache.h"
#include "terrain/geometry_list.h"

namespace dunecast {

// The last line of a build stopped by a cancel request: "build cancelled", or, when a signal
// asked for the stop, "build interrupted by SIGINT" (SIGTERM, signal N).
std::string StopMessage(int signal);

struct BuildState {
  // |jobs|: the threads the build's parallel work runs on, counting the build's own (0: one
  // per processor).
  explicit BuildState(StatusSink* sink, int jobs = 1)
      : reporter(sink), progress(sink), pool(jobs) {}

  Reporter reporter;       // the log and the status line
  BuildProgress progress;  // the bar beside the status line
  GeometryList geometries;
  BlockCoder coder;
  DitherScratch dither;  // kept between dithered conversions, released at the end
  // Runs per-leaf normals and deltas and packs geometry records; status and log lines still
  // come only from the build's own thread.
  ThreadPool pool;
  // Records and leaves of earlier builds to reuse, and to keep this build's in (null: none).
  RecordCache* cache = nullptr;
  // The memory the build may take (0: the default budget).
  uint64_t memory_limit = 0;
  uint64_t MemoryLimit() const { return memory_limit != 0 ? memory_limit : DefaultMemoryBudget(); }

  // Set by another thread to stop the build; the long loops of the stages look at it often.
  const std::atomic<bool>* cancel_requested = nullptr;
  // The signal that asked for the stop, when one did.
  const std::atomic<int>* cancel_signal = nullptr;

  bool CancelRequested() const {
    return cancel_requested != nullptr && cancel_requested->load(std::memory_order_relaxed);
  }
  // Ends the build when it has been asked to stop: reports the stop ("build cancelled",
  // "build interrupted by SIGINT") unless an error has ended the build already, and gives
  // true. The query alone is CancelRequested().
  bool EndIfCancelled() {
    if (!CancelRequested()) return false;
    if (!reporter.ErrorReported()) {
      reporter.ReportError(StopMessage(cancel_signal != nullptr ? cancel_signal->load() : 0));
    }
    return true;
  }
  // What the stages' loops stop on and count their work with.
  JobControl Job() { return JobControl(cancel_requested, &progress.Meter()); }
};

}  // namespace dunecast
