// `check` must agree with `build` on every specifier: it finds an error exactly when the build
// fails, its first error is the build's message word for word, and its clamp warnings count
// what the build reports as clamped.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "../../fuzz/fuzz_inputs.h"
#include "check/random_specifier.h"
#include "check/specifier_check.h"
#include "pipeline/build_driver.h"
#include "support/capture_status.h"
#include "support/test_support.h"

namespace dunecast {
namespace {

using testing::TempDir;

// Thousands of builds, each flushing its .trn and log to disk: in memory, where a flush is
// free.
constexpr const char* kScratch = "/dev/shm";

struct Outcome {
  bool failed = false;
  std::string first_error;
  std::map<int, int64_t> clamped;  // by ElevationFile number
};

Outcome Build(const std::string& ter, uint64_t memory_limit) {
  testing::CaptureStatus sink;
  BuildOptions options;
  options.status = &sink;
  options.max_memory = memory_limit;
  options.jobs = 1;
  Outcome outcome;
  outcome.failed = !ProcessTerrainFile(ter, options);
  const std::vector<std::string> errors = sink.errors();
  if (!errors.empty()) outcome.first_error = errors.front();
  static const std::regex clamped("clamped ([0-9]+) samples of ElevationFile_([0-9]+) to .*");
  for (const std::string& line : sink.lines()) {
    std::smatch match;
    if (std::regex_match(line, match, clamped)) {
      outcome.clamped[std::stoi(match[2])] = std::stoll(match[1]);
    }
  }
  return outcome;
}

Outcome Check(const std::string& ter, uint64_t memory_limit) {
  const CheckReport report = CheckSpecifier(ter, memory_limit);
  Outcome outcome;
  outcome.failed = report.HasErrors();
  static const std::regex clamped("ElevationFile_([0-9]+) \\(.*\\): ([0-9]+) samples will be .*");
  for (const Finding& finding : report.findings) {
    if (finding.severity == Severity::kError && outcome.first_error.empty()) {
      outcome.first_error = finding.message;
    }
    std::smatch match;
    if (finding.kind == "clamped-samples" && std::regex_match(finding.message, match, clamped)) {
      outcome.clamped[std::stoi(match[1])] = std::stoll(match[2]);
    }
  }
  return outcome;
}

// Check first: the build writes its .trn and log beside the specifier. True when the build
// failed.
bool ExpectAgreement(const std::string& ter, uint64_t memory_limit = 0,
                     const std::string& shown = "") {
  const Outcome check = Check(ter, memory_limit);
  const Outcome build = Build(ter, memory_limit);
  const std::string what = shown.empty() ? testing::ReadText(ter) : shown;
  EXPECT_EQ(check.failed, build.failed) << what;
  EXPECT_EQ(check.first_error, build.first_error) << what;
  EXPECT_EQ(check.clamped, build.clamped) << what;
  return build.failed;
}

// The two disagreements that were found: a budget refusal check did not know, and clamp
// counts taken over the whole placed region instead of the target's vertices.
TEST(CheckAgreesWithBuild, BudgetRefusalsAndClampCounts) {
  TempDir dir;
  testing::WriteSpecifierFixtures(dir);
  const std::string base =
      "[ElevationData]\nTerrainType=PAGED\nTextureFormat=565\nElevationFormat=ASC\n"
      "ElevationPath=grids/\nTotalElevationFiles=1\nTotalTextureMapFiles=0\n"
      "TotalTexturePlacements=0\nGridResolutionInFeet=30\n";
  struct Case {
    const char* what;
    std::string target;
    std::string grid;
    uint64_t memory_limit;
  } cases[] = {
      {"one grid stretched over 16384 cells", "TotalTargetWidth=16384\nTotalTargetBreadth=16384\n",
       "Name=flat.asc\nWidth=16384\nBreadth=16384\n", 0},
      {"a limit below the build's fixed needs", "TotalTargetWidth=32\nTotalTargetBreadth=32\n",
       "Name=flat.asc\nWidth=32\nBreadth=32\n", 1 << 20},
      {"a peak, half of it beyond the target", "TotalTargetWidth=32\nTotalTargetBreadth=32\n",
       "Name=peak.asc\nWidth=64\nBreadth=32\nBaseX=-16\n", 0},
      {"a peak clamped below and above", "TotalTargetWidth=16\nTotalTargetBreadth=16\n",
       "Name=peak.asc\nWidth=16\nBreadth=16\n", 0},
  };
  for (const Case& c : cases) {
    const std::string ter =
        dir.Write("t.ter", base + c.target + "\n[ElevationFile_1]\n" + c.grid + "BaseY=0\n");
    SCOPED_TRACE(c.what);
    ExpectAgreement(ter, c.memory_limit);
  }
  // The clamp case does clamp: the agreement is not of two empty counts.
  const std::string ter =
      dir.Write("t.ter", base +
                             "TotalTargetWidth=16\nTotalTargetBreadth=16\n\n[ElevationFile_1]\n"
                             "Name=peak.asc\nWidth=16\nBreadth=16\nBaseX=0\nBaseY=0\n");
  EXPECT_FALSE(Check(ter, 0).clamped.empty());
}

// Every input kept for a past failure, with the files it names.
TEST(CheckAgreesWithBuild, EveryRegressionSpecifier) {
  TempDir dir;
  for (const auto& file : fuzz::SpecifierFixtures()) dir.WriteBytes(file.name, file.bytes);
  int tried = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(DUNECAST_SOURCE_DIR) +
                                                               "/tests/regressions")) {
    if (entry.path().extension() != ".ter") continue;
    const std::string ter =
        dir.WriteBytes(entry.path().filename().string(), testing::ReadBytes(entry.path()));
    SCOPED_TRACE(entry.path().filename().string());
    ExpectAgreement(ter);
    ++tried;
  }
  EXPECT_GT(tried, 0);
}

// Random specifiers, good and faulty, in shards that run side by side.
class RandomSpecifiers : public ::testing::TestWithParam<int> {};

TEST_P(RandomSpecifiers, CheckAndBuildAgree) {
  constexpr int kPerShard = 300;
  TempDir dir(kScratch);
  testing::WriteSpecifierFixtures(dir);
  testing::SpecifierDice dice(static_cast<uint32_t>(GetParam()) * 7919u + 1u);
  int failed = 0;
  for (int i = 0; i < kPerShard; ++i) {
    const std::string text = dice.Roll();
    const std::string ter = dir.Write("t.ter", text);
    // Now and then a limit below the build's fixed needs.
    const uint64_t limit = i % 10 == 9 ? uint64_t{1} << 20 : 0;
    const std::string shown =
        Format("(--max-memory %llu)\n", static_cast<unsigned long long>(limit)) + text;
    if (ExpectAgreement(ter, limit, shown)) ++failed;
    {
      std::string e = Check(ter, limit).first_error;
      e = std::regex_replace(e, std::regex("[0-9/]+"), "#");
      std::printf("ERR %s\n", e.substr(0, 70).c_str());
    }
    if (HasFailure()) return;
  }
  // Both outcomes are well represented.
  EXPECT_GT(failed, kPerShard / 10);
  EXPECT_LT(failed, kPerShard * 9 / 10);
}

INSTANTIATE_TEST_SUITE_P(Shards, RandomSpecifiers, ::testing::Range(0, 4));

}  // namespace
}  // namespace dunecast
