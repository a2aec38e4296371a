// Signals and a closed status stream during `dunecast build`, with the real command line in a
// child process.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "support/dunecast_process.h"
#include "support/generated_terrain.h"
#include "support/sanitizers.h"
#include "support/test_support.h"

namespace dunecast {
namespace {

using testing::DunecastProcess;
using testing::ListDirectory;
using testing::ReadText;
using testing::SplitLines;
using testing::TempDir;

const char kGrid[] =
    "Vertices: 4\nVertex list:\n"
    "Vertex 0: X: 0.0 Y: 0.0 Z: 1.0\nVertex 1: X: 1.0 Y: 0.0 Z: 2.0\n"
    "Vertex 2: X: 0.0 Y: 1.0 Z: 3.0\nVertex 3: X: 1.0 Y: 1.0 Z: 4.0\n";

// A specifier whose build takes seconds: one small grid on a target of |side| cells.
std::string WriteTerrain(const TempDir& dir, int side) {
  dir.Write("g.asc", kGrid);
  return dir.Write("big.ter",
                   "[ElevationData]\nTerrainType=PAGED\nTextureFormat=565\n"
                   "ElevationFormat=ASC\nTotalElevationFiles=1\n"
                   "TotalTextureMapFiles=0\nTotalTexturePlacements=0\n"
                   "TotalTargetWidth=" +
                       std::to_string(side) + "\nTotalTargetBreadth=" + std::to_string(side) +
                       "\n[ElevationFile_1]\nName=g.asc\nWidth=16\nBreadth=16\n");
}

bool HasTemporary(const TempDir& dir) {
  for (const std::string& name : ListDirectory(dir.path())) {
    if (name.rfind("big.trn.tmp-", 0) == 0) return true;
  }
  return false;
}

// Caught while its output is being written, the build leaves no temporary, no .trn, a last
// log line that says why, and exits with 128 + the signal. A second signal (or a build that
// does not notice in time) ends the process without waiting for the build, with the same
// result.
TEST(InterruptsTest, ASignalEndsTheBuildWithoutLeavingItsOutput) {
  const struct {
    std::vector<int> signals;
    int exit_status;
    const char* line;
  } cases[] = {
      {{SIGINT}, 130, "build interrupted by SIGINT"},
      {{SIGTERM}, 143, "build interrupted by SIGTERM"},
      {{SIGINT, SIGTERM}, 130, "build interrupted by SIGINT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line + std::string(", signals sent: ") + std::to_string(c.signals.size()));
    TempDir dir;
    const std::string ter = WriteTerrain(dir, 4096);
    DunecastProcess build({"build", ter});
    ASSERT_TRUE(testing::WaitFor([&] { return HasTemporary(dir) || !build.Running(); }));
    ASSERT_TRUE(build.Running()) << build.Wait().err;
    for (const int signal : c.signals) build.Signal(signal);
    const testing::CommandResult result = build.Wait();
    EXPECT_EQ(result.exit_status, c.exit_status) << result.err;
    EXPECT_EQ(ListDirectory(dir.path()),
              (std::vector<std::string>{"big.ter", "dunecast.log", "g.asc"}));
    EXPECT_EQ(SplitLines(ReadText(dir.File("dunecast.log"))).back(), c.line);
    EXPECT_EQ(SplitLines(result.err).back(), c.line);
  }
}

std::string WriteLargeTerrain(const TempDir& dir) {
  dir.WriteBytes("grid.tga", testing::WavyGridTga());
  return dir.Write("large.ter", testing::LargeTerrainText());
}

// Wherever the build is, a signal ends it within a tenth of a second (the time from the
// signal to the end of the process, taken here), with the exit status of the signal, the log
// saying why and nothing of the output left. Each point is a status line of the build and a
// moment after it, inside the part that line begins.
TEST(InterruptsTest, ASignalStopsALargeBuildAtOnceWhereverItIs) {
  const struct {
    const char* line;
    int occurrence;  // the line is shown once when a region's geometry is made, then again
    int after_ms;
    int signal;
  } points[] = {
      {"Reading TGA grid grid.tga for ElevationFile_20", 1, 0, SIGINT},
      {"Interpolating grid for ElevationFile_30", 1, 0, SIGTERM},
      {"Interpolating grid for ElevationFile_40", 2, 0, SIGINT},
      {"Calculating Normals", 1, 150, SIGTERM},
      {"Triangulating deltas", 1, 0, SIGINT},
      {"Calculating delta max", 1, 300, SIGTERM},
  };
  TempDir dir;
  const std::string ter = WriteLargeTerrain(dir);
  for (const auto& point : points) {
    SCOPED_TRACE(std::string(point.line) + " + " + std::to_string(point.after_ms) + " ms");
    // One build stopped at the point; returns the milliseconds from the signal to its end.
    auto stop_once = [&]() -> double {
      DunecastProcess build({"build", ter});
      auto shown = [&] {
        const std::string err = build.ErrSoFar();
        size_t at = 0;
        for (int k = 0; k < point.occurrence; ++k) {
          at = err.find(point.line, k == 0 ? 0 : at + 1);
          if (at == std::string::npos) return false;
        }
        return true;
      };
      EXPECT_TRUE(testing::WaitFor([&] { return shown() || !build.Running(); }));
      std::this_thread::sleep_for(std::chrono::milliseconds(point.after_ms));
      EXPECT_TRUE(build.Running()) << "the build ended first";
      const auto sent = std::chrono::steady_clock::now();
      build.Signal(point.signal);
      const testing::CommandResult result = build.Wait();
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent)
              .count();
      std::printf("%s after \"%s\" (%d) + %d ms: ended after %.1f ms\n",
                  point.signal == SIGINT ? "SIGINT" : "SIGTERM", point.line, point.occurrence,
                  point.after_ms, ms);
      const std::string why =
          point.signal == SIGINT ? "build interrupted by SIGINT" : "build interrupted by SIGTERM";
      EXPECT_EQ(result.exit_status, point.signal == SIGINT ? 130 : 143) << result.err;
      EXPECT_EQ(SplitLines(ReadText(dir.File("dunecast.log"))).back(), why);
      EXPECT_EQ(ListDirectory(dir.path()),
                (std::vector<std::string>{"dunecast.log", "grid.tga", "large.ter"}));
      return ms;
    };
    // The time is the wall clock of two processes on a machine that other work shares: a
    // build that stops only at the end of a part is slow every time, a busy machine only now
    // and then, so the best of a few attempts is held to the limit.
    double best = stop_once();
    if (testing::kSanitized) continue;
    for (int attempt = 1; attempt < 3 && best >= 100.0 && !HasFailure(); ++attempt) {
      best = std::min(best, stop_once());
    }
    EXPECT_LT(best, 100.0);
  }
}

// A signal that comes once the .trn has replaced its target (the build's last steps: freeing
// the tree, "Done processing") does not change the outcome: the build finished, and says so
// with exit status 0. The signal is sent the moment the .trn is renamed into place.
TEST(InterruptsTest, ASignalAfterTheTrnIsInPlaceLeavesASuccess) {
  TempDir dir;
  const std::string ter = WriteLargeTerrain(dir);
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, dir.path().c_str(), IN_MOVED_TO), 0);
    DunecastProcess build({"build", ter});
    // Each event names the file renamed into the directory; the .trn is the only one.
    alignas(inotify_event) char events[4096];
    bool renamed = false;
    while (!renamed) {
      const ssize_t got = ::read(watch, events, sizeof events);
      ASSERT_GT(got, 0);
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        renamed = renamed || (event->len > 0 && std::string(event->name) == "large.trn");
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    build.Signal(signal);
    const testing::CommandResult result = build.Wait();
    ::close(watch);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(SplitLines(ReadText(dir.File("dunecast.log"))).back(), "Done processing " + ter);
    EXPECT_EQ(ListDirectory(dir.path()),
              (std::vector<std::string>{"dunecast.log", "grid.tga", "large.ter", "large.trn"}));
    ::unlink(dir.File("large.trn").c_str());
  }
}

TEST(InterruptsTest, AClosedStatusStreamDoesNotEndTheBuild) {
  TempDir dir;
  const std::string ter = WriteTerrain(dir, 16);
  testing::RunOptions options;
  options.stderr_reader_gone = true;
  const testing::CommandResult result = testing::RunDunecast({"build", ter}, options);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(SplitLines(ReadText(dir.File("dunecast.log"))).back(), "Done processing " + ter);
  EXPECT_TRUE(testing::Exists(dir.File("big.trn")));
}

}  // namespace
}  // namespace dunecast
