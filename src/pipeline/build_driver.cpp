#include "pipeline/build_driver.h"

#include "base/file_io.h"
#include "base/paths.h"
#include "base/profile.h"
#include "format/trn_layout.h"
#include "specifier/terrain_spec_reader.h"

namespace dunecast {

namespace {

class Build {
 public:
  Build(const std::string& ter_path, const BuildOptions& options)
      : stages_(options.stages != nullptr ? *options.stages : StandardStages()),
        ter_path_(ter_path),
        state_(options.status) {
    state_.cancel_requested = options.cancel;
  }

  bool Run() {
    const bool ok = RunSteps();
    if (!ok) out_.Discard();
    return ok;
  }

 private:
  Reporter& reporter() { return state_.reporter; }

  bool WriteFailed() {
    reporter().ReportErrorF("could not write %s", state_.trn_path.c_str());
    return false;
  }

  bool RunSteps() {
    const std::string log_path = LogPathFor(ter_path_);
    if (!reporter().OpenLog(log_path)) {
      reporter().ReportErrorF("Could not open %s. Build terminated.", log_path.c_str());
      return false;
    }
    reporter().ReportStatus("Initializing");
    // The one reading of the specifier: every later stage works from this TerrainSpec.
    Result<TerrainSpec> loaded = LoadTerrainSpec(ter_path_);
    if (!loaded) {
      reporter().ReportErrorF("could not open %s!", ter_path_.c_str());
      return false;
    }
    const TerrainSpec& spec = *loaded;
    state_.trn_path = TrnPathFor(ter_path_);

    if (EqualsIgnoreCase(spec.TextureFormatName, "NONE")) {
      reporter().ReportErrorF("cannot find %s in section %s in file %s", "TextureFormat",
                              spec.Section.c_str(), ter_path_.c_str());
      return false;
    }
    if (state_.Cancelled()) return false;

    if (!out_.Create(state_.trn_path)) {
      reporter().ReportErrorF("could not create %s", state_.trn_path.c_str());
      return false;
    }
    if (!out_.Write(kTrnMagic.data(), kTrnMagic.size()) || !out_.WriteU32(kTrnVersion))
      return WriteFailed();

    ColorMapPtr color_map;
    if (spec.TextureFormat != kTexture8) {
      if (!out_.WriteU32(0)) return WriteFailed();
    } else {
      reporter().ReportStatus("Building ColorMap...");
      color_map = stages_.BuildColorMap(state_, spec);
      if (!color_map) return false;
      if (state_.Cancelled()) return false;
      if (!out_.WriteU32(1) || !stages_.WriteColorMap(state_, *color_map, out_)) {
        return WriteFailed();
      }
    }

    std::unique_ptr<TerrainNode> root = stages_.BuildTerrain(state_, spec, color_map.get(), out_);
    if (!root) return false;
    if (out_.Failed()) return WriteFailed();
    if (state_.Cancelled()) return false;

    reporter().ReportStatus("Writing Terrain data");
    if (!stages_.WriteNodes(state_, *root, out_)) return WriteFailed();
    if (!out_.Commit()) return WriteFailed();

    reporter().ReportStatus("Freeing memory");
    color_map.reset();
    root.reset();
    stages_.ReleaseScratch(state_);
    reporter().ReportStatusF("Done processing %s", ter_path_.c_str());
    return true;
  }

  BuildStages& stages_;
  const std::string ter_path_;
  BuildState state_;
  AtomicOutputFile out_;
};

}  // namespace

bool ProcessTerrainFile(const std::string& ter_path, const BuildOptions& options) {
  if (options.busy != nullptr) options.busy->store(1);
  bool ok = false;
  {
    Build build(ter_path, options);
    ok = build.Run();
  }
  // The last change of a build: the dialog may start the next one from here on.
  if (options.busy != nullptr) options.busy->store(0);
  return ok;
}

}  // namespace dunecast
