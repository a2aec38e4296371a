// End to end: the generated example projects build, pass the reader's checks, match what
// their .ter files ask for, keep their bytes, and build to the same bytes every time.
//
// The examples are generated and built once per test run (tests/e2e/make_examples.sh, a CTest
// fixture) into a directory the tests only read; a test that builds works on its own copy.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "base/profile.h"
#include "base/sha256.h"
#include "e2e/shared_examples.h"
#include "inspect/terrain_preview.h"
#include "inspect/trn_check.h"
#include "support/dunecast_process.h"
#include "support/test_support.h"
#include "trn/trn_reader.h"

namespace dunecast {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::ReadText;
using testing::RunDunecast;
using testing::SplitLines;

using testing::kExampleNames;

class ExamplesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::MakeSharedExamples(); }

  // A file of the shared, built examples: "a/tiny.trn".
  static std::string Shared(const std::string& name) { return testing::SharedExample(name); }

  // A private copy of the examples, to build in.
  std::string Copy(const std::string& name) {
    if (!copied_) {
      fs::copy(Shared("a"), scratch_.File("a"), fs::copy_options::recursive);
      copied_ = true;
    }
    return scratch_.File("a/" + name);
  }

  testing::TempDir scratch_;
  bool copied_ = false;
};

struct Expected {
  int32_t width = 0, breadth = 0, levels = 0;
  size_t geometries = 0;
};

// What a .ter file asks for, worked out from the file alone.
Expected ExpectedFor(const std::string& ter_path, size_t node_count) {
  const Profile profile = Profile::Load(ter_path);
  Expected expected;
  expected.width = profile.GetInt("ElevationData", "TotalTargetWidth", 0);
  expected.breadth = profile.GetInt("ElevationData", "TotalTargetBreadth", 0);
  int32_t extent = 16;
  while (extent < expected.width || extent < expected.breadth) {
    extent *= 16;
    ++expected.levels;
  }
  ++expected.levels;  // levels counted from the leaves up to the root
  // Every node has geometry; a placement of an elevation file that an earlier one names
  // too shares the leaves it covers.
  size_t shared_leaves = 0;
  std::map<std::string, int> seen;
  const int files = profile.GetInt("ElevationData", "TotalElevationFiles", 0);
  for (int n = 1; n <= files; ++n) {
    const std::string section = "ElevationFile_" + std::to_string(n);
    if (seen[profile.GetString(section, "Name", "")]++ > 0) {
      shared_leaves += static_cast<size_t>(profile.GetInt(section, "Width", 0) / 16) *
                       static_cast<size_t>(profile.GetInt(section, "Breadth", 0) / 16);
    }
  }
  expected.geometries = node_count - shared_leaves;
  return expected;
}

TEST_F(ExamplesTest, EveryExampleChecksAndMatchesItsSpecifier) {
  for (const char* name : kExampleNames) {
    SCOPED_TRACE(name);
    const std::string ter = Shared("a/" + std::string(name) + ".ter");
    const std::string trn = Shared("a/" + std::string(name) + ".trn");
    const Result<TrnFile> read = ReadTrnFile(trn);
    ASSERT_TRUE(read.ok()) << read.message();
    const TrnFile& file = *read;
    EXPECT_TRUE(CheckTrnFile(file).empty());

    const Expected expected = ExpectedFor(ter, file.nodes.size());
    int32_t width = 0, breadth = 0;
    for (const TrnNode& node : file.nodes) {
      if (node.level != 0) continue;
      width = std::max(width, node.origin_x + 16);
      breadth = std::max(breadth, node.origin_y + 16);
    }
    EXPECT_EQ(width, expected.width);
    EXPECT_EQ(breadth, expected.breadth);
    EXPECT_EQ(file.nodes[0].level + 1, expected.levels);
    EXPECT_EQ(file.geometries.size(), expected.geometries);
    EXPECT_EQ(RunDunecast({"inspect", "--check", trn}).exit_status, 0);
  }
}

// Every byte of every example terrain stays as it is.
TEST_F(ExamplesTest, EveryExampleKeepsItsBytes) {
  std::map<std::string, std::string> expected;
  for (const std::string& line :
       SplitLines(ReadText(std::string(DUNECAST_SOURCE_DIR) + "/tests/e2e/example_trn.sha256"))) {
    if (line.empty() || line[0] == '#') continue;
    expected[line.substr(66)] = line.substr(0, 64);
  }
  ASSERT_EQ(expected.size(), std::size(kExampleNames));
  std::map<std::string, std::string> actual;
  for (const auto& entry : fs::directory_iterator(Shared("a"))) {
    if (entry.path().extension() != ".trn") continue;
    actual["a/" + entry.path().filename().string()] = Sha256Hex(ReadBytes(entry.path().string()));
  }
  EXPECT_EQ(actual, expected);
}

TEST_F(ExamplesTest, RebuildingGivesTheSameBytes) {
  for (const char* name : {"valley", "twins", "paged8"}) {
    SCOPED_TRACE(name);
    const std::string ter = Copy(std::string(name) + ".ter");
    ASSERT_EQ(RunDunecast({"build", "--quiet", ter}).exit_status, 0);
    EXPECT_EQ(ReadBytes(Copy(std::string(name) + ".trn")),
              ReadBytes(Shared("a/" + std::string(name) + ".trn")));
  }
}

// The pool changes how fast, never what: one thread and more threads than cores give the same
// file, log and status lines as the shared build (made with the default, one per processor).
// And `check` agrees with the build: no error, and the clamp counts of its log.
TEST_F(ExamplesTest, EveryThreadCountGivesTheSameBytesAndLines) {
  for (const char* name : kExampleNames) {
    SCOPED_TRACE(name);
    const std::string ter = Copy(std::string(name) + ".ter");
    const std::string trn = Copy(std::string(name) + ".trn");
    const std::string log = Copy("dunecast.log");
    const std::vector<uint8_t> expected = ReadBytes(Shared("a/" + std::string(name) + ".trn"));
    std::string one_thread_log, one_thread_status;
    for (const char* jobs : {"1", "4"}) {
      SCOPED_TRACE(jobs);
      fs::remove(log);
      const testing::CommandResult built = RunDunecast({"build", "--jobs", jobs, ter});
      ASSERT_EQ(built.exit_status, 0) << built.err;
      EXPECT_TRUE(ReadBytes(trn) == expected);
      if (one_thread_log.empty()) {
        one_thread_log = ReadText(log);
        one_thread_status = built.err;
      } else {
        EXPECT_EQ(ReadText(log), one_thread_log);
        EXPECT_EQ(built.err, one_thread_status);
      }
    }
    const testing::CommandResult checked = RunDunecast({"check", ter});
    EXPECT_EQ(checked.exit_status, 0) << checked.out;
    static const std::regex built_line("clamped ([0-9]+) samples of ElevationFile_([0-9]+)",
                                       std::regex::ECMAScript);
    static const std::regex checked_line("ElevationFile_([0-9]+) \\([^)]*\\): ([0-9]+) samples");
    std::map<int, long long> from_log, from_check;
    for (std::sregex_iterator it(one_thread_log.begin(), one_thread_log.end(), built_line), end;
         it != end; ++it) {
      from_log[std::stoi((*it)[2])] = std::stoll((*it)[1]);
    }
    for (std::sregex_iterator it(checked.out.begin(), checked.out.end(), checked_line), end;
         it != end; ++it) {
      from_check[std::stoi((*it)[1])] = std::stoll((*it)[2]);
    }
    EXPECT_EQ(from_check, from_log);
  }
}

// A build opens each file its specifier names once, however often the specifier names it and
// however many steps read it (the examples name one grid four times; an 8-bit build reads its
// samples for the budget and the palette). Counted by the system: every open of the process.
TEST_F(ExamplesTest, EachInputFileIsOpenedOnce) {
  // strace may be missing, or not allowed to trace (a container without ptrace).
  if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "strace is not installed or may not trace here";
  }
  for (const char* name : {"paged565", "track888", "paged8"}) {
    SCOPED_TRACE(name);
    const std::string ter = Copy(std::string(name) + ".ter");
    const std::string trace = scratch_.File(std::string(name) + ".opens");
    const testing::CommandResult traced = testing::RunProgram(
        "strace", {"-f", "-qq", "-e", "trace=open,openat", "-e", "status=successful",
                   // A leak checker cannot work under a tracer: a sanitized build runs without.
                   "-E", "ASAN_OPTIONS=detect_leaks=0", "-o", trace, DUNECAST_BINARY, "build",
                   "--quiet", ter});
    ASSERT_EQ(traced.exit_status, 0) << traced.err;
    std::map<std::string, int> opens;
    static const std::regex opened("open(at)?\\([^\"]*\"([^\"]+)\"");
    for (const std::string& line : SplitLines(ReadText(trace))) {
      std::smatch match;
      if (!std::regex_search(line, match, opened)) continue;
      const std::string path = match[2];
      // The specifier's inputs: its grids, maps, companions and samples.
      for (const char* folder : {"/grids/", "/maps/", "/samples/"}) {
        if (path.find(scratch_.File("a")) == 0 && path.find(folder) != std::string::npos &&
            path.back() != '/') {
          ++opens[path];
        }
      }
    }
    EXPECT_GE(opens.size(), 3u);
    for (const auto& [path, count] : opens) EXPECT_EQ(count, 1) << path;
  }
}

TEST_F(ExamplesTest, AFailedBuildLeavesTheEarlierOutputAlone) {
  const std::string ter = Copy("broken.ter");
  const std::string trn = Copy("broken.trn");
  const std::string good = ReadText(Copy("tiny.ter"));
  std::ofstream(ter) << good;
  ASSERT_EQ(RunDunecast({"build", "--quiet", ter}).exit_status, 0);
  const std::vector<uint8_t> before = ReadBytes(trn);
  std::string broken = good;
  broken.replace(broken.find("Name=knoll.asc"), 14, "Name=missing.asc");
  std::ofstream(ter, std::ios::trunc) << broken;
  const auto failed = RunDunecast({"build", "--quiet", ter});
  EXPECT_EQ(failed.exit_status, 1);
  EXPECT_EQ(SplitLines(ReadText(Copy("dunecast.log"))).back(),
            "could not open grids\\missing.asc (ElevationFile_1)");
  EXPECT_EQ(ReadBytes(trn), before);
}

TEST_F(ExamplesTest, TheLogFollowsTheStages) {
  const std::string ter = Copy("tiny.ter");
  ASSERT_EQ(RunDunecast({"build", "--quiet", ter}).exit_status, 0);
  EXPECT_EQ(
      SplitLines(ReadText(Copy("dunecast.log"))),
      (std::vector<std::string>{
          "Initializing", "Initializing TerrainBuilder",
          "Reading ASC grid grids\\knoll.asc for ElevationFile_1",
          "Interpolating grid for ElevationFile_1", "Interpolating grid for ElevationFile_1",
          "Calculating Normals", "Triangulating deltas", "Calculating delta max", "Freeing memory",
          "Writing Terrain data", "Freeing memory", "Done processing " + ter}));
}

TEST_F(ExamplesTest, RenderDrawsAPicture) {
  const std::string trn = Shared("a/valley.trn");
  const std::string png = scratch_.File("valley.png");
  const auto render = RunDunecast({"render", trn, "-o", png, "--size", "96"});
  ASSERT_EQ(render.exit_status, 0) << render.err;
  const std::vector<uint8_t> bytes = ReadBytes(png);
  ASSERT_GT(bytes.size(), 24u);
  EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 4), "PNG");
  // Width and height in the header: a square target gives a square picture.
  EXPECT_EQ(bytes[19], 96);
  EXPECT_EQ(bytes[23], 96);
  EXPECT_EQ(RunDunecast({"render", Shared("a/tiny.ter"), "-o", png}).exit_status, 1);
  EXPECT_EQ(RunDunecast({"render", trn}).exit_status, 2);
}

// trackfif lays the maps of track888 in FIF: the pictures differ only where track888's
// 32-bit map is dithered, never by a texture drawn black.
TEST_F(ExamplesTest, FifTexturesAreDrawnAsTheir888Twins) {
  const Result<TrnFile> fif = ReadTrnFile(Shared("a/trackfif.trn"));
  const Result<TrnFile> rgb = ReadTrnFile(Shared("a/track888.trn"));
  ASSERT_TRUE(fif.ok() && rgb.ok());
  const PreviewImage fif_picture = RenderPreview(*fif, 128);
  const PreviewImage rgb_picture = RenderPreview(*rgb, 128);
  ASSERT_EQ(fif_picture.rgb.size(), rgb_picture.rgb.size());
  size_t far_apart = 0;
  for (size_t i = 0; i < fif_picture.rgb.size(); ++i) {
    if (std::abs(fif_picture.rgb[i] - rgb_picture.rgb[i]) > 16) ++far_apart;
  }
  EXPECT_EQ(far_apart, 0u);
}

}  // namespace
}  // namespace dunecast
