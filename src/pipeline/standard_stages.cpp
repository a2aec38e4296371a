#include "colormap/color_mapper_builder.h"
#include "colormap/palette_block.h"
#include "pipeline/build_stages.h"
#include "pipeline/terrain_builder.h"
#include "terrain/trn_writer.h"

namespace dunecast {

namespace {

class Standard final : public BuildStages {
 public:
  ColorMapPtr BuildColorMap(BuildContext& context) override {
    ColorMapperBuilder builder;
    return builder.BuildColorMap(context.ter_path, "TerrainPalette", context.reporter,
                                 context.dither);
  }

  bool WriteColorMap(BuildContext& context, ColorMap& map, OutputStream& out) override {
    return dunecast::WriteColorMap(map, out, true, context.coder);
  }

  std::unique_ptr<TerrainNode> BuildTerrain(BuildContext& context, const ColorMap* map,
                                            OutputStream& out) override {
    TerrainBuilder builder;
    return builder.Build(context, map, out);
  }

  bool WriteNodes(BuildContext&, TerrainNode& root, OutputStream& out) override {
    return WriteNodeRecords(out, root);
  }

  void ReleaseScratch(BuildContext& context) override { ReleaseDitherScratch(context.dither); }
};

}  // namespace

BuildStages& StandardStages() {
  static Standard stages;
  return stages;
}

}  // namespace dunecast
