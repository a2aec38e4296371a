#pragma once
// The mutable state of one build: what its stages share besides the TerrainSpec, which no
// stage changes. Nothing of a build lives in globals, so two builds in one process do not
// disturb each other.

#include <atomic>
#include <cstdint>
#include <string>

#include "base/reporter.h"
#include "image/block_coder.h"
#include "image/dither.h"
#include "terrain/geometry_list.h"

namespace dunecast {

// The last line of a build stopped by a cancel request: "build cancelled", or, when a signal
// asked for the stop, "build interrupted by SIGINT" (SIGTERM, signal N).
std::string StopMessage(int signal);

struct BuildState {
  explicit BuildState(StatusSink* sink) : reporter(sink) {}

  Reporter reporter;  // the log and the status line
  GeometryList geometries;
  BlockCoder coder;
  DitherScratch dither;  // kept between dithered conversions, released at the end
  // The memory the build may take (0: the default budget).
  uint64_t memory_limit = 0;

  // Set by another thread to stop the build at its next stage boundary.
  const std::atomic<bool>* cancel_requested = nullptr;
  // The signal that asked for the stop, when one did.
  const std::atomic<int>* cancel_signal = nullptr;

  bool CancelRequested() const {
    return cancel_requested != nullptr && cancel_requested->load(std::memory_order_relaxed);
  }
  // True, after reporting the stop ("build cancelled", "build interrupted by SIGINT"), when
  // the build has been asked to stop.
  bool Cancelled() {
    if (!CancelRequested()) return false;
    reporter.ReportError(StopMessage(cancel_signal != nullptr ? cancel_signal->load() : 0));
    return true;
  }
};

}  // namespace dunecast
