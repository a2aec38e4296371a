#pragma once
// The mutable state of one build: what its stages share besides the TerrainSpec, which no
// stage changes. Nothing of a build lives in globals, so two builds in one process do not
// disturb each other.

#include <atomic>

#include "base/reporter.h"
#include "image/block_coder.h"
#include "image/dither.h"
#include "terrain/geometry_list.h"

namespace dunecast {

struct BuildState {
  explicit BuildState(StatusSink* sink) : reporter(sink) {}

  Reporter reporter;  // the log and the status line
  GeometryList geometries;
  BlockCoder coder;
  DitherScratch dither;  // kept between dithered conversions, released at the end

  // Set by another thread to stop the build at its next stage boundary.
  const std::atomic<bool>* cancel_requested = nullptr;

  bool CancelRequested() const {
    return cancel_requested != nullptr && cancel_requested->load(std::memory_order_relaxed);
  }
  // True, after reporting "build cancelled", when the build has been asked to stop.
  bool Cancelled() {
    if (!CancelRequested()) return false;
    reporter.ReportError("build cancelled");
    return true;
  }
};

}  // namespace dunecast
