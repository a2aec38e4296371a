/*
 * Tests ProgressMeter, which splits overall progress into parts. Each part has a share of the
 * whole and a count of units, and the meter forwards the resulting fraction to a StatusSink.
 * RecordingSink keeps every fraction it receives, so the tests can check that reports only rise,
 * even when several threads advance one part together.
 */
#include "base/progress_meter.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace dunecast {
namespace {

class RecordingSink final : public StatusSink {
 public:
  void SetStatus(std::string_view, bool) override {}
  // Only fractions are recorded; status text is dropped.
  void SetProgress(double fraction) override { fractions.push_back(fraction); }
  std::vector<double> fractions;
};

TEST(ProgressMeterTest, PartsAddUpToOneFractionThatOnlyGrows) {
  RecordingSink sink;
  ProgressMeter meter(&sink);
  meter.BeginPart(0.25, 4);
  meter.Advance(2);
  // 2 of 4 units in a part worth 0.25 gives 0.25 * 2 / 4 = 0.125.
  EXPECT_DOUBLE_EQ(meter.Reported(), 0.125);
  meter.Advance(100);  // more than the part has: held at its end
  EXPECT_DOUBLE_EQ(meter.Reported(), 0.25);
  meter.BeginPart(0.5, 0);  // a part without counts jumps when the next begins
  EXPECT_DOUBLE_EQ(meter.Reported(), 0.25);
  meter.BeginPart(0.25, 10);
  // The count-less part's 0.5 is added when the next part begins: 0.25 + 0.5 = 0.75.
  EXPECT_DOUBLE_EQ(meter.Reported(), 0.75);
  meter.Finish();
  EXPECT_DOUBLE_EQ(meter.Reported(), 1.0);
  // Every recorded fraction is strictly above the one before, so no value is sent twice.
  for (size_t i = 1; i < sink.fractions.size(); ++i) {
    EXPECT_GT(sink.fractions[i], sink.fractions[i - 1]);
  }
}

TEST(ProgressMeterTest, WorkersAdvanceTogetherInOrderAndInSteps) {
  RecordingSink sink;
  ProgressMeter meter(&sink);
  meter.BeginPart(1.0, 4 * 100000);
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&meter] {
      for (int i = 0; i < 100000; ++i) meter.Advance();
    });
  }
  for (std::thread& worker : workers) worker.join();
  EXPECT_DOUBLE_EQ(meter.Reported(), 1.0);
  EXPECT_LE(sink.fractions.size(), 1000u);  // steps of 0.1%, not one call per unit
  for (size_t i = 1; i < sink.fractions.size(); ++i) {
    EXPECT_GT(sink.fractions[i], sink.fractions[i - 1]);
  }
}

}  // namespace
}  // namespace dunecast
