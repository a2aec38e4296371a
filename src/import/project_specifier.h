#pragma once
// The .ter text of an imported project: every value on a line of its own, comments on lines of
// their own (a comment after a value would become part of it).

#include <string>
#include <vector>

#include "import/texture_plan.h"

namespace dunecast {

// One elevation grid: a square ASC grid of side + 1 samples over side x side cells whose
// south-west corner is grid cell (x, y).
struct GridTile {
  std::string name;
  int x = 0;
  int y = 0;
  int side = 0;
};

struct ProjectSpecifier {
  std::vector<std::string> comments;  // the first goes on the marker line, the rest below
  std::string terrain_type = "PAGED";
  std::string texture_format = "565";
  std::string elevation_path;  // prefix of the grid names, relative to the .ter
  std::string texture_path;    // prefix of the map names
  int width = 0;
  int breadth = 0;
  double grid_feet = 1.0;
  int base = 0;  // Base of every grid: the elevation of sea level, in units
  std::vector<GridTile> grids;
  TexturePlan textures;
  std::string palette_sample;  // an 8-bit build's sample picture, relative to the .ter
};

std::string SpecifierText(const ProjectSpecifier& project);

}  // namespace dunecast
