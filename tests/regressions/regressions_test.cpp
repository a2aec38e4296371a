// Every file in this folder is an input that once crashed, hung or over-allocated a reader,
// or that shows a limit; each is fed to its reader (chosen by the file's extension) and must
// be refused or accepted cleanly, with the outcome and message listed below. A file without
// an entry fails the test, so that every regression states what it expects.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../../fuzz/fuzz_inputs.h"
#include "base/reporter.h"
#include "colormap/color_mapper_builder.h"
#include "image/tga_image.h"
#include "inspect/terrain_preview.h"
#include "inspect/trn_check.h"
#include "inspect/trn_report.h"
#include "pipeline/build_budget.h"
#include "specifier/asc_grid_reader.h"
#include "specifier/terrain_spec_reader.h"
#include "support/test_support.h"
#include "trn/trn_reader.h"

namespace dunecast {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::TempDir;

struct Expected {
  bool accepted;
  std::string message;  // the error reported; empty for readers that report none
};

const std::map<std::string, Expected>& Expectations() {
  static const std::map<std::string, Expected> expectations = {
      {"tga_rle_image_larger_than_its_data.tga", {false, ""}},
      {"tga_beyond_pixel_limit.tga", {false, ""}},
      {"asc_count_beyond_text.asc", {false, "unable to allocate memory for 16785409 vertices"}},
      {"ter_target_beyond_limit.ter", {false, "invalid TotalTargetWidth 2147483632"}},
      {"ter_total_beyond_sections.ter", {false, "missing Name for ElevationFile_2"}},
      // 270 bytes that once built for two minutes, took 6 GB and wrote a 1.44 GiB file.
      {"ter_one_grid_stretched_over_16384_cells.ter",
       {false,
        "the build would need about 5.8 GiB of memory (1052689 nodes, 1052689 geometries, 108 "
        "bytes of grids, 0 bytes of textures in the tree, 0 bytes for the largest texture map), "
        "beyond its limit of 2.0 GiB (--max-memory raises it)"}},
      // One leaf square of 32768 x 32768 pixels: a 2 GiB file from a tiny map.
      {"ter_paged_leaf_square_of_2_gib.ter",
       {false,
        "the build would need about 2.0 GiB of memory (1 nodes, 1 geometries, 108 bytes of "
        "grids, 2.0 GiB of textures in the tree, 24.0 MiB for the largest texture map), beyond "
        "its limit of 2.0 GiB (--max-memory raises it)"}},
      {"ter_grid_resolution_infinite.ter", {false, "invalid GridResolutionInFeet 1e999"}},
      // A leaf record placed 117 million cells out: the preview overflowed and sized a grid
      // over the whole extent.
      {"trn_leaf_far_out_overflows_preview.trn", {true, ""}},
  };
  return expectations;
}

struct Outcome {
  bool accepted = false;
  std::string message;
};

Outcome ReadTga(const std::vector<uint8_t>& bytes) {
  TgaImage image;
  Outcome outcome;
  outcome.accepted = DecodeTga(bytes.data(), bytes.size(), image);
  EXPECT_EQ(image.Pixels.empty(), !outcome.accepted);
  return outcome;
}

// Read plainly and with every edge forced and shifted: both must end alike.
Outcome ReadAsc(const std::vector<uint8_t>& bytes) {
  const std::string text(bytes.begin(), bytes.end());
  Outcome outcomes[2];
  for (int forced = 0; forced < 2; ++forced) {
    ElevationFileRecord record;
    record.Path = "grid.asc";
    record.ForceEdges = forced ? 15u : 0u;
    record.Base = forced ? 10.0f : 0.0f;
    const Result<ElevationGrid> grid = ReadAscGrid(text, forced ? 25.0f : -1.0f, record);
    outcomes[forced].accepted = grid.ok();
    if (!grid) outcomes[forced].message = grid.message();
  }
  EXPECT_EQ(outcomes[0].accepted, outcomes[1].accepted);
  EXPECT_EQ(outcomes[0].message, outcomes[1].message);
  return outcomes[0];
}

// Beside the files that the fuzz target's specifiers name. A specifier that is read must also
// fit the default budget before its tree is made.
Outcome ReadTer(const std::vector<uint8_t>& bytes) {
  TempDir dir;
  for (const auto& file : fuzz::SpecifierFixtures()) dir.WriteBytes(file.name, file.bytes);
  const std::string prefix = dir.path() + "/";
  Reporter reporter;
  TerrainSpec spec;
  Outcome outcome;
  outcome.accepted = ReadTerrainSpecText(reporter, std::string(bytes.begin(), bytes.end()),
                                         prefix + "fuzz.ter", prefix, "ElevationData", spec);
  if (reporter.ErrorReported()) outcome.message = reporter.LastReport();
  if (!outcome.accepted) return outcome;
  const Status affordable =
      CheckBuildNeeds(EstimateBuildNeeds(spec, ListSampleImages(spec)), kDefaultMemoryBudget);
  outcome.accepted = affordable.ok();
  if (!affordable) outcome.message = affordable.message();
  return outcome;
}

// A file the reader accepts goes on through the checker, the reports and the preview.
Outcome ReadTrn(const std::vector<uint8_t>& bytes) {
  const Result<TrnFile> result = ReadTrnBytes(bytes);
  Outcome outcome;
  outcome.accepted = result.ok();
  if (!result) outcome.message = result.message();
  if (result.ok()) {
    const std::vector<TrnViolation> violations = CheckTrnFile(*result);
    TrnJsonOptions options;
    options.violations = &violations;
    const Result<std::string> json = FormatTrnJson(*result, "regression.trn", options);
    EXPECT_TRUE(json.ok() && !json->empty());
    EXPECT_FALSE(FormatTrnSummary(*result, "regression.trn").empty());
    const PreviewImage preview = RenderPreview(*result, 32);
    EXPECT_EQ(preview.rgb.size(), static_cast<size_t>(preview.width) * preview.height * 3);
  }
  return outcome;
}

TEST(Regressions, EveryFileIsReadCleanlyWithItsExpectedOutcome) {
  const fs::path folder = fs::path(DUNECAST_SOURCE_DIR) / "tests" / "regressions";
  std::vector<std::string> seen;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    const std::string extension = entry.path().extension().string();
    if (extension == ".cpp") continue;
    SCOPED_TRACE(name);
    seen.push_back(name);
    const std::vector<uint8_t> bytes = ReadBytes(entry.path().string());
    Outcome outcome;
    if (extension == ".tga") {
      outcome = ReadTga(bytes);
    } else if (extension == ".asc") {
      outcome = ReadAsc(bytes);
    } else if (extension == ".ter") {
      outcome = ReadTer(bytes);
    } else if (extension == ".trn") {
      outcome = ReadTrn(bytes);
    } else {
      ADD_FAILURE() << "no reader for " << extension;
      continue;
    }
    const auto expected = Expectations().find(name);
    ASSERT_NE(expected, Expectations().end()) << "no expected outcome for " << name;
    EXPECT_EQ(outcome.accepted, expected->second.accepted);
    EXPECT_EQ(outcome.message, expected->second.message);
  }
  EXPECT_EQ(seen.size(), Expectations().size());
}

}  // namespace
}  // namespace dunecast
