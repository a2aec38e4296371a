// Where the time of a whole build goes, and how fast a cancel request takes effect in each of
// its parts. Runs the real build of a .ter in process (writing its .trn as `dunecast build`
// does):
//
//   build_timeline TERRAIN.ter
//       one build; per part of the progress bar its planned share, its measured seconds and
//       its measured share, so that the shares can be held to what the parts take.
//   build_timeline TERRAIN.ter --cancel N
//       N builds, each cancelled by another thread at a point spread over the whole build
//       (the k-th at (k + 0.5) / N of the bar, a random 0-20 ms later); per part the time from
//       the cancel flag being set to "build cancelled" being reported (noticed) and to the
//       build having returned with its output discarded (let go): median, min and max.
//
// Make inputs with make_bench_terrain or make_texture_terrain.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/status_sink.h"
#include "pipeline/build_driver.h"
#include "pipeline/build_progress.h"
#include "specifier/terrain_spec_reader.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const kPartNames[dunecast::kBuildPartCount] = {
    "colour map", "grids",     "geometry",         "interpolation", "normals",
    "deltas",     "delta max", "geometry records", "textures",      "node records"};

// Remembers when each progress step and the cancel report arrived.
class TimelineSink final : public dunecast::StatusSink {
 public:
  void SetStatus(std::string_view text, bool is_error) override {
    if (is_error && text == "build cancelled") noticed_at = Clock::now();
  }
  void SetProgress(double fraction) override {
    std::lock_guard<std::mutex> lock(mutex_);
    steps.push_back({Clock::now(), fraction});
    latest_ = fraction;
    changed_.notify_all();
  }
  // Waits until the bar has reached |fraction|; false when the build ended first.
  bool WaitFor(double fraction, const std::atomic<bool>& ended) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (latest_ < fraction && !ended.load()) {
      changed_.wait_for(lock, std::chrono::milliseconds(1));
    }
    return latest_ >= fraction;
  }
  double Latest() {
    std::lock_guard<std::mutex> lock(mutex_);
    return latest_;
  }

  struct Step {
    Clock::time_point at;
    double fraction;
  };
  std::vector<Step> steps;
  Clock::time_point noticed_at{};

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  double latest_ = 0.0;
};

// The fraction where each part begins, from the plan the build makes.
std::vector<double> PartStarts(const dunecast::TerrainSpec& spec) {
  dunecast::BuildProgress plan(nullptr);
  plan.Plan(spec);
  std::vector<double> starts;
  double start = 0.0;
  for (int k = 0; k < dunecast::kBuildPartCount; ++k) {
    starts.push_back(start);
    start += plan.Share(static_cast<dunecast::BuildPart>(k));
  }
  starts.push_back(1.0);
  return starts;
}

int PartAt(const std::vector<double>& starts, double fraction) {
  for (int k = dunecast::kBuildPartCount - 1; k >= 0; --k) {
    if (fraction >= starts[k] && starts[k + 1] > starts[k]) return k;
  }
  return 0;
}

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

int Timeline(const std::string& ter, const std::vector<double>& starts) {
  TimelineSink sink;
  dunecast::BuildOptions options;
  options.status = &sink;
  const Clock::time_point begin = Clock::now();
  if (!dunecast::ProcessTerrainFile(ter, options)) {
    std::fprintf(stderr, "build_timeline: the build failed\n");
    return 1;
  }
  const double total = Seconds(Clock::now() - begin);
  // A part's time: from the first step at or past its start to the first at or past its end.
  auto reached = [&](double fraction) {
    for (const auto& step : sink.steps) {
      if (step.fraction >= fraction - 1e-9) return step.at;
    }
    return sink.steps.empty() ? begin : sink.steps.back().at;
  };
  std::printf("%-17s %8s %9s %9s\n", "part", "planned", "seconds", "measured");
  for (int k = 0; k < dunecast::kBuildPartCount; ++k) {
    if (starts[k + 1] <= starts[k]) continue;
    const Clock::time_point start = starts[k] <= 0.0 ? begin : reached(starts[k]);
    const double seconds = Seconds(reached(starts[k + 1]) - start);
    std::printf("%-17s %7.1f%% %9.3f %8.1f%%\n", kPartNames[k], 100.0 * (starts[k + 1] - starts[k]),
                seconds, 100.0 * seconds / total);
  }
  std::printf("whole build %.3f s\n", total);
  return 0;
}

struct Latency {
  std::vector<double> noticed, let_go;
};

void PrintSpread(const char* what, std::vector<double> values) {
  if (values.empty()) return;
  std::sort(values.begin(), values.end());
  std::printf("  %-7s median %6.1f ms  min %6.1f  max %6.1f\n", what,
              1000 * values[values.size() / 2], 1000 * values.front(), 1000 * values.back());
}

int CancelLatencies(const std::string& ter, const std::vector<double>& starts, int runs) {
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> delay_ms(0, 20);
  std::map<int, Latency> by_part;
  for (int run = 0; run < runs; ++run) {
    const double at = (run + 0.5) / runs;
    TimelineSink sink;
    std::atomic<bool> cancel{false};
    std::atomic<bool> ended{false};
    dunecast::BuildOptions options;
    options.status = &sink;
    options.cancel = &cancel;
    Clock::time_point requested{};
    int part = -1;
    std::thread canceller([&] {
      if (!sink.WaitFor(at, ended)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
      if (ended.load()) return;
      part = PartAt(starts, sink.Latest());
      requested = Clock::now();
      cancel.store(true);
    });
    const bool ok = dunecast::ProcessTerrainFile(ter, options);
    const Clock::time_point returned = Clock::now();
    ended.store(true);
    canceller.join();
    if (ok || part < 0) {
      std::printf("cancel at %.3f: the build ended first\n", at);
      continue;
    }
    by_part[part].noticed.push_back(Seconds(sink.noticed_at - requested));
    by_part[part].let_go.push_back(Seconds(returned - requested));
  }
  for (const auto& [part, latency] : by_part) {
    std::printf("%s (%zu cancels)\n", kPartNames[part], latency.noticed.size());
    PrintSpread("noticed", latency.noticed);
    PrintSpread("let go", latency.let_go);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--cancel")) {
    std::fprintf(stderr, "usage: build_timeline TERRAIN.ter [--cancel N]\n");
    return 2;
  }
  const std::string ter = argv[1];
  const auto spec = dunecast::LoadTerrainSpec(ter);
  if (!spec) {
    std::fprintf(stderr, "build_timeline: %s\n", spec.message().c_str());
    return 1;
  }
  const std::vector<double> starts = PartStarts(*spec);
  if (argc == 2) return Timeline(ter, starts);
  return CancelLatencies(ter, starts, std::max(1, std::atoi(argv[3])));
}
