// The INI profile reader, the .ter validation and the build's estimate on any text. The named
// elevation grids and texture maps are small files written once into a scratch directory
// (fuzz_inputs.h); inputs whose values could name files outside it (a value starting with a
// separator, or "..") are skipped, so the target reads nothing else. A validation either
// reports exactly the error that ended it or accepts a specifier within every limit.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/file_io.h"
#include "base/profile.h"
#include "base/reporter.h"
#include "colormap/color_mapper_builder.h"
#include "fuzz/fuzz_inputs.h"
#include "pipeline/build_budget.h"
#include "specifier/terrain_spec_reader.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// The scratch directory, made once for the process and removed when it ends.
class Fixtures {
 public:
  Fixtures() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dunecast-fuzz-XXXXXX");
    Check(::mkdtemp(pattern.data()) != nullptr);
    directory_ = pattern;
    for (const auto& file : dunecast::fuzz::SpecifierFixtures()) {
      const std::filesystem::path path = directory_ / file.name;
      std::filesystem::create_directories(path.parent_path());
      Check(dunecast::WriteFileBytes(path.string(), file.bytes.data(), file.bytes.size()));
    }
    prefix_ = directory_.string() + "/";
  }
  ~Fixtures() {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
  const std::string& Prefix() const { return prefix_; }

 private:
  std::filesystem::path directory_;
  std::string prefix_;
};

const Fixtures& TheFixtures() {
  static const Fixtures fixtures;
  return fixtures;
}

bool MayNameOutsideFiles(std::string_view text) {
  if (text.find("..") != std::string_view::npos) return true;
  for (size_t equals = text.find('='); equals != std::string_view::npos;
       equals = text.find('=', equals + 1)) {
    size_t i = equals + 1;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '"')) ++i;
    if (i < text.size() && (text[i] == '/' || text[i] == '\\')) return true;
  }
  return false;
}

// Reading keys of every kind from the parsed profile never fails; a key read twice gives the
// same value.
void QueryProfile(const dunecast::Profile& profile) {
  static const char* const kKeys[] = {"TerrainType", "TotalTargetWidth", "Name", "Width",
                                      "GridResolutionInFeet"};
  static const char* const kSections[] = {"ElevationData", "ElevationFile_1", "Defaults"};
  for (const char* section : kSections) {
    for (const char* key : kKeys) {
      const std::string text = profile.GetString(section, key, "NONE");
      Check(profile.HasKey(section, key) || text == "NONE");
      Check(profile.GetInt(section, key, -1) == profile.GetInt(section, key, -1));
      const double real = dunecast::ReadProfileFloat(profile, section, key, 1.0);
      Check(real != 0.0);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  TheFixtures();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  QueryProfile(dunecast::Profile::Parse(text));
  if (MayNameOutsideFiles(text)) return -1;

  const std::string& prefix = TheFixtures().Prefix();
  dunecast::Reporter reporter;
  dunecast::TerrainSpec spec;
  const bool ok = dunecast::ReadTerrainSpecText(reporter, text, prefix + "fuzz.ter", prefix,
                                                "ElevationData", spec);
  Check(ok != reporter.ErrorReported());
  if (ok) {
    Check(static_cast<int64_t>(spec.ElevationFiles.size()) == spec.TotalElevationFiles);
    Check(static_cast<int64_t>(spec.TextureMapFiles.size()) == spec.TotalTextureMapFiles);
    Check(static_cast<int64_t>(spec.TexturePlacements.size()) == spec.TotalTexturePlacements);
    Check(spec.TotalTargetWidth % 16 == 0 && spec.TotalTargetWidth > 0 &&
          spec.TotalTargetWidth <= dunecast::kMaxTargetCells);
    Check(spec.TotalTargetBreadth % 16 == 0 && spec.TotalTargetBreadth > 0 &&
          spec.TotalTargetBreadth <= dunecast::kMaxTargetCells);
    for (const auto& record : spec.ElevationFiles) {
      Check(record.Width > 0 && record.Width <= dunecast::kMaxTargetCells);
      Check(record.Breadth > 0 && record.Breadth <= dunecast::kMaxTargetCells);
    }
    for (const auto& placement : spec.TexturePlacements) {
      Check(placement.MapId >= 0 && placement.MapId < spec.TotalTextureMapFiles);
    }
    Check(std::isfinite(spec.UnitSizeInFeet) && spec.UnitSizeInFeet > 0.0f);
    // What the accepted specifier will cost is worked out before its tree is made.
    const dunecast::BuildNeeds needs =
        dunecast::EstimateBuildNeeds(spec, dunecast::ListSampleImages(spec));
    Check(needs.nodes >= 1 && needs.geometries >= 1 && needs.memory_bytes > needs.grid_bytes);
    const dunecast::Status affordable =
        dunecast::CheckBuildNeeds(needs, dunecast::kDefaultMemoryBudget);
    Check(affordable.ok() || !affordable.message().empty());
  }
  return 0;
}
