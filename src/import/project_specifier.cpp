/*
 * Builds the whole .ter text of a ProjectSpecifier as one string, in a fixed order: the marker
 * line with the comments, [ElevationData], one section per grid, one per texture map, then one
 * placement per map, and [TerrainPalette] only when a sample is named.
 */
#include "import/project_specifier.h"

#include "base/format.h"
#include "base/numbers.h"
#include "import/project_output.h"

namespace dunecast {

std::string SpecifierText(const ProjectSpecifier& project) {
  // The marker line goes on with the first comment. A line break inside a comment (a file
  // name may hold one) would start a line the profile reader reads.
  std::string text = kImportMarker;
  for (size_t i = 0; i < project.comments.size(); ++i) {
    std::string comment = project.comments[i];
    for (char& c : comment) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    // The first comment goes on the marker line after a space, and each later one on its own line
    // starting "; ", e.g. {"a", "b"} gives "; dunecast import a\n; b".
    text += (i == 0 ? " " : "\n; ") + comment;
  }
  text += "\n";
  const size_t maps = project.textures.maps.size();
  text += Format(
      "[ElevationData]\nTerrainType=%s\nTextureFormat=%s\nElevationFormat=ASC\n"
      "ElevationPath=%s\nTotalElevationFiles=%zu\nTotalTargetWidth=%d\nTotalTargetBreadth=%d\n"
      "GridResolutionInFeet=%s\n",
      project.terrain_type.c_str(), project.texture_format.c_str(), project.elevation_path.c_str(),
      project.grids.size(), project.width, project.breadth, DecimalText(project.grid_feet).c_str());
  // TextureMapPath is written only when there are maps; both totals are written even when they are
  // 0.
  if (maps > 0) text += Format("TextureMapPath=%s\n", project.texture_path.c_str());
  text += Format("TotalTextureMapFiles=%zu\nTotalTexturePlacements=%zu\n", maps, maps);
  if (project.textures.up_propagate && maps > 0) text += "UpPropagateTextures=1\n";

  for (size_t i = 0; i < project.grids.size(); ++i) {
    const GridTile& grid = project.grids[i];
    text += Format("\n[ElevationFile_%zu]\nName=%s\nWidth=%d\nBreadth=%d\nBaseX=%d\nBaseY=%d\n",
                   i + 1, grid.name.c_str(), grid.side, grid.side, grid.x, grid.y);
    // Base is repeated in every grid's section and left out entirely when it is zero.
    if (project.base != 0) text += Format("Base=%d\n", project.base);
  }
  for (size_t i = 0; i < maps; ++i) {
    const MapPlan& map = project.textures.maps[i];
    text += Format("\n[TextureMapFile_%zu]\nName=%s\nCoverageInGrids=%d\nPixelsPerGrid=%d\n", i + 1,
                   map.name.c_str(), map.coverage, map.pixels_per_grid);
  }
  for (size_t i = 0; i < maps; ++i) {
    const MapPlan& map = project.textures.maps[i];
    // Placement i points through MapId to TextureMapFile_i, both counted from 1, so each map is
    // placed exactly once at its own x and y.
    text += Format("\n[TexturePlacement_%zu]\nMapId=%zu\nXIndex=%d\nYIndex=%d\n", i + 1, i + 1,
                   map.x, map.y);
  }
  if (!project.palette_sample.empty()) {
    text += Format("\n[TerrainPalette]\nNumberOfColors=256\nTotalFileSets=1\nFileSet_1=%s\n",
                   project.palette_sample.c_str());
  }
  return text;
}

}  // namespace dunecast
