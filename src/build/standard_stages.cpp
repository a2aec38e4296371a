/*
 * Provides the standard build stages. The color-map stage reports 8-bit textures as unsupported
 * and returns null. Writing a color map succeeds without output. TerrainBuilder builds the terrain
 * and WriteNodeRecords writes it.
 */
#include "build/build_stages.h"
#include "build/terrain_builder.h"
#include "terrain/trn_writer.h"

namespace dunecast {

namespace {

class Standard final : public BuildStages {
 public:
  ColorMapPtr BuildColorMap(BuildContext& context) override {
    context.reporter.ReportError("8-bit textures are not supported yet");
    return nullptr;
  }

  bool WriteColorMap(BuildContext&, const ColorMap&, OutputStream&) override { return true; }

  std::unique_ptr<TerrainNode> BuildTerrain(BuildContext& context, const ColorMap* map,
                                            OutputStream& out) override {
    TerrainBuilder builder;
    return builder.Build(context, map, out);
  }

  bool WriteNodes(BuildContext&, TerrainNode& root, OutputStream& out) override {
    return WriteNodeRecords(out, root);
  }

  void ReleaseScratch(BuildContext&) override {}
};

}  // namespace

BuildStages& StandardStages() {
  // One instance, made on first call and shared by every caller.
  static Standard stages;
  return stages;
}

}  // namespace dunecast
