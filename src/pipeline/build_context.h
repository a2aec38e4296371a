#pragma once
// The state of one build. Every stage receives what it needs from here; nothing of a build
// lives in globals, so two builds in one process do not disturb each other.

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

struct BuildContext {
  explicit BuildContext(StatusSink* sink) : reporter(sink) {}

  Reporter reporter;
  std::string ter_path;       // as given
  std::string ter_directory;  // directory prefix of ter_path; relative .ter paths resolve here
  std::string log_path;
  std::string trn_path;

  GeometryList geometries;
  BlockCoder coder;
  DitherScratch dither;  // kept between dithered conversions, released at the end
  // The memory the build may take (0: the default budget).
  uint64_t memory_limit = 0;
  bool national_terrain = false;
  float elevation_at_edge = -1.0f;
  int cells_per_tile = 1;

  // Set by another thread to stop the build at its next stage boundary.
  const std::atomic<bool>* cancel_requested = nullptr;
  // The signal that asked for the stop, when one did.
  const std::atomic<int>* cancel_signal = nullptr;
  bool CancelRequested() const {
    return cancel_requested != nullptr && cancel_requested->load(std::memory_order_relaxed);
  }
  // The last line of a stopped build.
  std::string CancelMessage() const;
};

}  // namespace dunecast
