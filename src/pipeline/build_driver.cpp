#include "pipeline/build_driver.h"

#include "base/file_io.h"
#include "base/format.h"
#include "base/paths.h"
#include "base/profile.h"
#include "format/trn_layout.h"

namespace dunecast {

namespace {

const char* const kMainSection = "ElevationData";

class Build {
 public:
  Build(const std::string& ter_path, const BuildOptions& options)
      : stages_(options.stages != nullptr ? *options.stages : StandardStages()),
        context_(options.status) {
    context_.ter_path = ter_path;
    context_.ter_directory = DirectoryPrefix(ter_path);
    context_.cancel_requested = options.cancel;
    context_.cancel_signal = options.cancel_signal;
    context_.memory_limit = options.max_memory;
  }

  bool Run() {
    const bool ok = RunSteps();
    if (!ok) out_.Discard();
    return ok;
  }

 private:
  Reporter& reporter() { return context_.reporter; }

  bool WriteFailed() {
    reporter().ReportError(Format("could not write %s", context_.trn_path.c_str()),
                           out_.FailureReason());
    return false;
  }

  bool Cancelled() {
    if (!context_.CancelRequested()) return false;
    reporter().ReportError(context_.CancelMessage());
    return true;
  }

  // A specifier that is its own log or output would be destroyed before it is read.
  bool IsOwnLogOrOutput() {
    const std::string& ter = context_.ter_path;
    if (SameFile(ter, context_.log_path)) {
      reporter().ReportErrorF("refusing to build %s: it is the build's own log", ter.c_str());
      return true;
    }
    const std::string trn = TrnPathFor(ter);
    if (SameFile(ter, trn)) {
      reporter().ReportErrorF("refusing to build %s: the build's output %s would replace it",
                              ter.c_str(), trn.c_str());
      return true;
    }
    return false;
  }

  bool RunSteps() {
    context_.log_path = LogPathFor(context_.ter_path);
    if (IsOwnLogOrOutput()) return false;
    if (!reporter().OpenLog(context_.log_path, context_.cancel_requested)) {
      if (Cancelled()) return false;
      reporter().ReportErrorF("Could not open %s. Build terminated.", context_.log_path.c_str());
      return false;
    }
    reporter().ReportStatus("Initializing");
    if (!FileOpensForReading(context_.ter_path)) {
      reporter().ReportErrorF("could not open %s!", context_.ter_path.c_str());
      return false;
    }
    context_.trn_path = TrnPathFor(context_.ter_path);

    const Profile profile = Profile::Load(context_.ter_path);
    const std::string texture_format = profile.GetString(kMainSection, "TextureFormat", "none");
    if (EqualsIgnoreCase(texture_format, "NONE")) {
      reporter().ReportErrorF("cannot find %s in section %s in file %s", "TextureFormat",
                              kMainSection, context_.ter_path.c_str());
      return false;
    }
    if (Cancelled()) return false;

    if (!out_.Create(context_.trn_path)) {
      reporter().ReportError(Format("could not create %s", context_.trn_path.c_str()),
                             out_.FailureReason());
      return false;
    }
    if (!out_.Write(kTrnMagic.data(), kTrnMagic.size()) || !out_.WriteU32(kTrnVersion))
      return WriteFailed();

    ColorMapPtr color_map;
    if (texture_format != "8") {
      if (!out_.WriteU32(0)) return WriteFailed();
    } else {
      reporter().ReportStatus("Building ColorMap...");
      color_map = stages_.BuildColorMap(context_);
      if (!color_map) return false;
      if (Cancelled()) return false;
      if (!out_.WriteU32(1) || !stages_.WriteColorMap(context_, *color_map, out_)) {
        return WriteFailed();
      }
    }

    std::unique_ptr<TerrainNode> root = stages_.BuildTerrain(context_, color_map.get(), out_);
    if (!root) return false;
    if (out_.Failed()) return WriteFailed();
    if (Cancelled()) return false;

    reporter().ReportStatus("Writing Terrain data");
    if (!stages_.WriteNodes(context_, *root, out_)) return WriteFailed();
    if (!out_.Commit()) return WriteFailed();

    reporter().ReportStatus("Freeing memory");
    color_map.reset();
    root.reset();
    stages_.ReleaseScratch(context_);
    reporter().ReportStatusF("Done processing %s", context_.ter_path.c_str());
    return true;
  }

  BuildStages& stages_;
  BuildContext context_;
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
