#include "build/terrain_builder.h"

namespace dunecast {

// Placeholder until the specifier and the tree stages land: an empty leaf.
std::unique_ptr<TerrainNode> TerrainBuilder::Build(BuildContext& context, const ColorMap*,
                                                   OutputStream&) {
  context.reporter.ReportStatus("Initializing TerrainBuilder");
  return std::make_unique<TerrainNode>();
}

}  // namespace dunecast
