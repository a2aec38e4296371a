#pragma once
// What a long loop of a build needs from the build: whether it has been asked to stop, and
// where to count the work it has done. Loops look at StopRequested() once per item or small
// batch (a row, a column, a geometry, a node), return early when it is set and leave the
// reporting to the build; a stop takes effect within milliseconds wherever the build is.
// Both calls are cheap and thread-safe, so the same checks and counts serve items that the
// workers of a pool take. A default JobControl never stops and counts nowhere.

#include <atomic>
#include <cstdint>

#include "base/progress_meter.h"

namespace dunecast {

class JobControl {
 public:
  JobControl() = default;
  JobControl(const std::atomic<bool>* stop, ProgressMeter* meter) : stop_(stop), meter_(meter) {}

  bool StopRequested() const { return stop_ != nullptr && stop_->load(std::memory_order_relaxed); }
  // |units| more of the build's current part are done.
  void Advance(uint64_t units = 1) const {
    if (meter_ != nullptr) meter_->Advance(units);
  }

 private:
  const std::atomic<bool>* stop_ = nullptr;
  ProgressMeter* meter_ = nullptr;
};

}  // namespace dunecast
