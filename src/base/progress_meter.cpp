/*
 * BeginPart closes the previous part at its full share and places the next part after it. Advance
 * maps the units done into the current part's share. Report passes only rises of whole permille to
 * the sink, and checks again under the lock.
 */
#include "base/progress_meter.h"

#include <algorithm>

namespace dunecast {

void ProgressMeter::BeginPart(double share, uint64_t units) {
  Report(part_start_ + part_share_);
  part_start_ = std::min(1.0, part_start_ + part_share_);
  part_share_ = std::clamp(share, 0.0, 1.0 - part_start_);
  part_units_ = units;
  part_done_.store(0);
}

void ProgressMeter::Advance(uint64_t units) {
  if (part_units_ == 0) return;
  const uint64_t done = std::min(part_units_, part_done_.fetch_add(units) + units);
  // For example, a part that starts at 0.4 with share 0.2 and has 50 of 100 units done gives 0.5,
  // which is 500 permille.
  Report(part_start_ + part_share_ * static_cast<double>(done) / static_cast<double>(part_units_));
}

void ProgressMeter::Finish() {
  Report(1.0);
}

void ProgressMeter::Report(double fraction) {
  const int permille = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 1000.0);
  // Cheap test first: most advances do not move the bar by a step.
  if (permille <= reported_permille_.load(std::memory_order_relaxed)) return;
  std::lock_guard<std::mutex> lock(report_mutex_);
  if (permille <= reported_permille_.load()) return;
  reported_permille_.store(permille);
  if (sink_ != nullptr) sink_->SetProgress(permille / 1000.0);
}

}  // namespace dunecast
