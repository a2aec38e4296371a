/*
 * Tests ProcessTerrainFile, the driver that opens dunecast.log beside a .ter specifier, reads the
 * specifier, runs the colour map and terrain stages, and writes the .trn. FakeStages stand in for
 * the real stages through BuildOptions::stages, so the driver's own steps are checked alone. These
 * steps are opening and locking the log, refusing files that collide with the log or the output,
 * cancelling at stage boundaries, and reporting write failures while leaving an earlier .trn
 * untouched. RunBuild gathers the log file and the status lines for comparison, and it checks that
 * the busy counter is back at zero.
 */
#include "pipeline/build_driver.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <thread>

#include "base/format.h"
#include "support/capture_status.h"
#include "support/test_support.h"

namespace dunecast {
namespace {

using testing::CaptureStatus;
using testing::ReadText;
using testing::SplitLines;
using testing::TempDir;

// Stages that stand in for the real ones, so the driver's own steps can be checked alone.
class FakeStages final : public BuildStages {
 public:
  // When set, BuildColorMap reports an error and returns null, and the build has to end with that
  // message.
  bool fail_color_map = false;
  bool fail_terrain = false;
  // Number of 'T' bytes written to the texture block; the disk-full test raises it to 4 MiB so the
  // write passes a 1 MiB file size limit.
  size_t terrain_bytes = 4;
  // When set, the terrain stage raises the cancel flag itself, so the driver can only see it at
  // the boundary after the stage returns.
  std::atomic<bool>* cancel_during_terrain = nullptr;

  ColorMapPtr BuildColorMap(BuildState& state, const BuildPlan&) override {
    if (fail_color_map) {
      state.reporter.ReportError("no colours");
      return nullptr;
    }
    state.reporter.ReportStatus("Finding 256 colors...");
    return ColorMapPtr(new ColorMap());
  }
  std::unique_ptr<TerrainNode> BuildTerrain(BuildState& state, BuildPlan& plan, const ColorMap* map,
                                            TrnWriter& writer) override {
    // Only 8-bit builds are expected to pass a colour map on; 565 builds pass null.
    saw_color_map = map != nullptr;
    ter_path = plan.spec->TerPath;
    state.reporter.ReportStatus("Initializing TerrainBuilder");
    if (cancel_during_terrain != nullptr) cancel_during_terrain->store(true);
    if (fail_terrain) {
      state.reporter.ReportError("terrain failed");
      return nullptr;
    }
    const std::vector<uint8_t> bytes(terrain_bytes, 'T');
    // The driver looks at the writer afterwards.
    (void)writer.TextureBlock().WritePixels(bytes.data(), bytes.size());
    // The .trn of a 565 build is then 12 header bytes + 4 texture bytes + 60 = 76.
    return std::make_unique<TerrainNode>();  // a leaf root: one node record of 60 bytes
  }
  // Lets a test check that the driver asked the stages to free their scratch memory.
  void ReleaseScratch(BuildState&) override { released = true; }

  bool saw_color_map = false;
  std::string ter_path;  // of the specifier the terrain stage was given
  bool released = false;
};

// A 565 build, so no colour map stage runs; it has no elevation files.
const char kMinimalTer[] =
    "[ElevationData]\nTextureFormat=565\nTotalTargetWidth=16\nTotalTargetBreadth=16\n";

struct DriverRun {
  bool ok = false;
  std::vector<std::string> log;
  std::vector<std::string> status;
};

DriverRun RunBuild(const std::string& ter_path, FakeStages& stages,
                   const std::atomic<bool>* cancel = nullptr) {
  CaptureStatus sink;
  std::atomic<int> busy{0};
  BuildOptions options;
  options.status = &sink;
  options.busy = &busy;
  options.cancel = cancel;
  options.stages = &stages;
  DriverRun run;
  run.ok = ProcessTerrainFile(ter_path, options);
  // Whatever the outcome, the driver has to leave busy back at 0 when it returns.
  EXPECT_EQ(busy.load(), 0);
  run.status = sink.lines();
  // The log lives in the .ter's own directory: everything up to and including the last '/', plus
  // dunecast.log.
  const std::string log_path = ter_path.substr(0, ter_path.rfind('/') + 1) + "dunecast.log";
  run.log = SplitLines(ReadText(log_path));
  return run;
}

// A build with the fake stages whose status lines go to |sink|.
bool RunWithSink(const std::string& ter_path, CaptureStatus& sink,
                 const std::atomic<bool>* cancel = nullptr) {
  // Fresh stages each call and no busy counter, for tests that only look at status lines and
  // files.
  FakeStages stages;
  BuildOptions options;
  options.status = &sink;
  options.stages = &stages;
  options.cancel = cancel;
  return ProcessTerrainFile(ter_path, options);
}

TEST(BuildDriverTest, ASuccessfulBuildWritesHeaderAndLog) {
  TempDir dir;
  const std::string ter = dir.Write("a.ter", kMinimalTer);
  FakeStages stages;
  const DriverRun run = RunBuild(ter, stages);
  ASSERT_TRUE(run.ok);
  EXPECT_EQ(run.log, (std::vector<std::string>{"Initializing", "Initializing TerrainBuilder",
                                               "Writing Terrain data", "Freeing memory",
                                               "Done processing " + ter}));
  // Every log line also reaches the status sink, in the same order.
  EXPECT_EQ(run.status, run.log);
  const std::string trn = ReadText(dir.File("a.trn"));
  // 12 header bytes followed by the fake stage's four 'T' texture bytes.
  EXPECT_EQ(trn.substr(0, 16), std::string("TRN\0\2\0\0\0\0\0\0\0TTTT", 16));
  EXPECT_EQ(trn.size(), 16u + 60);
  EXPECT_FALSE(stages.saw_color_map);
  EXPECT_EQ(stages.ter_path, ter);
  EXPECT_TRUE(stages.released);
  // Only the specifier, its output and the log remain, so no temporary file is left behind.
  EXPECT_EQ(testing::ListDirectory(dir.path()),
            (std::vector<std::string>{"a.ter", "a.trn", "dunecast.log"}));
}

TEST(BuildDriverTest, EightBitBuildsWriteThePaletteFirst) {
  TempDir dir;
  const std::string ter = dir.Write("a.ter", "[ElevationData]\nTextureFormat=8\n");
  FakeStages stages;
  const DriverRun run = RunBuild(ter, stages);
  ASSERT_TRUE(run.ok);
  EXPECT_EQ(run.log[1], "Building ColorMap...");
  EXPECT_EQ(run.log[2], "Finding 256 colors...");
  // The palette block of the (empty) map follows the header: first index 0, 0 colours, packed.
  const std::string trn = ReadText(dir.File("a.trn"));
  // The header is followed by the palette block, described just above.
  EXPECT_EQ(trn.substr(0, 24), std::string("TRN\0\2\0\0\0\1\0\0\0\0\0\0\0\0\0\0\0\1\0\0\0", 24));
  ASSERT_GT(trn.size(), 24u + 4 + 60);
  // The last 64 bytes are the 4 texture bytes and the 60-byte leaf record, so the palette sits
  // between the header and the textures.
  EXPECT_EQ(trn.substr(trn.size() - 64, 4), "TTTT");
  EXPECT_TRUE(stages.saw_color_map);
}

TEST(BuildDriverTest, FailuresEndTheBuildWithTheirMessage) {
  struct Case {
    const char* name;
    std::string ter_text;  // empty: no .ter file at all
    bool fail_color_map;
    bool fail_terrain;
    const char* last_line;  // "%s" stands for the .ter path
  } cases[] = {
      {"missing ter", "", false, false, "could not open %s!"},
      {"no TextureFormat", "[ElevationData]\nTotalElevationFiles=1\n", false, false,
       "cannot find TextureFormat in section ElevationData in file %s"},
      {"TextureFormat none", "[ElevationData]\nTextureFormat=None\n", false, false,
       "cannot find TextureFormat in section ElevationData in file %s"},
      {"not INI at all", std::string("\x89PNG\r\n\x1a\n\0\0\xff", 12), false, false,
       "cannot find TextureFormat in section ElevationData in file %s"},
      {"empty file", "\n", false, false,
       "cannot find TextureFormat in section ElevationData in file %s"},
      {"colour map fails", "[ElevationData]\nTextureFormat=8\n", true, false, "no colours"},
      {"terrain fails", kMinimalTer, false, true, "terrain failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The name holds "%s" and a space, so the expected message matches only if the driver puts the
    // path in as plain text.
    const std::string ter = dir.File("10%s maps.ter");
    if (!c.ter_text.empty()) dir.Write("10%s maps.ter", c.ter_text);
    // A .trn from an earlier build has to come through every failure unchanged.
    dir.Write("10%s maps.trn", "earlier build");
    FakeStages stages;
    stages.fail_color_map = c.fail_color_map;
    stages.fail_terrain = c.fail_terrain;
    const DriverRun run = RunBuild(ter, stages);
    EXPECT_FALSE(run.ok);
    std::string expected = c.last_line;
    const size_t at = expected.find("%s");
    // Only the first "%s" is replaced; the path itself contains "%s", but no second search is
    // made.
    if (at != std::string::npos) expected.replace(at, 2, ter);
    ASSERT_FALSE(run.log.empty());
    EXPECT_EQ(run.log.back(), expected);
    EXPECT_EQ(run.status.back(), expected);
    // Each failure here comes before writing starts.
    for (const std::string& line : run.log) EXPECT_NE(line, "Writing Terrain data");
    EXPECT_EQ(ReadText(dir.File("10%s maps.trn")), "earlier build");
    // Two files (the old .trn and the log) without a .ter, three with one: no temporary file
    // remains.
    EXPECT_EQ(testing::ListDirectory(dir.path()).size(), c.ter_text.empty() ? 2u : 3u);
  }
}

TEST(BuildDriverTest, ALogThatCannotOpenReachesOnlyTheStatus) {
  TempDir dir;
  FakeStages stages;
  // The directory does not exist, so there is no log; the refusal can only reach the status sink.
  const std::string ter = dir.File("missing-dir/a.ter");
  const DriverRun run = RunBuild(ter, stages);
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.status, (std::vector<std::string>{"Could not open " + dir.File("missing-dir/") +
                                                  "dunecast.log. Build terminated."}));
}

// A log name that is a symbolic link, or no regular file, is refused: nothing is written
// through it and nothing is created where it points.
TEST(BuildDriverTest, ALogThatIsALinkOrNoFileIsRefused) {
  const struct {
    const char* name;
    std::function<void(const TempDir&)> plant;
  } cases[] = {
      {"link to a file",
       [](const TempDir& dir) {
         dir.Write("victim.txt", "the user's file");
         ASSERT_EQ(::symlink("victim.txt", dir.File("dunecast.log").c_str()), 0);
       }},
      {"link to nothing yet",
       [](const TempDir& dir) {
         // A dangling link: opening it with create would make victim.txt, so the directory
         // snapshot would change.
         ASSERT_EQ(::symlink("victim.txt", dir.File("dunecast.log").c_str()), 0);
       }},
      {"pipe",
       [](const TempDir& dir) { ASSERT_EQ(::mkfifo(dir.File("dunecast.log").c_str(), 0644), 0); }},
      // `ln ../thesis.txt dunecast.log`: the log would overwrite the thesis.
      {"hard link to a file",
       [](const TempDir& dir) {
         dir.Write("victim.txt", "the user's file");
         ASSERT_EQ(::link(dir.File("victim.txt").c_str(), dir.File("dunecast.log").c_str()), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string ter = dir.Write("a.ter", kMinimalTer);
    c.plant(dir);
    // Snapshot taken after planting, so any file created through the link shows as a difference.
    const std::vector<std::string> before = testing::ListDirectory(dir.path());
    CaptureStatus sink;
    EXPECT_FALSE(RunWithSink(ter, sink));
    EXPECT_EQ(sink.lines(), (std::vector<std::string>{"Could not open " + dir.File("dunecast.log") +
                                                      ". Build terminated."}));
    EXPECT_EQ(testing::ListDirectory(dir.path()), before);
    // victim.txt exists only in the cases that planted it.
    if (testing::Exists(dir.File("victim.txt"))) {
      EXPECT_EQ(ReadText(dir.File("victim.txt")), "the user's file");
    }
  }
}

// A specifier named like its own log or its own output would be destroyed before it is read:
// it is refused, and nothing in its directory is touched.
TEST(BuildDriverTest, ASpecifierThatIsItsOwnLogOrOutputIsRefused) {
  const struct {
    const char* name;
    const char* message;  // %s: the specifier's path
  } cases[] = {
      {"dunecast.log", "refusing to build %s: it is the build's own log"},
      {"spec.trn", "refusing to build %s: the build's output %s would replace it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Written under the case's name: spec.trn already ends in .trn, so its output path is the
    // specifier itself.
    const std::string ter = dir.Write(c.name, kMinimalTer);
    CaptureStatus sink;
    EXPECT_FALSE(RunWithSink(ter, sink));
    // The second argument is used only by the spec.trn message.
    EXPECT_EQ(sink.lines(), std::vector<std::string>{Format(c.message, ter.c_str(), ter.c_str())});
    EXPECT_EQ(ReadText(ter), kMinimalTer);
    EXPECT_EQ(testing::ListDirectory(dir.path()), std::vector<std::string>{c.name});
  }
}

// A grid, map or palette sample that is the build's own log or .trn would be truncated or
// replaced while the build reads it: refused before the log or anything else is written.
TEST(BuildDriverTest, AnInputThatIsTheLogOrTheOutputIsRefused) {
  // Placeholders in order: TextureFormat, map count, grid name, map name and palette sample
  // pattern.
  const char kGrid[] =
      "[ElevationData]\nTextureFormat=%s\nTotalTargetWidth=16\nTotalTargetBreadth=16\n"
      "ElevationFormat=ASC\nTotalElevationFiles=1\nTotalTextureMapFiles=%d\n"
      "[ElevationFile_1]\nName=%s\nWidth=16\nBreadth=16\n"
      "[TextureMapFile_1]\nName=%s\nCoverageInGrids=16\nPixelsPerGrid=1\n"
      "[TerrainPalette]\nTotalFileSets=1\nFileSet_1=%s\n";
  const struct {
    std::string ter;
    std::vector<std::string> inputs;  // files made beside it, each holding "input"
    const char* message;              // %s: the specifier's path
  } cases[] = {
      {Format(kGrid, "565", 0, "dunecast.log", "m.tga", "*.tga"),
       {"dunecast.log"},
       "refusing to build %s: dunecast.log (ElevationFile_1) is the build's own log"},
      {Format(kGrid, "565", 0, "spec.trn", "m.tga", "*.tga"),
       {"spec.trn"},
       "refusing to build %s: spec.trn (ElevationFile_1) is the build's output, which would "
       "replace it"},
      {Format(kGrid, "565", 1, "g.asc", "dunecast.log", "*.tga"),
       {"g.asc", "dunecast.log"},
       "refusing to build %s: dunecast.log (TextureMapFile_1) is the build's own log"},
      {Format(kGrid, "8", 0, "g.asc", "m.tga", "dunecast.*"),
       {"g.asc", "dunecast.log"},
       "refusing to build %s: dunecast.log (TerrainPalette sample) is the build's own log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    TempDir dir;
    const std::string ter = dir.Write("spec.ter", c.ter);
    // Each input holds "input", so any truncation or replacement shows in the check below.
    for (const std::string& input : c.inputs) dir.Write(input, "input");
    const std::vector<std::string> before = testing::ListDirectory(dir.path());
    CaptureStatus sink;
    EXPECT_FALSE(RunWithSink(ter, sink));
    // The refusal comes before the log is opened, so the status sink holds only this one line.
    EXPECT_EQ(sink.lines(), std::vector<std::string>{Format(c.message, ter.c_str())});
    for (const std::string& input : c.inputs) EXPECT_EQ(ReadText(dir.File(input)), "input");
    EXPECT_EQ(testing::ListDirectory(dir.path()), before);
  }
}

// Builds that share a log take turns: the second waits, without touching the log, until the
// first lets go of it, or until it is cancelled.
TEST(BuildDriverTest, ABuildWaitsForTheLogWhileAnotherBuildHoldsIt) {
  for (const bool cancel_while_waiting : {false, true}) {
    SCOPED_TRACE(cancel_while_waiting ? "cancelled" : "waits");
    TempDir dir;
    const std::string ter = dir.Write("a.ter", kMinimalTer);
    const std::string log = dir.Write("dunecast.log", "the other build's line\n");
    const std::string waiting = "waiting for another build that writes " + log;
    // flock locks belong to an open file description, so this separate open conflicts with the
    // driver's own lock on the log, even in the same process.
    const int other = ::open(log.c_str(), O_RDWR);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    CaptureStatus sink;
    std::atomic<bool> cancel{false};
    std::atomic<bool> ok{false};
    std::thread build([&] { ok = RunWithSink(ter, sink, &cancel); });
    // Waits until the build reports that it is waiting, so the checks below run while it is
    // blocked.
    EXPECT_TRUE(testing::WaitFor([&] { return sink.last() == waiting; }));
    // While waiting, the build neither truncates nor appends to the other build's log.
    EXPECT_EQ(ReadText(log), "the other build's line\n");
    EXPECT_FALSE(testing::Exists(dir.File("a.trn")));
    if (cancel_while_waiting) cancel = true;
    // In the waiting case, the lock is released before the join so the build can go on. In the
    // cancelled case, the lock is held until after the join, which proves that cancel alone ends
    // the wait.
    if (!cancel_while_waiting) ::close(other);
    build.join();
    if (cancel_while_waiting) ::close(other);
    EXPECT_EQ(ok, !cancel_while_waiting);
    EXPECT_EQ(sink.lines().front(), waiting);
    EXPECT_EQ(sink.last(), cancel_while_waiting ? "build cancelled" : "Done processing " + ter);
    EXPECT_EQ(SplitLines(ReadText(log)).back(),
              cancel_while_waiting ? "the other build's line" : "Done processing " + ter);
  }
}

// The log and the status line keep their words; the system's reason goes to the sink beside
// them.
TEST(BuildDriverTest, OutputFailuresGiveTheSystemsReason) {
  TempDir dir;
  const std::string ter = dir.Write("a.ter", kMinimalTer);
  // a.trn is a directory with a file in it, so writing the output there fails.
  dir.Write("a.trn/keep", "a directory where the output belongs");
  // A name without an extension gets ".trn" added: 257 characters, more than a name may have.
  const std::string long_name(253, 'n');
  // A name of 253 characters with no extension; its output name is 257.
  const std::string long_ter = dir.Write(long_name, kMinimalTer);
  const struct {
    std::string ter;
    std::string message;
    std::string reason;
  } cases[] = {
      {ter, "could not write " + dir.File("a.trn"), "Is a directory"},
      {long_ter, "could not create " + dir.File(long_name + ".trn"), "File name too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    CaptureStatus sink;
    EXPECT_FALSE(RunWithSink(c.ter, sink));
    EXPECT_EQ(SplitLines(ReadText(dir.File("dunecast.log"))).back(), c.message);
    EXPECT_EQ(sink.last(), c.message);
    // The system's reason arrives separately, once, and never inside the message itself.
    EXPECT_EQ(sink.reasons(), std::vector<std::string>{c.reason});
  }
  EXPECT_EQ(testing::ListDirectory(dir.path()),
            (std::vector<std::string>{"a.ter", "a.trn", "dunecast.log", long_name}));

  // A .trn name of 249 characters is valid, although it leaves no room for a temporary's
  // suffix: the temporary gets a short name.
  const std::string name_249 = std::string(245, 'n') + ".trn";
  CaptureStatus sink;
  // A 245-character stem plus ".ter" gives a 249-character output name.
  EXPECT_TRUE(RunWithSink(dir.Write(std::string(245, 'n') + ".ter", kMinimalTer), sink));
  EXPECT_TRUE(testing::Exists(dir.File(name_249)));
  // The four earlier files plus the new .ter and .trn: no temporary file is left over.
  EXPECT_EQ(testing::ListDirectory(dir.path()).size(), 6u);
}

TEST(BuildDriverTest, ADiskThatFillsUpIsAWriteError) {
  TempDir dir;
  const std::string ter = dir.Write("a.ter", kMinimalTer);
  dir.Write("a.trn", "earlier build");
  // In a child process: files may not grow beyond 1 MiB, as on a full disk.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
    // child.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1 << 20, 1 << 20};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    FakeStages stages;
    // 4 MiB of texture, well past the 1 MiB limit.
    stages.terrain_bytes = 4 << 20;
    BuildOptions options;
    options.stages = &stages;
    ::_exit(ProcessTerrainFile(ter, options) ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The child has to exit normally, with exit code 1 meaning the build reported failure.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(SplitLines(ReadText(dir.File("dunecast.log"))).back(),
            "could not write " + dir.File("a.trn"));
  // The earlier .trn is unchanged, and with three files left, no partial temporary remains.
  EXPECT_EQ(ReadText(dir.File("a.trn")), "earlier build");
  EXPECT_EQ(testing::ListDirectory(dir.path()).size(), 3u);
}

TEST(BuildDriverTest, CancelStopsAtTheNextStageBoundary) {
  TempDir dir;
  const std::string ter = dir.Write("a.ter", kMinimalTer);
  std::atomic<bool> cancel{false};
  FakeStages stages;
  // The stage itself raises cancel, so the stop is seen at the boundary before writing.
  stages.cancel_during_terrain = &cancel;
  const DriverRun run = RunBuild(ter, stages, &cancel);
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.log.back(), "build cancelled");
  EXPECT_FALSE(testing::Exists(dir.File("a.trn")));
}

TEST(BuildDriverTest, TwoBuildsInOneProcessDoNotShareState) {
  TempDir first_dir, second_dir;
  const std::string first = first_dir.Write("a.ter", kMinimalTer);
  // This specifier has no TextureFormat, so the build fails. The third run, with the same
  // FakeStages, succeeds again and ends its log with Done, which shows the failure left nothing
  // behind.
  const std::string second = second_dir.Write("b.ter", "[ElevationData]\n");
  FakeStages stages;
  EXPECT_TRUE(RunBuild(first, stages).ok);
  EXPECT_FALSE(RunBuild(second, stages).ok);
  EXPECT_TRUE(RunBuild(first, stages).ok);
  EXPECT_EQ(SplitLines(ReadText(first_dir.File("dunecast.log"))).back(),
            "Done processing " + first);
}

}  // namespace
}  // namespace dunecast
