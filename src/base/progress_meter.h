#pragma once
// One fraction of a whole build, for a progress bar, from the work counts of its parts. Each
// part (reading grids, normals, packing geometries, ...) takes a share of the whole and counts
// its own units of work; the fraction only grows and reaches the sink in steps of 0.1%.
// Workers of a pool may advance it together.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "base/status_sink.h"

namespace dunecast {

class ProgressMeter {
 public:
  explicit ProgressMeter(StatusSink* sink = nullptr) : sink_(sink) {}
  ProgressMeter(const ProgressMeter&) = delete;
  ProgressMeter& operator=(const ProgressMeter&) = delete;

  // Ends the current part and starts the next, which takes |share| of the whole (the shares
  // of a build add up to 1) and has |units| units of work (0: it is done when it ends).
  // Called by the build's own thread between parallel sections.
  void BeginPart(double share, uint64_t units);
  // |units| more of the current part are done. Thread-safe.
  void Advance(uint64_t units = 1);
  // The whole build is done.
  void Finish();
  // The fraction reported last, 0 to 1.
  double Reported() const { return reported_permille_.load() / 1000.0; }

 private:
  void Report(double fraction);

  StatusSink* sink_;
  double part_start_ = 0.0;  // fraction of the whole before the current part
  double part_share_ = 0.0;
  uint64_t part_units_ = 0;
  std::atomic<uint64_t> part_done_{0};
  std::atomic<int> reported_permille_{0};
  std::mutex report_mutex_;  // keeps the sink's calls in order when workers race
};

}  // namespace dunecast
